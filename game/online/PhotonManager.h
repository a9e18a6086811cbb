// PhotonManager: the multiplayer connection. It connects to the realtime room service once the back
// end's set-up is done (the login answer names the service, the session ticket authenticates),
// applies the version gate, finds or creates the room of an online random game (with a computer
// opponent under a borrowed profile when nobody comes within WAITTIMEFORROOM seconds), creates and
// joins private rooms named by a four-digit code, and carries the match's room events: profiles,
// start, drops, turns, game over, restart, toasts. The realtime client is serviced once a frame on
// the main thread through the engine's BeforeUpdate hook; every notification runs there.
//
//   PhotonManager::instance->JoinRandomRoom();          // Game::gameMode == OnlineRandom
//   PhotonManager::instance->JoinPrivateRoom("4821");
//
// The match, board and main screens above this layer are reached through OnlineMatch
// (online/OnlineLinks.h), set by the composition root; the network through RealtimeConnection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/ChatLinks.h"
#include "online/OnlineLinks.h"
#include "online/StandIn.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "platform/net/LinkFactory.h"
#include "platform/realtime/RealtimeTypes.h"
#include "state/Enums.h"

namespace fourinarow {

// One friend as presence sees it.
struct PlayfabFriendData {
  std::string playfabID;    // the friend's back-end id, also their user id on the chat service
  std::string playfabName;  // the friend's display name
  bool isOnline = false;    // last known presence; false when the list is loaded
};

// The room event codes of a match.
namespace PunEvents {
inline constexpr uint8_t SENDPROFILETOMC = 0;
inline constexpr uint8_t SENDPROFILETOCLIENT = 1;
inline constexpr uint8_t CHANGETURNTO = 2;
inline constexpr uint8_t GAMEOVER = 3;
inline constexpr uint8_t RESTARTGAME = 4;
inline constexpr uint8_t GAMESTART = 5;
inline constexpr uint8_t ADDEDASFRIEND = 6;
inline constexpr uint8_t ONTAP = 7;
}  // namespace PunEvents

// The connection settings applied at start. The transfer unit, the checksum and the resend counts
// are the realtime client's own (its link: net::EnetLink on the desktop); they are kept here as the
// values this game asks for.
struct PhotonConnectionSettings {
  bool autoJoinLobby = true;
  bool automaticallySyncScene = false;
  int maximumTransferUnit = 520;
  bool crcEnabled = true;
  int quickResends = 3;
  int maxResendsBeforeDisconnect = 10;
  uint32_t keepAliveInBackground = 60;
};

class PhotonManager : public Component, public realtime::RealtimeListener, public ChatListener {
 public:
  using OnPUNConnected = std::function<void(bool success)>;
  using OnLeaveGame = std::function<void()>;

  static inline PhotonManager* instance = nullptr;
  // The service's ping in milliseconds, every 5 s.
  static inline Event<int> onPhotonPingBroadcastEvent;
  // Raised when an online match starts, with its mode (the board shows itself).
  static inline Event<GameModes> onGameStartEvent;
  // Raised when the friends list for presence is ready (true) or could not be loaded (false).
  static inline Event<bool> onPunFriendsReadyEvent;
  // Raised when a followed friend comes online or goes offline, with the friend's back-end id and
  // the new state (after playfabFriends has it); a repeated status raises nothing.
  static inline Event<std::string, bool> onFriendPresenceEvent;
  // The pending lobby callback and the leave callback: one each, emptied when they run.
  static inline OnPUNConnected onRetryJoinRandomRoomEvent;
  static inline OnLeaveGame onLeaveGameEvent;
  // The outcome of creating a private room.
  static inline Event<bool> onCreatedPrivateRoomEvent;
  // The sender of the invitation being accepted (named when joining its room fails).
  static inline std::string inviteSenderName;
  static inline const ProcessState::Registrar _processState{"PhotonManager", StateLayer::ONLINE, StateScope::Run, [] {
    instance = nullptr;
    onPhotonPingBroadcastEvent.Clear();
    onGameStartEvent.Clear();
    onPunFriendsReadyEvent.Clear();
    onFriendPresenceEvent.Clear();
    onRetryJoinRandomRoomEvent = nullptr;
    onLeaveGameEvent = nullptr;
    onCreatedPrivateRoomEvent.Clear();
    inviteSenderName.clear();
  }};
  // The kind of link the realtime and chat clients make is the program's choice (the browser's
  // composition root sets it); a full reset puts the platform's default back.
  static inline const ProcessState::Registrar _linkFactoryState{"LinkFactory", StateLayer::ONLINE, StateScope::Host,
                                                                [] { net::SetLinkFactory(nullptr); }};

  static constexpr int GAMEVERSION = 1;
  static constexpr int CHATVERSION = 1;
  static constexpr int WAITTIMEFORROOM = 20;
  static constexpr float PING_INTERVAL = 5.0f;
  static constexpr uint32_t MATCH_KEEP_ALIVE = 20;
  static constexpr uint32_t IDLE_KEEP_ALIVE = 60;
  static constexpr uint32_t PLAYER_TTL_MS = 2000;

  // The scene's settings.
  bool showLogs = false;
  std::string photonChatID;
  std::string photonID = "fourinarow";
  PhotonConnectionSettings connectionSettings;
  // The names of the made-up guests the computer opponent poses as when no leaderboard player may be
  // shown (the scene data's "standInNames"), and how many avatars there are to give them.
  std::vector<std::string> standInNames;
  int standInAvatarCount = 1;

  bool manualDisconnection = false;
  // The back end's friends as the chat service knows them; none before the first successful load.
  std::optional<std::vector<PlayfabFriendData>> playfabFriends;
  bool didQuitApplication = false;

  bool retryingGame() const { return _retryingGame; }
  bool isConnectedToPhotonChat() const { return _chatConnected; }
  // The room last joined (a private room's code); never cleared.
  const std::string& joinedRoomName() const { return _joinedRoomName; }
  int localActorNumber() const { return _connection ? _connection->LocalActorNumber() : 0; }
  bool isMasterClient() const { return _connection && _connection->IsMasterClient(); }
  bool isInRoom() const { return _connection && _connection->InRoom(); }
  bool isConnectedAndReady() const { return _connection && _connection->IsConnectedAndReady(); }
  // The connection to the rooms ended (lost, closed by the server or by this game) and no room has
  // been entered since: a move of an online match would reach nobody.
  bool connectionLost() const { return _connectionLost; }
  // Whether a random room's 20-second check is scheduled (for tests).
  bool randomCheckScheduled() const { return _randomCheck != 0; }

  // The links, set by the composition root (and by tests). A connection set before InitPhoton is
  // used instead of a realtime client.
  void SetMatch(std::unique_ptr<OnlineMatch> match);
  void SetConnection(std::unique_ptr<RealtimeConnection> connection);
  RealtimeConnection* connection() const { return _connection.get(); }
  // Where the room service is, "HOST:PORT"; empty: the back end's login answer says.
  std::string serviceAddress;

  // --- Life and connection --------------------------------------------------------------------------
  void InitPhoton();
  void Connect();
  void CheckPing();
  bool CheckForNewVersion();
  void OpenStore();
  void DisconnectFromPhoton();
  void ShowNoInternetDialog(std::function<void(bool response, bool didCancel)> callback = nullptr);

  // --- Lobby and rooms ----------------------------------------------------------------------------------
  void JoinLobby(OnPUNConnected callback);
  void JoinRandomRoom();
  void CreateRoom(const std::string& roomName, uint8_t maxPlayers, const std::map<std::string, std::string>& roomProperties,
                  const std::vector<std::string>& lobbyProperties, bool isVisible);
  void CreatePrivateRoom();
  void _CreatePrivateRoom();
  void JoinPrivateRoom(const std::string& roomName);
  void JoinRoom(const std::string& roomName);
  void LeaveRoom();
  void LeaveGame(OnLeaveGame callback);
  void ResetMultiplayerGame();
  void LookForNewOnlineRandomGame();
  void CheckIfAnyRandomPlayerFound();
  // What the computer opponent may pose as now: the leaderboard's profiles, the local player, the
  // friends and the players seen online in this run (StandIn.h).
  StandInRules GatherStandInRules() const;

  // --- The match's room events ----------------------------------------------------------------------
  void RaiseEvent(uint8_t eventCode, const realtime::EventContent& content, realtime::Receivers receivers,
                  realtime::EventCaching caching = realtime::EventCaching::None);
  void WaitForOpponent();
  void SendProfileToMC();
  void SendProfileToClient();
  void StartTheOnlineGame();
  // The board's turn event: the turn passes (code 2).
  void onTurn(int turnIndex, int cellIndex);
  // A local drop to send to the other device (code 7).
  void OnTap(int turnIndex, int cellIndex);
  // The board's game-over event (code 3).
  void onGameOver(int winner, bool isDraw);
  void SurrenderGame(int winner);
  // 2 s after an online game ended; the master sends code 4.
  void RestartGame();
  // Room event 6 to the other players, not cached: a notice that the local player follows them.
  void SendFollowNotice(const std::string& text);

  // --- Chat, presence and challenges (PhotonManagerChat.cpp) -------------------------------------
  // Makes the chat client; set by the composition root (and by tests). Without one there is no chat.
  using ChatFactory = std::function<std::unique_ptr<ChatConnection>(ChatListener* listener)>;
  ChatFactory chatFactory;
  // Where the chat service is, "HOST:PORT"; empty: the back end's login answer says.
  std::string chatServiceAddress;
  // The chat client, or null: made by InitPhotonChat, dropped when it disconnects.
  ChatConnection* chatClient() const { return _chatClient.get(); }
  // The links to the match and the screens (null before the play scene sets them).
  OnlineMatch* match() const { return _match.get(); }

  // "friends_" and "roomChat_" followed by the app identifier (the room channel then Game::roomName).
  static std::string FriendsChannelName();
  static std::string RoomChannelName();

  // Starts the chat client, or refreshes the friends list when it runs already.
  void InitPhotonChat();
  void SubscribeToFriendsChannel();
  void SubscribeToRoomChat();
  void UnSubscribeFromRoomChat();
  void SendMessageToRoomChat(const std::string& message);
  // A private message to the player with back-end id `to` ("payload|TAG").
  void SendPrivateMessage(const std::string& to, const std::string& message);
  // A friend request to a player, with a notice to this one.
  void AddFriend(const std::string& playfabID, const std::string& playerName);
  // Reloads playfabFriends from the back end and gives their ids to the chat client to follow.
  void UpdatePlayfabFriends();
  // True when `playfabID` is in playfabFriends.
  bool isFriend(const std::string& playfabID) const;

  // --- The chat service's notifications (ChatListener) -------------------------------------------
  void OnChatConnected() override;
  void OnChatDisconnected() override;
  void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) override;
  void OnUnsubscribed(const std::vector<std::string>& channels) override;
  void OnGetMessages(const std::string& channelName, const std::vector<std::string>& senders,
                     const std::vector<std::string>& messages) override;
  void OnPrivateMessage(const std::string& sender, const std::string& message, const std::string& channelName) override;
  void OnStatusUpdate(const std::string& user, int status, bool gotMessage, const std::string& message) override;
  void OnChatStateChange(int state) override;
  void DebugReturn(const std::string& message) override;
  void OnPushNotification(const PushNotification& notification) override;

  // --- The service's notifications (realtime::RealtimeListener) ---------------------------------------
  void OnConnected(const std::string& playerId) override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnJoinedRoom(const realtime::RoomInfo& room) override;
  void OnPlayerEntered(const realtime::RoomPlayer& player, bool rejoined) override;
  void OnPlayerLeft(int actorNumber, bool inactive) override;
  void OnMasterChanged(int masterActorNumber) override;
  void OnEvent(uint8_t code, const realtime::EventContent& content, int senderActorNumber) override;
  void OnOperationFailed(realtime::Operation operation, int code, const std::string& message) override;
  void OnDisconnected(realtime::DisconnectCause cause, int code, const std::string& message) override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  void PrintLog(const std::string& line) const;
  void SubscribeBoard();
  void CancelRandomCheck();
  void OnJoinRoomFailed(int code);
  void OnDisconnectedFromGame();
  // A player this game saw online (an opponent in a room, a sender of a message): not to be posed
  // as by the computer opponent for the rest of the run.
  void NoteSeenOnline(const std::string& playfabID, const std::string& playerName);
  bool EnsureConnection();
  void ServiceChat();
  void StopChat();

  std::unique_ptr<OnlineMatch> _match;
  std::unique_ptr<RealtimeConnection> _connection;
  std::vector<Subscription> _boardSubscriptions;
  Subscription _setupSubscription;
  Engine::HookId _serviceHook = 0;
  RoutineId _randomCheck = 0;
  bool _retryingGame = false;
  // A rejoin was asked for and the room has not been entered again yet.
  bool _rejoinPending = false;
  bool _connectionLost = false;
  std::string _joinedRoomName;
  std::unique_ptr<ChatConnection> _chatClient;
  // NOTE: a client that reported its disconnection is kept until the next frame: the report comes
  // from inside its own Service call.
  std::unique_ptr<ChatConnection> _retiredChatClient;
  bool _chatConnected = false;
  std::vector<std::string> _seenOnlineIds;
  std::vector<std::string> _seenOnlineNames;
};

}  // namespace fourinarow

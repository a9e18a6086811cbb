// PhotonManager: the multiplayer connection. Until a realtime service is connected it reports
// that the device is in no room, and every request does nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "state/Enums.h"

namespace fourinarow {

// One friend as presence sees it.
struct PlayfabFriendData {
  std::string playfabID;    // the friend's back-end id, also their user id on the chat service
  std::string playfabName;  // the friend's display name
  bool isOnline = false;    // last known presence; false when the list is loaded
};

class PhotonManager : public Component {
 public:
  static inline PhotonManager* instance = nullptr;
  // Raised when an online match starts, with its mode (the board shows itself).
  static inline Event<GameModes> onGameStartEvent;
  // Raised when the friends list for presence is ready (true) or could not be loaded (false).
  static inline Event<bool> onPunFriendsReadyEvent;
  static inline const ProcessState::Registrar _processState{"PhotonManager", StateLayer::ONLINE, StateScope::Run, [] {
    instance = nullptr;
    onGameStartEvent.Clear();
    onPunFriendsReadyEvent.Clear();
  }};

  // The online protocol version of this build.
  static constexpr int GAMEVERSION = 1;

  // The back end's friends as the chat service knows them; none before the first successful load.
  std::optional<std::vector<PlayfabFriendData>> playfabFriends;
  // The room last joined (a private room's code).
  const std::string& joinedRoomName() const { return _joinedRoomName; }

  bool isInRoom() const { return _isInRoom; }
  void InitPhoton();
  void JoinRandomRoom();
  // Leaves the room; `callback` runs once it has been left.
  void LeaveGame(std::function<void()> callback);
  void RestartGame();
  void SurrenderGame(int winner);
  // A local drop to send to the other device.
  void OnTap(int turnIndex, int cellIndex);
  // The local chip has landed; the turn passes.
  void onTurn(int turnIndex, int cellIndex);

  // True when the back end publishes a newer online version than GAMEVERSION: the player is then
  // asked to update ("Update" opens the store) and the online action is to stop.
  bool CheckForNewVersion();
  // The store's details page of this app.
  void OpenStore();
  void DisconnectFromPhoton();
  void CreatePrivateRoom();
  void JoinPrivateRoom(const std::string& roomName);
  // Starts the chat client, or refreshes the friends list when it runs.
  void InitPhotonChat();
  // True when `playfabID` is in playfabFriends.
  bool isFriend(const std::string& playfabID) const;
  // Room event 6 to the other players, not cached: a notice that the local player follows them.
  void SendFollowNotice(const std::string& text);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  bool _isInRoom = false;
  std::string _joinedRoomName;
};

}  // namespace fourinarow

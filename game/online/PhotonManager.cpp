// PhotonManager: the connection, the lobby, the rooms and the match's room events.
#include "online/PhotonManager.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "backend/EventBody.h"
#include "backend/FakeProfile.h"
#include "backend/GameEvents.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/SceneSingleton.h"
#include "protocol/RealtimeCodes.h"
#include "services/AdsManager.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

using realtime::EventCaching;
using realtime::EventContent;
using realtime::EventTable;
using realtime::Receivers;

// Serves both as the "GameMode" property of created rooms and as the filter in JoinRandomRoom, so
// both sides of a match get the same spelling.
std::string ModeName() { return std::string(GameModesName(Game::gameMode)); }

// The local time of day, as a clock shows it ("14:05:09").
std::string TimeOfDay() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // "%X" follows the current locale; in the "C" locale it gives the eight characters shown above.
  std::strftime(text, sizeof text, "%X", &local);
  return text;
}

std::optional<int32_t> IntIn(const EventTable& table, const std::string& key) {
  auto it = table.find(key);
  // The type must match exactly: a number stored as a byte or a string reads as absent, just like
  // a missing key.
  if (it == table.end() || !std::holds_alternative<int32_t>(it->second)) return std::nullopt;
  return std::get<int32_t>(it->second);
}

std::optional<bool> BoolIn(const EventTable& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end() || !std::holds_alternative<bool>(it->second)) return std::nullopt;
  return std::get<bool>(it->second);
}

// "HOST:PORT" into its parts; false when it is not of that form.
bool SplitAddress(const std::string& address, std::string& host, int& port) {
  // The last colon is taken, so a host that has colons itself stays whole: "::1:5055" gives "::1"
  // and 5055. A colon at 0 would leave an empty host.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  long value = std::strtol(address.c_str() + colon + 1, &end, 10);
  // "host:80x" stops at the x and is refused; "host:" parses as 0 and falls to the range test, as
  // does an overflowing number, which strtol clamps. `host` and `port` are written only after this
  // passes.
  if (*end != '\0' || value <= 0 || value > 65535) return false;
  host = address.substr(0, colon);
  port = static_cast<int>(value);
  return true;
}

}  // namespace

void PhotonManager::PrintLog(const std::string& line) const {
  if (showLogs) Log::Info("PhotonManager " + line);
}

// --- Life ------------------------------------------------------------------------------------------

void PhotonManager::Awake() { SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive}); }

void PhotonManager::OnDestroy() {
  // The frame hook goes before the connections it services. A hook id of 0 means none, here and in
  // Start.
  if (Engine* engine = Engine::instance(); engine && _serviceHook) engine->RemoveHook(_serviceHook);
  _serviceHook = 0;
  // NOTE: the connection's listener is this component; it goes first so that no notification
  // reaches a destroyed listener.
  _connection.reset();
  _chatClient.reset();
  _retiredChatClient.reset();
  _match.reset();
  SceneSingleton::Release(instance, this);
}

void PhotonManager::OnEnable() { SubscribeBoard(); }

void PhotonManager::OnDisable() { _boardSubscriptions.clear(); }

// Listening needs both a match and an enabled component, so SetMatch and OnEnable both come
// through here, in whichever order they happen. The old subscriptions are dropped first; otherwise
// a second call would leave two sets and each turn would be sent twice.
void PhotonManager::SubscribeBoard() {
  _boardSubscriptions.clear();
  if (!_match || !isActiveAndEnabled()) return;
  Ref<PhotonManager> self(this);
  _boardSubscriptions = _match->SubscribeBoardEvents(
      [self](int turn, int cell) {
        if (self) self->onTurn(turn, cell);
      },
      [self](int winner, bool isDraw) {
        if (self) self->onGameOver(winner, isDraw);
      });
}

void PhotonManager::SetMatch(std::unique_ptr<OnlineMatch> match) {
  // Stored before SubscribeBoard, which reads it. A null match just ends the listening.
  _match = std::move(match);
  SubscribeBoard();
}

// Setting a connection before Start keeps EnsureConnection from building the real one, which is
// how a test puts its fake in place. The keep-alive is applied here so that either kind gets it.
void PhotonManager::SetConnection(std::unique_ptr<RealtimeConnection> connection) {
  _connection = std::move(connection);
  if (_connection) _connection->SetKeepAlive(connectionSettings.keepAliveInBackground);
}

bool PhotonManager::EnsureConnection() {
  if (!_connection) SetConnection(std::make_unique<RealtimeClientConnection>(this));
  return _connection != nullptr;
}

void PhotonManager::Start() {
  EnsureConnection();
  // The client is serviced once a frame, before the components update.
  if (Engine* engine = Engine::instance(); engine && !_serviceHook) {
    Ref<PhotonManager> self(this);
    _serviceHook = engine->AddHook(FramePhase::BeforeUpdate, [self](float) {
      if (!self) return;
      if (self->_connection) self->_connection->Service();
      self->ServiceChat();
    });
  }
  // The first ping report comes one second after Start, then every PING_INTERVAL. The interval is
  // added to what is left instead of replacing it, so a frame's overshoot does not pile up: at
  // -0.02 the next wait is the interval less 0.02.
  StartRoutine([this, next = 1.0f](float dt) mutable {
    next -= dt;
    if (next <= 0) {
      next += PING_INTERVAL;
      CheckPing();
    }
    return false;
  });
  _setupSubscription = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool) {
    // The subscription ends itself on the first report, so the version check is scheduled once
    // even if the event is raised again.
    _setupSubscription.Reset();
    InvokeAfter(2.0f, [this] { CheckForNewVersion(); });
  });
}

void PhotonManager::OnApplicationPause(bool paused) {
  // A connection lost while the game is in the background then counts as intended: OnDisconnected
  // skips the rejoin and goes straight to the dialog, and clears the flag.
  if (paused) manualDisconnection = true;
}

void PhotonManager::OnApplicationQuit() {
  didQuitApplication = true;
  StopChat();
  if (_connection && _connection->IsConnected()) {
    // Raised before Disconnect, so that a report arriving during the call already finds it set.
    manualDisconnection = true;
    _connection->Disconnect();
  }
}

// --- Connection ------------------------------------------------------------------------------------

void PhotonManager::InitPhoton() {
  PrintLog("InitPhoton " + photonID);
  Connect();
}

void PhotonManager::Connect() {
  if (!Game::isConnectedToInternet() || !EnsureConnection()) return;
  std::string address = serviceAddress;
  PlayFabManager* backend = PlayFabManager::instance;
  // An address set on the component wins over the one the back end supplied. With neither, the
  // empty string fails in SplitAddress and ends in the warning below.
  if (address.empty() && backend) address = backend->realtimeAddress;
  std::string host;
  int port = 0;
  if (!SplitAddress(address, host, port)) {
    Log::Warning("PhotonManager: no realtime service address ('" + address + "'); not connecting");
    return;
  }
  // Without a back end the ticket is empty, and the connection is still attempted.
  std::string ticket = backend && backend->backend() ? backend->backend()->SessionTicket() : std::string();
  PrintLog("Connect " + address);
  _connection->Connect(host, port, photonID, std::to_string(GAMEVERSION), ticket, PlayerProfile::playerName());
}

void PhotonManager::CheckPing() {
  if (_connection && _connection->IsConnectedAndReady()) onPhotonPingBroadcastEvent.Raise(_connection->PingMs());
}

bool PhotonManager::CheckForNewVersion() {
  if (Game::photonRemoteGameVersion <= GAMEVERSION) return false;  // unknown (-1) or not newer
  DialogBox::Show("Alert", "Please update the game \nto the latest version \nto play online", "Update", "Later",
                  [](bool response, bool didCancel) {
                    // The dialog may be answered much later, so the manager is looked up again
                    // through `instance` and tested, not captured.
                    if (response && !didCancel && PhotonManager::instance) PhotonManager::instance->OpenStore();
                  });
  return true;
}

void PhotonManager::OpenStore() {
  Device::OpenURL("https://play.google.com/store/apps/details?id=" + Device::packageIdentifier());
}

void PhotonManager::DisconnectFromPhoton() {
  manualDisconnection = true;
  if (_connection) _connection->Disconnect();
}

void PhotonManager::ShowNoInternetDialog(std::function<void(bool, bool)> callback) {
  DialogBox::Show("Alert", "Check your Internet connection", "OK", [callback](bool response, bool didCancel) {
    if (callback) callback(response, didCancel);
  });
}

// --- The lobby -------------------------------------------------------------------------------------

void PhotonManager::JoinLobby(OnPUNConnected callback) {
  // There is one slot: a newer request replaces a waiting one. The callback is stored before
  // either branch and runs once, with true from OnJoinedLobby or false from OnLeftLobby.
  onRetryJoinRandomRoomEvent = std::move(callback);
  if (_connection && _connection->IsConnectedAndReady()) {
    _connection->JoinLobby();
  } else {
    Connect();
  }
}

void PhotonManager::OnConnected(const std::string& playerId) {
  PrintLog("connected as " + playerId);
  // Chat is started from here, so it comes up only after the room service has accepted the player.
  InitPhotonChat();
}

void PhotonManager::OnJoinedLobby() {
  PrintLog("joined the lobby");
  // The exchange empties the slot before the call, because a callback may store a new one
  // (JoinRandomRoom can come back to JoinLobby) and clearing afterwards would erase it. The leave
  // callback runs first, so a lobby request it queues is answered on the next line.
  if (OnLeaveGame leave = std::exchange(onLeaveGameEvent, nullptr)) leave();
  if (OnPUNConnected retry = std::exchange(onRetryJoinRandomRoomEvent, nullptr)) retry(true);
}

void PhotonManager::OnLeftLobby() {
  PrintLog("left the lobby");
  // With false the waiting requests of this component do nothing, so the search or room creation
  // simply ends.
  if (OnPUNConnected retry = std::exchange(onRetryJoinRandomRoomEvent, nullptr)) retry(false);
}

// --- Random matchmaking ------------------------------------------------------------------------------

void PhotonManager::CancelRandomCheck() {
  if (_randomCheck) StopRoutine(_randomCheck);
  _randomCheck = 0;
}

void PhotonManager::JoinRandomRoom() {
  // A wait left from an earlier room could otherwise fire during the new search and seat a
  // borrowed profile in it.
  CancelRandomCheck();
  _retryingGame = false;
  if (!Game::isOnlineGame()) return;
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog();
    return;
  }
  if (_connection && _connection->InLobby()) {
    // Only two-seat rooms of the same mode are asked for. When none is found, OnOperationFailed
    // answers by creating one, so the first player to search becomes the host.
    _connection->JoinRandomRoom({{"GameMode", ModeName()}}, 2);
    return;
  }
  // Outside the lobby the request waits and then runs again from the top, which also rechecks the
  // mode and the Internet connection.
  JoinLobby([this](bool success) {
    if (success) JoinRandomRoom();
  });
}

void PhotonManager::CreateRoom(const std::string& roomName, uint8_t maxPlayers,
                               const std::map<std::string, std::string>& roomProperties,
                               const std::vector<std::string>& lobbyProperties, bool isVisible) {
  _retryingGame = false;
  if (_connection && _connection->InLobby()) {
    realtime::RoomOptions options;
    options.maxPlayers = maxPlayers;
    options.customProperties = roomProperties;
    // These are keys into customProperties, not further values; both callers in this component
    // pass "GameMode", the property random joiners filter on.
    options.lobbyPropertyKeys = lobbyProperties;
    options.visible = isVisible;
    options.open = true;
    // For this long a dropped player's place is held, which is what gives ReconnectAndRejoin
    // something to return to. Meanwhile the other side sees OnPlayerLeft with `inactive` set.
    options.playerTtlMs = PLAYER_TTL_MS;
    PrintLog("CreateRoom " + roomName);
    _connection->CreateRoom(roomName, options);
    return;
  }
  JoinLobby([this](bool success) {
    if (success) CreatePrivateRoom();
  });
}

// --- Private rooms ---------------------------------------------------------------------------------

void PhotonManager::CreatePrivateRoom() {
  if (_connection && _connection->InLobby()) {
    _CreatePrivateRoom();
    return;
  }
  JoinLobby([this](bool success) {
    if (success) _CreatePrivateRoom();
  });
}

void PhotonManager::_CreatePrivateRoom() {
  CancelRandomCheck();
  _retryingGame = false;
  // The room's name doubles as the code the friend types in.
  std::string code = std::to_string(Random::Range(1000, 9999));  // 1000..9998
  // The room is created invisible, so it is reached by its code and not by a random search. If
  // creation fails, for instance because the code is taken, onCreatedPrivateRoomEvent reports
  // false.
  CreateRoom(code, 2, {{"GameMode", ModeName()}}, {"GameMode"}, false);
}

void PhotonManager::JoinPrivateRoom(const std::string& roomName) {
  CancelRandomCheck();
  _retryingGame = false;
  if (_connection && _connection->InLobby()) {
    PrintLog("JoinPrivateRoom " + roomName);
    _connection->JoinRoom(roomName);
    return;
  }
  // The name is captured by value, since the caller's string may be gone when the lobby answers.
  JoinLobby([this, roomName](bool success) {
    if (success) JoinPrivateRoom(roomName);
  });
}

void PhotonManager::JoinRoom(const std::string& roomName) {
  // Unlike JoinPrivateRoom this does not wait for the lobby: outside it the call does nothing.
  if (_connection && _connection->InLobby()) _connection->JoinRoom(roomName);
}

// --- In a room -------------------------------------------------------------------------------------

void PhotonManager::OnJoinedRoom(const realtime::RoomInfo& room) {
  PrintLog("joined room " + room.name + (room.rejoined ? " (rejoined)" : ""));
  manualDisconnection = false;
  _rejoinPending = false;
  _connectionLost = false;
  _connection->SetNickname(PlayerProfile::playerName());
  _joinedRoomName = room.name;
  Game::roomName = room.name;
  const bool master = _connection->IsMasterClient();
  if (Game::gameMode == GameModes::OnlinePrivate && master) onCreatedPrivateRoomEvent.Raise(true);
  if (Game::gameMode == GameModes::OnlinePrivate && master && _match) _match->ShowHideSharePrivateGameWindow(true);
  if (Game::gameMode == GameModes::OnlineRandom && master) {
    CancelRandomCheck();
    _randomCheck = InvokeAfter(static_cast<float>(WAITTIMEFORROOM), [this] {
      _randomCheck = 0;
      CheckIfAnyRandomPlayerFound();
    });
    // A leaderboard read at launch may have found nobody to pose as (the first player on a server,
    // only friends, a failed read): it is read again now, 20 s before it may be needed. Without the
    // chat's friends list the back end's is read, so that no friend is taken for a stranger.
    PlayFabManager* backend = PlayFabManager::instance;
    if (backend && !playfabFriends) backend->GetFriendsList();
    if (backend && UsableStandIns(GatherStandInRules()).empty()) backend->GetLeaderboardForFakeMP();
  }
  SubscribeToRoomChat();
  if (_retryingGame) return;
  if (master) {
    WaitForOpponent();
  } else {
    SendProfileToMC();
  }
}

void PhotonManager::CheckIfAnyRandomPlayerFound() {
  if (!_connection || _connection->PlayerCount() > 1 || !_connection->InRoom() ||
      Game::gameMode != GameModes::OnlineRandom)
    return;
  _connection->SetRoomOpen(false);
  _connection->SetRoomVisible(false);
  const StandIn fake = ChooseStandIn(GatherStandInRules());
  PrintLog("stand-in " + fake.playerName + (fake.madeUp ? " (made up)" : " (leaderboard)"));
  PlayerProfileCC profile(fake.playerName, fake.playfabID, fake.guestAvatarID, "", 0, 0);
  if (_match) {
    _match->CreateOnlinePlayerEntity({PlayerType::Opponent, true, 1, ChipColor::Chip2, profile});
    _match->ShowOpponent(profile, ChipColor::Chip2, ChipColor::Chip1);
  }
  StartTheOnlineGame();
}

StandInRules PhotonManager::GatherStandInRules() const {
  StandInRules rules;
  PlayFabManager* backend = PlayFabManager::instance;
  if (backend && backend->fakeProfiles) rules.borrowed = &*backend->fakeProfiles;
  rules.localId = PlayerProfile::playFabID();
  rules.localName = PlayerProfile::playerName();
  if (backend) rules.localAvatar = backend->guestAvatarIndex;
  // NOTE: every friend is avoided, online or not: presence may not have reported one yet, and a
  // friend who starts the game mid-match would be announced online beside their double.
  if (backend)
    for (const FriendInfo& f : backend->friends) {
      rules.avoidIds.push_back(f.playerId);
      rules.avoidNames.push_back(f.displayName);
    }
  if (playfabFriends)
    for (const PlayfabFriendData& f : *playfabFriends) {
      rules.avoidIds.push_back(f.playfabID);
      rules.avoidNames.push_back(f.playfabName);
    }
  rules.avoidIds.insert(rules.avoidIds.end(), _seenOnlineIds.begin(), _seenOnlineIds.end());
  rules.avoidNames.insert(rules.avoidNames.end(), _seenOnlineNames.begin(), _seenOnlineNames.end());
  rules.guestNames = standInNames;
  rules.avatarCount = standInAvatarCount;
  return rules;
}

void PhotonManager::NoteSeenOnline(const std::string& playfabID, const std::string& playerName) {
  if (!playfabID.empty() && std::find(_seenOnlineIds.begin(), _seenOnlineIds.end(), playfabID) == _seenOnlineIds.end())
    _seenOnlineIds.push_back(playfabID);
  if (!playerName.empty() &&
      std::find(_seenOnlineNames.begin(), _seenOnlineNames.end(), playerName) == _seenOnlineNames.end())
    _seenOnlineNames.push_back(playerName);
}

void PhotonManager::OnPlayerEntered(const realtime::RoomPlayer& player, bool rejoined) {
  PrintLog("player entered " + player.nickname + (rejoined ? " (rejoined)" : ""));
}

void PhotonManager::OnMasterChanged(int masterActorNumber) {
  PrintLog("master is now " + std::to_string(masterActorNumber));
}

// The opponent has left for good: it left, or its place's time-to-live ran out.
void PhotonManager::OnPlayerLeft(int actorNumber, bool inactive) {
  PrintLog("player left " + std::to_string(actorNumber) + (inactive ? " (inactive)" : ""));
  // An inactive player still holds its place and may rejoin, so the match stays as it is until a
  // final report comes.
  if (inactive) return;
  ResetMultiplayerGame();
  const bool random = Game::gameMode == GameModes::OnlineRandom;
  DialogBox::ShowLoadingScreen(random ? "Opponent left the game.\nLooking for a new game" : "Opponent left the game.",
                               false, false, true);
  ExtensionUtils::InvokeDelayed(this, [this] {
    // The mode is read again here rather than reusing `random`, because it can change during the
    // two seconds the message is shown.
    if (Game::gameMode != GameModes::OnlineRandom) {
      DialogBox::HideLoadingScreen();
      if (_match) _match->PlayPlayerVsAI();
    } else if (isInRoom()) {
      // ResetMultiplayerGame has already asked to leave. If the room is still held, the new search
      // waits for the lobby, through the leave callback.
      LeaveGame([this] { LookForNewOnlineRandomGame(); });
    } else {
      LookForNewOnlineRandomGame();
    }
  }, 2.0f);
}

void PhotonManager::ResetMultiplayerGame() {
  if (_match) _match->ResetBoard();
  LeaveRoom();
}

void PhotonManager::LookForNewOnlineRandomGame() {
  if (_match) _match->PlayOnlineRandomGame();
}

// --- Leaving ---------------------------------------------------------------------------------------

void PhotonManager::LeaveRoom() {
  if (_connection && _connection->InRoom()) _connection->LeaveRoom(realtime::LeaveMode::Inactive);
}

void PhotonManager::LeaveGame(OnLeaveGame callback) {
  // Stored, not called: OnJoinedLobby runs it once the player is back in the lobby. Outside a room
  // LeaveRoom does nothing, so the callback would wait for the next lobby join; OnPlayerLeft
  // therefore tests isInRoom first.
  onLeaveGameEvent = std::move(callback);
  manualDisconnection = true;
  LeaveRoom();
}

// --- Failures and disconnection ------------------------------------------------------------------------

void PhotonManager::OnOperationFailed(realtime::Operation operation, int code, const std::string& message) {
  PrintLog("operation " + std::to_string(static_cast<int>(operation)) + " failed " + std::to_string(code) + " " +
           message);
  switch (operation) {
    case realtime::Operation::JoinRandomRoom:
      // An ordinary step of matchmaking, not an error: no room was waiting, so this player opens a
      // visible one, named for example "OnlineRandom_14:05:09", for the next searcher's filter to
      // find.
      CreateRoom(ModeName() + "_" + TimeOfDay(), 2, {{"GameMode", ModeName()}}, {"GameMode"}, true);
      break;
    case realtime::Operation::JoinRoom:
      OnJoinRoomFailed(code);
      break;
    case realtime::Operation::CreateRoom:
      if (Game::gameMode == GameModes::OnlinePrivate) onCreatedPrivateRoomEvent.Raise(false);
      break;
    case realtime::Operation::RejoinRoom:
      // The place is gone: as a lost connection that could not be taken back.
      _rejoinPending = false;
      _retryingGame = false;
      manualDisconnection = true;
      // The player sees the same dialog and takes the same way back to the computer game as after
      // a disconnection.
      OnDisconnectedFromGame();
      manualDisconnection = false;
      break;
    default:
      break;
  }
}

void PhotonManager::OnJoinRoomFailed(int code) {
  const bool online = Game::isOnlineGame();
  auto backToComputer = [this] {
    DialogBox::HideLoadingScreen();
    if (_match) {
      _match->ShowHideJoinPrivateGameWindow(false);
      _match->ScenePlayPlayerVsAI();
    }
  };
  // An accepted invitation is handled first and whatever the code: the player typed no room code,
  // so the message names the sender instead. The flag is cleared before the dialog so that it does
  // not colour a later join.
  if (Game::acceptingInvite) {
    Game::acceptingInvite = false;
    DialogBox::Show("Alert", inviteSenderName + " disconnected the game", "OK",
                    [backToComputer](bool, bool) { backToComputer(); });
    return;
  }
  Game::acceptingInvite = false;
  if (!online) return;
  // A mistyped code can be corrected, so this case opens the join window again, while a full room
  // leads back to the computer game.
  if (code == protocol::RealtimeCode::RoomDoesNotExist) {
    DialogBox::Show("Alert", "Invalid room code \nor host disconnected the game", "OK", [this, backToComputer](bool, bool) {
      if (Game::acceptingInvite) {
        backToComputer();
      } else if (_match) {
        DialogBox::HideLoadingScreen();
        _match->ShowHideJoinPrivateGameWindow(true);
      }
    });
  } else if (code == protocol::RealtimeCode::RoomFull) {
    DialogBox::Show("Alert", "Room is full. \nYou cannot join", "OK", [backToComputer](bool, bool) { backToComputer(); });
  }
}

void PhotonManager::OnDisconnected(realtime::DisconnectCause cause, int code, const std::string& message) {
  PrintLog("disconnected " + std::to_string(static_cast<int>(cause)) + " " + std::to_string(code) + " " + message);
  _connectionLost = true;
  if (code == protocol::RealtimeCode::MaxConcurrentUsers || cause == realtime::DisconnectCause::MaxCcuReached) {
    if (PlayFabManager::instance)
      PlayFabManager::instance->LogEvent(GameEvents::MAXCCUReaded, EventBody("MAXCCUReaded", "true"));
  }
  // A lost connection (not one the server or this game ended) is taken back once, with the room.
  const bool lost = cause == realtime::DisconnectCause::Timeout;
  if (!manualDisconnection && lost && !_rejoinPending && Game::isConnectedToInternet() && _connection &&
      _connection->ReconnectAndRejoin()) {
    _retryingGame = true;
    _rejoinPending = true;
    if (_match) _match->ResetBoard();
  } else {
    _rejoinPending = false;
    OnDisconnectedFromGame();
  }
  manualDisconnection = false;
}

void PhotonManager::OnDisconnectedFromGame() {
  // Outside an online mode the loss does not touch the running game, so nothing is shown.
  if (!Game::isOnlineGame()) return;
  DialogBox::Show("Oops", "You got disconnected \nfrom the game.", "OK", [this](bool, bool) {
    if (AdsManager::instance) AdsManager::instance->ShowInterstitial(false);
    if (_match) {
      _match->ShowHideSharePrivateGameWindow(false);
      _match->ShowHideJoinPrivateGameWindow(false);
    }
    ResetMultiplayerGame();
    if (_match) _match->PlayPlayerVsAI();
    UnSubscribeFromRoomChat();
  });
}

// --- The match's room events ---------------------------------------------------------------------------

void PhotonManager::RaiseEvent(uint8_t eventCode, const EventContent& content, Receivers receivers,
                               EventCaching caching) {
  // The board reports turns and results in offline games too; this test keeps them off the
  // network, so callers need not check the mode.
  if (!Game::isOnlineGame()) return;
  if (!Game::isConnectedToInternet()) {
    // The event is dropped, not queued: nothing sends it again when the connection returns.
    ShowNoInternetDialog();
    return;
  }
  if (_connection) _connection->RaiseEvent(eventCode, content, receivers, caching);
}

void PhotonManager::WaitForOpponent() {
  if (_match) _match->CreateOnlinePlayerEntity({PlayerType::LocalPlayer, false, 0, ChipColor::Chip1, PlayerProfile::GetProfileCC()});
  SendProfileToClient();
}

void PhotonManager::SendProfileToClient() {
  // The master usually sends this while alone in the room. The cache keeps it for the joiner, who
  // would otherwise never learn whom it plays.
  RaiseEvent(PunEvents::SENDPROFILETOCLIENT, PlayerProfile::GetProfileCCJSON(), Receivers::Others,
             EventCaching::AddToRoomCache);
}

void PhotonManager::SendProfileToMC() {
  if (_match) _match->CreateOnlinePlayerEntity({PlayerType::LocalPlayer, false, 1, ChipColor::Chip2, PlayerProfile::GetProfileCC()});
  // No cache is needed here: the master is already in the room when a joiner sends this.
  RaiseEvent(PunEvents::SENDPROFILETOMC, PlayerProfile::GetProfileCCJSON(), Receivers::Master);
}

// Goes to All, so the master too starts the match on receiving its own event, and both sides run
// the same GAMESTART code.
void PhotonManager::StartTheOnlineGame() { RaiseEvent(PunEvents::GAMESTART, std::monostate{}, Receivers::All); }

void PhotonManager::onTurn(int turnIndex, int cellIndex) {
  if (!Game::isOnlineGame()) return;
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog([](bool, bool) {});
    return;
  }
  int next = turnIndex + 1;
  if (_match) {
    // Has to come before the index moves on, since it marks whoever is current at that moment.
    _match->MarkCurrentTurnPlayed();
    // The turn wraps round: with two players, turn 1 gives 2, which becomes 0. The opening call
    // with -1 gives 0 without wrapping.
    if (next >= _match->TotalPlayers()) next = 0;
    _match->SetCurrentPlayerIndex(next);
  }
  // The sender has moved its index already and still receives the event, so SetPlayersTurn runs on
  // both sides. The values must go out as 32-bit integers, the only kind IntIn accepts.
  RaiseEvent(PunEvents::CHANGETURNTO, EventTable{{"currentPlayerIndex", next}, {"cellIndex", cellIndex}}, Receivers::All);
}

void PhotonManager::OnTap(int turnIndex, int cellIndex) {
  // Sent to Others only, because the player who tapped has the chip on its own board; the receiver
  // replays it through SpawnOpponentChip.
  RaiseEvent(PunEvents::ONTAP, EventTable{{"turnIndex", turnIndex}, {"cellIndex", cellIndex}}, Receivers::Others);
}

void PhotonManager::onGameOver(int winner, bool isDraw) {
  RaiseEvent(PunEvents::GAMEOVER, EventTable{{"winner", winner}, {"isDraw", isDraw}}, Receivers::All);
}

void PhotonManager::SurrenderGame(int winner) {
  // A surrender travels as an ordinary game over that is not a draw, so receivers need no case of
  // their own for it. `winner` is the side that did not give up, as chosen by the caller.
  RaiseEvent(PunEvents::GAMEOVER, EventTable{{"winner", winner}, {"isDraw", false}}, Receivers::All);
}

void PhotonManager::RestartGame() {
  // Only the master sends the restart; with both sides asking, each would receive two.
  if (!isMasterClient() || !_match) return;
  // The winner travels as a bare byte, and OnEvent ignores a RESTARTGAME with content of another
  // type.
  RaiseEvent(PunEvents::RESTARTGAME, static_cast<uint8_t>(_match->CurrentGameWinner()), Receivers::All);
}

void PhotonManager::SendFollowNotice(const std::string& text) {
  RaiseEvent(PunEvents::ADDEDASFRIEND, text, Receivers::Others);
}

void PhotonManager::OnEvent(uint8_t code, const EventContent& content, int senderActorNumber) {
  const auto* text = std::get_if<std::string>(&content);
  const auto* table = std::get_if<EventTable>(&content);
  switch (code) {
    case PunEvents::SENDPROFILETOMC: {  // the master learns the joiner
      std::optional<PlayerProfileCC> profile = text ? PlayerProfile::ParseProfileCCJSON(*text) : std::nullopt;
      if (!profile) return;
      NoteSeenOnline(profile->playFabID(), profile->playerName());
      if (_match) {
        _match->CreateOnlinePlayerEntity({PlayerType::Opponent, false, 1, ChipColor::Chip2, *profile});
        _match->ShowOpponent(*profile, ChipColor::Chip2, ChipColor::Chip1);
      }
      StartTheOnlineGame();
      return;
    }
    case PunEvents::SENDPROFILETOCLIENT: {  // the joiner learns the master
      // NOTE: the room cache hands this to a rejoining joiner again; it knows the master already, and
      // a second seat for it would leave three players (every local drop then ignored).
      if (_retryingGame) return;
      std::optional<PlayerProfileCC> profile = text ? PlayerProfile::ParseProfileCCJSON(*text) : std::nullopt;
      if (!profile) return;
      NoteSeenOnline(profile->playFabID(), profile->playerName());
      if (_match) {
        _match->CreateOnlinePlayerEntity({PlayerType::Opponent, false, 0, ChipColor::Chip1, *profile});
        _match->ShowOpponent(*profile, ChipColor::Chip1, ChipColor::Chip2);
      }
      return;
    }
    case PunEvents::CHANGETURNTO: {
      std::optional<int32_t> index = table ? IntIn(*table, "currentPlayerIndex") : std::nullopt;
      std::optional<int32_t> cell = table ? IntIn(*table, "cellIndex") : std::nullopt;
      if (index && cell && _match) _match->SetPlayersTurn(*index, *cell);
      return;
    }
    case PunEvents::GAMEOVER: {
      std::optional<int32_t> winner = table ? IntIn(*table, "winner") : std::nullopt;
      std::optional<bool> isDraw = table ? BoolIn(*table, "isDraw") : std::nullopt;
      if (!winner || !isDraw) return;
      if (_connection) _connection->SetKeepAlive(IDLE_KEEP_ALIVE);
      if (_match) _match->GameOver(*winner, *isDraw);
      return;
    }
    case PunEvents::RESTARTGAME: {
      const auto* winner = std::get_if<uint8_t>(&content);
      if (!winner) return;
      if (_match) _match->RestartGame(*winner);
      if (_connection) _connection->SetKeepAlive(MATCH_KEEP_ALIVE);
      return;
    }
    case PunEvents::GAMESTART:
      if (_connection) _connection->SetKeepAlive(MATCH_KEEP_ALIVE);
      onGameStartEvent.Raise(Game::gameMode);
      DialogBox::HideLoadingScreen();
      if (isMasterClient()) onTurn(-1, -1);
      return;
    case PunEvents::ADDEDASFRIEND:
      if (text) DialogBox::ShowToastMessage(*text, 2.0f);
      return;
    case PunEvents::ONTAP: {
      std::optional<int32_t> cell = table ? IntIn(*table, "cellIndex") : std::nullopt;
      if (cell && *cell >= 0 && senderActorNumber != localActorNumber() && _match) _match->SpawnOpponentChip(*cell);
      return;
    }
    default:
      return;
  }
}

}  // namespace fourinarow

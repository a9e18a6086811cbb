// The multiplayer component's flow against a scripted connection (no server): the version gate, the
// pending lobby callbacks, the private room code, the random room's 20-second check, the join
// failures, the disconnection flow, and the room events' contents and their effect on the match.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "backend/PlayerProfileCC.h"
#include "online/PhotonManager.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "protocol/RealtimeCodes.h"
#include "state/Game.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow::testing {
namespace {

using realtime::EventContent;
using realtime::EventTable;

// Plays the realtime service's part by hand against a PhotonManager. A test sets the fake
// connection's flags, calls the manager's On... handlers as the service would, then checks what
// the manager sent and what it asked of the match. FakeConnection records the outgoing requests
// and room events, FakeMatch the calls on the board and its windows; the manager owns both, and
// the fixture keeps raw pointers to look inside them. Timers and dialogs are stepped with
// Engine::Advance, so the order of flag changes, notifications and time steps is part of each
// scenario.
struct SentEvent {
  uint8_t code;
  EventContent content;
  realtime::Receivers receivers;
  realtime::EventCaching caching;
};

// Answers nothing by itself: the test plays the service's notifications.
class FakeConnection : public RealtimeConnection {
 public:
  // Returning true only means the request was accepted: no flag changes, so the manager stays
  // unconnected until a test says otherwise. Host, port and version are folded into one string for
  // comparison; the other arguments are dropped.
  bool Connect(const std::string& host, int port, const std::string&, const std::string& version, const std::string&,
               const std::string&) override {
    connects.push_back(host + ":" + std::to_string(port) + " v" + version);
    return true;
  }
  void Service() override {}
  // Only counts. The flags keep their values and no OnDisconnected follows, so a test that wants
  // the notification calls the handler itself.
  void Disconnect() override { ++disconnects; }
  // Reports success even where the scenario is a failed reconnect; that failure is played as a
  // further OnDisconnected.
  bool ReconnectAndRejoin() override {
    ++rejoins;
    return true;
  }
  bool JoinLobby() override {
    ++lobbyJoins;
    return true;
  }
  // `at` throws when the filter has no GameMode key, so a search that forgets the mode fails the
  // test instead of being recorded. A good one reads "OnlineRandom/2": the mode, then the room
  // size.
  bool JoinRandomRoom(const std::map<std::string, std::string>& expected, uint8_t maxPlayers) override {
    randomJoins.push_back(expected.at("GameMode") + "/" + std::to_string(maxPlayers));
    return true;
  }
  bool CreateRoom(const std::string& name, const realtime::RoomOptions& options) override {
    created.push_back(name);
    // Names pile up but only the latest options are kept, so after several creations the options
    // checks speak for the last room alone.
    lastOptions = options;
    return true;
  }
  bool JoinRoom(const std::string& name) override {
    joined.push_back(name);
    return true;
  }
  // Unlike the other requests, this one changes the connection's state at once: the manager is out
  // of the room when the call returns, with no notification.
  bool LeaveRoom(realtime::LeaveMode) override {
    ++leaves;
    inRoom = false;
    return true;
  }
  bool SetNickname(const std::string&) override { return true; }
  bool SetRoomOpen(bool open) override {
    roomOpen = open;
    return true;
  }
  bool SetRoomVisible(bool visible) override {
    roomVisible = visible;
    return true;
  }
  bool RaiseEvent(uint8_t code, const EventContent& content, realtime::Receivers receivers,
                  realtime::EventCaching caching) override {
    // The content is copied, so it can be inspected after the caller's value is gone. Nothing is
    // echoed back: an event sent to Receivers::All reaches the manager only if the test passes it
    // to OnEvent.
    events.push_back({code, content, receivers, caching});
    return true;
  }
  void SetKeepAlive(uint32_t seconds) override { keepAlive = seconds; }
  // Shares one flag with IsConnectedAndReady, so a link that is connected but not yet ready cannot
  // be played here.
  bool IsConnected() const override { return ready; }
  bool IsConnectedAndReady() const override { return ready; }
  bool InLobby() const override { return inLobby; }
  bool InRoom() const override { return inRoom; }
  bool IsMasterClient() const override { return master; }
  // The local player is actor 1 throughout. In the OnEvent calls below, sender 1 is therefore the
  // manager's own event coming back and sender 2 is the other player.
  int LocalActorNumber() const override { return 1; }
  int PlayerCount() const override { return players; }
  int PingMs() const override { return 42; }

  bool ready = false, inLobby = false, inRoom = false, master = false;
  int players = 0, disconnects = 0, rejoins = 0, lobbyJoins = 0, leaves = 0;
  // Both start true, so finding them false proves that the manager closed or hid the room.
  bool roomOpen = true, roomVisible = true;
  uint32_t keepAlive = 0;
  std::vector<std::string> connects, randomJoins, created, joined;
  realtime::RoomOptions lastOptions;
  std::vector<SentEvent> events;
};

// Records what the room events make the match do.
class FakeMatch : public OnlineMatch {
 public:
  void ResetBoard() override { calls.push_back("ResetBoard"); }
  void PlayPlayerVsAI() override { calls.push_back("PlayPlayerVsAI"); }
  void PlayOnlineRandomGame() override { calls.push_back("PlayOnlineRandomGame"); }
  // Seats are kept whole, apart from `calls`, so tests can check id, color, profile and isAI, and
  // exact comparisons of `calls` are not disturbed by seat creation.
  void CreateOnlinePlayerEntity(const OnlineSeat& seat) override { seats.push_back(seat); }
  void SetPlayersTurn(int index, int cell) override {
    calls.push_back("SetPlayersTurn " + std::to_string(index) + " " + std::to_string(cell));
  }
  void GameOver(int winner, bool isDraw) override {
    calls.push_back("GameOver " + std::to_string(winner) + (isDraw ? " draw" : ""));
  }
  void RestartGame(int winner) override { calls.push_back("RestartGame " + std::to_string(winner)); }
  int CurrentPlayerIndex() const override { return current; }
  // Stored and read back through CurrentPlayerIndex, but not recorded in `calls`, so a turn index
  // set by the manager is what it later reads.
  void SetCurrentPlayerIndex(int index) override { current = index; }
  int TotalPlayers() const override { return 2; }
  uint8_t CurrentGameWinner() const override { return winner; }
  void MarkCurrentTurnPlayed() override { calls.push_back("MarkCurrentTurnPlayed"); }
  void SpawnOpponentChip(int cell) override { calls.push_back("SpawnOpponentChip " + std::to_string(cell)); }
  void ShowOpponent(const PlayerProfileCC& profile, ChipColor, ChipColor) override {
    calls.push_back("ShowOpponent " + profile.playerName() + " wins " + std::to_string(profile.winCount()));
  }
  void ShowHideSharePrivateGameWindow(bool show) override { calls.push_back(std::string("Share ") + (show ? "on" : "off")); }
  void ShowHideJoinPrivateGameWindow(bool show) override { calls.push_back(std::string("Join ") + (show ? "on" : "off")); }
  void ScenePlayPlayerVsAI() override { calls.push_back("ScenePlayPlayerVsAI"); }
  // The two callbacks are dropped and no subscription is returned, so board events never reach the
  // manager by this way; tests call OnTap and onTurn directly.
  std::vector<Subscription> SubscribeBoardEvents(std::function<void(int, int)>, std::function<void(int, bool)>) override {
    return {};
  }

  std::vector<std::string> calls;
  std::vector<OnlineSeat> seats;
  int current = -1;
  uint8_t winner = 0;
};

class PhotonManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Game's state is static and outlives a test, so it is reset before the body as well as after
    // it.
    Game::ResetState();
    // Fixes the reachability answer, so results do not depend on the network of the machine
    // running the tests.
    Device::SetReachabilityOverride(true);
    engine = std::make_unique<Engine>();
    GameObject::Create("Dialogs")->AddComponent<DialogBox>();
    backend = GameObject::Create("PlayFabManager")->AddComponent<PlayFabManager>();
    backend->realtimeAddress = "127.0.0.1:7351";
    photon = GameObject::Create("PhotonManager")->AddComponent<PhotonManager>();
    auto c = std::make_unique<FakeConnection>();
    // The raw pointer must be taken before the move, which leaves `c` empty. The manager owns the
    // fake from then on.
    connection = c.get();
    photon->SetConnection(std::move(c));
    auto m = std::make_unique<FakeMatch>();
    match = m.get();
    photon->SetMatch(std::move(m));
    // One short step after both fakes are installed, so anything the components do in their first
    // frame already meets the fakes.
    engine->Advance(0.1);
  }
  void TearDown() override {
    engine.reset();
    Device::SetReachabilityOverride(std::nullopt);
    // Tests store lambdas here that capture their locals by reference. Left in these static slots,
    // they would dangle into the next test.
    PhotonManager::onRetryJoinRandomRoomEvent = nullptr;
    PhotonManager::onLeaveGameEvent = nullptr;
    Game::ResetState();
  }

  // The flags change before the notification, so a handler that asks the connection for its state
  // gets an answer that agrees with the event.
  void Ready() {
    connection->ready = true;
    connection->inLobby = true;
    photon->OnJoinedLobby();
  }
  // `players` counts the local player too: 1 means alone, 2 a full room. As in Ready, the flags
  // are set first.
  void EnterRoom(const std::string& name, bool master, int players) {
    connection->inLobby = false;
    connection->inRoom = true;
    connection->master = master;
    connection->players = players;
    realtime::RoomInfo room;
    room.name = name;
    photon->OnJoinedRoom(room);
  }
  std::string DialogText() {
    // Reading the dialog costs 0.6 s of engine time, which also moves the manager's timers; count
    // it when placing this call in a timed scenario.
    engine->Advance(0.6);
    if (!DialogBox::showingDialog()) return "none";
    Dialog* dialog = DialogBox::mInst->messageBox();
    return dialog->title->text + " | " + dialog->body->text;
  }

  std::unique_ptr<Engine> engine;
  PlayFabManager* backend = nullptr;
  PhotonManager* photon = nullptr;
  FakeConnection* connection = nullptr;
  FakeMatch* match = nullptr;
};

TEST_F(PhotonManagerTest, TheVersionGateBlocksOnlyANewerPublishedVersion) {
  for (int remote : {-1, 0, 1, 2, 7}) {
    SCOPED_TRACE(remote);
    Game::photonRemoteGameVersion = remote;
    EXPECT_EQ(photon->CheckForNewVersion(), remote > PhotonManager::GAMEVERSION);
    // The literal 1 assumes GAMEVERSION is 1: an equal version passes and 2 is blocked. Raising
    // the constant means changing this line and the "v1" expected from Connect.
    EXPECT_EQ(DialogText(), remote > 1 ? "ALERT | Please update the game \nto the latest version \nto play online" : "none");
    // Closes the box and lets time pass, or the next remote value would read this round's dialog.
    if (DialogBox::showingDialog()) DialogBox::mInst->messageBox()->OnButtonNo();
    engine->Advance(0.6);
  }
}

TEST_F(PhotonManagerTest, ASearchOutsideTheLobbyConnectsAndSearchesOnceTheLobbyIsEntered) {
  Game::gameMode = GameModes::OnlineRandom;
  // Neither ready nor in the lobby, the manager can only connect; the search has to wait for
  // OnJoinedLobby.
  photon->JoinRandomRoom();
  ASSERT_EQ(connection->connects, std::vector<std::string>{"127.0.0.1:7351 v1"}) << "the login answer's address";
  EXPECT_TRUE(connection->randomJoins.empty());
  Ready();
  EXPECT_EQ(connection->randomJoins, std::vector<std::string>{"OnlineRandom/2"});
  // No random room: one is made, visible, open, for two, with a 2 s place for a player who drops.
  photon->OnOperationFailed(realtime::Operation::JoinRandomRoom, protocol::RealtimeCode::NoRandomMatchFound, "");
  ASSERT_EQ(connection->created.size(), 1u);
  EXPECT_TRUE(connection->created[0].starts_with("OnlineRandom_")) << connection->created[0];
  EXPECT_TRUE(connection->lastOptions.visible);
  EXPECT_TRUE(connection->lastOptions.open);
  EXPECT_EQ(connection->lastOptions.maxPlayers, 2);
  EXPECT_EQ(connection->lastOptions.playerTtlMs, 2000u);
  EXPECT_EQ(connection->lastOptions.customProperties, (std::map<std::string, std::string>{{"GameMode", "OnlineRandom"}}));
  EXPECT_EQ(connection->lastOptions.lobbyPropertyKeys, std::vector<std::string>{"GameMode"});

  // A lobby left before the pending search ran drops it; a later lobby entry does not bring it back.
  connection->inLobby = false;
  photon->JoinRandomRoom();
  photon->OnLeftLobby();
  photon->OnJoinedLobby();
  // The 1 is the search made earlier in this test: neither the request outside the lobby nor the
  // later entry added another.
  EXPECT_EQ(connection->randomJoins.size(), 1u);
}

TEST_F(PhotonManagerTest, TheLeaveCallbackRunsBeforeThePendingLobbyCallbackAndEachOnlyOnce) {
  std::vector<std::string> order;
  photon->LeaveGame([&] { order.push_back("left"); });
  EXPECT_TRUE(photon->manualDisconnection);
  PhotonManager::onRetryJoinRandomRoomEvent = [&](bool ok) { order.push_back(ok ? "lobby true" : "lobby false"); };
  photon->OnJoinedLobby();
  // The repeated notification must add nothing: both callbacks were used up by the first, so
  // `order` keeps two entries.
  photon->OnJoinedLobby();
  EXPECT_EQ(order, (std::vector<std::string>{"left", "lobby true"}));
  // A second JoinLobby replaces the first callback.
  Ready();
  int first = 0, second = 0;
  // Being in the lobby already does not make JoinLobby run its callback on the spot; otherwise
  // `first` would not still be 0 at the end.
  photon->JoinLobby([&](bool) { ++first; });
  photon->JoinLobby([&](bool) { ++second; });
  photon->OnJoinedLobby();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(PhotonManagerTest, PrivateRoomCodesAreFourDigitsFrom1000To9998AndTheRoomIsHidden) {
  Ready();
  Game::gameMode = GameModes::OnlinePrivate;
  std::set<std::string> codes;
  for (int i = 0; i < 3000; ++i) photon->CreatePrivateRoom();
  for (const std::string& code : connection->created) {
    // The length is asserted before stoi, and any name that does not begin with a number makes
    // stoi throw and fails the test.
    ASSERT_EQ(code.size(), 4u) << code;
    int value = std::stoi(code);
    ASSERT_GE(value, 1000);
    ASSERT_LE(value, 9998);
    codes.insert(code);
  }
  // Repeats are allowed. An even draw of 3000 from the 8999 possible codes gives about 2550
  // different ones, so 1500 leaves wide room for chance while a fixed or narrow draw still fails.
  EXPECT_GT(codes.size(), 1500u) << "drawn, not fixed";
  EXPECT_FALSE(connection->lastOptions.visible);
  // The creator shows the share window and introduces itself (cached for the joiner).
  EnterRoom("4821", true, 1);
  EXPECT_EQ(photon->joinedRoomName(), "4821");
  EXPECT_EQ(Game::roomName, "4821");
  EXPECT_EQ(match->calls, std::vector<std::string>{"Share on"});
  ASSERT_EQ(connection->events.size(), 1u);
  EXPECT_EQ(connection->events[0].code, PunEvents::SENDPROFILETOCLIENT);
  EXPECT_EQ(connection->events[0].caching, realtime::EventCaching::AddToRoomCache);
  EXPECT_EQ(connection->events[0].receivers, realtime::Receivers::Others);
  ASSERT_EQ(match->seats.size(), 1u);
  EXPECT_EQ(match->seats[0].id, 0);
  EXPECT_EQ(match->seats[0].color, ChipColor::Chip1);
}

TEST_F(PhotonManagerTest, AloneInARandomRoomFor20SecondsTheComputerPlaysUnderABorrowedProfile) {
  Ready();
  Game::gameMode = GameModes::OnlineRandom;
  backend->fakeProfiles.emplace();
  auto zed = std::make_shared<FakeProfile>("Zed", "Z1");
  zed->guestAvatarID = 4;
  backend->fakeProfiles->push_back(zed);
  EnterRoom("OnlineRandom_10:00:00", true, 1);
  engine->Advance(19.8);
  EXPECT_TRUE(connection->roomOpen);
  EXPECT_EQ(match->seats.size(), 1u) << "only the local seat";
  engine->Advance(0.3);
  EXPECT_FALSE(connection->roomOpen);
  EXPECT_FALSE(connection->roomVisible);
  ASSERT_EQ(match->seats.size(), 2u);
  EXPECT_TRUE(match->seats[1].isAI);
  EXPECT_EQ(match->seats[1].id, 1);
  EXPECT_EQ(match->seats[1].profile.playerName(), "Zed");
  EXPECT_EQ(match->seats[1].profile.avatarID(), 4);
  EXPECT_EQ(match->calls.back(), "ShowOpponent Zed wins 0");
  EXPECT_EQ(connection->events.back().code, PunEvents::GAMESTART);
  EXPECT_EQ(connection->events.back().receivers, realtime::Receivers::All);

  // A second player who came at second 19: the check finds two and does nothing.
  match->seats.clear();
  connection->roomOpen = true;
  connection->inLobby = true;
  EnterRoom("OnlineRandom_10:01:00", true, 1);
  engine->Advance(19.0);
  connection->players = 2;
  engine->Advance(1.5);
  EXPECT_TRUE(connection->roomOpen);
  EXPECT_EQ(match->seats.size(), 1u) << "only the local seat";
}

// Nobody on the leaderboard may be shown: the computer still comes at 20 s, as a made-up guest.
TEST_F(PhotonManagerTest, WithNobodyToBorrowAMadeUpGuestStillComesAt20Seconds) {
  PlayerProfile::SetPlayFabID("ME");
  PlayerProfile::SetPlayerName("Annie");
  photon->standInNames = {"Maya", "Nora", "Bobby", "Annie"};
  photon->standInAvatarCount = 12;
  auto Board = [](const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
    std::vector<std::shared_ptr<FakeProfile>> out;
    for (const auto& [id, name] : idsAndNames) out.push_back(std::make_shared<FakeProfile>(name, id));
    return out;
  };
  struct Case {
    const char* what;
    std::optional<std::vector<std::shared_ptr<FakeProfile>>> board;
    bool followsBobby;  // Bobby (B1) is a followed friend, online
    bool metCarl;       // Carl (C1) was a real opponent earlier in this run
    std::set<std::string> names;  // the made-up names it may take (never the player's own)
  };
  const std::vector<Case> cases = {
      {"the read failed or has not answered", std::nullopt, false, false, {"Maya", "Nora", "Bobby"}},
      {"an empty leaderboard", Board({}), false, false, {"Maya", "Nora", "Bobby"}},
      {"only the player", Board({{"ME", "Annie"}}), false, false, {"Maya", "Nora", "Bobby"}},
      {"only a followed friend who is online", Board({{"ME", "Annie"}, {"B1", "Bobby"}}), true, false, {"Maya", "Nora"}},
      {"only a player met online", Board({{"C1", "Carl"}, {"ME", "Annie"}}), false, true, {"Maya", "Nora", "Bobby"}},
  };
  Ready();
  Game::gameMode = GameModes::OnlineRandom;
  int room = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend->fakeProfiles = c.board;
    photon->playfabFriends.reset();
    if (c.followsBobby) photon->playfabFriends = std::vector<PlayfabFriendData>{{"B1", "Bobby", true}};
    if (c.metCarl) {
      EnterRoom("OnlineRandom_09:00:0" + std::to_string(room++), true, 2);
      photon->OnEvent(PunEvents::SENDPROFILETOMC, PlayerProfileCC("Carl", "C1", 1, "", 0, 5).ToJSON(), 2);
      connection->LeaveRoom(realtime::LeaveMode::Inactive);
      connection->inLobby = true;
    }
    match->seats.clear();
    connection->roomOpen = connection->roomVisible = true;
    connection->inLobby = true;
    EnterRoom("OnlineRandom_10:00:0" + std::to_string(room++), true, 1);
    engine->Advance(19.8);
    EXPECT_TRUE(connection->roomOpen);
    ASSERT_EQ(match->seats.size(), 1u) << "nobody before 20 s";
    engine->Advance(0.3);
    EXPECT_FALSE(connection->roomOpen);
    EXPECT_FALSE(connection->roomVisible);
    ASSERT_EQ(match->seats.size(), 2u);
    const PlayerProfileCC& shown = match->seats[1].profile;
    EXPECT_TRUE(match->seats[1].isAI);
    EXPECT_EQ(c.names.count(shown.playerName()), 1u) << shown.playerName();
    EXPECT_TRUE(shown.playFabID().empty()) << shown.playFabID();
    EXPECT_GE(shown.avatarID(), 0);
    EXPECT_LT(shown.avatarID(), 12);
    EXPECT_EQ(shown.winCount(), 0);
    EXPECT_EQ(connection->events.back().code, PunEvents::GAMESTART);
    EXPECT_FALSE(photon->randomCheckScheduled());
  }
}

TEST_F(PhotonManagerTest, JoinFailuresShowTheirDialogs) {
  struct Case {
    int code;
    bool invite;
    std::string dialog;
    std::vector<std::string> afterOk;
  };
  PhotonManager::inviteSenderName = "Ann";
  for (const Case& c : std::vector<Case>{
           {protocol::RealtimeCode::RoomDoesNotExist, false, "ALERT | Invalid room code \nor host disconnected the game", {"Join on"}},
           {protocol::RealtimeCode::RoomFull, false, "ALERT | Room is full. \nYou cannot join", {"Join off", "ScenePlayPlayerVsAI"}},
           {protocol::RealtimeCode::RoomClosed, false, "none", {}},
           {protocol::RealtimeCode::RoomFull, true, "ALERT | Ann disconnected the game", {"Join off", "ScenePlayPlayerVsAI"}},
       }) {
    SCOPED_TRACE(std::to_string(c.code) + (c.invite ? " invite" : ""));
    match->calls.clear();
    Game::gameMode = GameModes::OnlinePrivate;
    Game::acceptingInvite = c.invite;
    photon->OnOperationFailed(realtime::Operation::JoinRoom, c.code, "");
    // The handler clears the flag, so the invite wording applies to one failure and does not leak
    // into the next join.
    EXPECT_FALSE(Game::acceptingInvite);
    EXPECT_EQ(DialogText(), c.dialog);
    // The calls expected in `afterOk` come from pressing the button; a case without a dialog must
    // leave the list empty.
    if (DialogBox::showingDialog()) DialogBox::mInst->messageBox()->OnButtonYes();
    engine->Advance(0.6);
    EXPECT_EQ(match->calls, c.afterOk);
  }
  // Outside an online mode nothing is shown.
  Game::gameMode = GameModes::PlayerVsAI;
  photon->OnOperationFailed(realtime::Operation::JoinRoom, protocol::RealtimeCode::RoomFull, "");
  EXPECT_EQ(DialogText(), "none");
  // A failed creation of a private room is reported to the listeners.
  std::vector<bool> outcomes;
  Subscription s = PhotonManager::onCreatedPrivateRoomEvent.Subscribe([&](bool ok) { outcomes.push_back(ok); });
  Game::gameMode = GameModes::OnlinePrivate;
  photon->OnOperationFailed(realtime::Operation::CreateRoom, protocol::RealtimeCode::RoomNameInUse, "");
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST_F(PhotonManagerTest, ALostConnectionIsTakenBackOnceThenOops) {
  Ready();
  Game::gameMode = GameModes::OnlineRandom;
  EnterRoom("OnlineRandom_10:00:00", true, 2);
  connection->events.clear();
  EXPECT_FALSE(photon->connectionLost());
  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "lost");
  EXPECT_EQ(connection->rejoins, 1);
  EXPECT_TRUE(photon->retryingGame());
  EXPECT_TRUE(photon->connectionLost()) << "no move of the match goes out while the rejoin is under way";
  EXPECT_EQ(DialogText(), "none");
  // The room entered again: no profile exchange.
  EnterRoom("OnlineRandom_10:00:00", true, 2);
  EXPECT_TRUE(connection->events.empty());
  EXPECT_FALSE(photon->connectionLost());
  // Lost again, and the reconnect fails too: "Oops", then a game against the computer.
  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "lost");
  EXPECT_EQ(connection->rejoins, 2);
  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "lost");
  EXPECT_EQ(connection->rejoins, 2);
  EXPECT_EQ(DialogText(), "OOPS | You got disconnected \nfrom the game.");
  EXPECT_TRUE(photon->connectionLost());
  DialogBox::mInst->messageBox()->OnButtonYes();
  engine->Advance(0.6);
  EXPECT_EQ(match->calls.back(), "PlayPlayerVsAI");
  // After the background, no reconnect: straight to "Oops".
  Game::gameMode = GameModes::OnlineRandom;
  photon->manualDisconnection = true;
  photon->OnDisconnected(realtime::DisconnectCause::Timeout, 0, "lost");
  EXPECT_EQ(connection->rejoins, 2);
  EXPECT_EQ(DialogText(), "OOPS | You got disconnected \nfrom the game.");
  EXPECT_FALSE(photon->manualDisconnection);
}

TEST_F(PhotonManagerTest, TheRoomEventsDriveTheMatch) {
  Ready();
  Game::gameMode = GameModes::OnlineRandom;
  EnterRoom("OnlineRandom_10:00:00", true, 2);
  match->calls.clear();
  connection->events.clear();
  // The joiner's profile: the master starts the game for everybody.
  PlayerProfileCC bob("Bob", "B1", 2, "", 10, 3);
  photon->OnEvent(PunEvents::SENDPROFILETOMC, bob.ToJSON(), 2);
  EXPECT_EQ(match->calls, std::vector<std::string>{"ShowOpponent Bob wins 3"});
  ASSERT_EQ(connection->events.size(), 1u);
  EXPECT_EQ(connection->events[0].code, PunEvents::GAMESTART);
  // The start: keep-alive 20 s, and the master hands the first turn to seat 0.
  photon->OnEvent(PunEvents::GAMESTART, std::monostate{}, 1);
  EXPECT_EQ(connection->keepAlive, 20u);
  ASSERT_EQ(connection->events.size(), 2u);
  EXPECT_EQ(connection->events[1].code, PunEvents::CHANGETURNTO);
  EXPECT_EQ(std::get<EventTable>(connection->events[1].content),
            (EventTable{{"currentPlayerIndex", 0}, {"cellIndex", -1}}));
  match->calls.clear();
  // Applied although it comes from the local actor: turn changes take effect for their sender too,
  // unlike the drops below.
  photon->OnEvent(PunEvents::CHANGETURNTO, EventTable{{"currentPlayerIndex", 1}, {"cellIndex", 38}}, 1);
  // A drop replays only when it is someone else's and names a cell; a bad content is ignored.
  photon->OnEvent(PunEvents::ONTAP, EventTable{{"turnIndex", 1}, {"cellIndex", 5}}, 2);
  photon->OnEvent(PunEvents::ONTAP, EventTable{{"turnIndex", 1}, {"cellIndex", -1}}, 2);
  photon->OnEvent(PunEvents::ONTAP, EventTable{{"turnIndex", 1}, {"cellIndex", 6}}, 1);
  photon->OnEvent(PunEvents::ONTAP, EventTable{{"cellIndex", true}}, 2);
  // Without isDraw the content is incomplete and ignored, which is why no "GameOver 1" appears in
  // the expected list.
  photon->OnEvent(PunEvents::GAMEOVER, EventTable{{"winner", 1}}, 2);
  photon->OnEvent(PunEvents::GAMEOVER, EventTable{{"winner", -1}, {"isDraw", true}}, 2);
  EXPECT_EQ(connection->keepAlive, 60u);
  photon->OnEvent(PunEvents::RESTARTGAME, uint8_t{255}, 1);
  EXPECT_EQ(connection->keepAlive, 20u);
  // An unknown code must leave no trace. The exact comparison that follows proves this for every
  // ignored event above.
  photon->OnEvent(42, std::string("?"), 2);
  EXPECT_EQ(match->calls, (std::vector<std::string>{"SetPlayersTurn 1 38", "SpawnOpponentChip 5", "GameOver -1 draw",
                                                    "RestartGame 255"}));
  // The master restarts with the last winner as one byte (255 after a draw); a joiner sends nothing.
  connection->events.clear();
  match->winner = 255;
  photon->RestartGame();
  connection->master = false;
  photon->RestartGame();
  ASSERT_EQ(connection->events.size(), 1u);
  EXPECT_EQ(std::get<uint8_t>(connection->events[0].content), 255);
  // Outside an online mode nothing goes out.
  Game::gameMode = GameModes::PlayerVsAI;
  photon->OnTap(0, 3);
  photon->onTurn(0, 3);
  // Still the single event from the master's restart, so neither call sent anything.
  EXPECT_EQ(connection->events.size(), 1u);
}

}  // namespace
}  // namespace fourinarow::testing

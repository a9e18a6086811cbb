// The game's side of friends against a scripted chat connection and a fake back end (no server):
// private messages and their tags, presence notices, the queue of incoming challenges and its
// timings on the virtual clock, quick chat, the friends rows' challenge button, the invitation text,
// and push invitations in and out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../backend/FakeBackend.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "online/Invitation.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "online/UIChatPanel.h"
#include "online/UIFriendsPanel.h"
#include "online/UIGameRequestNotification.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/json/LenientJson.h"
#include "protocol/ChatCodes.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow::testing {
namespace {

// Runs the friends, chat, challenge and push code against fakes, so a test plays the server by
// calling the managers' callbacks and then reads what the fakes recorded. PhotonManager stands in
// the middle: incoming chat messages become Game events or calls on the match, and outgoing ones
// land in the chat fake's lists. The fixture owns the engine and the fake back end, and reaches
// the managers and fakes through raw pointers. Time is virtual, so a test must call
// engine->Advance before it looks at delayed results such as back-end answers, slides and dialogs.
// Later fixtures build on the first and add a challenge panel, a friend's row or the friends
// window.
class FakeChat : public ChatConnection {
 public:
  bool Connect(const std::string& host, int port, const std::string& appId, const std::string& version,
               const std::string& userId, const std::string&, const std::string&) override {
    connects.push_back(host + ":" + std::to_string(port) + " " + appId + " v" + version + " " + userId);
    return true;
  }
  void Service() override {}
  void Disconnect() override {
    ++disconnects;
    // The second count is static because a dropped client is destroyed, and its own count goes
    // with it.
    ++allDisconnects;
  }
  bool Subscribe(const std::vector<std::string>& channels) override {
    // Batches are flattened to one entry per channel, so tests see the order of channels but not
    // how they were grouped.
    for (const auto& c : channels) subscribed.push_back(c);
    return true;
  }
  bool Unsubscribe(const std::vector<std::string>& channels) override {
    for (const auto& c : channels) unsubscribed.push_back(c);
    return true;
  }
  bool PublishMessage(const std::string& channel, const std::string& message) override {
    published.push_back(channel + " " + message);
    return true;
  }
  bool SendPrivateMessage(const std::string& to, const std::string& message) override {
    sent.push_back(to + " " + message);
    return true;
  }
  bool SetOnlineStatus(int status, const std::string&) override {
    statuses.push_back(status);
    return true;
  }
  bool AddFriends(const std::vector<std::string>& ids) override {
    for (const auto& id : ids) followed.push_back(id);
    return true;
  }
  bool RemoveFriends(const std::vector<std::string>& ids) override {
    for (const auto& id : ids) unfollowed.push_back(id);
    return true;
  }
  // Connected from the first moment. When isConnectedToPhotonChat() turns false in the drop test,
  // that therefore comes from the manager's own record and not from here.
  bool IsConnected() const override { return true; }

  int disconnects = 0;
  static inline int allDisconnects = 0;  // outlives the clients
  std::vector<std::string> connects, subscribed, unsubscribed, published, sent, followed, unfollowed;
  std::vector<int> statuses;
};

// The match as the friends code sees it. The calls that chat, challenges and invitations end in
// are written to one list in order, as a word and its argument; the others do nothing.
class FakeMatch : public OnlineMatch {
 public:
  void ResetBoard() override {}
  void PlayPlayerVsAI() override {}
  void PlayOnlineRandomGame() override {}
  void CreateOnlinePlayerEntity(const OnlineSeat&) override {}
  void SetPlayersTurn(int, int) override {}
  void GameOver(int, bool) override {}
  void RestartGame(int) override {}
  int CurrentPlayerIndex() const override { return 0; }
  void SetCurrentPlayerIndex(int) override {}
  int TotalPlayers() const override { return 2; }
  uint8_t CurrentGameWinner() const override { return 0; }
  void MarkCurrentTurnPlayed() override {}
  void SpawnOpponentChip(int) override {}
  void ShowOpponent(const PlayerProfileCC&, ChipColor, ChipColor) override {}
  void ShowHideSharePrivateGameWindow(bool) override {}
  void ShowHideJoinPrivateGameWindow(bool) override {}
  void ScenePlayPlayerVsAI() override {}
  // No subscriptions are handed back and the callbacks are dropped, so no board event ever comes
  // from this match.
  std::vector<Subscription> SubscribeBoardEvents(std::function<void(int, int)>, std::function<void(int, bool)>) override {
    return {};
  }
  void ShowChatBubble(const std::string& message) override { calls.push_back("bubble " + message); }
  void HideChatWindow() override { calls.push_back("hide chat"); }
  void AcceptPrivateGameChallenge(const std::string& room) override { calls.push_back("accept " + room); }
  void JoinPrivateGameFromInvite(const std::string& room) override { calls.push_back("join " + room); }
  std::string OpponentPlayfabID() const override { return opponent; }

  // The id quick chat is sent to; empty stands for no opponent.
  std::string opponent;
  std::vector<std::string> calls;
};

// A push service that answers inside the call itself, with no delay and no failure.
class FakePush : public PushConnection {
 public:
  void Initialize(const std::string&, PushListener*, RegisterCallback callback) override {
    ++initializations;
    // Reports whatever pushId holds at this moment, so a test can clear it to play a player who
    // gave no permission.
    callback(pushId);
  }
  void PostNotification(const std::string& record, PostCallback callback) override {
    posted.push_back(record);
    callback(true, "{}");
  }
  std::string pushId = "PUSH-1";
  int initializations = 0;
  std::vector<std::string> posted;
};

class FriendsChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Game's state is static and would carry over from the test before, so it is reset here and
    // again in TearDown.
    Game::ResetState();
    // Fixes the answer to "is there a network", so the tests do not depend on the machine they run
    // on.
    Device::SetReachabilityOverride(true);
    engine = std::make_unique<Engine>();
    PlayerProfile::SetPlayFabID("ME");
    PlayerProfile::SetPlayerName("Annie");
    GameObject::Create("Dialogs")->AddComponent<DialogBox>();
    manager = GameObject::Create("PlayFabManager")->AddComponent<PlayFabManager>();
    // The manager gets a pointer to the fixture's own back end, which therefore has to live longer
    // than the engine.
    manager->SetBackend(&backend);
    // No login runs in these tests, so the login's results, this flag and the chat address, are
    // put in by hand.
    manager->loggedInToCurrentSession = true;
    manager->chatAddress = "127.0.0.1:7400";
    photon = GameObject::Create("PhotonManager")->AddComponent<PhotonManager>();
    photon->photonChatID = "chat-app";
    // Runs for each new client, so chat points at the newest one. A pointer kept from before a
    // reconnect dangles once the manager lets the old client go.
    photon->chatFactory = [this](ChatListener*) {
      auto c = std::make_unique<FakeChat>();
      chat = c.get();
      return c;
    };
    auto m = std::make_unique<FakeMatch>();
    match = m.get();
    // Ownership moves to the manager; the raw pointer taken just before is how tests read the
    // recorded calls.
    photon->SetMatch(std::move(m));
    push = GameObject::Create("Push")->AddComponent<PushNotificationManager>();
    // pushClient stays null until the push manager first needs a connection, so a test must start
    // registration before it reads it.
    push->connectionFactory = [this] {
      auto p = std::make_unique<FakePush>();
      pushClient = p.get();
      return p;
    };
    notices = Game::onGameNotificationEvent.Subscribe([this](const std::string& text) { shown.push_back(text); });
    requests = Game::onGameRequestEvent.Subscribe([this](const std::string& text) { challenges.push_back(text); });
    engine->Advance(0.1);
  }
  void TearDown() override {
    // Both handlers write into this fixture's lists, so they are let go before the engine is torn
    // down.
    notices.Reset();
    requests.Reset();
    engine.reset();
    // An empty override hands the question back to the device.
    Device::SetReachabilityOverride(std::nullopt);
    Game::ResetState();
  }
  // The chat connected and its friends channel joined, with these friends on the back end.
  void ConnectWithFriends(std::vector<FriendInfo> friends) {
    // Set before the chat comes up, because the friends are fetched in the course of the steps
    // below.
    backend.friendsList = std::move(friends);
    photon->InitPhotonChat();
    // A failed ASSERT leaves this helper only; the calling test would go on.
    ASSERT_NE(chat, nullptr);
    // The server's part, in the order a server would play it: connected first, then the channel
    // joined. The Advance after it lets the back end's friends list arrive.
    photon->OnChatConnected();
    photon->OnSubscribed({PhotonManager::FriendsChannelName()}, {true});
    engine->Advance(0.05);
  }

  // Declared before the engine, so it is also destroyed after it.
  FakeBackend backend;
  std::unique_ptr<Engine> engine;
  PlayFabManager* manager = nullptr;
  PhotonManager* photon = nullptr;
  PushNotificationManager* push = nullptr;
  FakeChat* chat = nullptr;
  FakePush* pushClient = nullptr;
  FakeMatch* match = nullptr;
  Subscription notices, requests;
  std::vector<std::string> shown, challenges;
};

TEST_F(FriendsChatTest, TheChatConnectsAsThePlayerJoinsTheFriendsChannelAndFollowsTheBackEndsFriends) {
  std::vector<bool> ready;
  // Records each raise rather than the last value, so the tests below can tell one "ready" from
  // two.
  Subscription s = PhotonManager::onPunFriendsReadyEvent.Subscribe([&](bool r) { ready.push_back(r); });
  ConnectWithFriends({{"BOB", "Bobby", "", ""}, {"CAT", "Cathy", "", ""}});
  ASSERT_EQ(chat->connects, std::vector<std::string>{"127.0.0.1:7400 chat-app v1 ME"});
  // The friends channel comes first and carries the package identifier, which keeps one app's
  // players apart from another's.
  EXPECT_EQ(chat->subscribed.front(), "friends_" + Device::packageIdentifier());
  EXPECT_EQ(chat->statuses, std::vector<int>{ChatUserStatus::Online});
  EXPECT_EQ(chat->followed, (std::vector<std::string>{"BOB", "CAT"}));
  EXPECT_EQ(ready, std::vector<bool>{true});
  EXPECT_TRUE(photon->isFriend("CAT"));
  EXPECT_FALSE(photon->isFriend("DAN"));

  // A refresh unfollows the old list first; no friends any more: the buttons go off, the list stays.
  backend.friendsList.clear();
  photon->InitPhotonChat();
  engine->Advance(0.05);
  EXPECT_EQ(chat->unfollowed, (std::vector<std::string>{"BOB", "CAT"}));
  EXPECT_EQ(ready, (std::vector<bool>{true, false}));
  EXPECT_TRUE(photon->isFriend("BOB"));
}

TEST_F(FriendsChatTest, PresenceNoticesOnlyForFriendsAndOnlyWhenTheirStateChanges) {
  ConnectWithFriends({{"BOB", "Bobby", "", ""}, {"CAT", "Cathy", "", ""}});
  photon->OnStatusUpdate("CAT", ChatUserStatus::Offline, false, "");  // offline when first followed: no news
  photon->OnStatusUpdate("BOB", ChatUserStatus::Online, false, "");
  photon->OnStatusUpdate("DAN", ChatUserStatus::Online, false, "");  // not a friend: nothing
  // The list keeps the back end's order, so front() is BOB.
  EXPECT_TRUE(photon->playfabFriends->front().isOnline);
  // A refresh follows everyone again and the service repeats their statuses: no notices.
  photon->UpdatePlayfabFriends();
  engine->Advance(0.05);
  // The refresh fetches the list again, and the known state has to be carried over to it. Were it
  // lost, the repeated Online below would count as a change and give a third notice.
  EXPECT_TRUE(photon->playfabFriends->front().isOnline);
  photon->OnStatusUpdate("BOB", ChatUserStatus::Online, false, "");
  photon->OnStatusUpdate("BOB", ChatUserStatus::Offline, false, "");
  // Of the six updates so far two are news: BOB's first Online and his Offline. CAT was offline
  // already, DAN is no friend, and BOB's second Online repeats what was known.
  EXPECT_EQ(shown, (std::vector<std::string>{"Player Bobby is Online", "Player Bobby went Offline"}));
  EXPECT_FALSE(photon->playfabFriends->front().isOnline);
  // Any status but online reads as offline.
  photon->OnStatusUpdate("BOB", ChatUserStatus::Online, false, "");
  photon->OnStatusUpdate("BOB", protocol::UserStatus::Away, true, "brb");
  EXPECT_EQ(shown.back(), "Player Bobby went Offline");
  // Two from above, then one for coming online again and one for Away.
  EXPECT_EQ(shown.size(), 4u);
}

TEST_F(FriendsChatTest, PrivateMessagesByTag) {
  ConnectWithFriends({{"BOB", "Bobby", "", ""}});
  std::vector<std::string> friendRequests;
  Subscription f = Game::onFriendRequestEvent.Subscribe([&](const std::string& t) { friendRequests.push_back(t); });
  // One message and what it should cause in each of three places: notices, challenges and the
  // match. An empty string means that place must stay silent, so each case also proves the message
  // did not go astray.
  struct Case {
    std::string sender, text, notice, challenge, matchCall;
  } cases[] = {
      {"BOB", "Hi!|CHATMESSAGE", "", "", "bubble Hi!"},
      {"BOB", "Yo|chatmessage", "", "", "bubble Yo"},  // tags without regard to case
      {"BOB", "a|CHATMESSAGE|b", "", "", "bubble a"},   // cut at the first "|"
      {"ME", "mine|CHATMESSAGE", "", "", ""},           // one's own: ignored
      {"BOB", "no tag at all", "", "", ""},
      {"BOB", "x|WHATEVER", "", "", ""},
      {"BOB", "Bobby Joining The Game.|JOINGAME", "Bobby Joining The Game.", "", ""},
      {"BOB", "Bobby Rejected Your Request|REJECTGAME", "Bobby Rejected Your Request", "", ""},
      {"BOB", "{\"roomName\":\"1234\"}|CHALLENGEFRIEND", "", "{\"roomName\":\"1234\"}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The three lists are emptied for each message, so what is compared below comes from this one
    // alone.
    shown.clear();
    challenges.clear();
    match->calls.clear();
    photon->OnPrivateMessage(c.sender, c.text, c.sender);
    // An empty expectation is turned into an empty list, not into a list holding one empty string.
    EXPECT_EQ(shown, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    EXPECT_EQ(challenges, c.challenge.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.challenge});
    EXPECT_EQ(match->calls, c.matchCall.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.matchCall});
  }
  photon->OnPrivateMessage("BOB", "Bobby|FRIENDREQUEST", "BOB");
  // The request goes on with bare keys, which strict JSON does not allow, so its readers need a
  // lenient parser. The sender's id comes from the chat's sender argument, and only the name from
  // the text.
  EXPECT_EQ(friendRequests, std::vector<std::string>{"{ sender : \"BOB\",senderName :\"Bobby\"}"});

  // Friend requests out: a notice here, the request there.
  shown.clear();
  photon->AddFriend("CAT", "Cathy");
  EXPECT_EQ(shown, std::vector<std::string>{"Sent friend request to Cathy"});
  // The text carries the player's name and the tag but no id; the receiver learns the id from the
  // chat itself.
  EXPECT_EQ(chat->sent.back(), "CAT Annie|FRIENDREQUEST");
}

TEST_F(FriendsChatTest, TheRoomChannelFollowsTheRoomAndADroppedChatComesBackAtOnce) {
  ConnectWithFriends({});
  // Has to be set before subscribing, since the channel's name is made from it.
  Game::roomName = "4821";
  photon->SubscribeToRoomChat();
  photon->SendMessageToRoomChat("hello");
  photon->UnSubscribeFromRoomChat();
  // Prefix, package identifier and room code, with no separator between the last two.
  const std::string room = "roomChat_" + Device::packageIdentifier() + "4821";
  EXPECT_EQ(chat->subscribed.back(), room);
  EXPECT_EQ(chat->published, std::vector<std::string>{room + " hello"});
  EXPECT_EQ(chat->unsubscribed, std::vector<std::string>{room});

  FakeChat* first = chat;
  // The manager asks the factory for a new client within this call, so chat has already moved on
  // when it returns.
  photon->OnChatDisconnected();
  EXPECT_FALSE(photon->isConnectedToPhotonChat());
  // Comparing the addresses is sound because the old client is still alive here, so the new one
  // cannot have been given the same memory.
  ASSERT_NE(chat, first);  // a new client, connecting
  // The list belongs to the new client, so one entry means it was told to connect exactly once.
  EXPECT_EQ(chat->connects.size(), 1u);
  engine->Advance(0.05);  // the old one goes in the next frame

  // Quitting shuts it down for good.
  int before = FakeChat::allDisconnects;
  engine->Quit();
  // Compared with the count just before quitting, as the static count also holds disconnects from
  // earlier clients and tests. It is read from the class because the client itself is gone by now.
  EXPECT_EQ(FakeChat::allDisconnects, before + 1);
  EXPECT_EQ(photon->chatClient(), nullptr);
}

TEST(InvitationTest, ANameWithQuotesAndBackslashesArrivesAsTyped) {
  // Quotes, backslashes and braces mean something in JSON, and the last name goes beyond ASCII.
  // Each has to come back unchanged from writing and reading.
  for (const std::string name : {"Ann", "A\"nn", "Back\\slash", "\"}|{", "Zo\u00eb"}) {
    SCOPED_TRACE(name);
    std::string text = MakeInvitationJSON(GameModes::OnlinePrivate, "4821", name, "ID\"1");
    std::optional<Invitation> back = ParseInvitationJSON(text);
    ASSERT_TRUE(back.has_value()) << text;
    // The mode travels as its name, not as a number.
    EXPECT_EQ(back->gameMode, "OnlinePrivate");
    EXPECT_EQ(back->roomName, "4821");
    EXPECT_EQ(back->senderName, name);
    EXPECT_EQ(back->senderID, "ID\"1");
  }
  // The bare-word form of older builds still reads; junk does not.
  std::optional<Invitation> old =
      ParseInvitationJSON("{ gameMode :OnlinePrivate,roomName :\"1234\",senderName :\"Ann\",senderID :\"ABC\"}");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->roomName, "1234");
  EXPECT_FALSE(ParseInvitationJSON("not json").has_value());
  // A member of the wrong type does not spoil the invitation: it parses, and the room code reads
  // as empty.
  EXPECT_EQ(ParseInvitationJSON("{\"roomName\":7}")->roomName, "");
}

// The challenge panel, with the answers it sends.
class ChallengePanelTest : public FriendsChatTest {
 protected:
  void SetUp() override {
    FriendsChatTest::SetUp();
    // The answers go out as private chat messages, so the chat is connected before the panel is
    // built.
    ConnectWithFriends({{"BOB", "Bobby", "", ""}});
    GameObject* holder = GameObject::Create("Requests");
    // Kept inactive while it is put together, so the panel comes to life with its root and label
    // already set.
    holder->SetActive(false);
    panel = holder->AddComponent<UIGameRequestNotification>();
    GameObject* root = GameObject::Create("Panel", holder);
    panel->root = root;
    panel->statusLabel = root->AddComponent<Text>();
    holder->SetActive(true);
    engine->Advance(0.02);
  }
  std::string Invite(const std::string& name, const std::string& id, const std::string& room) {
    return MakeInvitationJSON(GameModes::OnlinePrivate, room, name, id);
  }
  // The panel's height is how the tests see whether it is on show: 200 is hidden, 0 is fully in
  // view.
  float Y() const { return panel->root->rect().anchoredPosition.y; }
  UIGameRequestNotification* panel = nullptr;
};

TEST_F(ChallengePanelTest, ChallengesAreShownOneAfterTheOtherAndAnswered) {
  EXPECT_EQ(Y(), 200);  // hidden at start
  // Two of these three raises are real challenges: Bobby's is shown at once, Cathy's waits behind
  // it, and the text that does not parse takes no place in the queue.
  Game::onGameRequestEvent.Raise(Invite("Bobby", "BOB", "1111"));
  Game::onGameRequestEvent.Raise("not json");  // skipped
  Game::onGameRequestEvent.Raise(Invite("Cathy", "CAT", "2222"));
  ASSERT_TRUE(panel->waitingForAnswer());
  EXPECT_EQ(panel->statusLabel->text, "Bobby sent a game challenge");
  engine->Advance(0.15);
  EXPECT_EQ(Y(), 200);  // the slide waits 0.2 s
  // 0.75 s after the challenge in all, which is past both the wait and the slide.
  engine->Advance(0.6);
  EXPECT_NEAR(Y(), 0, 0.01);
  engine->Advance(60);  // no time limit on the answer
  EXPECT_TRUE(panel->waitingForAnswer());

  // A third one while the first is on show comes after the second.
  Game::onGameRequestEvent.Raise(Invite("Dan", "DAN", "3333"));
  // Answers the challenge on show, Bobby's, though two more are waiting. The sender is told by
  // chat and the match gets the room code.
  panel->Accept();
  EXPECT_EQ(chat->sent.back(), "BOB Annie Joining The Game.|JOINGAME");
  EXPECT_EQ(match->calls, std::vector<std::string>{"accept 1111"});
  // The old text stays until a full second after the answer: at 0.9 s it is still Bobby's, and at
  // 1.1 s Cathy has followed.
  engine->Advance(0.9);
  EXPECT_EQ(panel->statusLabel->text, "Bobby sent a game challenge");  // a second after the answer
  engine->Advance(0.2);
  EXPECT_EQ(panel->statusLabel->text, "Cathy sent a game challenge");
  // A refusal goes to its sender alone; the match hears nothing, as the unchanged list of calls
  // shows further down.
  panel->Reject();
  EXPECT_EQ(chat->sent.back(), "CAT Annie Rejected Your Request|REJECTGAME");
  engine->Advance(1.1);
  EXPECT_EQ(panel->statusLabel->text, "Dan sent a game challenge");
  panel->Reject();
  engine->Advance(1.1);
  EXPECT_FALSE(panel->waitingForAnswer());
  // With the last challenge answered the queue is empty and its handling has ended, so a later
  // challenge can start it afresh.
  EXPECT_FALSE(panel->handlingStack);
  EXPECT_TRUE(panel->messagesStack.empty());
  EXPECT_NEAR(Y(), 200, 0.01);
  EXPECT_EQ(match->calls, std::vector<std::string>{"accept 1111"});

  // Answers with nothing on show send nothing; a challenge without a sender is answered to nobody.
  size_t sent = chat->sent.size();
  panel->Accept();
  Game::onGameRequestEvent.Raise("{\"roomName\":\"5555\"}");
  panel->Accept();
  // One count covers both accepts. The next line shows that the second still took the player to
  // the room, though there was nobody to tell.
  EXPECT_EQ(chat->sent.size(), sent);
  EXPECT_EQ(match->calls.back(), "accept 5555");
}

TEST_F(ChallengePanelTest, AChallengeFromOneselfNeverShows) {
  // Sent through the chat and not raised as an event, because one's own messages are dropped where
  // private messages come in.
  photon->OnPrivateMessage("ME", Invite("Annie", "ME", "1111") + "|CHALLENGEFRIEND", "ME");
  engine->Advance(1);
  EXPECT_FALSE(panel->waitingForAnswer());
}

TEST_F(FriendsChatTest, QuickChatButtonsStandLastFirstAndATapGoesToTheOpponentOnly) {
  GameObject* window = GameObject::Create("ChatWindow");
  // Inactive until the presets, the parent and the factory are set, as the buttons are made from
  // them once the window opens.
  window->SetActive(false);
  auto* chatPanel = window->AddComponent<UIChatPanel>();
  chatPanel->chatPreset = ChatPresets{{"Hi!", "Oops!", "GG"}};
  chatPanel->chatPanelParentRect = GameObject::Create("Buttons", window);
  chatPanel->chatButtonFactory = [](GameObject* parent) {
    GameObject* b = GameObject::Create("Button", parent);
    // The button stays off while its label is attached, so the preset is complete when it is
    // handed back.
    b->SetActive(false);
    auto* preset = b->AddComponent<UIChatPreset>();
    preset->chatLabel = b->AddComponent<Text>();
    return preset;
  };
  window->SetActive(true);
  engine->Advance(0.05);
  ASSERT_EQ(chatPanel->buttons().size(), 3u);
  // The presets are "Hi!", "Oops!", "GG", and the buttons run the other way, so index 0 is "GG"
  // and index 1 is still "Oops!".
  EXPECT_EQ(chatPanel->buttons()[0]->chatLabel->text, "GG");
  // The order on screen follows the order of the children, so it is checked as well as the list.
  EXPECT_EQ(chatPanel->chatPanelParentRect->GetChild(0), chatPanel->buttons()[0]->gameObject());

  ConnectWithFriends({});
  // BOB is not among the friends here: quick chat goes to whoever sits opposite, friend or not.
  match->opponent = "BOB";
  chatPanel->buttons()[1]->OnClick();
  EXPECT_EQ(chat->sent, std::vector<std::string>{"BOB Oops!|CHATMESSAGE"});
  // The window closes and nothing else happens in the match; in particular the tap itself shows no
  // bubble.
  EXPECT_EQ(match->calls, std::vector<std::string>{"hide chat"});
  // No opponent: nothing goes out.
  match->opponent.clear();
  chatPanel->buttons()[0]->OnClick();
  EXPECT_EQ(chat->sent.size(), 1u);
}

// A room connection that only says whether the player is in a room.
struct FakeRoom : RealtimeConnection {
  bool Connect(const std::string&, int, const std::string&, const std::string&, const std::string&,
               const std::string&) override { return true; }
  void Service() override {}
  void Disconnect() override {}
  bool ReconnectAndRejoin() override { return false; }
  bool JoinLobby() override { return true; }
  bool JoinRandomRoom(const std::map<std::string, std::string>&, uint8_t) override { return true; }
  bool CreateRoom(const std::string&, const realtime::RoomOptions&) override { return true; }
  bool JoinRoom(const std::string&) override { return true; }
  bool LeaveRoom(realtime::LeaveMode) override { return true; }
  bool SetNickname(const std::string&) override { return true; }
  bool SetRoomOpen(bool) override { return true; }
  bool SetRoomVisible(bool) override { return true; }
  bool RaiseEvent(uint8_t, const realtime::EventContent&, realtime::Receivers, realtime::EventCaching) override {
    return true;
  }
  void SetKeepAlive(uint32_t) override {}
  bool IsConnected() const override { return true; }
  bool IsConnectedAndReady() const override { return true; }
  bool InLobby() const override { return !inRoom; }
  bool InRoom() const override { return inRoom; }
  bool IsMasterClient() const override { return true; }
  int LocalActorNumber() const override { return 1; }
  int PlayerCount() const override { return 1; }
  int PingMs() const override { return 1; }
  bool inRoom = false;
};

class FriendRowTest : public FriendsChatTest {
 protected:
  void SetUp() override {
    FriendsChatTest::SetUp();
    ConnectWithFriends({{"BOB", "Bobby", "", ""}});
    backend.playerDataById["BOB"] = {{"guestAvatarID", {"3", DataVisibility::Public}},
                                     {"pushNotificationID", {"PUSH-BOB", DataVisibility::Public}}};
    GameObject* row = GameObject::Create("Row");
    view = row->AddComponent<UIFriendItem>();
    view->challengeButton = GameObject::Create("Challenge", row)->AddComponent<Button>();
    view->challengeButtonText = view->challengeButton->gameObject()->AddComponent<Text>();
    view->nameLabel = GameObject::Create("Name", row)->AddComponent<Text>();
    push->InitAsync();
    engine->Advance(0.05);
  }
  void Bind(bool online, std::string name = "Bobby") {
    view->UpdateContent(FriendItem::Create(std::move(name), "BOB", online, false, "2026-12-23T10:00:00Z"));
    engine->Advance(0.05);  // the friend's public data
  }
  void InRoom(bool in) {
    auto c = std::make_unique<FakeRoom>();
    c->inRoom = in;
    photon->SetConnection(std::move(c));
    Game::gameMode = GameModes::OnlinePrivate;
    Game::roomName = "4821";
  }
  UIFriendItem* view = nullptr;
};

TEST_F(FriendRowTest, ChallengingBeforeTheRoomExistsSendsNothingAndAFailedRoomGivesTheButtonBack) {
  InRoom(false);
  Bind(true);
  // The text "3" from the back end has become the number 3.
  EXPECT_EQ(view->item->guestAvatarID, 3);
  EXPECT_EQ(view->item->pushNotificationID.value_or(""), "PUSH-BOB");
  size_t sent = chat->sent.size();
  view->ChallengeFriend();
  // The button goes off at once while the challenge waits for its room, which keeps the player
  // from pressing again.
  EXPECT_FALSE(view->challengeButton->interactable);
  EXPECT_EQ(chat->sent.size(), sent);
  // False reports that the room could not be made. Nothing was sent, so the row has to let the
  // player try again.
  PhotonManager::onCreatedPrivateRoomEvent.Raise(false);
  EXPECT_TRUE(view->challengeButton->interactable);
}

TEST_F(FriendRowTest, AnOnlineFriendGetsOneChatChallengeAnOfflineOneAPushInvitation) {
  InRoom(true);
  Bind(true, "");  // a friend without a name gets one
  ASSERT_TRUE(view->item->name.starts_with("Player_"));
  // "Player_" has 7 characters, which leaves 3 for the part that is made up: 7 + 3 = 10.
  EXPECT_EQ(view->item->name.size(), 10u);
  view->ChallengeFriend();
  // The second press has to be swallowed by the row's invited flag; the count below stays at one.
  view->ChallengeFriend();
  ASSERT_EQ(chat->sent.size(), 1u);
  // A reference into the recorded list, so it is used up before anything else is sent.
  const std::string& message = chat->sent.front();
  ASSERT_TRUE(message.starts_with("BOB ") && message.ends_with("|CHALLENGEFRIEND")) << message;
  // Cuts the invitation out of the record: "BOB " is 4 characters in front and "|CHALLENGEFRIEND"
  // is 16 at the end.
  std::optional<Invitation> invite = ParseInvitationJSON(message.substr(4, message.size() - 4 - 16));
  ASSERT_TRUE(invite.has_value());
  EXPECT_EQ(invite->roomName, "4821");
  EXPECT_EQ(invite->senderID, "ME");
  EXPECT_EQ(shown.back(), "Invite Sent To " + view->item->name);

  // Offline: a push invitation to the friend's push id, with the record's three keys.
  view->invited = false;
  // Binding again as offline, with the same id, is what sends the next challenge by push instead
  // of chat.
  Bind(false);
  view->ChallengeFriend();
  ASSERT_EQ(pushClient->posted.size(), 1u);
  nlohmann::json record = nlohmann::json::parse(pushClient->posted.front());
  EXPECT_EQ(record["contents"]["en"], "Annie inviting you to a private game");
  // The id comes from the friend's public data fetched on binding, not from this player's own
  // registration.
  EXPECT_EQ(record["include_player_ids"], nlohmann::json::array({"PUSH-BOB"}));
  // The invitation is a string inside the record, JSON within JSON, so it is taken out as text and
  // parsed a second time.
  EXPECT_EQ(ParseInvitationJSON(record["data"]["data"].get<std::string>())->roomName, "4821");
  engine->Advance(0.05);
  EXPECT_EQ(shown.back(), "Invite sent");
}

TEST_F(FriendsChatTest, PushRegistrationStoresTheIdAfterEverySetUpAndInvitationsJoinAtOnce) {
  PlayFabManager::onPlayfabSetupCompleteEvent.Raise(true);
  // The event's value makes no difference here: registration runs after true and after false
  // alike.
  PlayFabManager::onPlayfabSetupCompleteEvent.Raise(false);
  engine->Advance(0.05);
  // Both runs are counted on one object, so the connection was made once and used again.
  EXPECT_EQ(pushClient->initializations, 2);
  // The id is written each time, even when it has not changed.
  EXPECT_EQ(backend.DataWritesOf("pushNotificationID"), (std::vector<std::string>{"PUSH-1", "PUSH-1"}));
  EXPECT_EQ(push->localUserID, "PUSH-1");

  // No id (no permission): nothing stored.
  pushClient->pushId.clear();
  push->InitAsync();
  engine->Advance(0.05);
  EXPECT_EQ(backend.DataWritesOf("pushNotificationID").size(), 2u);

  // In the foreground: joined at once, the telemetry event says so.
  std::string invite = MakeInvitationJSON(GameModes::OnlinePrivate, "4821", "Bo\"b", "BOB");
  // Enters through the photon manager, which hands it to the push manager. The fields are the id,
  // the body and the data, with the invitation as text under "data".
  photon->OnPushNotification({"n1", "Bob inviting you", {{"data", invite}}});
  engine->Advance(0.05);
  EXPECT_EQ(match->calls, std::vector<std::string>{"join 4821"});
  // The quote in the name survives the invitation's JSON, and the name is kept in both managers.
  EXPECT_EQ(push->senderName(), "Bo\"b");
  EXPECT_EQ(PhotonManager::inviteSenderName, "Bo\"b");
  auto events = backend.ArgsOf("WriteEvent");
  ASSERT_FALSE(events.empty());
  // Searched for in the dumped text, where the value is the string "true" and not a JSON boolean.
  EXPECT_EQ(events.back().dump().find("\"AcceptedPrivateGameThroughPushNotification\":\"true\"") != std::string::npos, true)
      << events.back().dump();

  // Without a room code: not joined; without "data": nothing at all.
  Game::acceptingInvite = true;
  push->HandleNotification({"n2", "x", {{"data", "{\"senderName\":\"Bob\"}"}}});
  // acceptingInvite was set to true before these two, so finding it false below proves it was
  // cleared and not merely never set. The count of calls stays at one, so neither was joined.
  push->HandleNotification({"n3", "x", {}});
  engine->Advance(0.05);
  EXPECT_FALSE(Game::acceptingInvite);
  EXPECT_EQ(match->calls.size(), 1u);

  // In the background: a desktop notification; clicking it opens the invitation.
  bool foreground = false;
  // The lambda reads the local variable by reference, so both have to stay in scope while
  // notifications are handled.
  push->isInForeground = [&] { return foreground; };
  std::function<void()> click;
  // Keeps the click action instead of running it, so the test decides when the player clicks.
  push->showDesktopNotification = [&](const PushNotification& n, std::function<void()> opened) {
    EXPECT_EQ(n.body, "Bob inviting you");
    click = std::move(opened);
  };
  photon->OnPushNotification({"n4", "Bob inviting you", {{"data", invite}}});
  engine->Advance(0.05);
  // Showing the notification joins nothing: the one call is still the one from the foreground
  // part.
  EXPECT_EQ(match->calls.size(), 1u);
  ASSERT_TRUE(click);
  // The invitation is joined although the app still counts as being in the background, so a click
  // does not wait for the foreground.
  click();
  engine->Advance(0.05);
  EXPECT_EQ(match->calls.back(), "join 4821");
  EXPECT_EQ(match->calls.size(), 2u);
}

}  // namespace
}  // namespace fourinarow::testing

namespace fourinarow::testing {
namespace {

class FriendsPanelTest : public FriendsChatTest {
 protected:
  void SetUp() override {
    FriendsChatTest::SetUp();
    window = GameObject::Create("FriendsWindow");
    window->SetActive(false);
    panel = window->AddComponent<UIFriendsPanel>();
    scroll = window->AddComponent<UIFriendsPanelScrollView>();
    scroll->content = GameObject::Create("Rows", window);
    scroll->visibleRows = 2;
    scroll->rowFactory = [](GameObject* parent) {
      GameObject* row = GameObject::Create("Row", parent);
      auto* view = row->AddComponent<UIFriendItem>();
      view->challengeButton = GameObject::Create("Challenge", row)->AddComponent<Button>();
      view->onlineStatusIcon = GameObject::Create("Status", row)->AddComponent<Image>();
      return view;
    };
    panel->friendsPanelScrollView = scroll;
    panel->tipText = GameObject::Create("Tip", window);
    panel->tipText->SetActive(false);
    panel->closeFriendsWindow = [this] { ++closed; };
  }
  void Open() {
    window->SetActive(false);
    window->SetActive(true);
    engine->Advance(0.2);
  }
  std::string Dialog() {
    engine->Advance(0.6);
    return DialogBox::showingDialog() ? DialogBox::mInst->messageBox()->body->text : "none";
  }
  GameObject* window = nullptr;
  UIFriendsPanel* panel = nullptr;
  UIFriendsPanelScrollView* scroll = nullptr;
  int closed = 0;
};

TEST_F(FriendsPanelTest, NoFriendsOrAFailedLoadSayWhyShowTheTipAndOkClosesTheWindow) {
  // The fake back end starts with no friends, so this opening loads an empty list without an
  // error.
  Open();
  EXPECT_EQ(Dialog(), "No friends. \n You can add friends \nwhile playing online");
  EXPECT_TRUE(panel->tipText->activeSelf());
  // The answer is given on the box itself, and the time after it lets the dialog finish before the
  // close is counted.
  DialogBox::mInst->messageBox()->OnButtonYes();
  engine->Advance(0.6);
  EXPECT_EQ(closed, 1);

  // From here on each fetch of the friends list fails. The player gets a different text than for
  // an empty list.
  backend.failing["GetFriendsList"] = BackendError{};
  Open();
  EXPECT_EQ(Dialog(), "Fetching friends failed");
}

TEST_F(FriendsPanelTest, RowsTakeTheirOnlineStateFromPresenceAndScrollOverAFewViews) {
  ConnectWithFriends({{"BOB", "Bobby", "", ""}, {"CAT", "Cathy", "", ""}, {"DAN", "Dan", "", ""}});
  // Cathy comes online before the window opens, so her row has to take the state that was kept and
  // not wait for a new update.
  photon->OnStatusUpdate("CAT", ChatUserStatus::Online, false, "");
  Open();
  ASSERT_EQ(panel->friends.size(), 3u);
  EXPECT_FALSE(panel->friends[0]->isOnline);
  EXPECT_TRUE(panel->friends[1]->isOnline);
  EXPECT_FALSE(panel->tipText->activeSelf());
  ASSERT_EQ(scroll->views().size(), 2u);
  // Views and rows still line up while nothing is scrolled: view 1 shows row 1, Cathy.
  EXPECT_EQ(scroll->views()[1]->item->name, "Cathy");
  scroll->ScrollBy(5);  // as far as the last row
  // Three rows and two views leave 3 - 2 = 1 as the furthest first row, so a scroll by 5 stops
  // there.
  EXPECT_EQ(scroll->firstRow(), 1);
  // View 1 now shows row 1 + 1 = 2, Dan; the same two views have taken on other friends.
  EXPECT_EQ(scroll->views()[1]->item->name, "Dan");

  // A row invited in one opening may invite again in the next.
  scroll->views()[0]->invited = true;
  Open();
  // The flag sits on the view and not on the friend, so opening has to clear it, or a row would
  // refuse to challenge again.
  EXPECT_FALSE(scroll->views()[0]->invited);
}

TEST_F(FriendsPanelTest, AnOpenListFollowsFriendsComingOnlineAndGoingOffline) {
  ConnectWithFriends({{"BOB", "Bobby", "", ""}, {"CAT", "Cathy", "", ""}, {"DAN", "Dan", "", ""}});
  photon->OnStatusUpdate("BOB", ChatUserStatus::Online, false, "");
  Open();
  ASSERT_EQ(panel->friends.size(), 3u);
  ASSERT_EQ(scroll->views().size(), 2u);
  UIFriendItem* bobby = scroll->views()[0].get();
  UIFriendItem* cathy = scroll->views()[1].get();
  ASSERT_EQ(bobby->item->name, "Bobby");
  auto mark = [](const UIFriendItem* view) { return view->onlineStatusIcon->color; };
  EXPECT_EQ(mark(bobby), bobby->onlineColor);
  EXPECT_EQ(mark(cathy), cathy->offlineColor);

  // Each change shows on the open list at once, and only on its friend's row.
  struct Change {
    const char* who;
    int status;
    bool bobbyOnline, cathyOnline;
  };
  const Change changes[] = {
      {"BOB", ChatUserStatus::Offline, false, false},
      {"CAT", ChatUserStatus::Online, false, true},
      {"BOB", ChatUserStatus::Online, true, true},
      {"CAT", protocol::UserStatus::Away, true, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(std::string(change.who) + " to " + std::to_string(change.status));
    photon->OnStatusUpdate(change.who, change.status, false, "");
    EXPECT_EQ(bobby->item->isOnline, change.bobbyOnline);
    EXPECT_EQ(cathy->item->isOnline, change.cathyOnline);
    EXPECT_EQ(mark(bobby), change.bobbyOnline ? bobby->onlineColor : bobby->offlineColor);
    EXPECT_EQ(mark(cathy), change.cathyOnline ? cathy->onlineColor : cathy->offlineColor);
  }

  // A friend below the shown rows changes too, and shows so when scrolled to.
  photon->OnStatusUpdate("DAN", ChatUserStatus::Online, false, "");
  EXPECT_TRUE(panel->friends[2]->isOnline);
  scroll->ScrollBy(1);
  ASSERT_EQ(cathy->item->name, "Dan");
  EXPECT_EQ(mark(cathy), cathy->onlineColor);

  // The challenge follows the state too: Bobby went offline after the list opened online, so the
  // challenge goes as a push invitation, not as a chat message nobody reads.
  auto room = std::make_unique<FakeRoom>();
  room->inRoom = true;
  photon->SetConnection(std::move(room));
  Game::gameMode = GameModes::OnlinePrivate;
  Game::roomName = "4821";
  push->InitAsync();
  engine->Advance(0.05);
  photon->OnStatusUpdate("BOB", ChatUserStatus::Offline, false, "");
  const size_t chats = chat->sent.size();
  bobby->ChallengeFriend();
  engine->Advance(0.05);
  EXPECT_EQ(chat->sent.size(), chats);
  EXPECT_EQ(pushClient->posted.size(), 1u);

  // Closed, the list no longer listens; opened again, it starts from presence as it is then.
  window->SetActive(false);
  photon->OnStatusUpdate("BOB", ChatUserStatus::Online, false, "");
  EXPECT_FALSE(bobby->item->isOnline) << "the closed list's rows are left alone";
  Open();
  EXPECT_TRUE(panel->friends[0]->isOnline);
  EXPECT_EQ(mark(scroll->views()[0].get()), bobby->onlineColor);
}

}  // namespace
}  // namespace fourinarow::testing

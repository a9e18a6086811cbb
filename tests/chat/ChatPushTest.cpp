// Push notifications against the real server: the game's push client registers and posts over HTTP,
// the chat client receives over its live connection; delivery at once, at the next connection within
// the push TTL, never after it; the record's shape and the friends-only rule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ChatTestSupport.h"
#include "platform/chat/PushClient.h"
#include "protocol/ErrorCodes.h"

namespace fourinarow::testing {
namespace {
namespace ErrorCode = protocol::ErrorCode;

// Runs the push client's answers until the callback ran.
chat::PushResult Await(chat::PushClient& push, const std::function<void(chat::PushClient::Callback)>& start) {
  // The answer is not returned by start() but handed over in a later Service() call, so this stays
  // empty until the callback has run and doubles as the loop's stop flag.
  std::optional<chat::PushResult> result;
  start([&](const chat::PushResult& r) { result = r; });
  // A lost answer ends the wait after ten seconds instead of hanging the whole test run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    push.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // On a timeout the caller gets a default-constructed PushResult, so the failure shows up in the
  // caller's own checks and not as an exception from reading an empty optional.
  return result.value_or(chat::PushResult{});
}

// Each test calls StartServer itself as its first step, because the server options differ from
// test to test. Everything else in the fixture, Invite and Url included, works only after that
// call.
class ChatPushTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> extraArgs = {}) {
    server = std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = "", .extraArgs = std::move(extraArgs)});
    ASSERT_TRUE(server->Start());
    ann = LoginChat(*server, "push-ann");
    bob = LoginChat(*server, "push-bob");
    ASSERT_TRUE(AddBackendFriend(*server, ann, bob));  // Ann may push to Bob, not Bob to Ann
    // The clients are built after Start(), since Url() needs the port of the running server. Each
    // gets its own ticket, which is all that tells the server who is posting.
    pushAnn = std::make_unique<chat::PushClient>(chat::PushSettings{.serverUrl = Url()});
    pushBob = std::make_unique<chat::PushClient>(chat::PushSettings{.serverUrl = Url()});
    pushAnn->SetSessionTicket(ann.ticket);
    pushBob->SetSessionTicket(bob.ticket);
    // Only Bob registers here, because he is the recipient in most tests. Registration has to
    // succeed even with the chat service switched off: the test for that case starts through this
    // same function and expects only the post to fail.
    chat::PushResult registered = Await(*pushBob, [&](auto done) { pushBob->RegisterDevice(done); });
    ASSERT_TRUE(registered.ok) << registered.message;
    bobPushId = registered.pushId;
    ASSERT_FALSE(bobPushId.empty());
  }

  // The server is stopped first and its log read afterwards, so that anything reported during
  // shutdown is found too. "runtime error" is the phrase the undefined behaviour sanitizer prints.
  void TearDown() override {
    if (!server) return;
    if (server->running()) {
      EXPECT_EQ(server->Stop(), 0) << server->LogText();
    }
    EXPECT_EQ(server->LogText().find("runtime error"), std::string::npos) << server->LogText();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

  // Posts as Ann and waits for the server's answer. The default data is not valid JSON (its key
  // has no quotes), which is fine because the data travels as a plain string that nobody on the
  // way has to parse.
  chat::PushResult Invite(const std::string& to, const std::string& data = "{ roomName :\"4711\"}") {
    return Await(*pushAnn, [&](auto done) {
      pushAnn->PostNotification({.heading = "Ann inviting you to a private game", .data = data, .includePlayerIds = {to}},
                                done);
    });
  }

  std::unique_ptr<ServerProcess> server;
  ChatAccount ann, bob;
  std::unique_ptr<chat::PushClient> pushAnn, pushBob;
  std::string bobPushId;
};

TEST_F(ChatPushTest, ANotificationReachesARunningGameAtOnceStampedWithItsSender) {
  StartServer();
  chat::PushResult again = Await(*pushBob, [&](auto done) { pushBob->RegisterDevice(done); });
  EXPECT_EQ(again.pushId, bobPushId) << "the push id stays the same";

  ChatUser b;
  // Bob is connected before the post, so this covers delivery over a live connection and not the
  // stored kind.
  ASSERT_TRUE(b.ConnectAndWait(bob));
  // The name holds a backslash and a quote, A\"nn once C++ has read the literal. Both must be
  // escaped in the JSON record and come back unchanged, which the comparison of got.data below
  // checks character by character.
  chat::PushResult sent = Invite(bobPushId, "{ gameMode :OnlinePrivate,roomName :\"4711\",senderName :\"A\\\"nn\"}");
  ASSERT_TRUE(sent.ok) << sent.message;
  EXPECT_FALSE(sent.notificationId.empty());
  ASSERT_TRUE(PumpChat({&b}, [&] { return !b.pushes.empty(); }));
  const chat::PushNotification& got = b.pushes[0];
  // Invite passes no sender, so this id can only come from the ticket the post was made with.
  EXPECT_EQ(got.senderId, ann.playerId);
  EXPECT_EQ(got.pushId, bobPushId);
  EXPECT_EQ(got.notificationId, sent.notificationId);
  EXPECT_EQ(got.heading, "Ann inviting you to a private game");
  EXPECT_EQ(got.data, "{ gameMode :OnlinePrivate,roomName :\"4711\",senderName :\"A\\\"nn\"}");
  EXPECT_LT(got.ageMs, 5000u);
}

TEST_F(ChatPushTest, AGameStartedWithinTheTtlGetsItOnConnectAndAnExpiredOneIsDropped) {
  // With a TTL of 2 s, "early" is about 2.5 s old when "late" is posted and about 2.8 s old when
  // Bob connects, so it has expired. "late" is then about 0.3 s old and still valid.
  StartServer({"--push-ttl", "2"});
  ASSERT_TRUE(Invite(bobPushId, "early").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(Invite(bobPushId, "late").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ChatUser b;
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(PumpChat({&b}, [&] { return !b.pushes.empty(); }));
  // The wait above ends at the first push. Pumping on gives a wrongly kept second one time to
  // arrive before the count is checked.
  PumpChatFor({&b}, 300);
  ASSERT_EQ(b.pushes.size(), 1u) << "the notification older than the TTL was dropped";
  EXPECT_EQ(b.pushes[0].data, "late");
  // The age counts from the post and not from the delivery, so it includes the 300 ms slept before
  // connecting.
  EXPECT_GE(b.pushes[0].ageMs, 300u);

  // Delivered once: the next connection gets nothing again.
  b.client.Disconnect();
  // "late" is still well under its 2 s here, at roughly 0.6 s, so an empty list means it was
  // removed on delivery and did not merely expire.
  ChatUser b2;
  ASSERT_TRUE(b2.ConnectAndWait(bob));
  PumpChatFor({&b2}, 300);
  EXPECT_TRUE(b2.pushes.empty());
}

TEST_F(ChatPushTest, ARecordOfTheWrongShapeOrToAStrangerGoesToNobody) {
  StartServer();
  ChatUser a, b;
  ASSERT_TRUE(b.ConnectAndWait(bob));
  // Ann registers as well, so that Bob's later post to her names a real push id and can fail only
  // on the friends rule.
  chat::PushResult registered = Await(*pushAnn, [&](auto done) { pushAnn->RegisterDevice(done); });
  ASSERT_TRUE(registered.ok);
  ASSERT_TRUE(a.ConnectAndWait(ann));

  const std::string id = "\"" + bobPushId + "\"";
  struct Case {
    const char* name;
    std::string record;
    int code;
  };
  // Apart from the first, each record keeps the other parts valid and breaks one thing, so a
  // refusal points at that one rule. The last case has a correct shape and fails only at the
  // lookup of the recipient, hence its different code.
  const Case cases[] = {
      {"not an object", "[1, 2]", ErrorCode::InvalidParams},
      {"no contents", R"({"data": {"data": "x"}, "include_player_ids": [)" + id + "]}", ErrorCode::InvalidParams},
      {"another language", R"({"contents": {"fr": "x"}, "data": {"data": "x"}, "include_player_ids": [)" + id + "]}",
       ErrorCode::InvalidParams},
      {"a second key in contents",
       R"({"contents": {"en": "x", "de": "y"}, "data": {"data": "x"}, "include_player_ids": [)" + id + "]}",
       ErrorCode::InvalidParams},
      {"a number for data", R"({"contents": {"en": "x"}, "data": {"data": 5}, "include_player_ids": [)" + id + "]}",
       ErrorCode::InvalidParams},
      {"an extra key", R"({"contents": {"en": "x"}, "data": {"data": "x"}, "include_player_ids": [)" + id +
                           R"(], "sender": "someone else"})",
       ErrorCode::InvalidParams},
      {"no recipients", R"({"contents": {"en": "x"}, "data": {"data": "x"}, "include_player_ids": []})",
       ErrorCode::InvalidParams},
      {"a heading too long",
       R"({"contents": {"en": ")" + std::string(300, 'h') + R"("}, "data": {"data": "x"}, "include_player_ids": [)" +
           id + "]}",
       ErrorCode::InvalidParams},
      {"data too long",
       R"({"contents": {"en": "x"}, "data": {"data": ")" + std::string(3000, 'd') + R"("}, "include_player_ids": [)" +
           id + "]}",
       ErrorCode::InvalidParams},
      {"an unknown push id",
       R"({"contents": {"en": "x"}, "data": {"data": "x"}, "include_player_ids": [")" + bob.playerId + R"(-0000"]})",
       ErrorCode::AccountNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The ready-made text goes out as it stands, which allows shapes that the fields of
    // PostNotification cannot express.
    chat::PushResult result = Await(*pushAnn, [&](auto done) { pushAnn->PostNotificationJson(test.record, done); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, test.code) << result.message;
    // Integer division: any status from 400 to 499 gives 4, so a server failure in the 500s would
    // not pass as a refusal.
    EXPECT_EQ(result.httpStatus / 100, 4);
  }

  // Bob does not have Ann on his friends list: he cannot push to her.
  chat::PushResult stranger = Await(*pushBob, [&](auto done) {
    pushBob->PostNotification({.heading = "hi", .data = "", .includePlayerIds = {registered.pushId}}, done);
  });
  EXPECT_EQ(stranger.errorCode, ErrorCode::NotFriends);
  // The push id is the server's to keep: a client cannot overwrite it through its player data.
  JsonReply overwrite =
      PostJson(server->port(), "/v1/player-data/update", {{"data", {{"#pushId", "mine now"}}}}, bob.ticket);
  EXPECT_EQ(overwrite.ErrorCode(), ErrorCode::InvalidParams);
  // Registering again reads the id back and shows that the refused update left the stored one
  // alone.
  EXPECT_EQ(Await(*pushBob, [&](auto done) { pushBob->RegisterDevice(done); }).pushId, bobPushId);
  // No ticket, no post.
  chat::PushClient anonymous({.serverUrl = Url()});
  chat::PushResult noTicket = Await(anonymous, [&](auto done) {
    anonymous.PostNotification({.heading = "hi", .data = "", .includePlayerIds = {bobPushId}}, done);
  });
  EXPECT_EQ(noTicket.errorCode, ErrorCode::NotAuthenticated);

  // Ann and Bob were both connected throughout, so a push wrongly let through by any case above
  // would show up in one of these lists.
  PumpChatFor({&a, &b}, 300);
  EXPECT_TRUE(a.pushes.empty());
  EXPECT_TRUE(b.pushes.empty());
}

TEST_F(ChatPushTest, WithoutTheChatServicePushIsRefused) {
  StartServer({"--chat", "off"});
  chat::PushResult result = Invite(bobPushId);
  EXPECT_EQ(result.errorCode, ErrorCode::ServiceUnavailable);
  // The status is a real HTTP answer here, unlike the 0 of a server that cannot be reached.
  EXPECT_EQ(result.httpStatus, 503);
  JsonReply login = PostJson(server->port(), "/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", "x"}});
  EXPECT_FALSE(login.body.contains("chatAddress"));
}

TEST(PushClientTest, AServerThatCannotBeReachedIsServiceUnavailable) {
  // Port 1 on loopback: nobody listens there.
  chat::PushClient push({.serverUrl = "http://127.0.0.1:1", .connectTimeoutMs = 500});
  push.SetSessionTicket("ticket");
  // A ticket is set and the connect timeout of 500 ms is far below the ten seconds Await allows,
  // so the result comes from the failed connection and not from a missing login or from Await
  // giving up.
  chat::PushResult result = Await(push, [&](auto done) { push.RegisterDevice(done); });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, ErrorCode::ServiceUnavailable);
  EXPECT_EQ(result.httpStatus, 0);
  // A failed request must leave the pending count as well, just like an answered one.
  EXPECT_EQ(push.Pending(), 0u);
}

}  // namespace
}  // namespace fourinarow::testing

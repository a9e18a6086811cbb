// Two fourinarow-server nodes sharing one PostgreSQL database and one Redis, as an operator runs
// them: a player logged in on one node reaches a player on the other with a private message and a
// push; each node keeps a heartbeat key that goes when it stops and runs out when it dies; and a
// node refuses to start on a Redis it cannot use.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../chat/ChatTestSupport.h"
#include "platform/chat/PushClient.h"
#include "protocol/ChatCodes.h"
#include "support/PgCluster.h"
#include "support/RedisServer.h"

namespace fourinarow::testing {
namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

chat::PushResult Await(chat::PushClient& push, const std::function<void(chat::PushClient::Callback)>& start) {
  std::optional<chat::PushResult> result;
  start([&](const chat::PushResult& r) { result = r; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    push.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result.value_or(chat::PushResult{});
}

class ClusterNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    redis = RedisServer::Start();
    if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
    if (!PgCluster::Shared()) GTEST_SKIP() << PgCluster::UnavailableReason();
    database = std::make_unique<PgDatabase>(*PgCluster::Shared());
  }

  void TearDown() override {
    for (auto& node : nodes) {
      if (node->running()) {
        EXPECT_EQ(node->Stop(), 0) << node->LogText();
      }
    }
  }

  // Starts node `id` on the shared database and Redis.
  ServerProcess& StartNode(int id) {
    nodes.push_back(std::make_unique<ServerProcess>(ServerProcessOptions{
        .dbPath = database->url(),
        .extraArgs = {"--node-id", std::to_string(id), "--redis", redis->Url()}}));
    EXPECT_TRUE(nodes.back()->Start()) << nodes.back()->LogText();
    return *nodes.back();
  }

  std::unique_ptr<RedisServer> redis;
  std::unique_ptr<PgDatabase> database;
  std::vector<std::unique_ptr<ServerProcess>> nodes;
};

TEST_F(ClusterNodesTest, APrivateMessageAndAPushReachAPlayerOnTheOtherNode) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  ChatAccount ann = LoginChat(one, "cluster-ann");
  ChatAccount bob = LoginChat(two, "cluster-bob");
  ASSERT_FALSE(ann.playerId.empty());
  ASSERT_FALSE(bob.playerId.empty());
  ASSERT_NE(ann.port, bob.port) << "each is on its own node's chat service";
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));

  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "hello from node 1"));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return !b.messages.empty(); }));
  EXPECT_EQ(b.messages[0].sender, ann.playerId) << "the sender is the authenticated one";
  EXPECT_EQ(b.messages[0].text, "hello from node 1");
  EXPECT_EQ(b.messages[0].channel, "");
  ASSERT_TRUE(b.client.SendPrivateMessage(ann.playerId, "and back"));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return !a.messages.empty(); }));
  EXPECT_EQ(a.messages[0].sender, bob.playerId);

  // A private message to someone connected nowhere goes to nobody, on neither node.
  ASSERT_TRUE(a.client.SendPrivateMessage("0000000000000000", "anyone?"));
  PumpChatFor({&a, &b}, 300);
  EXPECT_EQ(b.messages.size(), 1u);

  // Ann (on node 1's HTTP) invites Bob, whose game is connected to node 2.
  ASSERT_TRUE(AddBackendFriend(one, ann, bob));
  chat::PushClient pushAnn(chat::PushSettings{.serverUrl = "http://127.0.0.1:" + std::to_string(one.port())});
  chat::PushClient pushBob(chat::PushSettings{.serverUrl = "http://127.0.0.1:" + std::to_string(two.port())});
  pushAnn.SetSessionTicket(ann.ticket);
  pushBob.SetSessionTicket(bob.ticket);
  chat::PushResult registered = Await(pushBob, [&](auto done) { pushBob.RegisterDevice(done); });
  ASSERT_TRUE(registered.ok) << registered.message;
  chat::PushResult sent = Await(pushAnn, [&](auto done) {
    pushAnn.PostNotification({.heading = "Ann inviting you", .data = "{ roomName :\"77\"}",
                              .includePlayerIds = {registered.pushId}},
                             done);
  });
  ASSERT_TRUE(sent.ok) << sent.message;
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return !b.pushes.empty(); }));
  EXPECT_EQ(b.pushes[0].senderId, ann.playerId);
  EXPECT_EQ(b.pushes[0].notificationId, sent.notificationId);
  EXPECT_EQ(b.pushes[0].data, "{ roomName :\"77\"}");
  PumpChatFor({&a, &b}, 200);
  EXPECT_EQ(b.pushes.size(), 1u) << "delivered once, by the node holding the connection";

  // Bob's game comes back on node 1 within the push TTL: the push is not delivered a second time.
  b.client.Disconnect();
  ChatAccount bobOnOne = LoginChat(one, "cluster-bob");
  ChatUser b2;
  ASSERT_TRUE(b2.ConnectAndWait(bobOnOne));
  ASSERT_TRUE(b2.RoundTrip());
  PumpChatFor({&a, &b2}, 300);
  EXPECT_TRUE(b2.pushes.empty()) << "node 1 dropped its copy when node 2 delivered it";
}

TEST_F(ClusterNodesTest, FriendsOnTwoNodesSeeEachOthersStatusAndAKilledNodesPlayersGoOffline) {
  namespace UserStatus = protocol::UserStatus;
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  ChatAccount ann = LoginChat(one, "presence-ann");
  ChatAccount bob = LoginChat(two, "presence-bob");
  ASSERT_TRUE(AddBackendFriend(one, bob, ann));
  ASSERT_TRUE(AddBackendFriend(two, ann, bob));
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));

  // Following a friend online on the other node shows it online at once, with its message.
  ASSERT_TRUE(a.client.SetOnlineStatus(UserStatus::Online, "in the lobby"));
  ASSERT_TRUE(a.RoundTrip());
  ASSERT_TRUE(b.client.AddFriends({ann.playerId}));
  // NOTE: node 1 writes Ann's status to Redis and publishes it from its own queue, so the lookup of
  // Bob's follow may still find her status of the connect and the publication follow it: an online
  // status may come twice, but never an offline one.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] {
    std::vector<chat::FriendStatus> seen = b.StatusesOf(ann.playerId);
    return !seen.empty() && seen.back().message == "in the lobby";
  }));
  for (const chat::FriendStatus& seen : b.StatusesOf(ann.playerId)) EXPECT_EQ(seen.status, UserStatus::Online) << "no offline first";
  EXPECT_LE(b.StatusesOf(ann.playerId).size(), 2u);

  // Changes come over as they happen; a follower on the other node sees a player going offline.
  ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Online; }));
  ASSERT_TRUE(a.client.SetOnlineStatus(UserStatus::Playing));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Playing; }));
  ASSERT_TRUE(b.client.SetOnlineStatus(UserStatus::Invisible));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Offline; }));
  EXPECT_EQ(redis->Cli("KEYS 'fourinarow:presence:*" + bob.playerId + "'"), "") << "invisible is not stored";
  ASSERT_TRUE(b.client.SetOnlineStatus(UserStatus::Online));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Online; }));

  // Node 1 dies with Ann online: Bob is told she is offline once node 1's heartbeat runs out, her
  // entry runs out too, and following her again shows her offline.
  EXPECT_NE(redis->Cli("KEYS 'fourinarow:presence:*" + ann.playerId + "'"), "");
  one.Kill();
  ASSERT_TRUE(PumpChat({&b}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Offline; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return redis->Cli("KEYS 'fourinarow:presence:*" + ann.playerId + "'").empty(); }, 8000));
  ASSERT_TRUE(b.client.RemoveFriends({ann.playerId}));
  ASSERT_TRUE(b.client.AddFriends({ann.playerId}));
  ASSERT_TRUE(PumpChat({&b}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Offline; }));
}

TEST_F(ClusterNodesTest, AHeartbeatKeyGoesWithAStoppedNodeAndRunsOutForAKilledOne) {
  ServerProcess& one = StartNode(1);
  ServerProcess& two = StartNode(2);
  std::string beat = redis->Cli("GET fourinarow:node:1");
  EXPECT_NE(beat.find("\"node\":1"), std::string::npos) << beat;
  EXPECT_NE(beat.find("\"realtime\":\"127.0.0.1:"), std::string::npos) << beat;
  int64_t ttl = std::atoll(redis->Cli("PTTL fourinarow:node:2").c_str());
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 5000);

  EXPECT_EQ(one.Stop(), 0);
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:1"), "0") << "a node that stops in order removes its key";
  two.Kill();
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:2"), "1") << "a dead node's key stays until its TTL";
  EXPECT_TRUE(WaitFor([&] { return redis->Cli("EXISTS fourinarow:node:2") == "0"; }, 8000));
}

TEST_F(ClusterNodesTest, ANodeRefusesARedisItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--redis", redis->Url()}, 2, "--redis needs --node-id"},
      {{"--node-id", "1", "--redis", "127.0.0.1:6379"}, 2, "--redis needs redis://"},
      {{"--node-id", "0", "--redis", redis->Url()}, 2, "--node-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--http", "127.0.0.1:0", "--db", database->url()});
    std::string output;
    EXPECT_EQ(ServerProcess::RunCommand(args, &output), c.status);
  }
  // Redis down at start-up: the node says so and does not start.
  int port = redis->port();
  redis->Kill();
  ServerProcess node({.dbPath = database->url(),
                      .extraArgs = {"--node-id", "1", "--redis", "redis://127.0.0.1:" + std::to_string(port)}});
  EXPECT_FALSE(node.Start());
  EXPECT_NE(node.LogText().find("does not answer"), std::string::npos) << node.LogText();
}

}  // namespace
}  // namespace fourinarow::testing

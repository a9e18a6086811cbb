// The Redis client against a real redis-server: replies of every kind, a pipeline answered in order,
// publish/subscribe, and both connections coming back after Redis restarts; and the Redis URL with
// its password parsed, refused and shown without it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "server/cluster/RedisClient.h"
#include "support/RedisServer.h"

namespace fourinarow::testing {
namespace {
using server::cluster::ParseRedisUrl;
using server::cluster::RedisClient;
using server::cluster::RedisReply;
using Kind = RedisReply::Kind;

// Polls every 5 ms on the calling thread. The predicate runs before the clock is read, so it is
// tried at least once even with a timeout of 0. It may run many times, so whatever it does besides
// testing, such as publishing, is repeated.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RedisClientTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so no test sees the null client. The client
  // is built but not started: each test calls Start itself, because some must subscribe or kill
  // Redis first.
  void SetUp() override {
    redis = RedisServer::Start();
    if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
    client = std::make_unique<RedisClient>(server::cluster::RedisOptions{.address = {.port = redis->port()}});
  }

  // A failed call is recorded as a test failure but still yields a default reply, so the caller
  // can go on reading fields without dereferencing a failed result.
  RedisReply Call(std::vector<std::string> args) {
    Result<RedisReply> reply = client->Call(std::move(args), 5000);
    EXPECT_TRUE(reply.ok()) << reply.status().message();
    return reply.ok() ? *reply : RedisReply{};
  }

  // Declared before the client and so destroyed after it: the client is gone before the server
  // object is.
  std::unique_ptr<RedisServer> redis;
  std::unique_ptr<RedisClient> client;
};

TEST_F(RedisClientTest, EveryKindOfReplyComesBackAsSent) {
  client->Start();
  struct Case {
    std::vector<std::string> command;
    Kind kind;
    std::string text;
    int64_t integer = 0;
  };
  // The length is spelled out because construction from a plain C string would stop at the NUL
  // after "a". The six bytes are a, NUL, b, CR, LF, c.
  const std::string binary("a\0b\r\nc", 6);
  // The order matters: GET reads what SET stored, and INCR on "k" fails because those bytes are no
  // number. INCRBY starts a missing key at 0, so it answers 41.
  const Case cases[] = {
      {{"SET", "k", binary}, Kind::Text, "OK"},
      {{"GET", "k"}, Kind::Text, binary},  // binary-safe both ways
      {{"GET", "missing"}, Kind::Nil, ""},
      {{"INCRBY", "n", "41"}, Kind::Integer, "", 41},
      {{"INCR", "k"}, Kind::Error, "ERR value is not an integer or out of range"},
      {{"NO-SUCH-COMMAND"}, Kind::Error, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    RedisReply reply = Call(c.command);
    EXPECT_EQ(reply.kind, c.kind) << reply.text;
    // An empty expected text means "not compared", which leaves the wording of the unknown-command
    // error open.
    if (!c.text.empty()) {
      EXPECT_EQ(reply.text, c.text);
    }
    EXPECT_EQ(reply.integer, c.integer);
  }
  // The empty middle element must come back as a text of length zero, neither dropped nor turned
  // into Nil.
  Call({"RPUSH", "list", "x", "", "z"});
  RedisReply list = Call({"LRANGE", "list", "0", "-1"});
  ASSERT_EQ(list.kind, Kind::Array);
  ASSERT_EQ(list.elements.size(), 3u);
  EXPECT_EQ(list.elements[1].kind, Kind::Text);
  EXPECT_EQ(list.elements[1].text, "");
  EXPECT_EQ(list.elements[2].text, "z");
}

TEST_F(RedisClientTest, CommandsSentWithoutWaitingAreAnsweredInOrder) {
  client->Start();
  constexpr int COUNT = 5000;
  std::mutex mutex;
  std::vector<int64_t> seen;
  for (int i = 0; i < COUNT; ++i) {
    // INCR answers with the new count, so command i must see i + 1, and a lost, doubled or swapped
    // reply shows up as a wrong number.
    client->Send({"INCR", "counter"}, [&](const RedisReply& reply) {
      std::lock_guard lock(mutex);
      seen.push_back(reply.integer);
    });
  }
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return seen.size() == COUNT;
  }));
  for (int i = 0; i < COUNT; ++i) ASSERT_EQ(seen[i], i + 1) << "reply " << i;
  EXPECT_EQ(client->connections(), 1u);
}

TEST_F(RedisClientTest, BothConnectionsComeBackAfterRedisRestarts) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> messages;
  client->Subscribe({"news", "other"}, [&](const std::string& channel, const std::string& message) {
    std::lock_guard lock(mutex);
    messages.emplace_back(channel, message);
  });
  client->Start();
  auto received = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& [channel, message] : messages) {
      if (message == text) return true;
    }
    return false;
  };
  // The subscriber may not be subscribed yet: publish until one arrives.
  ASSERT_TRUE(WaitFor([&] {
    // Redis keeps no published message for later subscribers, so each poll publishes again.
    // "first" may therefore arrive more than once.
    Call({"PUBLISH", "news", "first"});
    return received("first");
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(messages.front().first, "news");
  }

  redis->Kill();
  std::atomic<bool> failedOrAnswered{false};
  // Redis is down, so this command may fail or be answered after the restart. Either outcome sets
  // the flag; only a callback that never runs is a failure.
  client->Send({"SET", "during", "1"}, [&](const RedisReply&) { failedOrAnswered = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(redis->Restart());
  // A command queued while Redis was away runs once it is back; every later one too.
  RedisReply pong = Call({"PING"});
  EXPECT_EQ(pong.text, "PONG");
  EXPECT_TRUE(WaitFor([&] { return failedOrAnswered.load(); }));
  EXPECT_GE(client->connections(), 2u);
  EXPECT_TRUE(client->connected());
  // Uses the channel that was silent before the restart, so the whole list of subscriptions has to
  // be restored, not just "news".
  ASSERT_TRUE(WaitFor([&] {
    Call({"PUBLISH", "other", "after restart"});
    return received("after restart");
  })) << "the subscriber subscribed again";
}

TEST_F(RedisClientTest, CommandsWaitingWhenItStopsGetAnError) {
  redis->Kill();  // nothing answers: the commands wait in the queue
  client->Start();
  std::atomic<int> errors{0};
  for (int i = 0; i < 3; ++i) {
    client->Send({"PING"}, [&](const RedisReply& reply) {
      if (!reply.ok()) ++errors;
    });
  }
  Result<RedisReply> timedOut = client->Call({"PING"}, 300);
  EXPECT_FALSE(timedOut.ok());
  client->Stop();
  // Read with no further waiting, so Stop must have run the three waiting callbacks by the time it
  // returns.
  EXPECT_EQ(errors.load(), 3);
}

TEST(RedisUrlTest, AddressesAndTheirFaults) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    int database;
  };
  const Case cases[] = {
      {"redis://127.0.0.1", true, "127.0.0.1", 6379, 0},
      {"redis://cache.internal:7000", true, "cache.internal", 7000, 0},
      {"redis://127.0.0.1:7000/3", true, "127.0.0.1", 7000, 3},
      {"redis://127.0.0.1:7000/", true, "127.0.0.1", 7000, 0},
      {"http://127.0.0.1:7000", false, "", 0, 0},
      {"redis://", false, "", 0, 0},
      {"redis://:7000", false, "", 0, 0},
      {"redis://h:0", false, "", 0, 0},
      {"redis://h:70000", false, "", 0, 0},
      {"redis://h:port", false, "", 0, 0},
      {"redis://h/16", false, "", 0, 0},
      {"redis://user:secret@h:7000", true, "h", 7000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto address = ParseRedisUrl(c.url);
    ASSERT_EQ(address.ok(), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(address.status().message().empty());
      continue;
    }
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->database, c.database);
  }
}

TEST(RedisUrlTest, AddressesWithAndWithoutAPassword) {
  struct Case {
    std::string url;
    std::string host;
    int port;
    int database;
    std::string user;
    std::string password;
    std::string shown;
  };
  const Case cases[] = {
      {"redis://10.0.0.5", "10.0.0.5", 6379, 0, "", "", "redis://10.0.0.5:6379"},
      {"redis://10.0.0.5:7000/3", "10.0.0.5", 7000, 3, "", "", "redis://10.0.0.5:7000/3"},
      {"redis://hunter2@db", "db", 6379, 0, "", "hunter2", "redis://:***@db:6379"},
      {"redis://:hunter2@db:6380", "db", 6380, 0, "", "hunter2", "redis://:***@db:6380"},
      {"redis://alice:hunter2@db/2", "db", 6379, 2, "alice", "hunter2", "redis://alice:***@db:6379/2"},
      // The last '@' ends the password; ':' after the first belongs to it; escapes are decoded.
      {"redis://alice:pa:ss@word@db", "db", 6379, 0, "alice", "pa:ss@word", "redis://alice:***@db:6379"},
      {"redis://al%69ce:p%2Fw%40rd@db:1/15", "db", 1, 15, "alice", "p/w@rd", "redis://alice:***@db:1/15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<server::cluster::RedisAddress> address = ParseRedisUrl(c.url);
    ASSERT_TRUE(address.ok()) << address.status().message();
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->database, c.database);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(server::cluster::RedactedRedisUrl(*address), c.shown);
  }
}

TEST(RedisUrlTest, AFaultyAddressIsRefusedWithoutRepeatingThePassword) {
  struct Case {
    std::string url;
    std::string says;
  };
  const Case cases[] = {
      {"http://hunter2@db", "redis://"},
      {"redis://alice:hunter2@", "no host"},
      {"redis://alice:hunter2@db:0", "port"},
      {"redis://alice:hunter2@db:99999", "port"},
      {"redis://alice:hunter2@db/16", "database"},
      {"redis://alice:hunter2@db/x", "database"},
      {"redis://alice:hunter2%4@db", "escape"},
      {"redis://alice:@db", "empty password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<server::cluster::RedisAddress> address = ParseRedisUrl(c.url);
    ASSERT_FALSE(address.ok());
    EXPECT_NE(address.status().message().find(c.says), std::string::npos) << address.status().message();
    EXPECT_EQ(address.status().message().find("hunter2"), std::string::npos) << address.status().message();
  }
}

}  // namespace
}  // namespace fourinarow::testing

// A node's readiness follows its Redis, black box: a node sharing players through a real redis-server
// is ready; with Redis gone it answers 503 "redis unreachable" on /readyz (while /healthz stays 200
// and the Redis failures are counted on /metrics), and it is ready again once Redis is back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/MetricsText.h"
#include "support/RedisServer.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ClusterHealthTest, ReadinessFollowsRedisAwayAndBack) {
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
  ServerProcess node({.dbPath = "", .extraArgs = {"--node-id", "1", "--redis", redis->Url(), "--metrics", "http"}});
  ASSERT_TRUE(node.Start()) << node.LogText();
  TextReply ready;
  auto readyz = [&] {
    ready = GetText(node.port(), "/readyz");
    return ready;
  };
  ASSERT_TRUE(WaitFor([&] { return readyz().status == 200; })) << ready.body << node.LogText();
  EXPECT_EQ(ready.body, "ready\n");
  ParsedMetrics up = ParseMetricsText(GetText(node.port(), "/metrics").body);
  ASSERT_EQ(up.error, "");
  EXPECT_GT(up.Sum("fourinarow_redis_command_seconds_count"), 0);  // the heartbeats and the probes

  redis->Kill();
  ASSERT_TRUE(WaitFor([&] { return readyz().status == 503; })) << node.LogText();
  EXPECT_EQ(ready.body, "redis unreachable\n");
  EXPECT_EQ(GetText(node.port(), "/healthz").status, 200);  // the process still serves
  ParsedMetrics down = ParseMetricsText(GetText(node.port(), "/metrics").body);
  ASSERT_EQ(down.error, "");
  EXPECT_GT(down.Sum("fourinarow_redis_errors_total"), up.Sum("fourinarow_redis_errors_total"));
  EXPECT_EQ(down.Value("fourinarow_ready"), 0);

  ASSERT_TRUE(redis->Restart());
  ASSERT_TRUE(WaitFor([&] { return readyz().status == 200; })) << ready.body << node.LogText();
  EXPECT_EQ(ready.body, "ready\n");
  EXPECT_EQ(node.Stop(), 0) << node.LogText();
}

}  // namespace
}  // namespace fourinarow::testing

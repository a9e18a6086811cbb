// Three nodes on one PostgreSQL and one Redis under a load generator's matches: rooms stay spread
// over the nodes (no node ever holds more than half of them), because players sent to another
// node's room come back to their own node for the next search and rooms are listed under hosts of
// their node chosen as for a login; and no bot fails to connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PgCluster.h"
#include "support/RedisServer.h"
#include "support/ServerProcess.h"
#include "tools/RunProgram.h"

namespace fourinarow::testing {
namespace {

constexpr int NODES = 3;

// Rooms listed in the directory, by the node that holds each.
std::map<int, int> RoomsByNode(const RedisServer& redis) {
  std::map<int, int> rooms;
  std::istringstream keys(redis.Cli("--scan --pattern fourinarow:room:*"));
  for (std::string key; std::getline(keys, key);) {
    const std::string entry = redis.Cli("GET " + key);
    const size_t at = entry.find("\"node\":");
    if (at != std::string::npos) ++rooms[std::atoi(entry.c_str() + at + 7)];
  }
  return rooms;
}

TEST(ClusterSpreadTest, UnderLoadNoNodeHoldsMoreThanHalfTheRoomsAndEveryBotConnects) {
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  if (!redis) GTEST_SKIP() << RedisServer::UnavailableReason();
  if (!PgCluster::Shared()) GTEST_SKIP() << PgCluster::UnavailableReason();
  PgDatabase database(*PgCluster::Shared());
  std::vector<std::unique_ptr<ServerProcess>> nodes;
  std::string urls;
  for (int id = 1; id <= NODES; ++id) {
    nodes.push_back(std::make_unique<ServerProcess>(ServerProcessOptions{
        .dbPath = database.url(),
        .extraArgs = {"--node-id", std::to_string(id), "--redis", redis->Url(), "--login-limit", "0", "--account-limit",
                      "0", "--write-limit", "0", "--log-level", "warning"}}));
    ASSERT_TRUE(nodes.back()->Start()) << nodes.back()->LogText();
    urls += (urls.empty() ? "" : ",") + std::string("http://127.0.0.1:") + std::to_string(nodes.back()->port());
  }

  std::atomic<bool> finished{false};
  ProgramRun run;
  std::thread load([&] {
    run = RunProgram("fourinarow-loadgen", {"--server", urls, "--clients", "240", "--matches-per-client", "0",
                                            "--duration", "12", "--think-ms", "0", "--moves", "random", "--quiet"});
    finished = true;
  });
  // NOTE: a sample takes a while (one redis-cli per room); the run is sampled as often as that allows.
  std::vector<std::map<int, int>> samples;
  while (!finished) {
    samples.push_back(RoomsByNode(*redis));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a sampling pace, not a wait for an event
  }
  load.join();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\nerrors: 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sent to another node for their room"), std::string::npos)
      << "the bots met across nodes: " << run.out;

  int busySamples = 0;
  for (const auto& sample : samples) {
    int total = 0, most = 0;
    for (const auto& [node, rooms] : sample) {
      total += rooms;
      most = std::max(most, rooms);
    }
    if (total < 30) continue;  // starting or ending
    ++busySamples;
    std::string text;
    for (const auto& [node, rooms] : sample) text += " node " + std::to_string(node) + ": " + std::to_string(rooms);
    EXPECT_LE(2 * most, total) << "one node holds more than half of the rooms:" << text;
  }
  EXPECT_GE(busySamples, 3) << "the run was sampled too rarely";
  double worst = 0;
  for (const auto& sample : samples) {
    int total = 0, most = 0;
    for (const auto& [node, rooms] : sample) total += rooms, most = std::max(most, rooms);
    if (total >= 30) worst = std::max(worst, static_cast<double>(most) / total);
  }
  RecordProperty("largest_share_percent", static_cast<int>(worst * 100));
  std::printf("largest share %.0f %% over %d samples\n", worst * 100, busySamples);
  for (auto& node : nodes) EXPECT_EQ(node->Stop(), 0) << node->LogText();
}

}  // namespace
}  // namespace fourinarow::testing

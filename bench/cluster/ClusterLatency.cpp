// Latency across server nodes beside the same figures on one node: two fourinarow-server nodes on
// one PostgreSQL database and one Redis (all started here, on loopback), private-message round trips
// between two players of one node and between players of two nodes (relayed through Redis publish/
// subscribe), and the time from a random join to the room for a player whose room is on its own node
// and for one sent to the other node. Prints percentiles; asserts nothing.
//
//   FOURINAROW_BIN_DIR=build/bin build/bin/cluster_latency --round-trips 100 --joins 200
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/chat/ChatTestSupport.h"
#include "../../tests/realtime/RealtimeTestSupport.h"
#include "support/PgCluster.h"
#include "support/RedisServer.h"

using namespace fourinarow;
using namespace fourinarow::testing;

namespace {
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

std::string Percentiles(std::vector<int64_t> us) {
  if (us.empty()) return "n=0";
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return static_cast<double>(us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]) / 1000.0; };
  char text[160];
  std::snprintf(text, sizeof(text), "n=%zu p50 %.3f ms p99 %.3f ms max %.3f ms", us.size(), at(0.5), at(0.99),
                static_cast<double>(us.back()) / 1000.0);
  return text;
}

// Services the users without sleeping until `done` (or 5 s): the figures are not rounded to a sleep.
bool Spin(std::initializer_list<ChatUser*> users, const std::function<bool()>& done) {
  int64_t deadline = NowUs() + 5'000'000;
  while (NowUs() < deadline) {
    for (ChatUser* user : users) user->client.Service();
    if (done()) return true;
  }
  return false;
}

// Private messages bounced between two players: the time of each round trip. Paced below the chat
// service's rate limit (10 messages a second per connection).
std::vector<int64_t> Bounce(ChatUser& a, ChatUser& b, const ChatAccount& alice, const ChatAccount& bob, int count) {
  std::vector<int64_t> samples;
  for (int i = 0; i < count; ++i) {
    size_t atA = a.messages.size();
    size_t atB = b.messages.size();
    int64_t start = NowUs();
    a.client.SendPrivateMessage(bob.playerId, "ping " + std::to_string(i));
    if (!Spin({&a, &b}, [&] { return b.messages.size() > atB; })) {
      std::fprintf(stderr, "cluster_latency: a message was lost\n");
      break;
    }
    b.client.SendPrivateMessage(alice.playerId, "pong");
    if (!Spin({&a, &b}, [&] { return a.messages.size() > atA; })) {
      std::fprintf(stderr, "cluster_latency: an answer was lost\n");
      break;
    }
    samples.push_back(NowUs() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
  }
  return samples;
}
}  // namespace

int main(int argc, char** argv) {
  const int roundTrips = std::atoi(Arg(argc, argv, "--round-trips", "100").c_str());
  const int joins = std::atoi(Arg(argc, argv, "--joins", "200").c_str());
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  if (!redis) {
    std::fprintf(stderr, "cluster_latency: %s\n", RedisServer::UnavailableReason().c_str());
    return 1;
  }
  std::string error;
  std::unique_ptr<PgCluster> cluster = PgCluster::Start(0, &error);
  if (!cluster) {
    std::fprintf(stderr, "cluster_latency: no PostgreSQL: %s\n", error.c_str());
    return 1;
  }
  PgDatabase database(*cluster);
  std::vector<std::unique_ptr<ServerProcess>> nodes;
  for (int id = 1; id <= 2; ++id) {
    nodes.push_back(std::make_unique<ServerProcess>(ServerProcessOptions{
        .dbPath = database.url(),
        .extraArgs = {"--node-id", std::to_string(id), "--redis", redis->Url(), "--log-level", "warning",
                      "--login-limit", "0", "--account-limit", "0"}}));
    if (!nodes.back()->Start()) {
      std::fprintf(stderr, "cluster_latency: node %d did not start\n%s", id, nodes.back()->LogText().c_str());
      return 1;
    }
  }

  // Chat: Ann and Bea on node 1, Cal on node 2.
  ChatAccount ann = LoginChat(*nodes[0], "lat-ann");
  ChatAccount bea = LoginChat(*nodes[0], "lat-bea");
  ChatAccount cal = LoginChat(*nodes[1], "lat-cal");
  ChatUser a, b, c;
  if (!a.ConnectAndWait(ann) || !b.ConnectAndWait(bea) || !c.ConnectAndWait(cal)) {
    std::fprintf(stderr, "cluster_latency: a chat connection failed\n");
    return 1;
  }
  Bounce(a, b, ann, bea, 5);  // warm-up
  Bounce(a, c, ann, cal, 5);
  std::vector<int64_t> same = Bounce(a, b, ann, bea, roundTrips);
  std::vector<int64_t> across = Bounce(a, c, ann, cal, roundTrips);
  std::printf("private message round trip, same node:   %s\n", Percentiles(same).c_str());
  std::printf("private message round trip, across nodes: %s\n", Percentiles(across).c_str());

  // Rooms: a host waits on node 1; a guest on node 1 or on node 2 random-joins it.
  std::vector<int64_t> joinSame, joinAcross;
  for (int i = 0; i < joins; ++i) {
    for (int crossing = 0; crossing < 2; ++crossing) {
      Account host = LoginAccount(*nodes[0], "lat-host-" + std::to_string(i) + "-" + std::to_string(crossing));
      Account guest = LoginAccount(*nodes[crossing], "lat-guest-" + std::to_string(i) + "-" + std::to_string(crossing));
      TestClient h, g;
      if (!h.ConnectAndWait(host)) return 1;
      h.client.CreateRoom("", TwoPlayerRoom());
      if (!PumpUntil({&h}, [&] { return h.client.InRoom(); })) return 1;
      if (!g.ConnectAndWait(guest)) return 1;
      int64_t start = NowUs();
      g.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2);
      if (!PumpUntil({&h, &g}, [&] { return g.client.InRoom(); })) {
        std::fprintf(stderr, "cluster_latency: random join %d (%s) did not reach its room: %zu failures, %s\n", i,
                     crossing ? "across" : "same node", g.failures.size(),
                     g.failures.empty() ? "" : g.failures[0].message.c_str());
        for (auto& node : nodes) {
          std::string log = node->LogText();
          for (size_t at = log.find("cluster:"); at != std::string::npos; at = log.find("cluster:", at + 1)) {
            std::fprintf(stderr, "  %s\n", log.substr(at, log.find('\n', at) - at).c_str());
          }
        }
        i = joins;
        break;
      }
      (crossing ? joinAcross : joinSame).push_back(NowUs() - start);
      h.client.Disconnect();
      g.client.Disconnect();
    }
  }
  std::printf("random join to the room, same node:              %s\n", Percentiles(joinSame).c_str());
  std::printf("random join to the room, sent to the other node: %s\n", Percentiles(joinAcross).c_str());
  for (auto& node : nodes) node->Stop();
  return 0;
}

// The operator's routes of the real server, black box: /healthz and /readyz on the HTTP port, /metrics
// where --metrics puts it (nowhere, the HTTP port, or a listener of its own), its text well formed,
// and its counters risen by exactly what a client did, labelled by route template however the paths
// are spelled; on PostgreSQL, a database that goes away makes the node not ready.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/MetricsText.h"
#include "support/PgCluster.h"
#include "support/ServerProcess.h"
#include "support/StorageParam.h"
#include "support/WebSocketPeer.h"

namespace fourinarow::testing {
namespace {
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

ParsedMetrics Scrape(int port) {
  TextReply reply = GetText(port, "/metrics");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
  ParsedMetrics parsed = ParseMetricsText(reply.body);
  EXPECT_EQ(parsed.error, "") << reply.body;
  return parsed;
}

// The port of the metrics listener, from the server's log line; 0 when it has not said.
int MetricsPort(const ServerProcess& server) {
  std::smatch match;
  std::string log = server.LogText();
  if (!std::regex_search(log, match, std::regex("metrics on 127\\.0\\.0\\.1:([0-9]+)"))) return 0;
  return std::stoi(match[1]);
}

TEST(ServerHealthTest, HealthAnswersAtOnceAndReadinessOnceTheDatabaseAnswered) {
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  TextReply health = GetText(server.port(), "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  EXPECT_EQ(health.contentType, "text/plain; charset=utf-8");
  TextReply ready;
  EXPECT_TRUE(WaitFor([&] {
    ready = GetText(server.port(), "/readyz");
    return ready.status == 200;
  })) << ready.status << " " << ready.body;
  EXPECT_EQ(ready.body, "ready\n");
  // HEAD answers without a body; a write is refused.
  EXPECT_EQ(GetText(server.port(), "/readyz", "HEAD").status, 200);
  EXPECT_EQ(GetText(server.port(), "/healthz", "POST").status, 405);
  // The back end is untouched by the operator's routes.
  EXPECT_EQ(PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "health-1"}}).status, 200);
}

TEST(ServerHealthTest, MetricsAreServedWhereTheFlagSaysAndNowhereElse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool onHttpPort;
    bool ownListener;
  };
  const Case cases[] = {
      {"by default nowhere", {}, false, false},
      {"off", {"--metrics", "off"}, false, false},
      {"on the HTTP port", {"--metrics", "http"}, true, false},
      {"on a listener of its own", {"--metrics", "127.0.0.1:0"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({.dbPath = "", .extraArgs = c.args});
    ASSERT_TRUE(server.Start()) << server.LogText();
    TextReply main = GetText(server.port(), "/metrics");
    EXPECT_EQ(main.status, c.onHttpPort ? 200 : 404);
    if (c.onHttpPort) {
      EXPECT_EQ(ParseMetricsText(main.body).error, "");
    }
    if (!c.ownListener) {
      EXPECT_EQ(server.LogText().find("metrics on"), std::string::npos);
      continue;
    }
    int port = 0;
    ASSERT_TRUE(WaitFor([&] { return (port = MetricsPort(server)) > 0; })) << server.LogText();
    EXPECT_NE(port, server.port());
    Scrape(port);
    EXPECT_EQ(GetText(port, "/healthz").status, 200);
    EXPECT_TRUE(WaitFor([&] { return GetText(port, "/readyz").status == 200; }));
    // Only the operator's routes: the back end stays on its own port.
    EXPECT_EQ(GetText(port, "/v1/redirect").status, 404);
    EXPECT_EQ(GetText(server.port(), "/v1/redirect").status, 200);
  }
}

TEST(ServerHealthTest, TheMetricsFlagIsDocumentedAndABadOrTakenAddressStopsTheStart) {
  std::string help;
  ASSERT_EQ(ServerProcess::RunCommand({"--help"}, &help), 0);
  EXPECT_NE(help.find("--metrics HOST:PORT"), std::string::npos) << help;
  EXPECT_NE(help.find("/readyz"), std::string::npos) << help;
  // A port this test holds: the server cannot listen there.
  ServerProcess holder;
  ASSERT_TRUE(holder.Start());
  const std::string taken = "127.0.0.1:" + std::to_string(holder.port());
  struct Case {
    std::string address;
    int status;
  };
  const Case cases[] = {
      {"localhost", 2}, {"127.0.0.1:70000", 2}, {":9350", 2}, {"127.0.0.1:x", 2}, {"", 2}, {taken, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string output;
    EXPECT_EQ(ServerProcess::RunCommand({"--http", "127.0.0.1:0", "--realtime", "off", "--chat", "off", "--db",
                                         dir.File("flag.db"), "--metrics", c.address},
                                        &output),
              c.status);
  }
}

TEST(ServerHealthTest, CountersRiseByWhatWasDoneAndRoutesAreLabelledByTheirTemplate) {
  ServerProcess server({.dbPath = "", .extraArgs = {"--metrics", "http"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  const ParsedMetrics before = Scrape(server.port());

  ASSERT_EQ(PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "counted-1"}}).status, 200);
  ASSERT_EQ(PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "counted-2"}}).status, 200);
  const JsonReply refused =
      PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "NOT-A-TITLE"}, {"customId", "counted-3"}});
  ASSERT_NE(refused.status, 200);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(GetText(server.port(), "/healthz").status, 200);
  // Paths with ids in them, which no route has: one series between them.
  EXPECT_EQ(PostJson(server.port(), "/v1/player/7F3A9C", {}).status, 404);
  EXPECT_EQ(PostJson(server.port(), "/v1/player/0B11E2", {}).status, 404);

  const ParsedMetrics after = Scrape(server.port());
  auto rose = [&](const std::string& name, const MetricLabels& labels) {
    return after.Sum(name, labels) - before.Sum(name, labels);
  };
  const std::string refusedStatus = std::to_string(refused.status);
  struct Case {
    const char* name;
    std::string metric;
    MetricLabels labels;
    double rise;
  };
  const Case cases[] = {
      {"accepted logins", "fourinarow_logins_total", {{"result", "accepted"}}, 2},
      {"refused logins", "fourinarow_logins_total", {{"result", "refused"}}, 1},
      {"logins answered 200", "fourinarow_http_requests_total", {{"route", "/v1/login/custom-id"}, {"status", "200"}}, 2},
      {"the refused login", "fourinarow_http_requests_total",
       {{"route", "/v1/login/custom-id"}, {"status", refusedStatus}}, 1},
      {"every login timed", "fourinarow_http_request_seconds_count", {{"route", "/v1/login/custom-id"}}, 3},
      {"health checks", "fourinarow_http_requests_total", {{"route", "/healthz"}, {"status", "200"}}, 3},
      {"paths of no route", "fourinarow_http_requests_total", {{"route", "unmatched"}, {"status", "404"}}, 2},
      {"the first scrape", "fourinarow_http_requests_total", {{"route", "/metrics"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rose(c.metric, c.labels), c.rise);
  }
  // Two new accounts were written: the storage was called and timed, without a failure.
  EXPECT_GE(rose("fourinarow_database_call_seconds_count", {}), 2);
  EXPECT_EQ(after.Sum("fourinarow_database_errors_total"), 0);
  EXPECT_EQ(after.Value("fourinarow_ready"), 1);
  EXPECT_EQ(after.Value("fourinarow_draining"), 0);
  for (const MetricSample& sample : after.samples) {
    auto route = sample.labels.find("route");
    if (route == sample.labels.end()) continue;
    EXPECT_EQ(route->second.find("/v1/player/"), std::string::npos) << sample.name << " " << route->second;
  }
}

// A WebSocket that has not authenticated yet is a connection of its service, not a player, and its
// upgrade is counted on its route.
TEST(ServerHealthTest, AWebSocketNotYetAuthenticatedIsAConnectionOfItsServiceAndNotAPlayer) {
  ServerProcess server({.dbPath = "", .extraArgs = {"--metrics", "http"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  for (const char* service : {"realtime", "chat"}) {
    SCOPED_TRACE(service);
    const std::string path = std::string("/v1/") + service + "/ws";
    const char* other = std::string(service) == "chat" ? "realtime" : "chat";
    auto shows = [&](double connections) {
      ParsedMetrics now = Scrape(server.port());
      MetricLabels own = {{"service", service}, {"transport", "websocket"}};
      return now.Value("fourinarow_connections", own) == connections && now.Value("fourinarow_players", own) == 0 &&
             now.Sum("fourinarow_connections", {{"service", other}}) == 0 &&
             now.Sum("fourinarow_connections", {{"service", service}, {"transport", "enet"}}) == 0 &&
             now.Sum("fourinarow_http_requests_total", {{"route", path}, {"status", "101"}}) == 1;
    };
    WebSocketPeer peer;
    ASSERT_TRUE(peer.Connect(server.port(), path));
    EXPECT_TRUE(WaitFor([&] {
      peer.Poll();
      return shows(1);
    }));
    peer.Close();
    EXPECT_TRUE(WaitFor([&] {
      peer.Poll();
      return shows(0);
    }));
  }
}

TEST(ServerHealthTest, OnPostgresADatabaseThatGoesAwayMakesTheNodeNotReadyWhileItServes) {
  FOURINAROW_REQUIRE_STORAGE(StorageKind::Postgres);
  PgDatabase database(*PgCluster::Shared());
  ServerProcess server({.dbPath = database.url(), .extraArgs = {"--metrics", "http"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  TextReply ready;
  auto readyz = [&] {
    ready = GetText(server.port(), "/readyz");
    return ready;
  };
  ASSERT_TRUE(WaitFor([&] { return readyz().status == 200; })) << ready.body;
  const ParsedMetrics before = Scrape(server.port());

  ASSERT_TRUE(database.Drop());
  ASSERT_TRUE(WaitFor([&] { return readyz().status == 503; })) << server.LogText();
  EXPECT_EQ(ready.body, "database unreachable\n");
  EXPECT_EQ(GetText(server.port(), "/healthz").status, 200);
  // A client's call that fails in the database is counted as such (the probe's own are not).
  EXPECT_EQ(PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "T"}, {"customId", "pg-gone"}}).status, 503);
  const ParsedMetrics after = Scrape(server.port());
  EXPECT_EQ(after.Sum("fourinarow_database_errors_total") - before.Sum("fourinarow_database_errors_total"), 1);
  EXPECT_EQ(after.Value("fourinarow_ready"), 0);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace fourinarow::testing

// The node's metrics in-process: what the registry writes reads back through a strict reader of the
// text format (and that reader refuses the faults it is there to catch), histogram buckets at and
// around their bounds, counts from many threads at once, label values that need escaping, the route
// labels, the metered storage's verdicts, and the readiness verdict of NodeHealth over a real SQLite
// file, a stalled database and a Redis that goes away and comes back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/health/HealthRoutes.h"
#include "server/health/MeteredStorage.h"
#include "server/health/NodeHealth.h"
#include "server/metrics/NodeMetrics.h"
#include "server/storage/SqliteStorage.h"
#include "support/MetricsText.h"
#include "support/RedisServer.h"
#include "support/ServerProcess.h"

namespace fourinarow {
namespace {
using namespace std::chrono_literals;
using server::metrics::Counter;
using server::metrics::Histogram;
using server::metrics::Registry;
using testing::ParsedMetrics;
using testing::ParseMetricsText;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(MetricsTextTest, TheReaderRefusesEachFaultOfTheFormat) {
  struct Case {
    const char* name;
    const char* text;
    const char* fault;  // a part of the error; "" when the text is well formed
  };
  const Case cases[] = {
      {"well formed", "# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"1\"} 3\n", ""},
      {"no TYPE", "a_total 1\n", "has no TYPE"},
      {"TYPE after samples", "# TYPE g gauge\ng 1\n# TYPE g gauge\n", "twice"},
      {"counter without _total", "# TYPE a counter\na 1\n", "without _total"},
      {"no value", "# TYPE g gauge\ng\n", "no space"},
      {"value not a number", "# TYPE g gauge\ng one\n", "not a number"},
      {"unquoted label", "# TYPE g gauge\ng{x=1} 1\n", "without =\""},
      {"unterminated label", "# TYPE g gauge\ng{x=\"1} 1\n", "unterminated"},
      {"no final newline", "# TYPE g gauge\ng 1", "newline"},
      {"buckets not cumulative",
       "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n", "not cumulative"},
      {"no +Inf bucket", "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_sum 1\nh_count 1\n", "+Inf"},
      {"count not the +Inf bucket",
       "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_sum 1\nh_count 1\n", "_count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedMetrics parsed = ParseMetricsText(c.text);
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(parsed.error, "");
    } else {
      EXPECT_NE(parsed.error.find(c.fault), std::string::npos) << parsed.error;
    }
  }
}

TEST(MetricsTest, AHistogramCountsEachObservationInTheFirstBucketAtOrAboveIt) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds observed;
    std::vector<uint64_t> cumulative;  // le 0.001, 0.01, +Inf
  };
  const Case cases[] = {
      {"below the first bound", 10us, {1, 1, 1}},
      {"exactly on the first bound", 1ms, {1, 1, 1}},
      {"just above the first bound", 1001us, {0, 1, 1}},
      {"on the last bound", 10ms, {0, 1, 1}},
      {"above every bound", 3s, {0, 0, 1}},
      {"negative (a clock step)", -5ms, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    Histogram& histogram = registry.AddHistogram("t_seconds", "T.", {0.001, 0.01}).With({});
    histogram.Observe(c.observed);
    ParsedMetrics parsed = ParseMetricsText(registry.Render());
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.Value("t_seconds_bucket", {{"le", "0.001"}}), c.cumulative[0]);
    EXPECT_EQ(parsed.Value("t_seconds_bucket", {{"le", "0.01"}}), c.cumulative[1]);
    EXPECT_EQ(parsed.Value("t_seconds_bucket", {{"le", "+Inf"}}), c.cumulative[2]);
    const double seconds = std::max<double>(0, std::chrono::duration<double>(c.observed).count());
    EXPECT_NEAR(parsed.Value("t_seconds_sum").value_or(-1), seconds, 1e-9);
  }
}

TEST(MetricsTest, CountsFromManyThreadsAtOnceAreAllKept) {
  Registry registry;
  Counter& counter = registry.AddCounter("c_total", "C.").With({});
  Histogram& histogram = registry.AddHistogram("h_seconds", "H.", server::metrics::LatencyBounds()).With({});
  constexpr int THREADS = 4;
  constexpr int EACH = 50000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        counter.Add();
        histogram.Observe(std::chrono::microseconds(t * 400 + i % 3));
      }
    });
  }
  // Scrapes while the threads count: each must parse (cumulative buckets) whatever it catches.
  for (int scrape = 0; scrape < 20; ++scrape) ASSERT_EQ(ParseMetricsText(registry.Render()).error, "");
  for (std::thread& thread : threads) thread.join();
  ParsedMetrics parsed = ParseMetricsText(registry.Render());
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.Value("c_total"), THREADS * EACH);
  EXPECT_EQ(parsed.Value("h_seconds_count"), THREADS * EACH);
}

TEST(MetricsTest, LabelValuesThatNeedEscapingReadBackAsGiven) {
  Registry registry;
  server::metrics::CounterFamily& family = registry.AddCounter("r_total", "With \\ and\na newline.", {"route"});
  const std::vector<std::string> values = {"plain", "a \"quoted\" word", "back\\slash", "two\nlines", ""};
  for (size_t i = 0; i < values.size(); ++i) family.With({values[i]}).Add(i + 1);
  ParsedMetrics parsed = ParseMetricsText(registry.Render());
  ASSERT_EQ(parsed.error, "");
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(parsed.Value("r_total", {{"route", values[i]}}), static_cast<double>(i + 1));
  }
}

TEST(MetricsTest, TheNodesMetricsAreWellFormedAndHttpRequestsCountByRouteAndStatus) {
  server::metrics::NodeMetrics metrics;
  metrics.ObserveHttp("/v1/logout", 200, 2ms);
  metrics.ObserveHttp("/v1/logout", 200, 3ms);
  metrics.ObserveHttp("/v1/logout", 401, 1ms);
  ParsedMetrics parsed = ParseMetricsText(metrics.registry.Render());
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.Value("fourinarow_http_requests_total", {{"route", "/v1/logout"}, {"status", "200"}}), 2);
  EXPECT_EQ(parsed.Value("fourinarow_http_requests_total", {{"route", "/v1/logout"}, {"status", "401"}}), 1);
  EXPECT_EQ(parsed.Value("fourinarow_http_request_seconds_count", {{"route", "/v1/logout"}}), 3);
  EXPECT_NEAR(parsed.Value("fourinarow_http_request_seconds_sum", {{"route", "/v1/logout"}}).value_or(0), 0.006, 1e-9);
  for (const char* service : {"realtime", "chat"}) {
    for (const char* transport : {"enet", "websocket"}) {
      SCOPED_TRACE(std::string(service) + " " + transport);
      EXPECT_TRUE(parsed.Value("fourinarow_players", {{"service", service}, {"transport", transport}}));
      EXPECT_TRUE(parsed.Value("fourinarow_connections", {{"service", service}, {"transport", transport}}));
    }
  }
}

TEST(RouteLabelsTest, OnlyKnownRoutesNameTheirOwnSeries) {
  server::RouteLabels labels({"/v1/login/custom-id", "/v1/redirect"});
  struct Case {
    const char* path;
    const char* label;
  };
  const Case cases[] = {
      {"/v1/login/custom-id", "/v1/login/custom-id"},
      {"/v1/redirect", "/v1/redirect"},
      {"/healthz", "/healthz"},
      {"/readyz", "/readyz"},
      {"/metrics", "/metrics"},
      {"/v1/login/custom-id/7F3A", "unmatched"},  // an id in a path never makes a series
      {"/v1/login", "unmatched"},
      {"/", "unmatched"},
      {"-", "unmatched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(labels.Label(c.path), c.label);
  }
}

// A storage whose session lookups (the readiness probe) wait until the test lets them go, or fail.
class ControlledStorage : public server::MeteredStorage {
 public:
  ControlledStorage(server::Storage& inner, server::metrics::NodeMetrics& metrics)
      : MeteredStorage(inner, metrics.databaseCalls, metrics.databaseErrors) {}

  Result<std::optional<server::SessionRecord>> FindSession(const std::string& ticketHash, int64_t now) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++calls;
    changed.notify_all();
    changed.wait(lock, [&] { return !stalled; });
    if (failing) return Status(failure, "the storage failed");
    lock.unlock();
    return MeteredStorage::FindSession(ticketHash, now);
  }

  void Set(bool stall, bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    stalled = stall;
    failing = fail;
    changed.notify_all();
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool stalled = false;
  bool failing = false;
  StatusCode failure = StatusCode::IoError;
  int calls = 0;
};

class NodeHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = server::SqliteStorage::Open({.path = dir.File("server.db")});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    sqlite = std::move(*opened);
    storage = std::make_unique<ControlledStorage>(*sqlite, metrics);
  }
  void TearDown() override {
    if (storage) storage->Set(false, false);  // a probe under way ends before the health object stops
  }

  server::NodeHealthOptions Options(server::cluster::RedisClient* redis = nullptr) {
    return {.storage = storage.get(),
            .redis = redis,
            .interval = 20ms,
            .timeout = 200ms,
            .readyGauge = &metrics.ready,
            .drainingGauge = &metrics.draining};
  }

  testing::TempDir dir;
  server::metrics::NodeMetrics metrics;
  std::unique_ptr<server::SqliteStorage> sqlite;
  std::unique_ptr<ControlledStorage> storage;
};

TEST_F(NodeHealthTest, ReadyOnceProbedNotReadyWhileDrainingOrWhileTheDatabaseFailsOrStalls) {
  server::NodeHealth health(Options());
  EXPECT_EQ(health.Check().reason, "starting");
  health.Start();
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));
  EXPECT_EQ(health.Check().reason, "ready");
  EXPECT_EQ(metrics.ready.Value(), 1);

  health.SetDraining(true);
  EXPECT_FALSE(health.Check().ready);
  EXPECT_EQ(health.Check().reason, "draining");
  EXPECT_EQ(metrics.draining.Value(), 1);
  EXPECT_EQ(metrics.ready.Value(), 0);
  health.SetDraining(false);
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));

  storage->Set(false, true);
  ASSERT_TRUE(WaitFor([&] { return !health.Check().ready; }));
  EXPECT_EQ(health.Check().reason, "database unreachable");
  EXPECT_EQ(metrics.ready.Value(), 0);
  storage->Set(false, false);
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));

  // A probe that does not come back makes the node not ready past the time-out, and Check() still
  // answers at once meanwhile (it reads, it never waits for the probe).
  storage->Set(true, false);
  const int before = storage->Calls();
  ASSERT_TRUE(WaitFor([&] { return storage->Calls() > before; }));
  ASSERT_TRUE(WaitFor([&] { return !health.Check().ready; }));
  EXPECT_EQ(health.Check().reason, "database not answering");
  storage->Set(false, false);
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));
}

TEST_F(NodeHealthTest, ARedisThatGoesAwayMakesTheNodeNotReadyUntilItComesBack) {
  std::unique_ptr<testing::RedisServer> redis = testing::RedisServer::Start();
  if (!redis) GTEST_SKIP() << testing::RedisServer::UnavailableReason();
  server::cluster::RedisClient client({.address = {.port = redis->port()},
                                       .timeoutMs = 2000,
                                       .maxQueued = 100000,
                                       .commandTimes = &metrics.redisCommands,
                                       .errors = &metrics.redisErrors});
  client.Start();
  server::NodeHealth health(Options(&client));
  health.Start();
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));
  EXPECT_GT(metrics.redisCommands.Read().cumulative.back(), 0u);
  const uint64_t errorsBefore = metrics.redisErrors.Value();

  redis->Kill();
  ASSERT_TRUE(WaitFor([&] { return !health.Check().ready; }));
  EXPECT_EQ(health.Check().reason, "redis unreachable");
  EXPECT_GT(metrics.redisErrors.Value(), errorsBefore);

  ASSERT_TRUE(redis->Restart());
  ASSERT_TRUE(WaitFor([&] { return health.Check().ready; }));
  health.Stop();
  client.Stop();
}

TEST_F(NodeHealthTest, TheMeteredStorageTimesEveryCallAndCountsOnlyTheDatabasesOwnFailures) {
  // `storage` (metered into `metrics`) fails as told; a second metered layer over it judges it.
  server::metrics::NodeMetrics outer;
  server::MeteredStorage metered(*storage, outer.databaseCalls, outer.databaseErrors);
  struct Case {
    const char* name;
    bool fail;
    StatusCode code;
    uint64_t errors;
  };
  const Case cases[] = {
      {"answered", false, StatusCode::Ok, 0},
      {"an I/O error", true, StatusCode::IoError, 1},
      {"a corrupt answer", true, StatusCode::Corrupt, 1},
      {"unavailable (a feature the storage lacks)", true, StatusCode::Unavailable, 0},
      {"not found", true, StatusCode::NotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage->failure = c.code;
    storage->Set(false, c.fail);
    const uint64_t calls = outer.databaseCalls.Read().cumulative.back();
    const uint64_t errors = outer.databaseErrors.Value();
    (void)metered.FindSession("hash", 0);
    EXPECT_EQ(outer.databaseCalls.Read().cumulative.back(), calls + 1);
    EXPECT_EQ(outer.databaseErrors.Value(), errors + c.errors);
  }
  // The other calls go through to the storage underneath.
  storage->Set(false, false);
  ASSERT_TRUE(metered.SetTitleData("k", "v").ok());
  Result<std::map<std::string, std::string>> data = metered.GetTitleData();
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->at("k"), "v");
}

}  // namespace
}  // namespace fourinarow

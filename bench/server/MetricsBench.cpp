// The cost of the node's metrics on its hot paths: a counter, a histogram observation with the two
// clock readings the relay takes, from one thread and from four at once (the cache line they share),
// the HTTP route's labelled lookup, and one scrape of the whole node. Figures: docs/PERFORMANCE.md.
//
//   build/bin/metrics_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <chrono>

#include "server/metrics/NodeMetrics.h"

namespace {
using fourinarow::server::metrics::NodeMetrics;

NodeMetrics& Shared() {
  static NodeMetrics metrics;
  return metrics;
}

void BM_CounterAdd(benchmark::State& state) {
  auto& counter = Shared().matchesStarted;
  for (auto _ : state) counter.Add();
}
BENCHMARK(BM_CounterAdd)->Threads(1)->Threads(4);

// What the relay adds per event: the arrival time, the time after the sends, one observation.
void BM_RelayObservation(benchmark::State& state) {
  auto& histogram = Shared().relayLatency;
  for (auto _ : state) {
    const auto arrived = std::chrono::steady_clock::now();
    histogram.Observe(std::chrono::steady_clock::now() - arrived);
  }
}
BENCHMARK(BM_RelayObservation)->Threads(1)->Threads(4);

// What each HTTP request adds: two labelled lookups (under the families' locks) and their updates.
void BM_HttpObservation(benchmark::State& state) {
  NodeMetrics& metrics = Shared();
  for (auto _ : state) metrics.ObserveHttp("/v1/player-data/get", 200, std::chrono::microseconds(300));
}
BENCHMARK(BM_HttpObservation)->Threads(1)->Threads(4);

// One scrape of a node that has answered 25 routes with three statuses each.
void BM_Render(benchmark::State& state) {
  NodeMetrics metrics;
  for (int route = 0; route < 25; ++route) {
    for (int status : {200, 400, 503}) {
      metrics.ObserveHttp("/v1/route-" + std::to_string(route), status, std::chrono::milliseconds(1));
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = metrics.registry.Render();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render);

}  // namespace

BENCHMARK_MAIN();

// A node's metrics in the Prometheus text format (version 0.0.4): counters, gauges and histograms,
// each a few atomics, so that the service threads add to them without a lock; families of them by
// label values; a registry that writes them all out for a scrape.
//
//   Registry registry;
//   Counter& logins = registry.AddCounter("fourinarow_logins_total", "Logins answered").With({});
//   logins.Add();
//   CounterFamily& requests = registry.AddCounter("fourinarow_http_requests_total", "...", {"route", "status"});
//   requests.With({"/v1/logout", "200"}).Add();   // a lookup under a lock: keep the reference where labels are fixed
//   std::string text = registry.Render();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fourinarow::server::metrics {

class Counter {
 public:
  void Add(uint64_t amount = 1) { _value.fetch_add(amount, std::memory_order_relaxed); }
  uint64_t Value() const { return _value.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> _value{0};
};

class Gauge {
 public:
  void Set(int64_t value) { _value.store(value, std::memory_order_relaxed); }
  void Add(int64_t amount) { _value.fetch_add(amount, std::memory_order_relaxed); }
  int64_t Value() const { return _value.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> _value{0};
};

// Durations, in seconds. Bounds are the buckets' upper limits, ascending (the +Inf bucket is added).
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);

  void Observe(std::chrono::nanoseconds duration);

  struct Snapshot {
    std::vector<uint64_t> cumulative;  // one per bound, then +Inf (the count)
    double sumSeconds = 0;
  };
  // NOTE: read while others observe, the buckets and the sum may differ by the observations under way.
  Snapshot Read() const;
  const std::vector<double>& bounds() const { return _bounds; }

 private:
  std::vector<double> _bounds;
  std::vector<int64_t> _boundsNs;
  std::unique_ptr<std::atomic<uint64_t>[]> _buckets;  // not cumulative; the last one is +Inf
  std::atomic<uint64_t> _sumNs{0};
};

// Bounds for request and call latencies: 100 us to 10 s.
std::vector<double> LatencyBounds();
// Bounds for the relay's turnaround: 10 us to 100 ms.
std::vector<double> RelayBounds();

enum class MetricType { Counter, Gauge, Histogram };

// One metric name with its help and label names, and one child per combination of label values.
template <typename T>
class Family {
 public:
  Family(std::vector<std::string> labelNames, std::vector<double> bounds)
      : _labelNames(std::move(labelNames)), _bounds(std::move(bounds)) {}

  // The child of these label values (as many as the label names), made on first use. The reference
  // stays valid as long as the family.
  T& With(const std::vector<std::string>& values) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::unique_ptr<T>& child = _children[values];
    if (!child) {
      if constexpr (std::is_same_v<T, Histogram>) {
        child = std::make_unique<T>(_bounds);
      } else {
        child = std::make_unique<T>();
      }
    }
    return *child;
  }

  const std::vector<std::string>& labelNames() const { return _labelNames; }
  // Calls visit(values, child) for every child, in the order of their label values.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& [values, child] : _children) visit(values, *child);
  }

 private:
  std::vector<std::string> _labelNames;
  std::vector<double> _bounds;  // histograms only
  mutable std::mutex _mutex;
  std::map<std::vector<std::string>, std::unique_ptr<T>> _children;
};

using CounterFamily = Family<Counter>;
using GaugeFamily = Family<Gauge>;
using HistogramFamily = Family<Histogram>;

class Registry {
 public:
  // Names are [a-zA-Z_:][a-zA-Z0-9_:]*, counters' end in _total; each name once.
  CounterFamily& AddCounter(std::string name, std::string help, std::vector<std::string> labelNames = {});
  GaugeFamily& AddGauge(std::string name, std::string help, std::vector<std::string> labelNames = {});
  HistogramFamily& AddHistogram(std::string name, std::string help, std::vector<double> bounds,
                                std::vector<std::string> labelNames = {});

  // Every family in the order added: # HELP, # TYPE, then its samples.
  std::string Render() const;

 private:
  struct Entry {
    std::string name;
    std::string help;
    MetricType type;
    std::unique_ptr<CounterFamily> counters;
    std::unique_ptr<GaugeFamily> gauges;
    std::unique_ptr<HistogramFamily> histograms;
  };
  Entry& Add(std::string name, std::string help, MetricType type);

  mutable std::mutex _mutex;  // guards the list (families are added at start-up)
  std::vector<std::unique_ptr<Entry>> _entries;
};

// A label value as the text format writes it between quotes: \ " and newline escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace fourinarow::server::metrics

// Metrics: the atomics' arithmetic and the text exposition format.
#include "server/metrics/Metrics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace fourinarow::server::metrics {
namespace {

// A sample value as the format takes it: integers without a fraction, others with enough digits.
std::string FormatNumber(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof(text), "%.0f", value);
  } else {
    std::snprintf(text, sizeof(text), "%.9g", value);
  }
  return text;
}

// {a="x",b="y"} from the names and values, with `extra` (le="...") last; empty when there are none.
std::string Labels(const std::vector<std::string>& names, const std::vector<std::string>& values,
                   std::string_view extra = {}) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    out += out.empty() ? "{" : ",";
    out += names[i] + "=\"" + EscapeLabelValue(values[i]) + "\"";
  }
  if (!extra.empty()) {
    out += out.empty() ? "{" : ",";
    out += extra;
  }
  if (!out.empty()) out += "}";
  return out;
}

// HELP text escapes only the backslash and the newline.
std::string EscapeHelp(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

[[maybe_unused]] bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

Histogram::Histogram(std::vector<double> bounds) : _bounds(std::move(bounds)) {
  assert(std::is_sorted(_bounds.begin(), _bounds.end()));
  for (double bound : _bounds) _boundsNs.push_back(static_cast<int64_t>(std::llround(bound * 1e9)));
  _buckets = std::make_unique<std::atomic<uint64_t>[]>(_bounds.size() + 1);
  for (size_t i = 0; i <= _bounds.size(); ++i) _buckets[i].store(0, std::memory_order_relaxed);
}

void Histogram::Observe(std::chrono::nanoseconds duration) {
  const int64_t ns = std::max<int64_t>(duration.count(), 0);
  // A bucket counts the observations up to and including its bound.
  size_t bucket = static_cast<size_t>(std::lower_bound(_boundsNs.begin(), _boundsNs.end(), ns) - _boundsNs.begin());
  _buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  _sumNs.fetch_add(static_cast<uint64_t>(ns), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
  Snapshot snapshot;
  uint64_t running = 0;
  for (size_t i = 0; i <= _bounds.size(); ++i) {
    running += _buckets[i].load(std::memory_order_relaxed);
    snapshot.cumulative.push_back(running);
  }
  snapshot.sumSeconds = static_cast<double>(_sumNs.load(std::memory_order_relaxed)) / 1e9;
  return snapshot;
}

std::vector<double> LatencyBounds() {
  return {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
}

std::vector<double> RelayBounds() {
  return {0.00001, 0.000025, 0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.1};
}

Registry::Entry& Registry::Add(std::string name, std::string help, MetricType type) {
  assert(ValidName(name));
  assert(type != MetricType::Counter || name.ends_with("_total"));
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& entry : _entries) {
    assert(entry->name != name);
    (void)entry;
  }
  auto entry = std::make_unique<Entry>();
  entry->name = std::move(name);
  entry->help = std::move(help);
  entry->type = type;
  _entries.push_back(std::move(entry));
  return *_entries.back();
}

CounterFamily& Registry::AddCounter(std::string name, std::string help, std::vector<std::string> labelNames) {
  Entry& entry = Add(std::move(name), std::move(help), MetricType::Counter);
  entry.counters = std::make_unique<CounterFamily>(std::move(labelNames), std::vector<double>{});
  return *entry.counters;
}

GaugeFamily& Registry::AddGauge(std::string name, std::string help, std::vector<std::string> labelNames) {
  Entry& entry = Add(std::move(name), std::move(help), MetricType::Gauge);
  entry.gauges = std::make_unique<GaugeFamily>(std::move(labelNames), std::vector<double>{});
  return *entry.gauges;
}

HistogramFamily& Registry::AddHistogram(std::string name, std::string help, std::vector<double> bounds,
                                        std::vector<std::string> labelNames) {
  Entry& entry = Add(std::move(name), std::move(help), MetricType::Histogram);
  entry.histograms = std::make_unique<HistogramFamily>(std::move(labelNames), std::move(bounds));
  return *entry.histograms;
}

std::string Registry::Render() const {
  std::string out;
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& entry : _entries) {
    const std::string& name = entry->name;
    out += "# HELP " + name + " " + EscapeHelp(entry->help) + "\n";
    switch (entry->type) {
      case MetricType::Counter:
        out += "# TYPE " + name + " counter\n";
        entry->counters->ForEach([&](const std::vector<std::string>& values, const Counter& counter) {
          out += name + Labels(entry->counters->labelNames(), values) + " " +
                 std::to_string(counter.Value()) + "\n";
        });
        break;
      case MetricType::Gauge:
        out += "# TYPE " + name + " gauge\n";
        entry->gauges->ForEach([&](const std::vector<std::string>& values, const Gauge& gauge) {
          out += name + Labels(entry->gauges->labelNames(), values) + " " +
                 std::to_string(gauge.Value()) + "\n";
        });
        break;
      case MetricType::Histogram:
        out += "# TYPE " + name + " histogram\n";
        entry->histograms->ForEach([&](const std::vector<std::string>& values, const Histogram& histogram) {
          const std::vector<std::string>& names = entry->histograms->labelNames();
          Histogram::Snapshot snapshot = histogram.Read();
          for (size_t i = 0; i < snapshot.cumulative.size(); ++i) {
            const double bound = i < histogram.bounds().size() ? histogram.bounds()[i] : INFINITY;
            out += name + "_bucket" + Labels(names, values, "le=\"" + FormatNumber(bound) + "\"") + " " +
                   std::to_string(snapshot.cumulative[i]) + "\n";
          }
          out += name + "_sum" + Labels(names, values) + " " + FormatNumber(snapshot.sumSeconds) + "\n";
          out += name + "_count" + Labels(names, values) + " " +
                 std::to_string(snapshot.cumulative.back()) + "\n";
        });
        break;
    }
  }
  return out;
}

}  // namespace fourinarow::server::metrics

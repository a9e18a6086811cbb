// Counters and percentiles of a load run.
#include "Stats.h"

#include <algorithm>
#include <cstdio>

namespace fourinarow::loadgen {

namespace {
constexpr size_t MAX_ERROR_SAMPLES = 8;
}

const char* ErrorName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Login: return "login";
    case ErrorKind::Connect: return "connect";
    case ErrorKind::Disconnected: return "disconnected";
    case ErrorKind::OperationFailed: return "operation failed";
    case ErrorKind::RateLimited: return "rate limited";
    case ErrorKind::Desync: return "desync";
    case ErrorKind::OpponentLeft: return "opponent left";
    case ErrorKind::Stalled: return "stalled";
    case ErrorKind::Count: break;
  }
  return "?";
}

void Stats::Error(ErrorKind kind, const std::string& what) {
  ++errors[static_cast<size_t>(kind)];
  if (errorSamples.size() < MAX_ERROR_SAMPLES) errorSamples.push_back(std::string(ErrorName(kind)) + ": " + what);
}

int64_t Stats::ErrorTotal() const {
  int64_t total = 0;
  for (int64_t count : errors) total += count;
  return total;
}

void Stats::Merge(const Stats& other) {
  auto append = [](std::vector<int32_t>& to, const std::vector<int32_t>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(eventLatencyUs, other.eventLatencyUs);
  append(eventLatencyByMoverUs[0], other.eventLatencyByMoverUs[0]);
  append(eventLatencyByMoverUs[1], other.eventLatencyByMoverUs[1]);
  append(echoUs, other.echoUs);
  append(matchmakingUs, other.matchmakingUs);
  append(loginUs, other.loginUs);
  logins += other.logins;
  matchesFinished += other.matchesFinished;
  movesSent += other.movesSent;
  gamesStarted += other.gamesStarted;
  gamesEnded += other.gamesEnded;
  eventsReceived += other.eventsReceived;
  moves += other.moves;
  for (size_t i = 0; i < errors.size(); ++i) errors[i] += other.errors[i];
  for (const std::string& sample : other.errorSamples) {
    if (errorSamples.size() < MAX_ERROR_SAMPLES) errorSamples.push_back(sample);
  }
}

int32_t Quantile(const std::vector<int32_t>& sortedUs, double q) {
  if (sortedUs.empty()) return 0;
  size_t at = static_cast<size_t>(q * static_cast<double>(sortedUs.size() - 1) + 0.5);
  return sortedUs[std::min(at, sortedUs.size() - 1)];
}

std::string Percentiles(std::vector<int32_t>& samplesUs) {
  if (samplesUs.empty()) return "n=0";
  std::sort(samplesUs.begin(), samplesUs.end());
  char text[160];
  std::snprintf(text, sizeof text, "n=%zu p50 %.3f ms p99 %.3f ms max %.3f ms", samplesUs.size(),
                Quantile(samplesUs, 0.5) / 1000.0, Quantile(samplesUs, 0.99) / 1000.0, samplesUs.back() / 1000.0);
  return text;
}

}  // namespace fourinarow::loadgen

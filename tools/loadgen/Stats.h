// What a load run counts and measures: per-thread counters and samples, merged at the end (no locks
// while the bots run), and the percentiles of the report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fourinarow::loadgen {

enum class ErrorKind {
  Login,            // the HTTP login failed or its answer had no ticket or realtime address
  Connect,          // the ENet connection did not come up
  Disconnected,     // the server cut the connection or it timed out
  OperationFailed,  // a request failed other than "no random match" (which creates a room)
  RateLimited,      // the server dropped a message over the rate limit
  Desync,           // an opponent's chip did not land where it said, or came out of turn
  OpponentLeft,     // the opponent left a game before its end
  Stalled,          // a bot waited too long for the next step
  Count
};

const char* ErrorName(ErrorKind kind);

struct Stats {
  std::vector<int32_t> eventLatencyUs;  // code 7: the mover's send to the other's receipt
  std::array<std::vector<int32_t>, 2> eventLatencyByMoverUs;  // the same, by the mover's player index
  std::vector<int32_t> echoUs;          // the raw ENet echo's round trip
  std::vector<int32_t> matchmakingUs;   // from taking a seat (the first JoinRandomRoom) to the game start
  std::vector<int32_t> loginUs;         // one HTTP login
  int64_t logins = 0;
  int64_t matchesFinished = 0;  // games ended, counted by the room's master
  int64_t movesSent = 0;
  int64_t gamesStarted = 0;  // code 5 and 4, each bot counting its own
  int64_t gamesEnded = 0;    // code 3, each bot counting its own
  int64_t eventsReceived = 0;
  int64_t moves = 0;  // sent to the room's node by another node (several nodes)
  std::array<int64_t, static_cast<size_t>(ErrorKind::Count)> errors{};
  std::vector<std::string> errorSamples;  // the first few, for the report

  void Error(ErrorKind kind, const std::string& what);
  int64_t ErrorTotal() const;
  void Merge(const Stats& other);
};

// "n=1234 p50 0.12 ms p99 0.45 ms max 1.20 ms"; "n=0" when empty. Sorts the samples.
std::string Percentiles(std::vector<int32_t>& samplesUs);
// The q-quantile (0..1) in microseconds of sorted samples; 0 when empty.
int32_t Quantile(const std::vector<int32_t>& sortedUs, double q);

}  // namespace fourinarow::loadgen

// What the threads of one load run share: the pool of match seats, the run's phase flags, and the
// send times of the chips (MoveClocks) through which the receiver of a code 7 measures its latency.
// Everything is atomic or behind its own mutex; a bot's own state stays on its worker thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "LoadOptions.h"

namespace fourinarow::loadgen {

inline int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The send times of one room's chips, by the running count of code 7 events in the room (both players
// count the same chips in the same order, and only one chip is in flight at a time).
struct MoveClock {
  static constexpr size_t SLOTS = 64;
  std::array<std::atomic<int64_t>, SLOTS> sentUs{};
};

class MoveClocks {
 public:
  // The clock of a room, made by whichever of its players asks first. NOTE: the room's players hold
  // it; the table keeps only a weak reference, so a room's clock goes with its last player.
  std::shared_ptr<MoveClock> For(const std::string& room) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (++_lookups % 4096 == 0) {
      for (auto it = _rooms.begin(); it != _rooms.end();) it = it->second.expired() ? _rooms.erase(it) : std::next(it);
    }
    std::weak_ptr<MoveClock>& entry = _rooms[room];
    std::shared_ptr<MoveClock> clock = entry.lock();
    if (!clock) {
      clock = std::make_shared<MoveClock>();
      entry = clock;
    }
    return clock;
  }

 private:
  std::mutex _mutex;
  uint64_t _lookups = 0;
  std::unordered_map<std::string, std::weak_ptr<MoveClock>> _rooms;
};

struct RunState {
  explicit RunState(const LoadOptions& options) : options(options) {}

  const LoadOptions& options;
  // Seats of matches still to start: clients × matches per client, taken one per match by each bot
  // (so that no bot is left without a partner at the end); unlimited when counting by time.
  std::atomic<int64_t> seatsLeft{0};
  bool unlimitedSeats = false;
  std::atomic<int> botsActive{0};      // not yet done
  std::atomic<int> botsInGame{0};      // in a started game now
  std::atomic<int64_t> matchesFinished{0};
  std::atomic<int64_t> lastMatchUs{0};
  std::atomic<int> botsMatchedOnce{0};  // met their first opponent
  std::atomic<int64_t> lastFirstMatchUs{0};
  std::atomic<bool> connectGate{true};  // false holds connections back until every login is done
  std::atomic<bool> stopSeeking{false};  // no new matches
  std::atomic<bool> stopAll{false};      // leave and disconnect now
  std::atomic<bool> measuring{true};     // take latency samples (a hold: only inside its window)
  MoveClocks clocks;

  // Takes one seat; false when none is left.
  bool TakeSeat() {
    if (stopSeeking.load()) return false;
    if (unlimitedSeats) return true;
    if (seatsLeft.fetch_sub(1) > 0) return true;
    seatsLeft.fetch_add(1);
    return false;
  }
};

}  // namespace fourinarow::loadgen

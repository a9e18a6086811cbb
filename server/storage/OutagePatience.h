// OutagePatience: a storage call that fails is tried again for a while, so that a short outage (a
// database restarting, a failover) delays the callers instead of failing them. The patience counts
// from the first failure of an outage, shared by every caller: once the storage has been failing for
// longer than that, calls fail at once (no queue of callers each waiting out the whole bound) until
// one succeeds again.
//
//   OutagePatience patience(10000);
//   Result<std::optional<std::string>> player =
//       patience.Call<std::optional<std::string>>([&] { return sessions.Resolve(ticket); });
//
// NOTE: Call sleeps on the calling thread: for worker threads (the services' ticket checks), never an
// event loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "platform/Status.h"

namespace fourinarow::server {

class OutagePatience {
 public:
  using NowMs = std::function<int64_t()>;
  using SleepMs = std::function<void(int64_t)>;

  explicit OutagePatience(int64_t patienceMs, NowMs now = SteadyNowMs, SleepMs sleep = SleepFor)
      : _patienceMs(patienceMs), _now(std::move(now)), _sleep(std::move(sleep)) {}

  template <class T>
  Result<T> Call(const std::function<Result<T>()>& call) {
    int64_t pause = FIRST_PAUSE_MS;
    while (true) {
      Result<T> result = call();
      if (result.ok()) {
        _failingSinceMs.store(NOT_FAILING);
        return result;
      }
      const int64_t now = _now();
      int64_t since = NOT_FAILING;
      _failingSinceMs.compare_exchange_strong(since, now);  // the first failure of an outage
      since = _failingSinceMs.load();
      if (since == NOT_FAILING) since = now;
      if (now - since >= _patienceMs) return result;
      _sleep(std::min(pause, _patienceMs - (now - since)));
      pause = std::min(pause * 2, MAX_PAUSE_MS);
    }
  }

 private:
  static constexpr int64_t NOT_FAILING = -1;
  static constexpr int64_t FIRST_PAUSE_MS = 50;
  static constexpr int64_t MAX_PAUSE_MS = 1000;

  static int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  static void SleepFor(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  int64_t _patienceMs;
  NowMs _now;
  SleepMs _sleep;
  std::atomic<int64_t> _failingSinceMs{NOT_FAILING};
};

}  // namespace fourinarow::server

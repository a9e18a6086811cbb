// A thread-safe queue of actions that the engine runs on the main thread, once per frame.
// The HTTP clients post their answers here (from their worker threads on the desktop, from the
// browser's fetch callbacks in a page), and so do the solver's worker and the ad networks' answers.
//
//   MainThreadQueue::Post([=] { callback(true, value); });
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace fourinarow {

class MainThreadQueue {
 public:
  using Action = std::function<void()>;

  // Any thread. The action runs on the main thread in a later frame.
  static void Post(Action action);
  // Main thread: runs every action posted before this call; actions posted while it runs wait
  // for the next call. Returns how many ran.
  static int RunPending();
  // Drops every pending action (tests, shutdown).
  static void Clear();
  // Actions posted and not yet run.
  static size_t PendingCount();
};

}  // namespace fourinarow

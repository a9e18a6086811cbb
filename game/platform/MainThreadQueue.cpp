// MainThreadQueue: a mutex-guarded vector swapped out once per frame.
#include "MainThreadQueue.h"

#include "ProcessState.h"

namespace fourinarow {
namespace {
// Function-local statics are built on first use, so a Post made during another file's static
// initialisation still finds a live mutex and queue.
std::mutex& QueueMutex() {
  static std::mutex m;
  return m;
}
std::vector<MainThreadQueue::Action>& Queue() {
  static std::vector<MainThreadQueue::Action> q;
  return q;
}
const ProcessState::Registrar gQueueState{"MainThreadQueue", StateLayer::ENGINE, StateScope::Run,
                                          &MainThreadQueue::Clear};
}  // namespace

void MainThreadQueue::Post(Action action) {
  std::lock_guard<std::mutex> lock(QueueMutex());
  Queue().push_back(std::move(action));
}

int MainThreadQueue::RunPending() {
  std::vector<Action> batch;
  {
    // The lock covers only the swap. Actions run unlocked, so one of them may call Post without
    // deadlocking on this non-recursive mutex, and what it posts lands in the emptied queue for
    // the next call.
    std::lock_guard<std::mutex> lock(QueueMutex());
    batch.swap(Queue());
  }
  for (auto& action : batch) {
    // Calling an empty std::function would throw, so empty ones are passed over.
    if (action) action();
  }
  return static_cast<int>(batch.size());
}

void MainThreadQueue::Clear() {
  std::lock_guard<std::mutex> lock(QueueMutex());
  Queue().clear();
}

size_t MainThreadQueue::PendingCount() {
  std::lock_guard<std::mutex> lock(QueueMutex());
  return Queue().size();
}

}  // namespace fourinarow

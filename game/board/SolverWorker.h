// SolverWorker: the solver's searches for the board, one at a time on a thread of their own, so that
// the window keeps drawing while the computer thinks. The answer comes back on the main thread
// through the MainThreadQueue; a search that was cancelled (a new match, leaving the mode, a newer
// search) answers nothing.
//
//   worker.Start(position, rules::Level::Hard, Random::value(), book,
//                [board = Ref<FourInARow>(this)](rules::LevelChoice c) { if (board) ... });
//   worker.Cancel();
//
// NOTE: the callback runs at the start of a later frame, on the main thread; it may find its owner
// gone (hold a Ref). The destructor cancels and joins the thread, so no search outlives the worker.
//
// In the browser (SolverWorkerWeb.cpp) the search runs in a Web Worker of its own (the program
// fourinarow-solver, SolverWorkerMain.cpp): the position and the book go to it as a message and the
// choice comes back as one. A search cannot be stopped inside a worker, so cancelling a running one
// ends that worker; the next search starts a new one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "rules/Levels.h"

namespace fourinarow {

class SolverWorker {
 public:
  using Done = std::function<void(rules::LevelChoice)>;

  SolverWorker();
  ~SolverWorker();
  SolverWorker(const SolverWorker&) = delete;
  SolverWorker& operator=(const SolverWorker&) = delete;

  // Cancels any search still running and starts one: `level`'s choice in `position` (Perfect for a
  // hint), with `draw` (uniform in [0, 1], drawn by the caller from the game's random numbers) as
  // the level's one random number. `book` must outlive the search (the match's book does).
  void Start(const rules::Position& position, rules::Level level, float draw, const rules::OpeningBook* book, Done done);
  // The same search on the calling thread, answered at once (the computer-against-computer run, whose
  // virtual clock would otherwise race ahead while a search runs).
  rules::LevelChoice RunNow(const rules::Position& position, rules::Level level, float draw, const rules::OpeningBook* book);
  // Stops the running search, if any; its answer is dropped.
  void Cancel();

  // A search has started and neither answered nor been cancelled.
  bool busy() const { return _shared->running.load(); }
  // Searches cancelled before they answered (for tests).
  int cancelledCount() const { return _cancelledCount; }

 private:
  struct Shared {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> running{false};
  };
  void Join();

  std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
  std::unique_ptr<rules::Solver> _solver;
#ifdef __EMSCRIPTEN__
  struct Pending;
  // The browser's worker handle (the page numbers them from 0); NO_WORKER when none runs.
  static constexpr int NO_WORKER = -1;
  int _webWorker = NO_WORKER;
  Pending* _pending = nullptr;  // the running search's answer slot, owned by the worker's callback
#else
  std::thread _thread;
#endif
  int _cancelledCount = 0;
};

}  // namespace fourinarow

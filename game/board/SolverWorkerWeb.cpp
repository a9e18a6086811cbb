// The solver's searches in the browser: a Web Worker runs them (fourinarow-solver.js, made from
// SolverWorkerMain.cpp), so that the page keeps drawing while the computer thinks.
#include <emscripten/emscripten.h>

#include "rules/SearchMessage.h"
#include "board/SolverWorker.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"

namespace fourinarow {
namespace {

// The worker's script, beside the page.
constexpr const char* WORKER_URL = "fourinarow-solver.js";

// 2^21 entries (32 MB), as on the desktop, for the searches run on the page itself (RunNow).
constexpr int TABLE_BITS = 21;

}  // namespace

// One search sent to the worker. The worker's callback owns it once it is sent; a cancelled search's
// worker is destroyed before it can answer, and its slot with it.
struct SolverWorker::Pending {
  std::shared_ptr<Shared> shared;
  std::uint64_t token = 0;
  Done done;
  SolverWorker* owner = nullptr;
};

SolverWorker::SolverWorker() = default;

SolverWorker::~SolverWorker() {
  _shared->generation.fetch_add(1);
  Join();
}

// Ends the worker while a search runs in it (its answer would be stale); an idle worker is kept.
void SolverWorker::Join() {
  if (!_pending) return;
  if (_webWorker != NO_WORKER) emscripten_destroy_worker(_webWorker);
  _webWorker = NO_WORKER;
  delete _pending;
  _pending = nullptr;
}

void SolverWorker::Cancel() {
  if (_shared->running.exchange(false)) ++_cancelledCount;
  _shared->generation.fetch_add(1);
  Join();
}

rules::LevelChoice SolverWorker::RunNow(const rules::Position& position, rules::Level level, float draw,
                                        const rules::OpeningBook* book) {
  Cancel();
  if (!_solver || _solver->columns() != position.columns() || _solver->rows() != position.rows())
    _solver = std::make_unique<rules::Solver>(position.columns(), position.rows(), TABLE_BITS);
  rules::FixedDraw random(draw);
  return rules::ChooseLevelColumn(*_solver, position, level, random, book);
}

void SolverWorker::Start(const rules::Position& position, rules::Level level, float draw, const rules::OpeningBook* book,
                         Done done) {
  Cancel();
  const bool fresh = _webWorker == NO_WORKER;
  if (fresh) _webWorker = emscripten_create_worker(WORKER_URL);
  if (_webWorker == NO_WORKER) {
    Log::Error("solver: the worker could not be started");
    return;
  }
  // A new worker gets the book once; it keeps it for the searches after.
  std::string message = rules::EncodeSearch(position, level, draw, fresh && book ? std::string_view(book->text()) : "");
  _pending = new Pending{_shared, _shared->generation.load(), std::move(done), this};
  _shared->running.store(true);
  emscripten_call_worker(
      _webWorker, "SolveInWorker", message.data(), static_cast<int>(message.size()),
      [](char* data, int size, void* arg) {
        auto* pending = static_cast<Pending*>(arg);
        // NOTE: the owner is alive here: a worker is destroyed (and its callbacks with it) before
        // its owner and whenever its search is cancelled.
        pending->owner->_pending = nullptr;
        const rules::LevelChoice choice = rules::DecodeChoice(std::string_view(data, static_cast<size_t>(size)));
        MainThreadQueue::Post([shared = pending->shared, token = pending->token, choice, done = std::move(pending->done)] {
          if (shared->generation.load() != token) return;
          shared->running.store(false);
          done(choice);
        });
        delete pending;
      },
      _pending);
}

}  // namespace fourinarow

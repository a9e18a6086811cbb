// The worker thread of the solver's searches.
#include "board/SolverWorker.h"

#include "platform/MainThreadQueue.h"

namespace fourinarow {
namespace {

// 2^21 entries (32 MB): a middle-game position in milliseconds, Perfect's moves within about a second.
constexpr int TABLE_BITS = 21;

}  // namespace

SolverWorker::SolverWorker() = default;

SolverWorker::~SolverWorker() {
  _shared->generation.fetch_add(1);
  Join();
}

void SolverWorker::Join() {
  if (_thread.joinable()) _thread.join();
}

void SolverWorker::Cancel() {
  if (_shared->running.exchange(false)) ++_cancelledCount;
  _shared->generation.fetch_add(1);
  Join();
}

rules::LevelChoice SolverWorker::RunNow(const rules::Position& position, rules::Level level, float draw,
                                        const rules::OpeningBook* book) {
  Cancel();
  if (!_solver) _solver = std::make_unique<rules::Solver>(position.columns(), position.rows(), TABLE_BITS);
  _solver->SetCancelCheck(nullptr, nullptr);
  rules::FixedDraw random(draw);
  return rules::ChooseLevelColumn(*_solver, position, level, random, book);
}

void SolverWorker::Start(const rules::Position& position, rules::Level level, float draw, const rules::OpeningBook* book,
                         Done done) {
  Cancel();
  if (!_solver || _solver->columns() != position.columns() || _solver->rows() != position.rows())
    _solver = std::make_unique<rules::Solver>(position.columns(), position.rows(), TABLE_BITS);
  const std::uint64_t token = _shared->generation.load();
  _shared->running.store(true);
  // NOTE: the thread uses the solver alone until it ends; Cancel and the destructor join it before
  // anything else touches the solver again.
  _thread = std::thread([shared = _shared, solver = _solver.get(), position, level, draw, book, token,
                         done = std::move(done)]() mutable {
    struct Check {
      Shared* shared;
      std::uint64_t token;
    } check{shared.get(), token};
    solver->SetCancelCheck(
        [](void* context) {
          auto* c = static_cast<Check*>(context);
          return c->shared->generation.load(std::memory_order_relaxed) != c->token;
        },
        &check);
    rules::FixedDraw random(draw);
    const rules::LevelChoice choice = rules::ChooseLevelColumn(*solver, position, level, random, book);
    solver->SetCancelCheck(nullptr, nullptr);
    if (shared->generation.load() != token) return;
    MainThreadQueue::Post([shared, token, choice, done = std::move(done)] {
      // A search cancelled after it posted its answer still answers nothing.
      if (shared->generation.load() != token) return;
      shared->running.store(false);
      done(choice);
    });
  });
}

}  // namespace fourinarow

// The board's solver worker on its own: an answer arrives only through the main-thread queue, a
// cancelled search (even one whose answer is already queued) answers nothing, a newer search
// replaces an older one, and the destructor stops a long search.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "board/SolverWorker.h"
#include "platform/MainThreadQueue.h"

namespace fourinarow::testing {
namespace {

rules::Position At(const char* moves) { return *rules::Position::FromMoves(7, 6, moves); }

// Runs the queue until `done` or about two seconds of real time.
bool DrainUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    MainThreadQueue::RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(SolverWorkerTest, TheAnswerComesThroughTheQueue) {
  SolverWorker worker;
  int answers = 0, column = -1;
  // X (to move) completes the bottom row on the right.
  worker.Start(At("112233"), rules::Level::Hard, 1.0f, nullptr, [&](rules::LevelChoice c) {
    ++answers;
    column = c.column;
  });
  EXPECT_TRUE(worker.busy());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answers, 0) << "nothing before the queue runs";
  ASSERT_TRUE(DrainUntil([&] { return answers == 1; }));
  EXPECT_EQ(column, 3);
  EXPECT_FALSE(worker.busy());
  EXPECT_EQ(worker.cancelledCount(), 0);
}

TEST(SolverWorkerTest, ACancelledOrReplacedSearchAnswersNothing) {
  SolverWorker worker;
  int stale = 0, fresh = 0;
  // Finished and queued, then cancelled before the queue ran: dropped.
  worker.Start(At("112233"), rules::Level::Easy, 1.0f, nullptr, [&](rules::LevelChoice) { ++stale; });
  for (int i = 0; i < 2000 && MainThreadQueue::PendingCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(MainThreadQueue::PendingCount(), 1u);
  worker.Cancel();
  EXPECT_EQ(worker.cancelledCount(), 1);
  MainThreadQueue::RunPending();
  EXPECT_EQ(stale, 0);

  // A long search (Perfect past its depth-limited start, no book) replaced by a newer one.
  const auto start = std::chrono::steady_clock::now();
  worker.Start(At("4444"), rules::Level::Perfect, 0.0f, nullptr, [&](rules::LevelChoice) { ++stale; });
  worker.Start(At("112233"), rules::Level::Medium, 1.0f, nullptr, [&](rules::LevelChoice c) { fresh += c.column == 3; });
  ASSERT_TRUE(DrainUntil([&] { return fresh == 1; }));
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(worker.cancelledCount(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SolverWorkerTest, TheDestructorStopsALongSearch) {
  int answers = 0;
  std::optional<SolverWorker> worker(std::in_place);
  // Perfect proves its move from the 10th on: here that takes longer than leaving may wait.
  worker->Start(At("6133112551"), rules::Level::Perfect, 0.0f, nullptr, [&](rules::LevelChoice) { ++answers; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(worker->busy());
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto leaving = std::chrono::steady_clock::now() - start;
  MainThreadQueue::RunPending();
  EXPECT_EQ(answers, 0);
  EXPECT_LT(leaving, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace fourinarow::testing

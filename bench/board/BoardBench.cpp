// Benchmarks of the board: the drop with its line test and the computer's choice of a move on the
// rules core (game/rules), whole games of the computer against itself on the rules alone, and whole
// matches through the match controller on the virtual clock.
//
//   build/bin/board_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <random>

#include "board/FourInARow.h"
#include "board/GameRandomSource.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/store/KeyValueStore.h"
#include "rules/Board.h"
#include "rules/ComputerOpponent.h"
#include "rules/Lines.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// A reproducible position of `chips` drops without four in a row, reached by random legal play.
rules::Board RandomPosition(int chips, uint32_t seed) {
  std::mt19937 random(seed);
  rules::Board board(7, 6);
  for (;;) {
    board.Clear();
    bool line = false;
    for (int ply = 0; ply < chips && !line; ++ply) {
      int cell = -1;
      while (cell < 0) cell = board.Drop(static_cast<int>(random() % 7), ply % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2);
      line = static_cast<bool>(rules::FindFour(board, cell));
    }
    if (!line) break;
  }
  return board;
}

// The model's part of a drop: the landing cell, its colour, and the line test as the landing runs it.
void BM_DropWithLineTest(benchmark::State& state) {
  rules::Board board = RandomPosition(static_cast<int>(state.range(0)), 7);
  int column = 0;
  for (auto _ : state) {
    const int cell = board.Drop(column, ChipColor::Chip1);
    column = (column + 1) % 7;
    if (cell < 0) continue;
    benchmark::DoNotOptimize(rules::FindFour(board, cell));
    board.Set(cell, ChipColor::None);
  }
}
BENCHMARK(BM_DropWithLineTest)->Arg(0)->Arg(21)->Arg(40);

// The computer's choice of a move on a half-full board: the attack and defence scans and the random
// column, drawn from the game's generator.
void BM_ComputerMoveHalfFullBoard(benchmark::State& state) {
  const rules::Board board = RandomPosition(21, 11);
  int lastCell = 0;
  for (int cell = 0; cell < board.cellCount(); ++cell)
    if (board.At(cell) != ChipColor::None) lastCell = cell;
  Random::InitState(3);
  GameRandomSource random;
  for (auto _ : state) benchmark::DoNotOptimize(rules::ChooseComputerMove(board, lastCell, ChipColor::Chip2, random));
}
BENCHMARK(BM_ComputerMoveHalfFullBoard);

// A whole game of the computer against itself on the rules alone, from the empty board to a win or
// a full board: the cost of a match for a referee or a simulation, without frames or views.
void BM_ComputerAgainstComputerRules(benchmark::State& state) {
  Random::InitState(5);
  GameRandomSource random;
  rules::Board board(7, 6);
  int64_t drops = 0;
  for (auto _ : state) {
    board.Clear();
    int lastCell = -1;
    ChipColor mover = ChipColor::Chip1;
    for (;;) {
      const rules::ComputerChoice choice = rules::ChooseComputerMove(board, lastCell, mover, random);
      if (!choice) break;
      lastCell = board.Drop(choice.column, mover);
      ++drops;
      if (rules::OutcomeAfterDrop(board, lastCell) != rules::Outcome::Ongoing) break;
      mover = mover == ChipColor::Chip1 ? ChipColor::Chip2 : ChipColor::Chip1;
    }
  }
  state.counters["drops/game"] = benchmark::Counter(static_cast<double>(drops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComputerAgainstComputerRules);

// Whole matches of the computer against itself, restarts included, as the headless run plays them.
void BM_ComputerAgainstComputerMatch(benchmark::State& state) {
  KeyValueStore store = KeyValueStore::InMemory();
  KeyValueStore::SetShared(&store);
  Engine engine;
  MatchSceneData match;
  match.testingAIvsAI = true;
  MatchObjects objects = BuildMatchObjects(nullptr, BoardSceneData{}, match);
  engine.RunUntil([&] { return !objects.board->cells.empty(); }, 2.0);
  Log::SetLevel(LogLevel::Off);
  Random::InitState(5);
  GameManager& manager = *objects.gameManager;
  manager.PlayTestAIVsAI();
  const float frame = static_cast<float>(state.range(0)) / 1000.0f;
  for (auto _ : state) {
    engine.RunUntil([&] { return manager.gameOver; }, 600.0, frame);
    manager.RestartGame(manager.currentGameWinner);
  }
  state.SetLabel("frames of " + std::to_string(state.range(0)) + " ms");
  KeyValueStore::SetShared(nullptr);
}
BENCHMARK(BM_ComputerAgainstComputerMatch)->Arg(16)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fourinarow

BENCHMARK_MAIN();

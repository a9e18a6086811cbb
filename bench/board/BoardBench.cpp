// Benchmarks of the board: the line test after a drop, the computer's choice of a move, and whole
// matches of the computer against itself on the virtual clock.
//
//   build/bin/board_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <random>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/store/KeyValueStore.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// A reproducible position of `chips` drops without four in a row, reached by random legal play.
std::vector<ChipColor> RandomPosition(FourInARow& board, int chips, uint32_t seed) {
  std::mt19937 random(seed);
  for (;;) {
    for (const auto& cell : board.cells) cell->cellColor = ChipColor::None;
    bool line = false;
    for (int ply = 0; ply < chips && !line; ++ply) {
      FourInARow::Cell* cell = nullptr;
      while (!cell) cell = board.GetEmptyCellInCol(Vec2(static_cast<float>(random() % 7), 0));
      cell->cellColor = ply % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2;
      line = board.HasValidPattern(cell, false, ChipColor::None, false);
    }
    if (!line) break;
  }
  std::vector<ChipColor> colours;
  for (const auto& cell : board.cells) colours.push_back(cell->cellColor);
  return colours;
}

void Load(FourInARow& board, const std::vector<ChipColor>& colours) {
  for (size_t i = 0; i < colours.size(); ++i) board.cells[i]->cellColor = colours[i];
}

// The model's part of a drop: the landing cell, its colour, and the line test as the landing runs it.
void BM_DropWithLineTest(benchmark::State& state) {
  Engine engine;
  auto* board = GameObject::Create("Board")->AddComponent<FourInARow>();
  board->CreateGrid();
  const std::vector<ChipColor> position = RandomPosition(*board, static_cast<int>(state.range(0)), 7);
  Load(*board, position);
  int column = 0;
  for (auto _ : state) {
    FourInARow::Cell* cell = board->GetEmptyCellInCol(Vec2(static_cast<float>(column), 0));
    column = (column + 1) % 7;
    if (!cell) continue;
    cell->cellColor = ChipColor::Chip1;
    benchmark::DoNotOptimize(board->HasValidPattern(cell, false, ChipColor::None, false));
    cell->cellColor = ChipColor::None;
  }
}
BENCHMARK(BM_DropWithLineTest)->Arg(0)->Arg(21)->Arg(40);

// One computer move on a half-full board: the attack and defence scans and the drop itself.
void BM_ComputerMoveHalfFullBoard(benchmark::State& state) {
  KeyValueStore store = KeyValueStore::InMemory();
  KeyValueStore::SetShared(&store);
  Engine engine;
  MatchSceneData match;
  match.testingAIvsAI = true;
  MatchObjects objects = BuildMatchObjects(nullptr, BoardSceneData{}, match);
  engine.RunUntil([&] { return !objects.board->cells.empty(); }, 2.0);
  GameManager& manager = *objects.gameManager;
  FourInARow& board = *objects.board;
  manager.PlayPlayerVsAI(false, false);
  manager.currentPlayerIndex = 1;
  const std::vector<ChipColor> position = RandomPosition(board, 21, 11);
  int lastCell = 0;
  for (size_t i = 0; i < position.size(); ++i)
    if (position[i] != ChipColor::None) lastCell = static_cast<int>(i);
  Random::InitState(3);
  int moves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    board.ResetGrid();
    Load(board, position);
    if (++moves % 256 == 0) engine.Advance(2.0);  // let the cleared chips fly off
    state.ResumeTiming();
    board.FindCellToSpawnForAIAndSpawnChip(lastCell);
  }
  KeyValueStore::SetShared(nullptr);
}
BENCHMARK(BM_ComputerMoveHalfFullBoard);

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

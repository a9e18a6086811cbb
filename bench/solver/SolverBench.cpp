// The solver on each set of solved samples: one iteration solves every position of the set once,
// from a cold table for each position, so that a position's time does not depend on the ones before
// it. Counters: the mean time and the mean nodes per position. A wrong score stops the benchmark
// with an error. Then the time a level takes per move over 40 games against its neighbour (half of
// them moving first), with the shipped opening book: mean, 99th percentile and max.
//
//   build/bin/solver_bench --benchmark_filter='Strong|Weak'
//   build/bin/solver_bench --benchmark_filter=LevelMove
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <random>
#include <sstream>

#include "rules/Levels.h"
#include "rules/Solver.h"

namespace fourinarow {
namespace {

struct Sample {
  rules::Position position;
  int score;
};

std::vector<Sample> Load(const char* name) {
  std::vector<Sample> samples;
  std::ifstream in(std::string(FOURINAROW_SOLVER_SAMPLES) + "/" + name + ".sample");
  std::string moves;
  int score = 0;
  while (in >> moves >> score)
    if (auto p = rules::Position::FromMoves(7, 6, moves)) samples.push_back({*p, score});
  return samples;
}

void SolveSet(benchmark::State& state, const char* name, rules::SolveMode mode) {
  const std::vector<Sample> samples = Load(name);
  if (samples.empty()) {
    state.SkipWithError("no samples");
    return;
  }
  rules::Solver solver(7, 6);
  std::uint64_t nodes = 0, positions = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (const Sample& sample : samples) {
      state.PauseTiming();
      solver.ClearTable();
      solver.Solve(rules::Position(7, 6), mode, 0);  // allocates the table outside the timing
      solver.ResetNodes();
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      const int score = solver.Solve(sample.position, mode);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const int expected = mode == rules::SolveMode::Weak ? (sample.score > 0) - (sample.score < 0) : sample.score;
      if (score != expected) {
        state.SkipWithError("a wrong score");
        return;
      }
      nodes += solver.nodes();
      ++positions;
    }
  }
  state.counters["mean_us"] = seconds / static_cast<double>(positions) * 1e6;
  state.counters["mean_nodes"] = static_cast<double>(nodes) / static_cast<double>(positions);
  state.counters["positions"] = static_cast<double>(samples.size());
}

#define SOLVER_SET(set)                                                                                              \
  void BM_Strong_##set(benchmark::State& state) { SolveSet(state, #set, rules::SolveMode::Strong); }                 \
  void BM_Weak_##set(benchmark::State& state) { SolveSet(state, #set, rules::SolveMode::Weak); }                     \
  BENCHMARK(BM_Strong_##set)->Unit(benchmark::kMillisecond)->Iterations(1);                                          \
  BENCHMARK(BM_Weak_##set)->Unit(benchmark::kMillisecond)->Iterations(1)

SOLVER_SET(Test_L3_R1);
SOLVER_SET(Test_L2_R1);
SOLVER_SET(Test_L2_R2);
SOLVER_SET(Test_L1_R1);
SOLVER_SET(Test_L1_R2);
SOLVER_SET(Test_L1_R3);

class SeededRandom : public rules::RandomSource {
 public:
  explicit SeededRandom(unsigned seed) : _rng(seed) {}
  float Value() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng); }
  int Range(int min, int) override { return min; }

 private:
  std::mt19937 _rng;
};

void BM_LevelMove(benchmark::State& state) {
  const auto level = static_cast<rules::Level>(state.range(0));
  const rules::Level opponent = level == rules::Level::Perfect ? rules::Level::Hard : rules::Level::Perfect;
  rules::OpeningBook book;
  std::ifstream in(FOURINAROW_OPENING_BOOK);
  std::ostringstream text;
  text << in.rdbuf();
  if (!book.Parse(text.str())) {
    state.SkipWithError("no opening book");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    rules::Solver solver(7, 6);
    for (unsigned game = 0; game < 40; ++game) {
      SeededRandom random(game);
      rules::Position p(7, 6);
      const bool levelFirst = game % 2 == 0;
      while (!p.lastMoveWon() && !p.IsFull()) {
        const bool mine = (p.movesPlayed() % 2 == 0) == levelFirst;
        const auto start = std::chrono::steady_clock::now();
        const rules::LevelChoice c = rules::ChooseLevelColumn(solver, p, mine ? level : opponent, random, &book);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (mine) times.push_back(seconds);
        p.Play(c.column);
      }
    }
  }
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  state.counters["moves"] = static_cast<double>(times.size());
  state.counters["mean_ms"] = sum / static_cast<double>(times.size()) * 1e3;
  state.counters["p99_ms"] = times[times.size() * 99 / 100] * 1e3;
  state.counters["max_ms"] = times.back() * 1e3;
}
BENCHMARK(BM_LevelMove)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fourinarow

BENCHMARK_MAIN();

// The levels' choices on the solver.
#include "rules/Levels.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace fourinarow::rules {
namespace {

constexpr const char* NAMES[LEVEL_COUNT] = {"Classic", "Easy", "Medium", "Hard", "Perfect"};

// Before this many moves Perfect, out of its book, searches PERFECT_EARLY_DEPTH plies instead of to
// the end: a proof from there can take longer than a player waits.
constexpr int PERFECT_EXACT_FROM = 10;
constexpr int PERFECT_EARLY_DEPTH = 12;
// From this many moves until PERFECT_EXACT_FROM, Perfect first tries the proof within
// PERFECT_TRY_NODES positions (about half a second) and searches PERFECT_EARLY_DEPTH plies when
// that is not enough. Counted in positions, not seconds, so that a seeded run plays alike.
constexpr int PERFECT_TRY_FROM = 6;
constexpr std::uint64_t PERFECT_TRY_NODES = 2'500'000;

// How far a column is from the centre: the order ties are broken in.
int CentreDistance(int column, int columns) { return std::abs(2 * column - (columns - 1)); }

std::string KeyOf(const Position& position, bool mirrored) {
  std::string key;
  const auto& stacks = position.stacks();
  const int n = static_cast<int>(stacks.size());
  for (int i = 0; i < n; ++i) {
    for (std::uint8_t chip : stacks[static_cast<std::size_t>(mirrored ? n - 1 - i : i)]) key += static_cast<char>('0' + chip);
    key += '|';
  }
  return key;
}

// The moves from best to worst: score, then centre first.
std::vector<MoveScore> Ranked(std::vector<MoveScore> moves, int columns) {
  std::stable_sort(moves.begin(), moves.end(), [columns](const MoveScore& a, const MoveScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return CentreDistance(a.column, columns) < CentreDistance(b.column, columns);
  });
  return moves;
}

// The exact outcome, cheaply: columns centre first, the first proven win is taken; otherwise the
// exact scores decide (the longest loss, or a draw).
LevelChoice Exact(Solver& solver, const Position& position) {
  std::vector<int> order;
  for (int c = 0; c < position.columns(); ++c)
    if (position.CanPlay(c)) order.push_back(c);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return CentreDistance(a, position.columns()) < CentreDistance(b, position.columns());
  });
  for (int column : order)
    if (position.IsWinningMove(column)) return {column, 1, false, false};
  for (int column : order) {
    Position next = position;
    next.Play(column);
    const int sign = -solver.Solve(next, SolveMode::Weak);
    if (solver.cancelled()) return {};
    if (sign > 0) return {column, sign, false, false};
  }
  std::vector<MoveScore> moves = solver.Analyse(position, SolveMode::Strong);
  if (solver.cancelled() || moves.empty()) return {};
  const MoveScore best = Ranked(moves, position.columns()).front();
  return {best.column, best.score, false, false};
}

}  // namespace

const char* LevelName(Level level) {
  const int i = static_cast<int>(level);
  return i >= 0 && i < LEVEL_COUNT ? NAMES[i] : "Classic";
}

std::optional<Level> ParseLevel(std::string_view text) {
  int number = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec == std::errc() && end == text.data() + text.size())
    return number >= 0 && number < LEVEL_COUNT ? std::optional<Level>(static_cast<Level>(number)) : std::nullopt;
  for (int i = 0; i < LEVEL_COUNT; ++i) {
    const std::string_view name = NAMES[i];
    if (name.size() == text.size() &&
        std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return static_cast<Level>(i);
  }
  return std::nullopt;
}

Level LevelFromNumber(int number) {
  return number >= 0 && number < LEVEL_COUNT ? static_cast<Level>(number) : Level::Classic;
}

LevelPlan PlanOf(Level level) {
  switch (level) {
    case Level::Easy: return {2, 0.35f};
    case Level::Medium: return {4, 0.15f};
    case Level::Hard: return {8, 0.05f};
    case Level::Perfect: return {Solver::UNLIMITED, 0.0f};
    case Level::Classic: break;
  }
  return {0, 1.0f};
}

bool OpeningBook::Parse(std::string_view text) {
  std::map<std::string, int> moves;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 2 != line.size()) return false;
    std::optional<Position> p = Position::FromMoves(7, 6, line.substr(0, space));
    const int column = line.back() - '1';
    if (!p || p->lastMoveWon() || !p->CanPlay(column)) return false;
    moves[KeyOf(*p, false)] = column;
  }
  _moves = std::move(moves);
  _text = std::string(text);
  return true;
}

std::optional<int> OpeningBook::Find(const Position& position) const {
  if (position.columns() != 7 || position.rows() != 6) return std::nullopt;
  if (auto it = _moves.find(KeyOf(position, false)); it != _moves.end()) return it->second;
  if (auto it = _moves.find(KeyOf(position, true)); it != _moves.end()) return position.columns() - 1 - it->second;
  return std::nullopt;
}

LevelChoice BestColumn(Solver& solver, const Position& position, const OpeningBook* book) {
  if (position.lastMoveWon() || position.IsFull()) return {};
  if (book)
    if (std::optional<int> column = book->Find(position); column && position.CanPlay(*column))
      return {*column, 0, true, false};
  if (solver.exact() && position.movesPlayed() >= PERFECT_EXACT_FROM) return Exact(solver, position);
  if (solver.exact() && position.movesPlayed() >= PERFECT_TRY_FROM) {
    solver.SetNodeBudget(PERFECT_TRY_NODES);
    LevelChoice proven = Exact(solver, position);
    const bool spent = solver.outOfBudget();
    solver.SetNodeBudget(0);
    if (!spent) return proven;  // proven, or cancelled from outside (then no move)
  }
  std::vector<MoveScore> moves = solver.Analyse(position, SolveMode::Strong, PERFECT_EARLY_DEPTH);
  if (solver.cancelled() || moves.empty()) return {};
  const MoveScore best = Ranked(moves, position.columns()).front();
  return {best.column, best.score, false, false};
}

LevelChoice ChooseLevelColumn(Solver& solver, const Position& position, Level level, RandomSource& random,
                              const OpeningBook* book) {
  if (position.lastMoveWon() || position.IsFull()) return {};
  if (level == Level::Classic) return {};
  if (level == Level::Perfect) return BestColumn(solver, position, book);
  const LevelPlan plan = PlanOf(level);
  const bool mistake = random.Value() < plan.secondBestChance;
  std::vector<MoveScore> moves = solver.Analyse(position, SolveMode::Strong, plan.depth);
  if (solver.cancelled() || moves.empty()) return {};
  moves = Ranked(moves, position.columns());
  if (mistake && moves.size() > 1) return {moves[1].column, moves[1].score, false, true};
  return {moves[0].column, moves[0].score, false, false};
}

}  // namespace fourinarow::rules

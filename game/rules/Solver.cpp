// The solver's search. One template serves both bitboard widths: a 64-bit word for the boards it
// solves exactly, three words for the larger ones.
//
// Layout: bit (column * (rows + 1) + row); the top bit of each column stays empty, so a shift by one
// column never carries a chip from the top of one column into the bottom of the next. A position is
// two words: `current`, the chips of the side to move, and `mask`, every chip. `mask + bottom` puts
// one bit just above each column's top chip, which is where the next drops land.
#include "rules/Solver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

namespace fourinarow::rules {

// ---- Position ---------------------------------------------------------------------------------

Position::Position(int columns, int rows)
    : _columns(columns), _rows(rows), _stacks(static_cast<std::size_t>(columns)) {
  assert(columns >= 1 && rows >= 1);
}

std::optional<Position> Position::FromMoves(int columns, int rows, std::string_view moves) {
  Position position(columns, rows);
  for (char digit : moves) {
    const int column = digit - '1';
    if (digit < '1' || digit > '9' || column >= columns || !position.CanPlay(column) || position.lastMoveWon())
      return std::nullopt;
    position.Play(column);
  }
  return position;
}

std::optional<Position> Position::FromBoard(const Board& board, ChipColor toMove) {
  Position position(board.columns(), board.rows());
  if (toMove == ChipColor::None) {
    int chip1 = 0, chip2 = 0;
    for (int cell = 0; cell < board.cellCount(); ++cell) {
      if (board.At(cell) == ChipColor::Chip1) ++chip1;
      if (board.At(cell) == ChipColor::Chip2) ++chip2;
    }
    toMove = chip1 == chip2 ? ChipColor::Chip1 : ChipColor::Chip2;
  }
  const ChipColor other = toMove == ChipColor::Chip1 ? ChipColor::Chip2 : ChipColor::Chip1;
  int mine = 0, theirs = 0;
  for (int cell = 0; cell < board.cellCount(); ++cell) {
    if (board.At(cell) == toMove) ++mine;
    else if (board.At(cell) == other) ++theirs;
  }
  if (mine != theirs && mine + 1 != theirs) return std::nullopt;
  // The colour that moved first is seat 1 of the position.
  const ChipColor firstColor = mine == theirs ? toMove : other;
  int first = 0, second = 0;
  for (int column = 0; column < board.columns(); ++column) {
    bool gap = false;
    for (int row = 0; row < board.rows(); ++row) {
      const ChipColor chip = board.At(board.CellIndex(column, row));
      if (chip == ChipColor::None) {
        gap = true;
        continue;
      }
      if (gap) return std::nullopt;  // a chip hangs above an empty cell
      position._stacks[static_cast<std::size_t>(column)].push_back(chip == firstColor ? 1 : 2);
      (chip == firstColor ? first : second)++;
    }
  }
  // NOTE: history() stays empty; movesPlayed() must still count the chips, so it is filled with
  // placeholders (-1) that no caller replays.
  position._history.assign(static_cast<std::size_t>(first + second), -1);
  position._won = board.Winner() != ChipColor::None;
  return position;
}

bool Position::CanPlay(int column) const {
  return column >= 0 && column < _columns && static_cast<int>(_stacks[static_cast<std::size_t>(column)].size()) < _rows;
}

bool Position::IsWinningMove(int column) const {
  const std::uint8_t mover = movesPlayed() % 2 == 0 ? 1 : 2;
  const int row = static_cast<int>(_stacks[static_cast<std::size_t>(column)].size());
  auto at = [&](int c, int r) -> std::uint8_t {
    if (c < 0 || c >= _columns || r < 0) return 0;
    if (c == column && r == row) return mover;
    const auto& stack = _stacks[static_cast<std::size_t>(c)];
    return r < static_cast<int>(stack.size()) ? stack[static_cast<std::size_t>(r)] : 0;
  };
  const int steps[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  for (const auto& step : steps) {
    int run = 1;
    for (int sign = -1; sign <= 1; sign += 2)
      for (int i = 1; i < 4 && at(column + sign * i * step[0], row + sign * i * step[1]) == mover; ++i) ++run;
    if (run >= 4) return true;
  }
  return false;
}

void Position::Play(int column) {
  assert(CanPlay(column));
  _won = IsWinningMove(column);
  _stacks[static_cast<std::size_t>(column)].push_back(movesPlayed() % 2 == 0 ? 1 : 2);
  _history.push_back(column);
}

// ---- Bitboards -------------------------------------------------------------------------------

namespace {

// Three 64-bit words, least significant first: enough for the largest board the tools take (9 x 21
// bits). Only the operations the search uses.
struct Wide {
  std::array<std::uint64_t, 3> w{};

  static Wide Bit(int index) {
    Wide r;
    r.w[static_cast<std::size_t>(index / 64)] = std::uint64_t{1} << (index % 64);
    return r;
  }
  friend Wide operator&(Wide a, const Wide& b) {
    for (std::size_t i = 0; i < 3; ++i) a.w[i] &= b.w[i];
    return a;
  }
  friend Wide operator|(Wide a, const Wide& b) {
    for (std::size_t i = 0; i < 3; ++i) a.w[i] |= b.w[i];
    return a;
  }
  friend Wide operator^(Wide a, const Wide& b) {
    for (std::size_t i = 0; i < 3; ++i) a.w[i] ^= b.w[i];
    return a;
  }
  friend Wide operator~(Wide a) {
    for (auto& x : a.w) x = ~x;
    return a;
  }
  friend Wide operator+(const Wide& a, const Wide& b) {
    Wide r;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t s = a.w[i] + b.w[i];
      const std::uint64_t c1 = s < a.w[i] ? 1 : 0;
      r.w[i] = s + carry;
      carry = c1 | (r.w[i] < s ? 1 : 0);
    }
    return r;
  }
  friend Wide operator<<(const Wide& a, int n) {
    Wide r;
    const int words = n / 64, bits = n % 64;
    for (int i = 2; i >= words; --i) {
      const auto src = static_cast<std::size_t>(i - words);
      std::uint64_t v = a.w[src] << bits;
      if (bits != 0 && src > 0) v |= a.w[src - 1] >> (64 - bits);
      r.w[static_cast<std::size_t>(i)] = v;
    }
    return r;
  }
  friend Wide operator>>(const Wide& a, int n) {
    Wide r;
    const int words = n / 64, bits = n % 64;
    for (int i = 0; i + words <= 2; ++i) {
      const auto src = static_cast<std::size_t>(i + words);
      std::uint64_t v = a.w[src] >> bits;
      if (bits != 0 && src < 2) v |= a.w[src + 1] << (64 - bits);
      r.w[static_cast<std::size_t>(i)] = v;
    }
    return r;
  }
  explicit operator bool() const { return (w[0] | w[1] | w[2]) != 0; }
};

template <class Bits>
Bits BitAt(int index) {
  if constexpr (std::is_same_v<Bits, Wide>) return Wide::Bit(index);
  else return Bits{1} << index;
}

int PopCount(std::uint64_t x) { return std::popcount(x); }
int PopCount(const Wide& x) { return std::popcount(x.w[0]) + std::popcount(x.w[1]) + std::popcount(x.w[2]); }

bool Any(std::uint64_t x) { return x != 0; }
bool Any(const Wide& x) { return static_cast<bool>(x); }

// More than one bit set.
bool Several(std::uint64_t x) { return (x & (x - 1)) != 0; }
bool Several(const Wide& x) { return PopCount(x) > 1; }

// The table key of a position: exact for one word (current + mask + bottom is unique per position and
// never 0), a mixed hash of the three words otherwise.
std::uint64_t KeyOf(std::uint64_t sum) { return sum; }
std::uint64_t KeyOf(const Wide& sum) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t x : sum.w) {
    h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h | 1;
}

// The largest prime not above n (n >= 2): a prime table size spreads the keys well under `key % size`
// and keeps the full key check cheap.
std::size_t PrimeAtMost(std::size_t n) {
  auto isPrime = [](std::size_t v) {
    if (v < 2) return false;
    for (std::size_t d = 2; d * d <= v; ++d)
      if (v % d == 0) return false;
    return true;
  };
  while (!isPrime(n)) --n;
  return n;
}

// Remaining-depth value of the searches that run to the end of the game.
constexpr int EXACT_DEPTH = 127;

}  // namespace

// The transposition table: buckets of four entries, each the key of a position (in the orientation of
// the smaller key of it and its mirror image), bounds on its score found at a remaining depth, the
// move that cut, and what makes it worth keeping (how many positions it took, which search stored it).
struct TableEntry {
  std::uint64_t key = 0;  // 0: empty
  std::int8_t lower = -128;
  std::int8_t upper = 127;
  std::uint8_t depth = 0;
  std::uint8_t work = 0;  // bit length of the number of positions searched to find the bounds
  std::uint8_t generation = 0;
  std::uint8_t best = 0xFF;  // column that cut, in the stored orientation; 0xFF none
};

// Four entries fill one cache line, so a probe costs one miss.
constexpr std::size_t BUCKET_SLOTS = 4;
struct alignas(64) TableBucket {
  std::array<TableEntry, BUCKET_SLOTS> slot;
};
static_assert(sizeof(TableBucket) == 64);

struct Solver::Table {
  explicit Table(std::size_t entries)
      : count(PrimeAtMost(std::max<std::size_t>(entries / BUCKET_SLOTS, 2))), buckets(count) {}
  std::size_t count;
  std::vector<TableBucket> buckets;
  std::uint8_t generation = 1;
};

// ---- The search ------------------------------------------------------------------------------

template <class Bits>
class Search {
 public:
  explicit Search(Solver& solver) : _solver(solver), _table(solver.table()) {
    _columns = solver.columns();
    _rows = solver.rows();
    _cells = _columns * _rows;
    _half = (_cells + 1) / 2;
    for (int c = 0; c < _columns; ++c) {
      const Bits bottomBit = BitAt<Bits>(c * (_rows + 1));
      _bottom = _bottom | bottomBit;
      Bits column{};
      for (int r = 0; r < _rows; ++r) column = column | BitAt<Bits>(c * (_rows + 1) + r);
      _columnMask[static_cast<std::size_t>(c)] = column;
      _fullColumn[static_cast<std::size_t>(c)] = column | BitAt<Bits>(c * (_rows + 1) + _rows);
      _board = _board | column;
    }
    // Centre first, then outwards alternating left and right: 3 2 4 1 5 0 6 on seven columns.
    for (int i = 0; i < _columns; ++i)
      _order[static_cast<std::size_t>(i)] = _columns / 2 + (1 - 2 * (i % 2)) * ((i + 1) / 2);
  }

  // The score of a position with `moves` chips; the side to move must not have four in a row
  // available (the caller checks).
  int Run(Bits current, Bits mask, int moves, SolveMode mode, int depth) {
    int min = -WinAt(moves + 1);
    int max = WinAt(moves + 2);
    if (mode == SolveMode::Weak) {
      min = std::max(min, -1);
      max = std::min(max, 1);
    }
    if (min > max) min = max;
    while (min < max) {
      int mid = min + (max - min) / 2;
      // Lean the probe towards 0 first: most positions are decided by a small margin either way,
      // and a window near 0 cuts more.
      if (mid <= 0 && min / 2 < mid) mid = min / 2;
      else if (mid >= 0 && max / 2 > mid) mid = max / 2;
      const int r = Negamax(current, mask, moves, mid, mid + 1, depth);
      if (_solver._cancelled) return 0;
      // NOTE: a bound from the table (found by an earlier, wider search) may fall outside
      // [min, max]: the loop then ends, and the weak answer keeps only the sign.
      if (r <= mid) max = r;
      else min = r;
    }
    return mode == SolveMode::Weak ? (min > 0) - (min < 0) : min;
  }

  // Builds the two words of a position.
  void Load(const Position& position, Bits& current, Bits& mask) const {
    const std::uint8_t mover = position.movesPlayed() % 2 == 0 ? 1 : 2;
    current = Bits{};
    mask = Bits{};
    for (int c = 0; c < _columns; ++c) {
      const auto& stack = position.stacks()[static_cast<std::size_t>(c)];
      for (std::size_t r = 0; r < stack.size(); ++r) {
        const Bits bit = BitAt<Bits>(c * (_rows + 1) + static_cast<int>(r));
        mask = mask | bit;
        if (stack[r] == mover) current = current | bit;
      }
    }
  }

  bool CanWinNow(Bits current, Bits mask) const {
    return Any(Winning(current, mask) & Possible(mask));
  }

  // The score of a win with the chip the side to move drops when `moves` chips are on the board.
  int WinAt(int moves) const { return _half - moves / 2; }

 private:
  Bits Possible(Bits mask) const { return (mask + _bottom) & _board; }

  // The empty cells where `own` would complete four in a row.
  Bits Winning(Bits own, Bits mask) const {
    // Vertical: three chips straight below.
    Bits r = (own << 1) & (own << 2) & (own << 3);
    const int shifts[3] = {_rows + 1, _rows, _rows + 2};  // horizontal and the two diagonals
    for (int s : shifts) {
      Bits p = (own << s) & (own << (2 * s));
      r = r | (p & (own << (3 * s)));
      r = r | (p & (own >> s));
      p = (own >> s) & (own >> (2 * s));
      r = r | (p & (own << s));
      r = r | (p & (own >> (3 * s)));
    }
    return r & (_board ^ mask);
  }

  int Negamax(Bits current, Bits mask, int moves, int alpha, int beta, int depth) {
    const std::uint64_t nodesBefore = _solver._nodes;
    if ((++_solver._nodes & 0xFFF) == 0) {
      if (_solver._cancelCheck && _solver._cancelCheck(_solver._cancelContext)) _solver._cancelled = true;
      if (_solver._budgetEnd != 0 && _solver._nodes >= _solver._budgetEnd) _solver._cancelled = _solver._outOfBudget = true;
    }
    if (_solver._cancelled) return 0;

    Bits possible = Possible(mask);
    const Bits opponentWins = Winning(current ^ mask, mask);
    const Bits forced = possible & opponentWins;
    if (Any(forced)) {
      if (Several(forced)) return -WinAt(moves + 1);  // two threats: one is left open
      possible = forced;
    }
    // Never drop just below a cell where the opponent would complete four.
    const Bits safe = possible & ~(opponentWins >> 1);
    if (!Any(safe)) return -WinAt(moves + 1);
    if (moves >= _cells - 2) return 0;  // neither side can still make four

    int min = -WinAt(moves + 3);
    if (alpha < min) {
      alpha = min;
      if (alpha >= beta) return alpha;
    }
    int max = WinAt(moves + 2);

    // The table, under the key of the position or of its mirror image (the same value).
    const Bits sum = current + mask + _bottom;
    const Bits mirrored = Mirror(sum);
    std::uint64_t key = KeyOf(sum);
    const std::uint64_t mirroredKey = KeyOf(mirrored);
    const bool flipped = mirroredKey < key;
    if (flipped) key = mirroredKey;
    TableEntry* entry = Find(key);
    const int need = std::min(depth, EXACT_DEPTH);
    int best = -1;
    if (entry) {
      if (entry->best != 0xFF) best = flipped ? _columns - 1 - entry->best : entry->best;
      if (entry->depth >= need) {
        if (entry->lower > alpha) {
          alpha = entry->lower;
          if (alpha >= beta) return alpha;
        }
        if (entry->upper < max) max = entry->upper;
      }
    }
    if (beta > max) {
      beta = max;
      if (alpha >= beta) return beta;
    }
    if (depth == 0) return std::clamp(0, alpha, beta);  // the horizon: unknown counts as even

    // Moves in order: the one that cut here before, then most new threats, centre first among equals.
    struct Candidate {
      Bits move;
      int column;
      int threats;
    };
    std::array<Candidate, 9> candidates;
    int count = 0;
    for (int i = 0; i < _columns; ++i) {
      const int column = _order[static_cast<std::size_t>(i)];
      const Bits move = safe & _columnMask[static_cast<std::size_t>(column)];
      if (!Any(move)) continue;
      const int threats = column == best ? 1000 : PopCount(Winning(current | move, mask | move));
      int at = count++;
      while (at > 0 && candidates[static_cast<std::size_t>(at - 1)].threats < threats) {
        candidates[static_cast<std::size_t>(at)] = candidates[static_cast<std::size_t>(at - 1)];
        --at;
      }
      candidates[static_cast<std::size_t>(at)] = Candidate{move, column, threats};
    }

    const int childDepth = depth >= EXACT_DEPTH ? depth : depth - 1;
    // A child already known to be bad enough for the opponent cuts here without a search.
    if (moves < _cells - 8) {
      const int childNeed = std::min(childDepth, EXACT_DEPTH);
      // NOTE: every child's bucket is asked for before any is read, so the memory fetches overlap.
      std::array<std::uint64_t, 9> childKeys;
      for (int i = 0; i < count; ++i) {
        const Bits childMask = mask | candidates[static_cast<std::size_t>(i)].move;
        const Bits childSum = (current ^ mask) + childMask + _bottom;
        std::uint64_t childKey = KeyOf(childSum);
        const std::uint64_t childMirror = KeyOf(Mirror(childSum));
        if (childMirror < childKey) childKey = childMirror;
        childKeys[static_cast<std::size_t>(i)] = childKey;
        __builtin_prefetch(&BucketOf(childKey));
      }
      for (int i = 0; i < count; ++i) {
        const TableEntry* child = Find(childKeys[static_cast<std::size_t>(i)]);
        if (child && child->depth >= childNeed && -child->upper >= beta) {
          Store(key, WorkSince(nodesBefore), need, -child->upper, 127, flipped ? _columns - 1 - candidates[static_cast<std::size_t>(i)].column : candidates[static_cast<std::size_t>(i)].column);
          return -child->upper;
        }
      }
    }
    const int alphaBefore = alpha;
    for (int i = 0; i < count; ++i) {
      const Candidate& candidate = candidates[static_cast<std::size_t>(i)];
      const int score = -Negamax(current ^ mask, mask | candidate.move, moves + 1, -beta, -alpha, childDepth);
      if (_solver._cancelled) return 0;
      if (score >= beta) {
        Store(key, WorkSince(nodesBefore), need, score, 127, flipped ? _columns - 1 - candidate.column : candidate.column);
        return score;
      }
      if (score > alpha) alpha = score;
    }
    // All moves fell at or below alpha: an upper bound; a move that raised alpha made it exact.
    Store(key, WorkSince(nodesBefore), need, alpha > alphaBefore ? alpha : -128, alpha, -1);
    return alpha;
  }

  // Mirror image: column c goes to column (columns - 1 - c).
  Bits Mirror(const Bits& x) const {
    Bits r{};
    const int stride = _rows + 1;
    for (int c = 0; c < _columns; ++c) {
      const int to = _columns - 1 - c;
      const Bits column = x & _fullColumn[static_cast<std::size_t>(c)];
      r = r | (to >= c ? column << ((to - c) * stride) : column >> ((c - to) * stride));
    }
    return r;
  }

  TableBucket& BucketOf(std::uint64_t key) { return _table.buckets[static_cast<std::size_t>(key % _table.count)]; }

  TableEntry* Find(std::uint64_t key) {
    for (TableEntry& e : BucketOf(key).slot)
      if (e.key == key) return &e;
    return nullptr;
  }

  // The bit length of the positions searched since `before`: how costly a finding was to make.
  int WorkSince(std::uint64_t before) const { return std::bit_width(_solver._nodes - before); }

  // Tightens the entry of `key` (lower: -128 leaves it, upper: 127 leaves it), or takes the least
  // valuable slot of its bucket: an empty one, one from an older search, else the cheapest to remake.
  void Store(std::uint64_t key, int work, int depth, int lower, int upper, int best) {
    TableBucket& bucket = BucketOf(key);
    TableEntry* entry = nullptr;
    for (TableEntry& e : bucket.slot)
      if (e.key == key) entry = &e;
    if (entry && entry->depth > depth) return;  // keep the deeper finding
    if (entry && entry->depth < depth) {
      entry->lower = -128;
      entry->upper = 127;
      entry->best = 0xFF;
    }
    if (!entry) {
      const auto worth = [this](const TableEntry& e) {
        return e.key == 0 ? -2 : e.generation != _table.generation ? -1 : e.work;
      };
      entry = &bucket.slot[0];
      for (TableEntry& e : bucket.slot)
        if (worth(e) < worth(*entry)) entry = &e;
      *entry = TableEntry{};
      entry->key = key;
    }
    entry->depth = static_cast<std::uint8_t>(depth);
    entry->work = static_cast<std::uint8_t>(std::max<int>(entry->work, work));
    entry->generation = _table.generation;
    if (lower > entry->lower) entry->lower = static_cast<std::int8_t>(lower);
    if (upper < entry->upper) entry->upper = static_cast<std::int8_t>(upper);
    if (best >= 0) entry->best = static_cast<std::uint8_t>(best);
  }

  Solver& _solver;
  Solver::Table& _table;
  int _columns = 0, _rows = 0, _cells = 0, _half = 0;
  Bits _bottom{}, _board{};
  std::array<Bits, 9> _columnMask{};  // the playing cells of each column
  std::array<Bits, 9> _fullColumn{};  // with the spare bit on top
  std::array<int, 9> _order{};
};

// ---- Solver ----------------------------------------------------------------------------------

Solver::Solver(int columns, int rows, int tableBits) : _columns(columns), _rows(rows), _tableBits(tableBits) {
  assert(columns >= 1 && columns <= 9 && rows >= 1 && columns * (rows + 1) <= 192);
  assert(tableBits >= 4 && tableBits <= 30);
}

Solver::~Solver() = default;

Solver::Table& Solver::table() {
  if (!_table) _table = std::make_unique<Table>(std::size_t{1} << _tableBits);
  return *_table;
}

void Solver::ClearTable() { _table.reset(); }

namespace {

template <class Bits>
int SolveWith(Solver& solver, const Position& position, SolveMode mode, int depth) {
  const int cells = position.columns() * position.rows();
  const int half = (cells + 1) / 2;
  if (position.lastMoveWon()) {
    // The side that just moved won with its latest chip: its chip count is k.
    const int winnerChips = (position.movesPlayed() + 1) / 2;
    const int score = half + 1 - winnerChips;
    return mode == SolveMode::Weak ? -1 : -score;
  }
  if (position.IsFull()) return 0;
  Search<Bits> search(solver);
  Bits current{}, mask{};
  search.Load(position, current, mask);
  if (search.CanWinNow(current, mask)) return mode == SolveMode::Weak ? 1 : search.WinAt(position.movesPlayed());
  if (depth == Solver::UNLIMITED) depth = solver.exact() ? EXACT_DEPTH : Solver::DEFAULT_WIDE_DEPTH;
  depth = std::min(depth, EXACT_DEPTH);
  return search.Run(current, mask, position.movesPlayed(), mode, depth);
}

}  // namespace

void Solver::BeginSearch() {
  _cancelled = _outOfBudget && _budgetEnd != 0;  // a spent budget stays spent until lifted
  Table& t = table();
  if (++t.generation == 0) t.generation = 1;
}

int Solver::Solve(const Position& position, SolveMode mode, int depth) {
  BeginSearch();
  return SolveOne(position, mode, depth);
}

int Solver::SolveOne(const Position& position, SolveMode mode, int depth) {
  assert(position.columns() == _columns && position.rows() == _rows);
  return exact() ? SolveWith<std::uint64_t>(*this, position, mode, depth) : SolveWith<Wide>(*this, position, mode, depth);
}

std::vector<MoveScore> Solver::Analyse(const Position& position, SolveMode mode, int depth) {
  std::vector<MoveScore> scores;
  if (position.lastMoveWon()) return scores;
  BeginSearch();
  const int half = (_columns * _rows + 1) / 2;
  for (int column = 0; column < _columns; ++column) {
    if (!position.CanPlay(column)) continue;
    if (position.IsWinningMove(column)) {
      scores.push_back({column, mode == SolveMode::Weak ? 1 : half - position.movesPlayed() / 2});
      continue;
    }
    Position next = position;
    next.Play(column);
    const int childDepth = depth == UNLIMITED ? UNLIMITED : std::max(depth - 1, 0);
    const int score = -SolveOne(next, mode, childDepth);
    if (_cancelled) break;
    scores.push_back({column, score});
  }
  return scores;
}

}  // namespace fourinarow::rules

// rules::Solver: the exact value of a position by game-tree search, and the value of each move.
// Bitboards in a column-height layout (each column takes rows + 1 bits, the extra bit marks where
// the next chip lands), negamax with alpha-beta, a transposition table of bounds, moves ordered by
// the threats they make and then centre first, and a null-window search that narrows the score.
// Exact on every board whose layout fits in 64 bits (columns * (rows + 1) <= 64: 7 x 6, 8 x 7,
// 6 x 5, ...); larger boards take a depth-limited search with the same evaluation and scores.
//
//   rules::Solver solver(7, 6);
//   std::optional<rules::Position> position = rules::Position::FromMoves(7, 6, "4455");
//   int score = solver.Solve(*position);                   // 0 draw, > 0 the side to move wins
//   std::vector<rules::MoveScore> moves = solver.Analyse(*position);
//
// Scores are for the side to move: 0 for a draw; a win is worth (cells + 1) / 2 + 1 - k, where k is
// the number of the winner's own chip that completes its four (on 7 x 6: a win with the 4th chip is
// 18, with the 21st 1); a loss is the opponent's win negated. A depth-limited search counts a position
// whose value lies beyond its horizon as 0.
//
// A Solver is not thread-safe; the table is its own, so one solver per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "rules/Board.h"

namespace fourinarow::rules {

// A position as the solver sees it: the board's chips and the number of moves played. Chip1 moves
// first; the side to move follows from the count.
class Position {
 public:
  // The empty board. Columns and rows at least 1 (asserted).
  Position(int columns, int rows);
  // The position after `moves`, 1-based column digits ("4455"), or nullopt when a digit is not a
  // column, a column is full, or a move comes after four in a row.
  static std::optional<Position> FromMoves(int columns, int rows, std::string_view moves);
  // The position of a board whose chips all rest on the bottom or on another chip, with `toMove`
  // to play: its colour has as many chips as the other (it moved first) or one fewer. None: Chip1
  // moved first. nullopt when the counts say otherwise or a chip hangs over an empty cell.
  static std::optional<Position> FromBoard(const Board& board, ChipColor toMove = ChipColor::None);

  int columns() const { return _columns; }
  int rows() const { return _rows; }
  int movesPlayed() const { return static_cast<int>(_history.size()); }
  // The chips of each column from the bottom: 1 for the first seat, 2 for the second.
  const std::vector<std::vector<std::uint8_t>>& stacks() const { return _stacks; }
  // The columns of the moves, in play order, 0-based (empty for a position made FromBoard).
  const std::vector<int>& history() const { return _history; }

  bool CanPlay(int column) const;
  // Drops a chip for the side to move into `column` (0-based); the column must be playable.
  void Play(int column);
  // Whether the side to move wins by dropping into `column` (0-based, playable).
  bool IsWinningMove(int column) const;
  // The side that moved last has four in a row.
  bool lastMoveWon() const { return _won; }
  bool IsFull() const { return movesPlayed() == _columns * _rows; }

 private:
  int _columns;
  int _rows;
  std::vector<std::vector<std::uint8_t>> _stacks;
  std::vector<int> _history;
  bool _won = false;
};

// The value of one move.
struct MoveScore {
  int column = -1;  // 0-based
  int score = 0;    // for the side that moves, in the solver's convention
};

enum class SolveMode {
  Strong,  // the exact score
  Weak,    // only its sign: 1 a win, 0 a draw, -1 a loss
};

class Solver {
 public:
  // Depth limit meaning "search to the end of the game".
  static constexpr int UNLIMITED = -1;
  // Depth used on a board too large to solve exactly, unless the caller gives one.
  static constexpr int DEFAULT_WIDE_DEPTH = 10;

  // A solver for boards of `columns` x `rows`. The table holds about 2^tableBits entries of 16 bytes
  // each, four to a cache line (23: 128 MB, 21: 32 MB); it is allocated on the first search.
  Solver(int columns, int rows, int tableBits = 21);
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  int columns() const { return _columns; }
  int rows() const { return _rows; }
  // Whether an unlimited search gives the exact value on this board size.
  bool exact() const { return _columns * (_rows + 1) <= 64; }
  // The best score any position of this board can have (18 on 7 x 6).
  int maxScore() const { return (_columns * _rows + 1) / 2 - 3; }

  // The score of `position` for the side to move. `depth` limits the search to that many moves
  // ahead (UNLIMITED: to the end; on a board that is not exact() UNLIMITED means
  // DEFAULT_WIDE_DEPTH). A position whose last move won scores as that loss; a full board 0.
  int Solve(const Position& position, SolveMode mode = SolveMode::Strong, int depth = UNLIMITED);
  // The score of each playable column, in column order, as Solve would score the move.
  std::vector<MoveScore> Analyse(const Position& position, SolveMode mode = SolveMode::Strong, int depth = UNLIMITED);

  // Positions searched since the last ResetNodes.
  std::uint64_t nodes() const { return _nodes; }
  void ResetNodes() { _nodes = 0; }
  // Forgets every stored bound (a new search then starts cold).
  void ClearTable();

  // Called now and then during a search; returning true abandons it (Solve then returns 0 and
  // Analyse what it has). For a search on a worker that a new match cancels.
  void SetCancelCheck(bool (*check)(void*), void* context) {
    _cancelCheck = check;
    _cancelContext = context;
  }
  bool cancelled() const { return _cancelled; }
  // Abandons the searches (as a cancel does) once `nodes` more positions have been searched from
  // now, across calls; 0 lifts the limit. outOfBudget() tells that from a cancel.
  void SetNodeBudget(std::uint64_t nodes) {
    _budgetEnd = nodes == 0 ? 0 : _nodes + nodes;
    _outOfBudget = false;
  }
  bool outOfBudget() const { return _outOfBudget; }

  struct Table;

 private:
  template <class Bits>
  friend class Search;

  int _columns;
  int _rows;
  int _tableBits;
  std::unique_ptr<Table> _table;
  std::uint64_t _nodes = 0;
  bool (*_cancelCheck)(void*) = nullptr;
  void* _cancelContext = nullptr;
  bool _cancelled = false;
  std::uint64_t _budgetEnd = 0;
  bool _outOfBudget = false;

  Table& table();
  // A new search: clears the cancel flag and ages the table's entries (still read, replaced first).
  void BeginSearch();
  int SolveOne(const Position& position, SolveMode mode, int depth);
};

}  // namespace fourinarow::rules

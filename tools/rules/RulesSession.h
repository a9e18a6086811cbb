// RulesSession: a pass-and-play match on the rules core (rules::Board), driven move by move from the
// command line. The first seat plays Chip1 ('X') and moves first; a move is a drop into a column,
// judged by the same landing cell and line test as the game's board.
//
//   RulesSession session(7, 6);
//   Status s = session.Play(4);              // column 4 (1-based)
//   if (session.over()) ... session.winner() ...
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"
#include "rules/Board.h"

namespace fourinarow {

class RulesSession {
 public:
  RulesSession(int columns, int rows);

  // Drops a chip for the side to move into `column` (1-based). Errors: a column outside the board,
  // a full column, or a match that is already over.
  Status Play(int column);
  // The column (1-based) the computer opponent drops into for the side to move, with the game's
  // random numbers seeded by `seed`; the board is left as it is. Error when the match is over.
  Result<int> ComputerChoice(unsigned long long seed) const;

  bool over() const { return _over; }
  bool isDraw() const { return _isDraw; }
  // The seat (0 or 1) that made four in a row, or -1.
  int winner() const { return _winner; }
  int movesPlayed() const { return _moves; }
  // The board, top row first: '.' empty, 'X' the first seat's chips, 'O' the second seat's.
  std::string Render() const;

  const rules::Board& board() const { return _board; }

 private:
  ChipColor mover() const { return _moves % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2; }

  rules::Board _board;
  int _lastCell = -1;
  int _moves = 0;
  bool _over = false;
  bool _isDraw = false;
  int _winner = -1;
};

// Distinct positions reachable after exactly `ply` drops, for each ply from 0 to maxPly, on a board
// of `columns` x `rows`; a position with four in a row or a full board is counted but not continued.
// Uses the rules' drop (lowest empty cell) and line test.
std::vector<unsigned long long> CountPositions(int columns, int rows, int maxPly);

}  // namespace fourinarow

// RulesSession: the game's own board and match controller on a virtual clock, driven move by move
// from the command line. A pass-and-play match is set up; every move is a tap on a column that
// waits for the chip's fall to end, so the drop, the line test and the turn hand-over are the
// game's own.
//
//   RulesSession session(7, 6);
//   Status s = session.Play(4);              // column 4 (1-based)
//   if (session.over()) ... session.winner() ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "platform/store/KeyValueStore.h"

namespace fourinarow {

class Engine;
class FourInARow;
class GameManager;

class RulesSession {
 public:
  RulesSession(int columns, int rows);
  ~RulesSession();

  // Drops a chip for the side to move into `column` (1-based). Errors: a column outside the board,
  // a full column, or a match that is already over.
  Status Play(int column);
  // The column (1-based) the computer opponent drops into for the side to move, with the game's
  // random numbers seeded by `seed`. Error when the match is over.
  Result<int> ComputerChoice(unsigned long long seed);

  bool over() const { return _over; }
  bool isDraw() const { return _isDraw; }
  int winner() const { return _winner; }
  int movesPlayed() const { return _moves; }
  // The board, top row first: '.' empty, 'X' the first seat's chips, 'O' the second seat's.
  std::string Render() const;

  FourInARow& board() const { return *_board; }

 private:
  // Runs frames until the chip in flight has landed.
  void WaitForLanding();

  KeyValueStore _preferences;
  KeyValueStore* _previousStore = nullptr;
  std::unique_ptr<Engine> _engine;
  FourInARow* _board = nullptr;
  GameManager* _manager = nullptr;
  int _lastCell = -1;
  int _moves = 0;
  bool _over = false;
  bool _isDraw = false;
  int _winner = -1;
};

// Distinct positions reachable after exactly `ply` drops, for each ply from 0 to maxPly, on a board
// of `columns` x `rows`; a position with four in a row or a full board is counted but not continued.
// Uses the board's own drop rule (lowest empty cell) and line test.
std::vector<unsigned long long> CountPositions(int columns, int rows, int maxPly);

}  // namespace fourinarow

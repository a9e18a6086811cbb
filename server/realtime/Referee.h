// The referee of a room: follows the match events of two human players and drops a chip event (code 7)
// that is not a legal move (not the sender's turn, a second chip in one turn, a cell that is not the
// landing cell of its column, no match running). A room with one player (the game's disguised
// computer opponent) is not judged.
//
// Turns follow the match events: code 5 from the master starts a match with the master as player 0 to
// move; code 2 from the player who holds the turn names the next one ("currentPlayerIndex"); code 3
// ends the game; code 4 from the master restarts the board, the last winner's opponent to move (player
// 0 after a draw, 255).
//
//   RefereeBoard board(7, 6);        // cell index = row * columns + column, rows from the bottom
//   Referee referee;
//   if (!referee.Judge(move, &reason)) Log::Warning("dropped: " + reason);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "realtime.pb.h"

namespace fourinarow::server::realtime {

// The minimal board the referee needs: columns x rows cells, a chip lands on the lowest empty cell.
class RefereeBoard {
 public:
  RefereeBoard(int columns, int rows) : _columns(columns), _rows(rows), _cells(static_cast<size_t>(columns * rows)) {}

  int columns() const { return _columns; }
  int rows() const { return _rows; }
  // The cell a chip dropped into `column` lands on; -1 for a full column or one off the board.
  int LandingCell(int column) const;
  // Fills the landing cell of the cell's column when `cellIndex` is that cell; false otherwise.
  bool Drop(int cellIndex);
  void Reset() { std::fill(_cells.begin(), _cells.end(), false); }

 private:
  int _columns;
  int _rows;
  std::vector<bool> _cells;
};

// Match event codes the referee reads.
namespace match_events {
inline constexpr uint32_t CHANGE_TURN = 2;
inline constexpr uint32_t GAME_OVER = 3;
inline constexpr uint32_t RESTART = 4;
inline constexpr uint32_t GAME_START = 5;
inline constexpr uint32_t CHIP = 7;
}  // namespace match_events

struct RefereeMove {
  uint32_t senderActor = 0;
  uint32_t masterActor = 0;
  uint32_t otherActor = 0;  // the second human player's actor; 0 when the room holds one player
  uint32_t code = 0;
  const protocol::EventContent* content = nullptr;
};

class Referee {
 public:
  static constexpr int COLUMNS = 7;
  static constexpr int ROWS = 6;

  Referee() : _board(COLUMNS, ROWS) {}

  // True when the event may be delivered; false (with the reason) for an illegal chip.
  bool Judge(const RefereeMove& move, std::string* reason);

 private:
  int PlayerIndex(uint32_t actor) const;

  RefereeBoard _board;
  bool _running = false;  // between a start (5) or restart (4) and a game over (3)
  uint32_t _actors[2] = {0, 0};  // player 0 (the master at the start) and player 1
  int _turn = 0;
  bool _movedThisTurn = false;
};

}  // namespace fourinarow::server::realtime

// The referee of a room: follows the match events of two human players and drops a chip event (code 7)
// that is not a legal move (not the sender's turn, a second chip in one turn, a cell that is not the
// landing cell of its column, no match running). A room with one player (the game's disguised
// computer opponent) is not judged.
//
// Turns follow the match events: code 5 from the master starts a match with the master as player 0 to
// move; code 2 from the player who holds the turn names the next one ("currentPlayerIndex"); a chip
// that wins or fills the board, or code 3, ends the game; code 4 from the master restarts the board,
// the last winner's opponent to move (player 0 after a draw, 255).
//
//   Referee referee;                 // cell index = row * 7 + column, rows from the bottom
//   if (!referee.Judge(move, &reason)) Log::Warning("dropped: " + reason);
#pragma once

#include <cstdint>
#include <string>

#include "realtime.pb.h"
#include "rules/Board.h"

namespace fourinarow::server::realtime {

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

  rules::Board _board;
  bool _running = false;  // between a start (5) or restart (4) and a game over (3, or a win or draw)
  uint32_t _actors[2] = {0, 0};  // player 0 (the master at the start) and player 1
  int _turn = 0;
  bool _movedThisTurn = false;
};

}  // namespace fourinarow::server::realtime

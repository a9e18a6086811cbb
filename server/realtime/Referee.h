// The referee of a room: follows the match events of two human players, keeps the turn order and the
// board itself, and drops the events the rules do not allow at that moment. A room with one player
// (the game's disguised computer opponent) is not judged.
//
// Turns: code 5 from the master starts a match with the master as player 0 to move. The player who
// holds the turn drops one chip (code 7) on a landing cell and then hands the turn on with code 2
// naming the other player; a code 2 from anyone else, or one naming the holder itself (which would
// let it drop a second chip), is delivered but moves nothing. A chip that wins or fills the board ends the match; so does code 3
// from the player who holds the turn (the game sends it when that player's turn timer runs out).
// Code 4 from the master restarts the board once the match is over, the last winner's opponent to
// move (player 0 after a draw, 255).
//
// Dropped: a chip that is not the sender's (not its turn, a second chip in one turn, not the landing
// cell of its column, no match running); while a match runs, code 3 from the player waiting, code 4
// from anyone, and code 5 for the same two players once a chip is down (unless a player who came back
// into the room asked for a new match with its profile, code 0); after the end, code 3 naming another
// result.
//
//   Referee referee;                 // cell index = row * 7 + column, rows from the bottom
//   if (!referee.Judge(move, &reason)) Log::Warning("dropped: " + reason);
//   referee.OnReturned(actorNumber); // a player took its kept place back
#pragma once

#include <cstdint>
#include <string>

#include "realtime.pb.h"
#include "rules/Board.h"

namespace fourinarow::server::realtime {

// Match event codes the referee reads.
namespace match_events {
inline constexpr uint32_t PROFILE_TO_MASTER = 0;
inline constexpr uint32_t CHANGE_TURN = 2;
inline constexpr uint32_t GAME_OVER = 3;
inline constexpr uint32_t RESTART = 4;
inline constexpr uint32_t GAME_START = 5;
inline constexpr uint32_t CHIP = 7;
}  // namespace match_events

struct RefereeMove {
  uint32_t senderActor = 0;
  uint32_t masterActor = 0;
  uint32_t otherActor = 0;  // the other human player's actor than the sender; 0 when the room holds one player
  uint32_t code = 0;
  const protocol::EventContent* content = nullptr;
};

class Referee {
 public:
  static constexpr int COLUMNS = 7;
  static constexpr int ROWS = 6;

  Referee() : _board(COLUMNS, ROWS) {}

  // True when the event may be delivered; false (with the reason) for one the rules refuse now.
  bool Judge(const RefereeMove& move, std::string* reason);
  // The player of this actor took its kept place back (a rejoin): its profile may ask for a new match.
  void OnReturned(uint32_t actor);
  // A match between the two players is under way: started, and not yet ended by the rules.
  bool running() const { return _running; }

 private:
  int PlayerIndex(uint32_t actor) const;
  bool SamePlayers(const RefereeMove& move) const;
  void Start(const RefereeMove& move, bool twoPlayers);
  void SetResult(int32_t winner, bool isDraw);
  bool NamesResult(const protocol::EventContent* content) const;

  rules::Board _board;
  int _chips = 0;         // on the board
  bool _running = false;  // between a start (5) or restart (4) and the end of the match
  uint32_t _actors[2] = {0, 0};  // player 0 (the master at the start) and player 1
  int _turn = 0;                 // the player who holds the turn
  bool _movedThisTurn = false;   // it has dropped its chip and not yet handed the turn on
  bool _returned[2] = {false, false};  // came back into the room since the start
  bool _newMatchAsked = false;         // a returned player sent its profile: the master may start again
  bool _resultKnown = false;           // the last match ended; its result:
  int32_t _resultWinner = -1;
  bool _resultDraw = false;
};

}  // namespace fourinarow::server::realtime

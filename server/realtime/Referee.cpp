// Referee: the board's landing cells and the turn bookkeeping of the match events.
#include "server/realtime/Referee.h"

#include "rules/Lines.h"

namespace fourinarow::server::realtime {
using protocol::EventContent;
using protocol::TableValue;

namespace {
// The result points into the content's own map, so it is valid only while that message lives and
// stays unchanged.
const TableValue* Entry(const EventContent& content, const char* key) {
  if (content.value_case() != EventContent::kTable) return nullptr;
  auto it = content.table().entries().find(key);
  if (it == content.table().entries().end()) return nullptr;
  return &it->second;
}

// A value of another type fails just like a missing key, and `out` is written only on success, so
// a caller never mistakes a default 0 for a sent one.
bool IntEntry(const EventContent* content, const char* key, int32_t& out) {
  if (!content) return false;
  const TableValue* value = Entry(*content, key);
  if (!value || value->value_case() != TableValue::kIntValue) return false;
  out = value->int_value();
  return true;
}
}  // namespace

// Actor 0 means an empty place, so it gets -1 even when `_actors[1]` is 0 after a start with one
// player.
int Referee::PlayerIndex(uint32_t actor) const {
  if (actor != 0 && actor == _actors[0]) return 0;
  if (actor != 0 && actor == _actors[1]) return 1;
  return -1;
}

// Only a chip can be refused. Other events return true even when they are ignored here, and
// `reason` is written only along with false.
bool Referee::Judge(const RefereeMove& move, std::string* reason) {
  const bool twoPlayers = move.otherActor != 0;
  switch (move.code) {
    case match_events::GAME_START:
      if (move.senderActor != move.masterActor) return true;
      _running = twoPlayers;
      _actors[0] = move.masterActor;
      _actors[1] = move.otherActor;
      _board.Clear();
      _turn = 0;
      _movedThisTurn = false;
      return true;
    case match_events::RESTART:
      // A restart keeps the players of the last start. Before any start both places are 0, so the
      // index is -1 and nothing changes.
      if (move.senderActor != move.masterActor || PlayerIndex(move.senderActor) < 0) return true;
      _board.Clear();
      _running = twoPlayers;
      // The last winner's opponent starts; after a draw (255) player 0 does.
      _turn = move.content && move.content->value_case() == EventContent::kByteValue &&
                      move.content->byte_value() == 0
                  ? 1
                  : 0;
      _movedThisTurn = false;
      return true;
    case match_events::GAME_OVER:
      _running = false;
      return true;
    case match_events::CHANGE_TURN: {
      int32_t next = 0;
      // An actor outside the match has index -1, which never equals `_turn`, so it cannot pass the
      // turn.
      if (PlayerIndex(move.senderActor) == _turn && IntEntry(move.content, "currentPlayerIndex", next) &&
          (next == 0 || next == 1)) {
        _turn = next;
        _movedThisTurn = false;
      }
      return true;
    }
    case match_events::CHIP: {
      if (!twoPlayers) return true;  // alone in the room: nobody to protect
      int32_t cell = 0;
      int32_t turnIndex = 0;
      if (!IntEntry(move.content, "cellIndex", cell) || !IntEntry(move.content, "turnIndex", turnIndex)) {
        *reason = "a chip without int turnIndex and cellIndex";
        return false;
      }
      if (!_running) {
        *reason = "a chip while no game runs";
        return false;
      }
      int player = PlayerIndex(move.senderActor);
      if (player != _turn) {
        *reason = "a chip from player " + std::to_string(player) + " during player " + std::to_string(_turn) +
                  "'s turn";
        return false;
      }
      if (_movedThisTurn) {
        *reason = "a second chip in one turn";
        return false;
      }
      // Contains comes first so that a cell off the board never reaches the column lookups. On an
      // empty board cell 3 is accepted, while cell 10, one row above it, is refused.
      if (!_board.Contains(cell) || _board.LandingCell(_board.ColumnOf(cell)) != cell) {
        *reason = "cell " + std::to_string(cell) + " is not the landing cell of its column";
        return false;
      }
      _board.Drop(_board.ColumnOf(cell), player == 0 ? ChipColor::Chip1 : ChipColor::Chip2);
      _movedThisTurn = true;
      // The chip that ends the game is still delivered; chips after it are refused until a new
      // start or restart.
      if (rules::OutcomeAfterDrop(_board, cell) != rules::Outcome::Ongoing) _running = false;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace fourinarow::server::realtime

// Referee: the board's landing cells, the turn bookkeeping and which match events may pass when.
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

bool IntEntry(const EventContent* content, const char* key, int32_t& out) {
  if (!content) return false;
  const TableValue* value = Entry(*content, key);
  if (!value || value->value_case() != TableValue::kIntValue) return false;
  out = value->int_value();
  return true;
}

// A missing or non-boolean entry reads as false, as the game's own events without it mean.
bool BoolEntry(const EventContent* content, const char* key) {
  if (!content) return false;
  const TableValue* value = Entry(*content, key);
  return value && value->value_case() == TableValue::kBoolValue && value->bool_value();
}

std::string Player(int index) { return "player " + std::to_string(index); }
}  // namespace

// Actor 0 means an empty place, so it gets -1 even when `_actors[1]` is 0 after a start with one
// player.
int Referee::PlayerIndex(uint32_t actor) const {
  if (actor != 0 && actor == _actors[0]) return 0;
  if (actor != 0 && actor == _actors[1]) return 1;
  return -1;
}

bool Referee::SamePlayers(const RefereeMove& move) const {
  // The room's two players are the sender and the other one (the master is one of them).
  return (move.senderActor == _actors[0] && move.otherActor == _actors[1]) ||
         (move.senderActor == _actors[1] && move.otherActor == _actors[0]);
}

void Referee::Start(const RefereeMove& move, bool twoPlayers) {
  _running = twoPlayers;
  _actors[0] = move.masterActor;
  _actors[1] = move.otherActor;
  _board.Clear();
  _chips = 0;
  _turn = 0;
  _movedThisTurn = false;
  _returned[0] = _returned[1] = false;
  _newMatchAsked = false;
  _resultKnown = false;
}

void Referee::SetResult(int32_t winner, bool isDraw) {
  _running = false;
  _resultKnown = true;
  _resultWinner = isDraw ? -1 : winner;
  _resultDraw = isDraw;
}

bool Referee::NamesResult(const EventContent* content) const {
  if (_resultDraw) return BoolEntry(content, "isDraw");
  int32_t winner = 0;
  return !BoolEntry(content, "isDraw") && IntEntry(content, "winner", winner) && winner == _resultWinner;
}

void Referee::OnReturned(uint32_t actor) {
  int player = PlayerIndex(actor);
  if (player >= 0) _returned[player] = true;
}

bool Referee::Judge(const RefereeMove& move, std::string* reason) {
  const bool twoPlayers = move.otherActor != 0;
  // While a match of these two players runs, the events that would end, wipe or restart it.
  const bool guarded = twoPlayers && _running && SamePlayers(move);
  switch (move.code) {
    case match_events::PROFILE_TO_MASTER: {
      // The joiner introduces itself once, and the master answers with a start: during a match only a
      // player who came back into the room (and so lost its board) may, for a new match.
      int player = PlayerIndex(move.senderActor);
      if (!guarded || move.senderActor == move.masterActor || player < 0) return true;
      if (!_returned[player]) {
        *reason = "a profile (a new match) from " + Player(player) + " during a running match";
        return false;
      }
      _newMatchAsked = true;
      return true;
    }
    case match_events::GAME_START:
      if (move.senderActor != move.masterActor) {
        if (!guarded) return true;
        *reason = "a start from a player who is not the master during a running match";
        return false;
      }
      // A start before the first chip of a match changes nothing and passes (a start sent twice).
      if (guarded && !_newMatchAsked && (_chips > 0 || _turn != 0)) {
        *reason = "a start during a running match";
        return false;
      }
      Start(move, twoPlayers);
      return true;
    case match_events::RESTART:
      if (twoPlayers && _running) {
        *reason = "a restart during a running match";
        return false;
      }
      if (move.senderActor != move.masterActor || PlayerIndex(move.senderActor) < 0) return true;
      _board.Clear();
      _chips = 0;
      _running = twoPlayers;
      _resultKnown = false;
      // The last winner's opponent starts; after a draw (255) player 0 does.
      _turn = move.content && move.content->value_case() == EventContent::kByteValue &&
                      move.content->byte_value() == 0
                  ? 1
                  : 0;
      _movedThisTurn = false;
      return true;
    case match_events::GAME_OVER: {
      if (!twoPlayers) {
        _running = false;
        return true;
      }
      if (_running) {
        int player = PlayerIndex(move.senderActor);
        if (player != _turn) {
          *reason = "a game over from " + Player(player) + " during " + Player(_turn) + "'s turn";
          return false;
        }
        int32_t winner = -1;
        IntEntry(move.content, "winner", winner);
        SetResult(winner, BoolEntry(move.content, "isDraw"));
        return true;
      }
      if (_resultKnown && !NamesResult(move.content)) {
        *reason = _resultDraw ? "a game over that is not the draw on the board"
                              : "a game over that does not name " + Player(_resultWinner) + " the winner";
        return false;
      }
      return true;
    }
    case match_events::CHANGE_TURN: {
      // Delivered whoever sends it; only the holder's hand-over to the other player moves the turn.
      // NOTE: also without a chip of its own this turn: a game whose chip was dropped (its board
      // disagreed after a rejoin) hands the turn on all the same, and the match goes on.
      int32_t next = 0;
      if (PlayerIndex(move.senderActor) == _turn && IntEntry(move.content, "currentPlayerIndex", next) &&
          (next == 0 || next == 1) && next != _turn) {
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
        *reason = "a chip from " + Player(player) + " during " + Player(_turn) + "'s turn";
        return false;
      }
      if (_movedThisTurn) {
        *reason = "a second chip in one turn";
        return false;
      }
      if (!_board.Contains(cell) || _board.LandingCell(_board.ColumnOf(cell)) != cell) {
        *reason = "cell " + std::to_string(cell) + " is not the landing cell of its column";
        return false;
      }
      _board.Drop(_board.ColumnOf(cell), player == 0 ? ChipColor::Chip1 : ChipColor::Chip2);
      _movedThisTurn = true;
      ++_chips;
      switch (rules::OutcomeAfterDrop(_board, cell)) {
        case rules::Outcome::Ongoing: break;
        case rules::Outcome::Draw: SetResult(-1, true); break;
        default: SetResult(player, false); break;
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace fourinarow::server::realtime

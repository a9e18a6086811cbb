// RulesSession and the position count.
#include "RulesSession.h"

#include <unordered_set>

#include "board/GameRandomSource.h"
#include "platform/Random.h"
#include "rules/ComputerOpponent.h"
#include "rules/Lines.h"

namespace fourinarow {

RulesSession::RulesSession(int columns, int rows) : _board(columns, rows) {}

Status RulesSession::Play(int column) {
  if (_over) return Status(StatusCode::InvalidArgument, "the match is already over");
  if (column < 1 || column > _board.columns())
    return Status(StatusCode::InvalidArgument, "column " + std::to_string(column) + " is not on the board (1-" +
                                                   std::to_string(_board.columns()) + ")");
  const int cell = _board.Drop(column - 1, mover());
  if (cell < 0) return Status(StatusCode::InvalidArgument, "column " + std::to_string(column) + " is full");
  const rules::Outcome outcome = rules::OutcomeAfterDrop(_board, cell);
  if (outcome != rules::Outcome::Ongoing) {
    _over = true;
    _isDraw = outcome == rules::Outcome::Draw;
    _winner = _isDraw ? -1 : _moves % 2;
  }
  _lastCell = cell;
  ++_moves;
  return Status::Ok();
}

Result<int> RulesSession::ComputerChoice(unsigned long long seed) const {
  if (_over) return Status(StatusCode::InvalidArgument, "the match is already over");
  Random::InitState(seed);
  GameRandomSource random;
  const rules::ComputerChoice choice = rules::ChooseComputerMove(_board, _lastCell, mover(), random);
  if (!choice) return Status(StatusCode::Unavailable, "the computer made no move");
  return choice.column + 1;
}

std::string RulesSession::Render() const {
  std::string out;
  for (int row = _board.rows() - 1; row >= 0; --row) {
    for (int column = 0; column < _board.columns(); ++column) {
      const ChipColor color = _board.At(_board.CellIndex(column, row));
      out += color == ChipColor::Chip1 ? 'X' : color == ChipColor::Chip2 ? 'O' : '.';
    }
    out += '\n';
  }
  return out;
}

std::vector<unsigned long long> CountPositions(int columns, int rows, int maxPly) {
  rules::Board board(columns, rows);
  const int cellCount = board.cellCount();

  // A position is the cells' colours as one character each.
  auto load = [&](const std::string& position) {
    for (int i = 0; i < cellCount; ++i) board.Set(i, static_cast<ChipColor>(position[static_cast<size_t>(i)] - '0'));
  };
  std::vector<unsigned long long> counts{1};
  // The positions of the current ply that go on (no line, not full).
  std::unordered_set<std::string> open{std::string(static_cast<size_t>(cellCount), '0')};
  for (int ply = 0; ply < maxPly; ++ply) {
    const ChipColor mover = ply % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2;
    const bool fills = ply + 1 == cellCount;
    std::unordered_set<std::string> reached;  // every distinct position after ply + 1 drops
    std::unordered_set<std::string> goesOn;
    for (const std::string& position : open) {
      load(position);
      for (int column = 0; column < columns; ++column) {
        const int cell = board.LandingCell(column);
        if (cell < 0) continue;
        std::string child = position;
        child[static_cast<size_t>(cell)] = static_cast<char>('0' + static_cast<int>(mover));
        if (reached.count(child)) continue;
        board.Set(cell, mover);
        // A position that holds four in a row got it from its last drop: a parent with a line is
        // never continued. So whether a position ends depends on the position alone.
        const bool won = static_cast<bool>(rules::FindFour(board, cell));
        board.Set(cell, ChipColor::None);
        if (!won && !fills) goesOn.insert(child);
        reached.insert(std::move(child));
      }
    }
    counts.push_back(reached.size());
    open = std::move(goesOn);
  }
  return counts;
}

}  // namespace fourinarow

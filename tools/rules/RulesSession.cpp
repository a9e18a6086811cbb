// RulesSession and the position count.
#include "RulesSession.h"

#include <unordered_set>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "platform/Engine.h"
#include "platform/Random.h"
#include "state/Game.h"

namespace fourinarow {
namespace {
constexpr float FRAME = 1.0f / 60.0f;
}  // namespace

RulesSession::RulesSession(int columns, int rows) : _preferences(KeyValueStore::InMemory()) {
  _previousStore = KeyValueStore::SetShared(&_preferences);
  Game::ResetState();
  _engine = std::make_unique<Engine>();
  BoardSceneData boardData;
  boardData.xCount = columns + 1;
  boardData.yCount = rows + 1;
  MatchSceneData matchData;
  // The switch keeps the match controller from opening a match of its own at start and from
  // restarting after the end, so the finished board stays as it is.
  matchData.testingAIvsAI = true;
  MatchObjects objects = BuildMatchObjects(nullptr, boardData, matchData);
  _board = objects.board;
  _manager = objects.gameManager;
  _engine->RunUntil([this] { return !_board->cells.empty(); }, 5.0, FRAME);
  _manager->PlayPVP(false);
}

RulesSession::~RulesSession() {
  _engine.reset();
  KeyValueStore::SetShared(_previousStore);
}

void RulesSession::WaitForLanding() {
  _engine->RunUntil([this] { return !_board->tweeningChip; }, 10.0, FRAME);
}

Status RulesSession::Play(int column) {
  if (_over) return Status(StatusCode::InvalidArgument, "the match is already over");
  if (column < 1 || column > _board->columnCount())
    return Status(StatusCode::InvalidArgument, "column " + std::to_string(column) + " is not on the board (1-" +
                                                   std::to_string(_board->columnCount()) + ")");
  FourInARow::Cell* landing = _board->GetEmptyCellInCol(Vec2(static_cast<float>(column - 1), 0));
  if (!landing) return Status(StatusCode::InvalidArgument, "column " + std::to_string(column) + " is full");
  const int cellIndex = landing->index;

  Subscription gameOver = FourInARow::onGameOverEvent.Subscribe([this](int winner, bool isDraw) {
    _over = true;
    _isDraw = isDraw;
    _winner = isDraw ? -1 : winner;
  });
  _board->OnCellTap(0, Vec2(static_cast<float>(column - 1), 0), false, false);
  WaitForLanding();
  if (_board->GetCell(cellIndex)->cellColor == ChipColor::None)
    return Status(StatusCode::Unavailable, "the board refused the move into column " + std::to_string(column));
  _lastCell = cellIndex;
  ++_moves;
  return Status::Ok();
}

Result<int> RulesSession::ComputerChoice(unsigned long long seed) {
  if (_over) return Status(StatusCode::InvalidArgument, "the match is already over");
  std::vector<ChipColor> before;
  for (const auto& cell : _board->cells) before.push_back(cell->cellColor);
  Random::InitState(seed);
  _board->FindCellToSpawnForAIAndSpawnChip(_lastCell);
  for (size_t i = 0; i < before.size(); ++i)
    if (_board->cells[i]->cellColor != before[i]) return _board->cells[i]->column() + 1;
  return Status(StatusCode::Unavailable, "the computer made no move");
}

std::string RulesSession::Render() const {
  std::string out;
  for (int row = _board->rowCount() - 1; row >= 0; --row) {
    for (int column = 0; column < _board->columnCount(); ++column) {
      const FourInARow::Cell* cell = _board->GetCell(row * _board->columnCount() + column);
      out += cell->cellColor == ChipColor::Chip1 ? 'X' : cell->cellColor == ChipColor::Chip2 ? 'O' : '.';
    }
    out += '\n';
  }
  return out;
}

std::vector<unsigned long long> CountPositions(int columns, int rows, int maxPly) {
  Engine engine;
  GameObject* object = GameObject::Create("Board");
  auto* board = object->AddComponent<FourInARow>();
  board->xCount = columns + 1;
  board->yCount = rows + 1;
  board->CreateGrid();
  const size_t cellCount = board->cells.size();

  // A position is the cells' colours as one character each.
  auto load = [&](const std::string& position) {
    for (size_t i = 0; i < cellCount; ++i) board->cells[i]->cellColor = static_cast<ChipColor>(position[i] - '0');
  };
  std::vector<unsigned long long> counts{1};
  // The positions of the current ply that go on (no line, not full).
  std::unordered_set<std::string> open{std::string(cellCount, '0')};
  for (int ply = 0; ply < maxPly; ++ply) {
    const ChipColor mover = ply % 2 == 0 ? ChipColor::Chip1 : ChipColor::Chip2;
    const bool fills = static_cast<size_t>(ply + 1) == cellCount;
    std::unordered_set<std::string> reached;  // every distinct position after ply + 1 drops
    std::unordered_set<std::string> goesOn;
    for (const std::string& position : open) {
      load(position);
      for (int column = 0; column < columns; ++column) {
        FourInARow::Cell* cell = board->GetEmptyCellInCol(Vec2(static_cast<float>(column), 0));
        if (!cell) continue;
        std::string child = position;
        child[static_cast<size_t>(cell->index)] = static_cast<char>('0' + static_cast<int>(mover));
        if (reached.count(child)) continue;
        cell->cellColor = mover;
        // A position that holds four in a row got it from its last drop: a parent with a line is
        // never continued. So whether a position ends depends on the position alone.
        const bool won = board->HasValidPattern(cell, false, ChipColor::None, false);
        cell->cellColor = ChipColor::None;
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

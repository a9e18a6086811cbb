// FourInARow: the board model and the drop. The landing cell is the rules' (rules::Board).
#include "board/FourInARow.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>

#include "board/UIChip.h"
#include "online/PhotonManager.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/RectTransform.h"
#include "platform/widgets/Widgets.h"
#include "services/ExtensionUtils.h"
#include "services/SoundManager.h"
#include "services/Vibrations.h"
#include "state/Game.h"

namespace fourinarow {

std::string FourInARowCell::BeautyString() const {
  std::ostringstream out;
  out << "index " << index << " color " << ChipColorName(cellColor) << " position (" << row() << ", " << column()
      << ") isBorderCell " << (isBorderCell ? "True" : "False");
  return out.str();
}

void FourInARow::Start() {
  fixedScreenCenter = Vec2(-0.5f * static_cast<float>(xCount - 1) * static_cast<float>(cellSize),
                           -0.5f * static_cast<float>(yCount - 1) * static_cast<float>(cellSize));
  SetGridOffset();
  ExtensionUtils::InvokeDelayed(
      this,
      [this] {
        CreateGrid();
        CreateUIGrid();
        if (gridUICellRoot) gridUICellRoot->SetActive(false);
      },
      0.5f);
}

void FourInARow::OnEnable() {
  _gameStartSubscription = PhotonManager::onGameStartEvent.Subscribe([this](GameModes mode) { onGameStart(mode); });
}

void FourInARow::OnDisable() {
  _gameStartSubscription.Reset();
  _solverWorker.Cancel();
}

void FourInARow::CreateGrid() {
  assert(xCount >= 2 && yCount >= 2 && "the board needs at least 2 x 2 lattice points");
  grid.assign(static_cast<size_t>(xCount * yCount), Point{});
  cells.clear();
  const int startX = static_cast<int>(fixedScreenCenter.x);
  xOffset = startX;
  yOffset = static_cast<int>(fixedScreenCenter.y);
  for (int y = 0; y < yCount; ++y) {
    for (int x = 0; x < xCount; ++x) {
      Point& p = GridPoint(x, y);
      p.position = p.positionCached = Vec2(static_cast<float>(xOffset), static_cast<float>(yOffset));
      p.index = y * xCount + x;
      p.isCornerPoint = y == 0 || y == yCount - 1 || x == 0 || x == xCount - 1;
      xOffset += cellSize;
    }
    xOffset = startX;
    yOffset += cellSize;
  }
  int index = 0;
  cells.reserve(static_cast<size_t>((xCount - 1) * (yCount - 1)));
  for (int row = 0; row <= yCount - 2; ++row) {
    for (int column = 0; column <= xCount - 2; ++column) {
      std::array<Point, 4> corners = {GridPoint(column, row), GridPoint(column + 1, row),
                                      GridPoint(column + 1, row + 1), GridPoint(column, row + 1)};
      bool border = column == 0 || column == xCount - 2 || row == 0 || row == yCount - 2;
      cells.push_back(std::make_shared<Cell>(corners, index, Vec2(static_cast<float>(row), static_cast<float>(column)), border));
      ++index;
    }
  }
}

FourInARow::Cell* FourInARow::GetCell(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= cells.size()) return nullptr;
  return cells[static_cast<size_t>(index)].get();
}

FourInARow::Cell* FourInARow::GetCell(Vec2 position) const {
  for (const auto& cell : cells) {
    Vec2 d = cell->position - position;
    if (d.x * d.x + d.y * d.y < 1e-10f) return cell.get();
  }
  return nullptr;
}

FourInARow::Cell* FourInARow::GetEmptyCellInCol(Vec2 tapPosition) const {
  // A position between two columns names none.
  const float column = tapPosition.x;
  if (cells.empty() || !(column >= 0.0f && column < static_cast<float>(columnCount())) || column != std::floor(column))
    return nullptr;
  return GetCell(RulesBoard().LandingCell(static_cast<int>(column)));
}

rules::Board FourInARow::RulesBoard() const {
  rules::Board model(std::max(columnCount(), 1), std::max(rowCount(), 1));
  for (const auto& cell : cells)
    if (model.Contains(cell->index)) model.Set(cell->index, cell->cellColor);
  return model;
}

std::vector<FourInARow::Cell*> FourInARow::GetAllEmptyCells() const {
  std::vector<Cell*> empty;
  for (const auto& cell : cells)
    if (cell->cellColor == ChipColor::None) empty.push_back(cell.get());
  return empty;
}

UIChip* FourInARow::GetChip(const Cell& cell) const {
  for (const auto& chip : uiChips)
    if (chip && chip->index == cell.index) return chip.get();
  return nullptr;
}

GameObject* FourInARow::GetCellRect(const Cell& cell) const {
  if (cell.index < 0 || static_cast<size_t>(cell.index) >= uiCells.size()) return nullptr;
  Image* view = uiCells[static_cast<size_t>(cell.index)].get();
  return view ? view->gameObject() : nullptr;
}

void FourInARow::PrintLog(const std::string& message, bool, std::optional<Color>) const {
  if (showLogs) Log::Info("GAME_" + message);
}

void FourInARow::OnCellTap(int, Vec2 tappedCellPosition, bool isRemoteMessage, bool isAITurn) {
  BoardMatch* gm = match.get();
  // 1. No connection during an online match (no internet, or the rooms' connection known to be
  // lost), or not exactly two seats: ignored without feedback.
  const PhotonManager* photon = PhotonManager::instance;
  const bool offline = !Game::isConnectedToInternet() || (photon && photon->connectionLost());
  if (!gm || (Game::isOnlineGame() && offline) || gm->totalPlayers() != 2) return;

  // 2. Whose tap may drop a chip.
  std::optional<BoardSeat> local = gm->localSeat();
  bool allowed = isAITurn || isRemoteMessage || (local && local->isMyTurn && !tweeningChip && !gm->isGameOver());
  if (!allowed)
    allowed = gm->currentSeat() && !tweeningChip && !gm->isGameOver() && Game::gameMode == GameModes::PlayerVsPlayer;
  Vibrations* vibrations = gm->boardHaptics();
  if (!allowed) {
    if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::WrongTap, 0.1f);
    if (vibrations) vibrations->TriggerMediumImpact();
    return;
  }
  // 3. Feedback for a tap of this device's player.
  if (!isRemoteMessage && !isAITurn && vibrations) vibrations->TriggerLightImpact();

  // 4. The landing cell; a full column ends the drop here.
  Cell* cell = GetEmptyCellInCol(tappedCellPosition);
  if (!cell) return;
  std::optional<BoardSeat> current = gm->currentSeat();
  if (!current) {
    // A drop with nobody to move (the match is still being set up) has no colour to land.
    PrintLog("OnCellTap no current player");
    return;
  }
  GameObject* cellView = GetCellRect(*cell);
  if (BoardLineIndicator* indicator = gm->boardLineIndicator(); cellView && indicator)
    indicator->TweenLineIndicator(Layout::WorldPosition(cellView));

  // 5-7. Highlight, in flight, and the model updated before the chip has visibly landed.
  if (cellView) ShowCellSelectionOnTap(cellView->rect().anchoredPosition);
  tweeningChip = true;
  cell->SetState(current->chipColor);

  // 8. The chip view at the top edge of the board above the cell.
  UIChip* chip = SpawnChipView(*cell, current->chipColor);

  // 9. Every local and computer drop goes to the multiplayer component (it sends only online).
  if (!isRemoteMessage && PhotonManager::instance) PhotonManager::instance->OnTap(current->id, cell->index);

  // 10-11. The fall; the line test runs when it ends.
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::WaterDroplet, Random::Range(0.5f, 1.0f));
  std::weak_ptr<Cell> landing = cells[static_cast<size_t>(cell->index)];
  uint64_t generation = _boardGeneration;
  Ref<FourInARow> self(this);
  StartChipFall(chip, cell->row(), [self, landing, generation, isRemoteMessage, chip = Ref<UIChip>(chip)] {
    if (chip && chip->cellParticle) chip->cellParticle->SetActive(false);
    FourInARow* board = self.get();
    if (!board || board->_boardGeneration != generation) return;
    board->OnChipLanded(landing, isRemoteMessage);
  });
}

void FourInARow::OnChipLanded(const std::weak_ptr<Cell>& landingCell, bool isRemoteMessage) {
  tweeningChip = false;
  std::shared_ptr<Cell> cell = landingCell.lock();
  if (!cell || cell->cellColor == ChipColor::None) return;
  BoardMatch* gm = match.get();

  if (HasValidPattern(cell.get(), true, ChipColor::None, false)) {
    int winner = gm ? gm->currentSeatIndex() : -1;
    std::optional<BoardSeat> opponent = gm ? gm->opponentSeat() : std::nullopt;
    if (Game::isOnlineGame() && opponent && !opponent->isAI && !isRemoteMessage) onTurnEvent.Raise(winner, cell->index);
    if (!isRemoteMessage) onGameOverEvent.Raise(winner, false);
    return;
  }
  if (!GetAllEmptyCells().empty()) {
    std::optional<BoardSeat> current = gm ? gm->currentSeat() : std::nullopt;
    if (!isRemoteMessage && current) onTurnEvent.Raise(current->id, cell->index);
    return;
  }
  // A full board without a line: a draw, reported for remote moves too.
  onGameOverEvent.Raise(-1, true);
}

void FourInARow::SpawnOpponentChip(int cellIndex) {
  Cell* cell = GetCell(cellIndex);
  if (!cell) {
    PrintLog("SpawnOpponentChip cellIndex " + std::to_string(cellIndex) + " could not find the cell");
    return;
  }
  OnCellTap(cellIndex, Vec2(static_cast<float>(cell->column()), static_cast<float>(cell->row())), true, false);
}

void FourInARow::ResetGrid() {
  SendChipsOff();
  // NOTE: a chip still falling belongs to the board being cleared: its landing must not report a
  // move into the next match, and the next match must accept taps at once.
  ++_boardGeneration;
  _solverWorker.Cancel();  // the computer's search or a hint for the old board
  tweeningChip = false;
  _lastWinLine.clear();
  cells.clear();
  uiChips.clear();
  CreateGrid();
}

}  // namespace fourinarow

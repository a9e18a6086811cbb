// FourInARow: the board component of the play scene. It owns the logical board (a lattice of corner
// points and the cells between them), decides where a dropped chip lands, accepts or refuses taps,
// performs the drop for the local player, the computer and the remote opponent alike, tests for four
// in a row when the chip has finished falling, plays the computer's moves, and builds the board's
// views (cells, chips, highlight, winning outline).
//
//   board->xCount = 8; board->yCount = 7;            // lattice points: 7 columns, 6 rows of cells
//   _over = FourInARow::onGameOverEvent.Subscribe([this](int winner, bool isDraw) { ... });
//   board->OnCellTap(0, Vec2(column, row), false, false);   // a local tap on a column
//
// The rules themselves (landing cell, line tests, the computer's choice) are the values in
// game/rules/; this component keeps the cells its views and its callers use, asks the rules about a
// snapshot of them (RulesBoard) and presents the answers.
//
// Split by concern: FourInARow.cpp (model and drop), FourInARowLines.cpp (line tests),
// FourInARowOpponent.cpp (computer opponent), FourInARowView.cpp (presentation and input).
// Everything runs on the main thread; `tweeningChip` keeps local taps from overlapping a fall.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardLinks.h"
#include "board/FourInARowCell.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"
#include "platform/tween/AnimationCurve.h"
#include "state/Enums.h"
#include "rules/Board.h"
#include "board/SolverWorker.h"

namespace fourinarow {

class GameObject;
class Image;
class UIChip;

class FourInARow : public Component {
 public:
  using Point = FourInARowPoint;
  using Cell = FourInARowCell;

  enum class GridDirection { Vertical = 0, Horizontal = 1, RightDiagonal = 2, LeftDiagonal = 3 };
  // The board's vocabulary of directions; no behaviour depends on it.
  enum class GridAngle { Top = 0, TopRight = 1, Right = 2, BottomRight = 3, Bottom = 4, BottomLeft = 5, Left = 6, TopLeft = 7 };

  using OnGameOver = std::function<void(int winner, bool isDraw)>;
  using OnTurn = std::function<void(int turnIndex, int cellIndex)>;
  // Raised when a drop ends the match: the winning seat, or -1 with isDraw true for a full board.
  static inline Event<int, bool> onGameOverEvent;
  // Raised when a drop ends a turn without ending the match (and, online against a real opponent,
  // just before a win is reported): the seat that played and the cell its chip landed in.
  static inline Event<int, int> onTurnEvent;
  static inline const ProcessState::Registrar _processState{"FourInARow", StateLayer::BOARD, StateScope::Run, [] {
    onGameOverEvent.Clear();
    onTurnEvent.Clear();
  }};

  // Every view object the board creates carries this tag.
  static constexpr const char* GRIDTAG = "Grid";
  // The user-interface layer ("UI") the cell views are on.
  static constexpr int UILAYER = 5;

  // --- Model (designer values first) ---------------------------------------------------------
  // Lattice points across and up: the field has xCount - 1 columns and yCount - 1 rows. At least 2.
  int xCount = 8;
  int yCount = 7;
  int cellSize = 100;  // side of one cell in interface units
  bool showLogs = false;

  // The lattice, [x, y] stored at x * yCount + y; see GridPoint.
  std::vector<Point> grid;
  int xOffset = 0, yOffset = 0;  // running coordinates while the lattice is built
  Vec2 fixedScreenCenter;        // anchored position of lattice point (0, 0)
  // The playing cells in index order. Shared so that work in flight (a falling chip) can tell when
  // the board it belonged to has been cleared.
  std::vector<std::shared_ptr<Cell>> cells;
  std::vector<Ref<Image>> uiCells;  // one view per cell, same order as `cells`
  std::vector<Ref<UIChip>> uiChips; // the chip views dropped so far, in drop order
  // True from the moment a drop starts until its fall completes.
  bool tweeningChip = false;

  // The match in progress (the match controller); set by BuildMatchObjects. Without one, taps are
  // ignored and the board draws with its default theme.
  Ref<BoardMatch> match;

  // --- Presentation (designer values) --------------------------------------------------------
  // The interface camera's aspect ratio (width / height); empty when no camera is assigned.
  std::function<float()> uiCamera;
  AnimationCurve chipFallAnimationCurve = AnimationCurve::Linear();
  Ref<GameObject> gridUICellRoot;  // parent of every board view; shown and hidden as a whole
  float fourThreeHeight = 0, sixteenNineHeight = 0, eighteenNineHeight = 0, sixteenNineLandscape = 0;
  Ref<Image> cellSelectionImage;  // the landing-cell highlight, made by CreateUIGrid

  int columnCount() const { return xCount - 1; }
  int rowCount() const { return yCount - 1; }
  // The board's width: cellSize * (xCount - 1).
  float gridWidth() const { return static_cast<float>(cellSize) * static_cast<float>(xCount - 1); }
  Point& GridPoint(int x, int y) { return grid[static_cast<size_t>(x * yCount + y)]; }
  const Point& GridPoint(int x, int y) const { return grid[static_cast<size_t>(x * yCount + y)]; }

  // --- Model and drop (FourInARow.cpp) -------------------------------------------------------
  // Builds `grid` and `cells` from xCount, yCount, cellSize and fixedScreenCenter.
  void CreateGrid();
  // The cell at `index`, or null outside 0 .. cells - 1.
  Cell* GetCell(int index) const;
  // The first cell whose position (x = row, y = column) equals `position`, or null.
  Cell* GetCell(Vec2 position) const;
  // The lowest empty cell of column `tapPosition.x` (y is ignored), or null when the column is full
  // or does not exist.
  Cell* GetEmptyCellInCol(Vec2 tapPosition) const;
  std::vector<Cell*> GetAllEmptyCells() const;
  // The cells' colours as a rules value (columnCount() x rowCount()); a snapshot, not a view.
  rules::Board RulesBoard() const;
  // The chip view lying in that cell, or null.
  UIChip* GetChip(const Cell& cell) const;
  // The view of uiCells[cell.index] (its layout rectangle), or null before the views exist.
  GameObject* GetCellRect(const Cell& cell) const;

  // The drop. `tappedCellPosition` is (column, row); the chip lands in the lowest empty cell of that
  // column. `tappedCellIndex` is not used. See the .cpp for the guards and the order of the steps.
  void OnCellTap(int tappedCellIndex, Vec2 tappedCellPosition, bool isRemoteMessage, bool isAITurn);
  // Drops the remote opponent's chip into the column of the cell with that index.
  void SpawnOpponentChip(int cellIndex);
  // Clears the board for a new match: sends the chip views off and rebuilds the model. A chip still
  // falling is stopped and reports nothing.
  void ResetGrid();
  // Writes "GAME_" + message to the diagnostic log when showLogs is on.
  void PrintLog(const std::string& message, bool isError = false, std::optional<Color> color = std::nullopt) const;

  // --- Line tests (FourInARowLines.cpp) ------------------------------------------------------
  // Whether the tapped cell's colour has four in a row through it, testing vertical, horizontal,
  // right and left diagonal in that order and stopping at the first success. With `drawLine` the
  // winning four are outlined. In combination mode (compareForCombination, for the computer) the
  // question is instead whether `prevChipColorToCompare` has a possible combination at the (empty)
  // tapped cell.
  bool HasValidPattern(Cell* tappedCell, bool drawLine, ChipColor prevChipColorToCompare, bool compareForCombination);
  bool hasValidDirectionalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                                  ChipColor prevChipColorToCompare, bool compareForCombination);
  bool HasValidDiagonalPattern(Cell* tappedCell, GridDirection direction, bool drawLine,
                               ChipColor prevChipColorToCompare, bool compareForCombination);
  // The cells of `rowCol` within three rows (Vertical) or three indices (Horizontal) of `curCell`
  // whose colour is `tappedCellColor`; empty for the diagonals.
  std::vector<Cell*> GetSurroundingCells(const Cell* curCell, ChipColor tappedCellColor, const std::vector<Cell*>& rowCol,
                                         GridDirection direction) const;

  // --- Computer opponent (FourInARowOpponent.cpp) --------------------------------------------
  // Schedules the computer's move after its thinking delay: 1-5 s online, 0.01-0.1 s offline, none
  // in the computer-against-computer test. `lastTappedCellIndex` is the cell the previous chip
  // landed in, or -1.
  void PlayAITurn(int lastTappedCellIndex);
  // Chooses a column (attack, defence, then a random open column; each hit taken with probability
  // 0.75) and drops the computer's chip.
  void FindCellToSpawnForAIAndSpawnChip(int lastTappedCellIndex);
  // The empty neighbours of a cell: up, up-right, right, down-right, down, down-left, left, up-left.
  std::vector<Cell*> GetSurroundingEmptyCells(const Cell* tappedCell) const;
  // The levels above Classic: the solver's choice, on the worker (in the computer-against-computer
  // run, at once), then the drop. A new board cancels a search still running.
  void PlaySolverTurn(rules::Level level);
  // The best column (0-based) for the side to move, found on the worker: `done` gets it on the main
  // thread, or -1 when the board has no move; nothing when a new board or search came first.
  void FindHint(std::function<void(int column)> done);
  // Drops a chip into `column` for the side to move, as a tap on that column would.
  bool DropInColumn(int column, bool isAIMove);
  // Takes back the last `count` drops: their cells empty again and their chip views go. False, with
  // nothing changed, when fewer chips lie on the board or a chip is still falling. The turn is the
  // caller's to set. A search in progress is cancelled.
  bool TakeBackDrops(int count);
  // Marks the landing cell of `column` for HINT_SECONDS (the hint), with the landing highlight.
  void ShowHint(int column);
  static constexpr float HINT_SECONDS = 1.5f;
  int hintsShown = 0;  // for tests
  const SolverWorker& solverWorker() const { return _solverWorker; }

  // --- Presentation (FourInARowView.cpp) -----------------------------------------------------
  // Places the board root vertically for the screen's shape.
  void SetGridOffset();
  // Places it again when the screen's shape has changed since (a resize, a turned device), with
  // the line indicator above it; also run each frame.
  void FollowScreenShape();
  // The board root's vertical position for an aspect ratio (width / height).
  float GridHeightForAspect(float aspect) const;
  // Builds the background, the highlight and one tappable view per cell.
  void CreateUIGrid();
  // Flashes the highlight at an anchored position in the board root's space.
  void ShowCellSelectionOnTap(Vec2 position);
  // Outlines a line of four (cells in scan order) and pulses its chips, drawn above every cell.
  void DrawWinLine(const std::vector<Cell*>& lineCells, GridDirection direction);
  // The outline's geometry from the second cell's view: position, rotation (degrees), size. The
  // outline runs from the first chip to the last and ends inside them.
  Vec2 GetWinPatternPosition(const GameObject* uiCell, GridDirection direction) const;
  float GetWinPatternAngle(GridDirection direction) const;
  Vec2 GetWinPatternSizeDelta(GridDirection direction) const;
  // The cells of the last line outlined since the board was last cleared, in scan order, and its
  // direction; empty before a win.
  const std::vector<int>& lastWinLine() const { return _lastWinLine; }
  GridDirection lastWinDirection() const { return _lastWinDirection; }
  // Shows the board root (the multiplayer component's game-start event).
  void onGameStart(GameModes mode);
  // Seconds a chip falls to `landingRow`: (yCount - (row + 1)) * 0.09, at least 0.2; 0.1 in the
  // computer-against-computer test.
  float ChipFallDuration(int landingRow) const;

 protected:
  void Start() override;
  void Update() override { FollowScreenShape(); }
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Step 8 of the drop: the chip view for the landing cell, placed at the board's top edge.
  UIChip* SpawnChipView(const Cell& cell, ChipColor color);
  // Step 10: the fall of `chip` to its cell's centre; `onLanded` runs when it ends.
  void StartChipFall(UIChip* chip, int landingRow, std::function<void()> onLanded);
  // Step 11: the line test and the events, once the chip has landed.
  void OnChipLanded(const std::weak_ptr<Cell>& landingCell, bool isRemoteMessage);
  // The fly-off of the chip views between matches.
  void SendChipsOff();
  // NOTE: a chip view is a child of its cell view, so the cell views after it paint over whatever
  // of it grows past its cell. For its pulse a winning chip moves under the board root, after the
  // cell views and before `outline` (when that is there too), at the same place on the screen; it
  // goes back into its cell view when the pulse ends or the chips fly off.
  void LiftChipAboveCells(UIChip* chip, const GameObject* outline);
  void ReturnChipToCell(UIChip* chip);

  Subscription _gameStartSubscription;
  // Bumped by ResetGrid so that a fall of the previous board reports nothing.
  uint64_t _boardGeneration = 0;
  std::vector<int> _lastWinLine;
  GridDirection _lastWinDirection = GridDirection::Vertical;
  float _placedFor = -1;  // the camera aspect SetGridOffset last placed the board for
  SolverWorker _solverWorker;
};

}  // namespace fourinarow

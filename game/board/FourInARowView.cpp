// FourInARow: the board's presentation and input: placement for the screen's shape, the cell views,
// the landing highlight, the chip views and their fall, the winning outline with its chip pulse, and
// the fly-off of the chips between matches. All views live under `gridUICellRoot`, whose rectangle
// is the board's origin; positions are anchored positions in its space, y up.
#include <algorithm>
#include <numbers>
#include <string>

#include "board/FourInARow.h"
#include "board/UIChip.h"
#include "board/UIGridCell.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/RectTransform.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "services/ExtensionUtils.h"
#include "state/GameTheme.h"

namespace fourinarow {
namespace {

// Builds the board's views from the model and animates them. CreateUIGrid needs the cells from
// CreateGrid for its positions and wires each cell view to OnCellTap; a drop then gets its chip
// from SpawnChipView and its fall from StartChipFall. The lists tie views to model: `uiCells`
// follows cell order, `uiChips` follows drop order, and a chip's `index` names its cell. A win
// lifts chips out of their cell views for the pulse, and they are put back when it ends or before
// they fly off. Tweens and timers hold Refs, because a view may be destroyed before they finish.
GameTheme ThemeOrDefault(const BoardMatch* match) {
  if (match)
    if (const GameTheme* theme = match->currentGameTheme()) return *theme;
  GameTheme theme;
  theme.chip1Sprite.name = "chip1";
  theme.chip2Sprite.name = "chip2";
  theme.bgSprite.name = "board_bg";
  theme.cellSprite.name = "cell";
  theme.cellSelectionSprite.name = "cell_selection";
  return theme;
}

// A view object of the board: tagged, under `parent`, centred anchors.
GameObject* CreateView(const std::string& name, GameObject* parent, bool active = true) {
  GameObject* view = GameObject::Create(name, parent);
  view->tag = FourInARow::GRIDTAG;
  if (!active) view->SetActive(false);
  return view;
}

}  // namespace

// Tests run from wide to narrow, and what falls between 0.7 and 1.5 ends at the last line.
// Landscape 16:9 (1.78) gives sixteenNineLandscape, portrait 9:16 (0.56) sixteenNineHeight,
// portrait 3:4 (0.75) fourThreeHeight and portrait 1:2 (0.5) eighteenNineHeight.
float FourInARow::GridHeightForAspect(float a) const {
  if (a >= 1.7f) return sixteenNineLandscape;
  if (a >= 1.6f) return sixteenNineHeight;
  if (a >= 1.5f) return fourThreeHeight;
  if (a <= 0.5f) return eighteenNineHeight;
  if (a <= 0.7f) return sixteenNineHeight;
  return fourThreeHeight;
}

void FourInARow::SetGridOffset() {
  if (!uiCamera) {
    Log::Error("Assign the UI Camera to uiCam field");
    return;
  }
  float aspect = uiCamera();
  // Remembered so that FollowScreenShape can tell a changed shape. Without a camera it keeps its
  // starting value of -1.
  _placedFor = aspect;
  PrintLog("cam.aspect : " + std::to_string(aspect));
  if (gridUICellRoot) gridUICellRoot->rect().anchoredPosition.y = GridHeightForAspect(aspect);
}

void FourInARow::FollowScreenShape() {
  // A negative `_placedFor` means the board has not been placed yet; the first placement is left
  // to SetGridOffset. The exact comparison keeps the frames without a change cheap.
  if (!uiCamera || _placedFor < 0 || uiCamera() == _placedFor) return;
  const float before = gridUICellRoot ? gridUICellRoot->rect().anchoredPosition.y : 0;
  SetGridOffset();
  const float moved = gridUICellRoot ? gridUICellRoot->rect().anchoredPosition.y - before : 0;
  BoardLineIndicator* indicator = match ? match->boardLineIndicator() : nullptr;
  // Uses the height CreateUIGrid gave the indicator: half the background plus 50. With yCount 7
  // and cellSize 100 that is (600 + 20) / 2 + 50 = 360 above the root. Before the cell views exist
  // there is nothing to follow, as CreateUIGrid sets the height itself.
  if (moved != 0 && indicator && !uiCells.empty())
    indicator->AdjustLineIndicatorVerticalPos(gridUICellRoot->rect().anchoredPosition.y +
                                              (static_cast<float>(yCount - 1) * static_cast<float>(cellSize) + 20) / 2 + 50);
}

void FourInARow::CreateUIGrid() {
  GameObject* root = gridUICellRoot ? gridUICellRoot.get() : gameObject();
  const GameTheme theme = ThemeOrDefault(match.get());
  const float size = static_cast<float>(cellSize);
  Ref<FourInARow> self(this);

  // 1. The background, behind everything.
  GameObject* bg = CreateView("BG", root);
  auto* bgImage = bg->AddComponent<Image>();
  bgImage->sprite = theme.bgSprite;
  bgImage->type = Image::Type::Sliced;
  // Neither the background nor the highlight takes input, so a tap reaches the cell's button even
  // where they overlap it.
  bgImage->raycastTarget = false;
  bg->SetAsFirstSibling();
  // Leaves a margin of 10 on each side of the cells: an 8 by 7 lattice with cells of 100 gives 720
  // by 620.
  bg->rect().sizeDelta = Vec2(static_cast<float>(xCount - 1) * size + 20, static_cast<float>(yCount - 1) * size + 20);
  bg->rect().localScale = Vec2(1, 1);
  bg->rect().anchoredPosition = Vec2(0, 0);

  // 2. The landing highlight, hidden until a drop.
  GameObject* highlight = CreateView("cellSelectionSprite", root, false);
  auto* highlightImage = highlight->AddComponent<Image>();
  highlightImage->sprite = theme.cellSelectionSprite;
  highlightImage->type = Image::Type::Sliced;
  highlightImage->raycastTarget = false;
  highlight->rect().sizeDelta = Vec2(size, size);
  highlight->rect().localScale = Vec2(1, 1);
  // The pivot is the bottom-left corner, as on the cell views, so a cell view's anchored position
  // can be copied to the highlight unchanged.
  highlight->rect().pivot = Vec2(0, 0);
  cellSelectionImage = highlightImage;

  // 3. One tappable view per cell, anchored at its bottom-left lattice point.
  uiCells.clear();
  int index = 0;
  // Rows outside, columns inside: this makes `index` equal row * (xCount - 1) + column, the cell
  // index. GetCellRect looks views up by that index, so swapping the loops would pair cells with
  // the wrong views.
  for (int row = 0; row <= yCount - 2; ++row) {
    for (int column = 0; column <= xCount - 2; ++column) {
      GameObject* view = CreateView("uiCell_" + std::to_string(index) + "_col_" + std::to_string(column) + "_row_" +
                                        std::to_string(row),
                                    root);
      view->layer = UILAYER;
      auto* gridCell = view->AddComponent<UIGridCell>();
      gridCell->cellIndex = index;
      // Stored as (column, row), the order OnCellTap expects and the reverse of the model cell's
      // `position`.
      gridCell->position = Vec2(static_cast<float>(column), static_cast<float>(row));
      gridCell->board = self;
      auto* image = view->AddComponent<Image>();
      image->sprite = theme.cellSprite;
      auto* button = view->AddComponent<Button>();
      const Vec2 tap = gridCell->position;
      button->onClick.AddListener([self, index, tap] {
        if (self) self->OnCellTap(index, tap, false, false);
      });
      view->rect().pivot = Vec2(0, 0);
      view->rect().sizeDelta = Vec2(size, size);
      view->rect().localScale = Vec2(1, 1);
      // Corner 0 is the cell's bottom-left point and matches the pivot set above. A view without a
      // model cell keeps its default position.
      if (static_cast<size_t>(index) < cells.size()) view->rect().anchoredPosition = cells[static_cast<size_t>(index)]->points[0].position;
      uiCells.push_back(image);
      ++index;
    }
  }

  // 4. The highlight draws above the cells.
  highlight->SetAsLastSibling();

  // 5. The line indicator's height above the board.
  if (BoardLineIndicator* indicator = match ? match->boardLineIndicator() : nullptr)
    indicator->AdjustLineIndicatorVerticalPos(root->rect().anchoredPosition.y + bg->rect().sizeDelta.y / 2 + 50);
}

// The fade-in and the hiding timer both last 0.2 s, so the highlight vanishes just as it reaches
// full strength. ShowHint uses the same image, and both cancel a running fade before starting
// their own.
void FourInARow::ShowCellSelectionOnTap(Vec2 position) {
  Image* image = cellSelectionImage.get();
  if (!image) return;
  GameObject* view = image->gameObject();
  view->rect().anchoredPosition = position;
  view->SetActive(true);
  ExtensionUtils::SetTransparency(image, 0.0f);
  Tween::Cancel(view);
  Tween::Alpha(view, 1.0f, 0.2f);
  Ref<Image> target(image);
  ExtensionUtils::InvokeDelayed(this, [target] {
    if (target) target->gameObject()->SetActive(false);
  }, 0.2f);
}

float FourInARow::ChipFallDuration(int landingRow) const {
  if (match && match->isTestingAIvsAI()) return 0.1f;
  // Lower rows take longer, with a floor for the top ones. With yCount 7, row 0 takes 6 * 0.09 =
  // 0.54 s and row 3 takes 0.27 s, while row 4 would take 0.18 s and is raised to 0.2 s.
  return std::max(0.2f, static_cast<float>(yCount - (landingRow + 1)) * 0.09f);
}

UIChip* FourInARow::SpawnChipView(const Cell& cell, ChipColor color) {
  const GameTheme theme = ThemeOrDefault(match.get());
  // Any colour other than Chip1 gets the second picture, so pass a real chip colour and not None.
  const Sprite& picture = color == ChipColor::Chip1 ? theme.chip1Sprite : theme.chip2Sprite;
  GameObject* cellView = GetCellRect(cell);
  // Normally the chip is a child of its cell view, and its positions are relative to that cell.
  // The root or the board's own object stands in when the views have not been built.
  GameObject* parent = cellView ? cellView : (gridUICellRoot ? gridUICellRoot.get() : gameObject());

  // The chip template: the picture, a particle effect and the winning-line ring.
  GameObject* view = CreateView(picture.name, parent);
  auto* image = view->AddComponent<Image>();
  image->sprite = picture;
  // Lets a tap on a lying chip reach the cell button under it, so the column stays playable there.
  image->raycastTarget = false;
  GameObject* particle = CreateView("cellParticle", view);
  GameObject* ring = CreateView("cellSprite", view, false);
  auto* ringImage = ring->AddComponent<Image>();
  ringImage->sprite.name = "chip_highlight";
  ringImage->raycastTarget = false;
  ring->rect().StretchToParent();

  auto* chip = view->AddComponent<UIChip>();
  chip->image = image;
  chip->cellParticle = particle;
  chip->cellSprite = ring;
  chip->myRect = view;
  // The chip's only link to the model: TakeBackDrops empties this cell and ReturnChipToCell finds
  // the cell view through it.
  chip->index = cell.index;
  uiChips.push_back(chip);

  const float size = static_cast<float>(cellSize);
  view->rect().sizeDelta = Vec2(size, size);
  view->rect().localScale = Vec2(1, 1);
  view->rect().pivot = Vec2(0.5f, 0.5f);
  view->rect().SetAnchors(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
  // The start height is the distance from the cell's bottom to the lattice's top line. For row 2
  // with cells of 100 that is 600 - 200 = 400 above the cell's centre, which places the chip's
  // centre half a cell above the board's top edge.
  const float topY = grid.empty() ? 0.0f : GridPoint(xCount - 1, yCount - 1).position.y;
  const float cellY = cellView ? cellView->rect().anchoredPosition.y : cell.points[0].position.y;
  view->rect().anchoredPosition = Vec2(0, topY - cellY);
  view->SetAsFirstSibling();
  return chip;
}

void FourInARow::StartChipFall(UIChip* chip, int landingRow, std::function<void()> onLanded) {
  const float duration = ChipFallDuration(landingRow);
  // Without a view a timer of the same length stands in for the fall, so `onLanded` still runs and
  // the drop can complete.
  if (!chip) {
    ExtensionUtils::InvokeDelayed(this, std::move(onLanded), duration);
    return;
  }
  GameObject* view = chip->gameObject();
  GameObject* cellView = view->parent();
  // The cell view's pivot is its bottom-left corner, so half its size is its centre: (50, 50) for
  // a cell of 100. The size is read from the layout, with `cellSize` as the fallback.
  const Vec2 cellSizeNow = cellView ? Layout::Size(cellView) : Vec2(static_cast<float>(cellSize), static_cast<float>(cellSize));
  Tween::MoveLocal(view, cellSizeNow / 2.0f, duration)
      .SetEase(chipFallAnimationCurve)
      .SetOnComplete(std::move(onLanded));
}

void FourInARow::DrawWinLine(const std::vector<Cell*>& lineCells, GridDirection direction) {
  // Recorded before any drawing, so lastWinLine answers even when the match has no outline image
  // or a chip view is missing.
  _lastWinLine.clear();
  for (const Cell* cell : lineCells)
    if (cell) _lastWinLine.push_back(cell->index);
  _lastWinDirection = direction;
  Image* winPatternOutline = match ? match->winLineOutline() : nullptr;
  GameObject* outline = winPatternOutline ? winPatternOutline->gameObject() : nullptr;
  // The outline is placed from the second cell, so at least two are needed. It becomes the last
  // sibling before the chips are lifted, because LiftChipAboveCells inserts each chip at the
  // outline's index.
  if (outline && lineCells.size() >= 2) {
    outline->SetActive(true);
    outline->rect().anchoredPosition = GetWinPatternPosition(GetCellRect(*lineCells[1]), direction);
    outline->rect().rotation = GetWinPatternAngle(direction);
    outline->rect().sizeDelta = GetWinPatternSizeDelta(direction);
    outline->SetAsLastSibling();
  }
  PrintLog("DrawWinLine cells count " + std::to_string(lineCells.size()));
  for (Cell* cell : lineCells) {
    UIChip* chip = cell ? GetChip(*cell) : nullptr;
    if (!chip) {
      PrintLog("DrawWinLine chip is null");
      continue;
    }
    chip->HighlightCell();
    // The pulse grows the chip past its cell; lifted above the cells, it is drawn whole.
    LiftChipAboveCells(chip, outline);
    Ref<GameObject> view(chip->gameObject());
    Ref<FourInARow> self(this);
    Ref<UIChip> pulsed(chip);
    auto follow = [view](Vec2 scale) {
      if (view) view->rect().localScale = scale;
    };
    // Grows to 1.5 times in 0.5 s and shrinks back in 0.2 s, and only then returns the chip to its
    // cell view. If the view is gone after the first half, the second never starts.
    Tween::Value(view.get(), Vec2(1, 1), Vec2(1.5f, 1.5f), 0.5f).SetOnUpdate(follow).SetOnComplete([view, follow, self, pulsed] {
      if (!view) return;
      Tween::Value(view.get(), Vec2(1.5f, 1.5f), Vec2(1, 1), 0.2f).SetOnUpdate(follow).SetOnComplete([self, pulsed] {
        if (self && pulsed) self->ReturnChipToCell(pulsed.get());
      });
    });
  }
}

void FourInARow::LiftChipAboveCells(UIChip* chip, const GameObject* outline) {
  GameObject* root = gridUICellRoot ? gridUICellRoot.get() : gameObject();
  GameObject* view = chip->gameObject();
  if (view->parent() == root) return;
  // Anchored positions are relative to the parent, so changing the parent alone would move the
  // chip. The world position is saved first and set again afterwards.
  const Vec2 world = Layout::WorldPosition(view);
  view->SetParent(root);
  Layout::SetWorldPosition(view, world);
  // Above every cell view and the highlight, under the outline.
  if (outline && outline->parent() == root) view->SetSiblingIndex(outline->GetSiblingIndex());
}

void FourInARow::ReturnChipToCell(UIChip* chip) {
  const Cell* cell = GetCell(chip->index);
  GameObject* cellView = cell ? GetCellRect(*cell) : nullptr;
  GameObject* view = chip->gameObject();
  // Does nothing for a chip already in its cell view, which lets SendChipsOff call this for lifted
  // and resting chips alike.
  if (!cellView || view->parent() == cellView) return;
  const Vec2 world = Layout::WorldPosition(view);
  view->SetParent(cellView);
  view->SetAsFirstSibling();
  Layout::SetWorldPosition(view, world);
}

Vec2 FourInARow::GetWinPatternPosition(const GameObject* uiCell, GridDirection direction) const {
  if (!uiCell) return {};
  const Vec2 p = uiCell->rect().anchoredPosition;
  const Vec2 s = Layout::Size(uiCell);
  // `p` is the second cell's bottom-left corner, and the result is the point it shares with the
  // third cell, the middle of the four. A horizontal line whose second cell is at (100, 0) with
  // size 100 gives (200, 50). A RightDiagonal line climbs to the left, so its point is the
  // top-left corner; a LeftDiagonal line climbs to the right and uses the top-right one.
  switch (direction) {
    case GridDirection::Vertical: return {p.x + s.x / 2, p.y + s.y};
    case GridDirection::Horizontal: return {p.x + s.x, p.y + s.y / 2};
    case GridDirection::RightDiagonal: return {p.x, p.y + s.y};
    case GridDirection::LeftDiagonal: return {p.x + s.x, p.y + s.y};
  }
  return {};
}

float FourInARow::GetWinPatternAngle(GridDirection direction) const {
  // The outline's length lies along x before it is turned. The angles must agree with the corners
  // chosen in GetWinPatternPosition: 135 degrees runs up to the left, 45 up to the right.
  switch (direction) {
    case GridDirection::Vertical: return 90.0f;
    case GridDirection::Horizontal: return 0.0f;
    case GridDirection::RightDiagonal: return 135.0f;
    case GridDirection::LeftDiagonal: return 45.0f;
  }
  return 0.0f;
}

Vec2 FourInARow::GetWinPatternSizeDelta(GridDirection direction) const {
  // From the middle of the line to 0.45 of a cell past the end chips' centres, on both sides: the
  // outline's round ends stay inside the end chips (their radius is half a cell) and never reach
  // the next hole.
  const float size = static_cast<float>(cellSize);
  // Four chips have three gaps between their centres, and 0.45 of a cell is added at each end.
  // With cells of 100 a straight line is 300 + 90 = 390 long and a diagonal about 424 + 90 = 514.
  const float ends = 0.9f * size;
  switch (direction) {
    case GridDirection::Vertical:
    case GridDirection::Horizontal: return {3 * size + ends, 64};
    case GridDirection::RightDiagonal:
    case GridDirection::LeftDiagonal: return {3 * std::numbers::sqrt2_v<float> * size + ends, 64};
  }
  return {};
}

void FourInARow::SendChipsOff() {
  if (cellSelectionImage) cellSelectionImage->gameObject()->SetActive(false);
  // The path's units are half a cell: the chips rise about five cells, curving to one side.
  const float unit = static_cast<float>(cellSize) / 2.0f;
  for (const Ref<UIChip>& ref : uiChips) {
    UIChip* chip = ref.get();
    if (!chip) continue;
    GameObject* view = chip->gameObject();
    Tween::Cancel(view);  // a fall or a pulse still running
    // A cancelled pulse never reaches its own return step, so the chip is put back here. This also
    // makes the position read below relative to the cell view for each chip.
    ReturnChipToCell(chip);
    if (chip->cellParticle) chip->cellParticle->SetActive(true);
    const Vec2 p = view->rect().anchoredPosition;
    // One whole number per chip sets how far it drifts sideways. From (0, 0) with k = 3 the path
    // is (0, 0), (4, 11), (2, 4.33), (3, 10); with cells of 100 it is scaled by 50 and ends at
    // (150, 500).
    const float k = static_cast<float>(Random::Range(-5, 5));
    const std::array<Vec2, 4> path = {Vec2(p.x, p.y), Vec2(p.x + k + 1, 2 * p.y + 11),
                                      Vec2(p.x + k / 3 + 1, p.y + (p.y + 10) / 3 + 1), Vec2(k, p.y + 10)};
    std::array<Vec2, 4> offsets;
    // Subtracting the first point makes the path start at zero, as the relative path below needs,
    // so the chip leaves from where it lies.
    for (size_t i = 0; i < path.size(); ++i) offsets[i] = (path[i] - path[0]) * unit;
    Ref<GameObject> target(view);
    // Each chip flies for its own random time and is destroyed when its path ends. `uiChips`
    // itself is left unchanged here.
    Tween::MovePath(view, offsets, Random::Range(1.0f, 1.5f), PathSpace::Relative).SetOnComplete([target] {
      GameObject::Destroy(target.get());
    });
  }
}

// The mode makes no difference: the root is shown for each one, and with it every view beneath it.
void FourInARow::onGameStart(GameModes) {
  if (gridUICellRoot) gridUICellRoot->SetActive(true);
}

}  // namespace fourinarow

// The board's presentation: placement by screen shape, the cell views, the chip views and their
// fall, the landing highlight, the winning outline and the chip pulse, the fly-off between
// matches, and taps and drag releases on the cell views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "board/BoardFixture.h"
#include "board/UIChip.h"
#include "board/UIGridCell.h"
#include "platform/Log.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow::testing {
namespace {

using Direction = FourInARow::GridDirection;

// Checks what a built match board shows: where views stand, who their parents are, in which order
// they draw, and how they change over time. Most tests start a local match with PlayPVP, drop
// chips, and then advance the virtual clock to look at an animation midway and after its end.
// Cells are 100 units wide and the anchored positions count from the board's middle, so 7 x 6
// cells span -350 to 350 across and -300 to 300 upwards. The later input tests send the same drops
// through the event system as screen points.
class ViewTest : public MatchTest {
 protected:
  GameObject* CellView(int index) { return board->uiCells[static_cast<size_t>(index)]->gameObject(); }
};

TEST_F(ViewTest, TheBoardsHeightFollowsTheScreenShape) {
  Build(true);
  // Four different heights, so that the result tells which field was chosen.
  board->fourThreeHeight = 1;
  board->sixteenNineHeight = 2;
  board->eighteenNineHeight = 3;
  board->sixteenNineLandscape = 4;
  struct Case {
    const char* name;
    float aspect;
    float height;
  };
  // The cases pin these bands: up to 0.5 gives 3, 0.5625 to 0.7 gives 2, 0.71 to 1.55 gives 1, 1.6
  // gives 2 again, and from 1.7 it is 4.
  for (Case c : {Case{"9:16 portrait", 0.5625f, 2}, Case{"3:4 tablet", 0.75f, 1}, Case{"18:9 upright", 0.5f, 3},
                 Case{"narrower than 18:9", 0.4f, 3}, Case{"0.7", 0.7f, 2}, Case{"just above 0.7", 0.71f, 1},
                 Case{"square", 1.0f, 1}, Case{"3:2", 1.5f, 1}, Case{"1.55", 1.55f, 1}, Case{"1.6 exactly", 1.6f, 2},
                 Case{"16:9 landscape", 16.0f / 9.0f, 4}, Case{"1.7 exactly", 1.7f, 4}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(board->GridHeightForAspect(c.aspect), c.height);
    // The camera is a function that returns the aspect, so a screen shape can be set without
    // touching the device.
    board->uiCamera = [&] { return c.aspect; };
    // The old height of -99 matches no expected value, so a height left unchanged would show.
    board->gridUICellRoot->rect().anchoredPosition = Vec2(7, -99);
    board->SetGridOffset();
    EXPECT_EQ(board->gridUICellRoot->rect().anchoredPosition, Vec2(7, c.height)) << "the horizontal position stays";
  }
}

TEST_F(ViewTest, WithoutACameraTheBoardStaysWhereItIs) {
  Build(true);
  board->uiCamera = nullptr;
  board->gridUICellRoot->rect().anchoredPosition = Vec2(0, -40);
  std::vector<std::string> errors;
  // The level must let errors through before the sink can collect them.
  Log::SetLevel(LogLevel::Info);
  Log::SetSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  board->SetGridOffset();
  // The sink writes to a local vector, so it is removed before the test ends.
  Log::SetSink({});
  Log::SetLevel(LogLevel::Off);
  EXPECT_EQ(errors, (std::vector<std::string>{"Assign the UI Camera to uiCam field"}));
  EXPECT_EQ(board->gridUICellRoot->rect().anchoredPosition, Vec2(0, -40));
}

TEST_F(ViewTest, CellViewsAreNamedAndAnchoredAtTheirBottomLeftLatticePoints) {
  Build(true);
  ASSERT_EQ(board->uiCells.size(), 42u);
  GameObject* root = board->gridUICellRoot.get();
  struct Case {
    int index;
    const char* name;
    Vec2 anchored;
  };
  // Each anchor is the cell's bottom-left corner: cell 41 is column 6, row 5, so -350 + 600 = 250
  // and -300 + 500 = 200.
  for (Case c : {Case{0, "uiCell_0_col_0_row_0", {-350, -300}}, Case{6, "uiCell_6_col_6_row_0", {250, -300}},
                 Case{7, "uiCell_7_col_0_row_1", {-350, -200}}, Case{41, "uiCell_41_col_6_row_5", {250, 200}}}) {
    SCOPED_TRACE(c.name);
    GameObject* view = CellView(c.index);
    EXPECT_EQ(view->name(), c.name);
    EXPECT_EQ(view->parent(), root);
    EXPECT_EQ(view->rect().anchoredPosition, c.anchored);
    EXPECT_EQ(view->rect().pivot, Vec2(0, 0));
    EXPECT_EQ(view->rect().sizeDelta, Vec2(100, 100));
    EXPECT_EQ(view->tag, "Grid");
    EXPECT_EQ(view->layer, FourInARow::UILAYER);
    UIGridCell* cell = view->GetComponent<UIGridCell>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->cellIndex, c.index);
    // A cell view keeps (column, row), the order a tap uses and the reverse of the model cell's
    // (row, column).
    EXPECT_EQ(cell->position, Vec2(static_cast<float>(c.index % 7), static_cast<float>(c.index / 7)));
    EXPECT_EQ(view->GetComponent<Image>()->sprite.name, "cell");
    EXPECT_NE(view->GetComponent<Button>(), nullptr);
  }
  GameObject* bg = root->Find("BG");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->GetSiblingIndex(), 0) << "the background draws first";
  // The 700 x 600 of the cells plus a margin of 10 on every side.
  EXPECT_EQ(bg->rect().sizeDelta, Vec2(720, 620));
  EXPECT_EQ(bg->GetComponent<Image>()->sprite.name, "board_bg");
  GameObject* highlight = board->cellSelectionImage->gameObject();
  EXPECT_EQ(highlight->name(), "cellSelectionSprite");
  EXPECT_FALSE(highlight->activeSelf());
  EXPECT_EQ(highlight->GetSiblingIndex(), static_cast<int>(root->childCount()) - 1) << "above the cells";
  EXPECT_FALSE(root->activeSelf()) << "hidden until a match starts";
}

TEST_F(ViewTest, AChipStartsAtTheTopEdgeAndFallsToItsCellsCentre) {
  Build(true);
  manager->PlayPVP(false);
  EXPECT_TRUE(board->gridUICellRoot->activeSelf()) << "a local match shows the board";
  Tap(3);
  ASSERT_EQ(board->uiChips.size(), 1u);
  UIChip* chip = board->uiChips[0].get();
  GameObject* view = chip->gameObject();
  // The chip is a child of its landing cell's view, so its anchored positions below are relative
  // to that cell, not to the board.
  EXPECT_EQ(view->parent(), CellView(3));
  EXPECT_EQ(view->name(), "chip1");
  EXPECT_FALSE(chip->image->raycastTarget) << "the chip does not catch taps";
  // The board's top edge is at 300; cell 3's view is anchored at -300.
  EXPECT_EQ(view->rect().anchoredPosition, Vec2(0, 600));
  EXPECT_TRUE(chip->cellParticle->activeSelf());
  WaitForLanding();
  // One place in two measures: (50, 50) from the cell's bottom-left pivot is the middle of a
  // 100-unit cell, and that is (0, 0) from the chip's anchor.
  EXPECT_EQ(Layout::LocalPosition(view), Vec2(50, 50));
  EXPECT_EQ(view->rect().anchoredPosition, Vec2(0, 0));
  EXPECT_FALSE(chip->cellParticle->activeSelf()) << "the particle effect stops on landing";
  TapAndLand(3);
  EXPECT_EQ(board->uiChips[1]->gameObject()->name(), "chip2");
}

TEST_F(ViewTest, TheLandingHighlightFadesInAndHidesAfterAFifthOfASecond) {
  Build(true);
  manager->PlayPVP(false);
  Tap(2);
  Image* highlight = board->cellSelectionImage.get();
  EXPECT_TRUE(highlight->gameObject()->activeSelf());
  // Column 2 starts at -350 + 200 = -150, and the bottom row at -300.
  EXPECT_EQ(highlight->gameObject()->rect().anchoredPosition, Vec2(-150, -300)) << "the landing cell's corner";
  EXPECT_EQ(highlight->color.a, 0.0f);
  engine->Advance(0.1);
  // Halfway through the fade the bounds are wide, so the test does not fix the exact curve.
  EXPECT_GT(highlight->color.a, 0.2f);
  EXPECT_LT(highlight->color.a, 0.9f);
  // Together 0.22 seconds, just past the fifth of a second.
  engine->Advance(0.12);
  EXPECT_FALSE(highlight->gameObject()->activeSelf());
}

// A position one drop short of a win, and the outline expected after it. The picture's rows run
// from top to bottom, so its last string is the board's bottom row.
struct OutlineCase {
  const char* name;
  std::vector<std::string> picture;
  int last;  // the column of the winning drop
  Direction direction;
  int secondCell;
  Vec2 position;
  // In degrees, counter-clockwise from the horizontal.
  float angle;
  // The length is the distance between the end chips' centres plus 45 at each end: 300 + 90 = 390
  // for straight lines, and 300 * sqrt(2) + 90 = 514.26 for diagonals.
  Vec2 size;
};

TEST_F(ViewTest, TheWinningOutlineLiesOverTheMiddleOfTheLine) {
  Build(true);
  // The first drop lands on cell 3. In the other three pictures column 3 is already three high, so
  // the drop lands on 3 * 7 + 3 = 24.
  const std::vector<OutlineCase> cases = {
      {"horizontal 0-3: the right middle of cell 1", {"XXX.OOO"}, 3, Direction::Horizontal, 1, {-150, -250}, 0, {390, 64}},
      {"vertical 3, 10, 17, 24: the top middle of cell 10", {"...X...", "...X...", "...XOOO"}, 3, Direction::Vertical, 10,
       {0, -100}, 90, {390, 64}},
      {"left diagonal 0, 8, 16, 24: the top right of cell 8", {"..XO...", ".XOO...", "XOOX..."}, 3, Direction::LeftDiagonal,
       8, {-150, -100}, 45, {514.26f, 64}},
      {"right diagonal 6, 12, 18, 24: the top left of cell 12", {"...OX..", "...OOX.", "..OOXOX"}, 3,
       Direction::RightDiagonal, 12, {150, -100}, 135, {514.26f, 64}},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous pass ended its match, so each case needs a new one, with Chip1 to move.
    manager->PlayPVP(false);
    PaintBoard(*board, c.picture);
    TapAndLand(c.last);
    ASSERT_TRUE(manager->gameOver);
    EXPECT_EQ(board->lastWinDirection(), c.direction);
    ASSERT_EQ(board->lastWinLine().size(), 4u);
    EXPECT_EQ(board->lastWinLine()[1], c.secondCell);
    // The middle of a line of four is the edge or corner shared by its second and third cells, so
    // the second cell's view is enough. Cell 1 is anchored at (-250, -300); its right middle is
    // 100 across and 50 up, at (-150, -250).
    EXPECT_EQ(board->GetWinPatternPosition(CellView(c.secondCell), c.direction), c.position);
    GameObject* outline = manager->winPatternOutline->gameObject();
    EXPECT_TRUE(outline->activeSelf());
    EXPECT_EQ(outline->rect().anchoredPosition, c.position);
    EXPECT_EQ(outline->rect().rotation, c.angle);
    EXPECT_NEAR(outline->rect().sizeDelta.x, c.size.x, 0.01f);
    EXPECT_EQ(outline->rect().sizeDelta.y, c.size.y);
    EXPECT_EQ(outline->GetSiblingIndex(), static_cast<int>(outline->parent()->childCount()) - 1);
    // Its two ends lie inside the end chips (a chip's radius is half a cell), not in the next hole.
    const std::vector<int>& line = board->lastWinLine();
    const float radians = outline->rect().rotation * std::numbers::pi_v<float> / 180;
    // From the middle to one end, along the rotation. For the left diagonal this is about (181.8,
    // 181.8), which puts the lower end near (-331.8, -281.8), 45 from cell 0's centre at (-300,
    // -250).
    const Vec2 half = Vec2(std::cos(radians), std::sin(radians)) * (outline->rect().sizeDelta.x / 2);
    const Vec2 ends[2] = {outline->rect().anchoredPosition - half, outline->rect().anchoredPosition + half};
    for (int endChip : {line.front(), line.back()}) {
      GameObject* cell = CellView(endChip);
      const Vec2 centre = cell->rect().anchoredPosition + Layout::Size(cell) / 2;
      // Which end belongs to which chip depends on the angle, so the nearer one is taken: at 135
      // degrees the first end is the lower right one.
      float nearest = std::min(Vec2::Distance(ends[0], centre), Vec2::Distance(ends[1], centre));
      // With cells of 100 the distance must lie between 30 and 50; the expected outline gives 45.
      EXPECT_LT(nearest, 0.5f * static_cast<float>(board->cellSize)) << "cell " << endChip;
      EXPECT_GT(nearest, 0.3f * static_cast<float>(board->cellSize)) << "cell " << endChip << ": reaches into it";
    }
  }
  EXPECT_EQ(board->GetWinPatternPosition(nullptr, Direction::Vertical), Vec2(0, 0));
}

TEST_F(ViewTest, TheWinningChipsAreRingedAndPulse) {
  Build(true);
  manager->PlayPVP(false);
  // Only cell 3's chip has a view: the painted chips have none, and are logged as such.
  PaintBoard(*board, {"XXX.OOO"});
  TapAndLand(3);
  UIChip* chip = board->GetChip(*board->GetCell(3));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->cellSprite->activeSelf());
  GameObject* view = chip->gameObject();
  GameObject* root = board->gridUICellRoot.get();
  // World positions are compared because the chip changes parent during the pulse, which changes
  // its anchored position even when it stays put on screen.
  const Vec2 resting = Layout::WorldPosition(view);
  engine->Advance(0.5);
  EXPECT_NEAR(view->rect().localScale.x, 1.5f, 0.05f);
  // Grown past its cell, the chip draws after every cell view (the later ones painted over it
  // while it stayed in its cell), under the outline, where it lay.
  ASSERT_EQ(view->parent(), root);
  for (const Ref<Image>& cell : board->uiCells) EXPECT_GT(view->GetSiblingIndex(), cell->gameObject()->GetSiblingIndex());
  // The outline has to stay the later sibling, or the enlarged chip would cover it.
  EXPECT_LT(view->GetSiblingIndex(), manager->winPatternOutline->gameObject()->GetSiblingIndex());
  EXPECT_EQ(Layout::WorldPosition(view), resting);
  // At 0.75 seconds in all the pulse is over, and the scale must be exactly 1 again, with nothing
  // left over from the animation.
  engine->Advance(0.25);
  EXPECT_EQ(view->rect().localScale, Vec2(1, 1));
  EXPECT_EQ(view->parent(), CellView(3)) << "back in its cell once the pulse is over";
  EXPECT_EQ(view->rect().anchoredPosition, Vec2(0, 0));
  EXPECT_EQ(Layout::WorldPosition(view), resting);
}

TEST_F(ViewTest, AChipClearedDuringItsPulseFliesOffFromItsCell) {
  Build(true);
  manager->PlayPVP(false);
  PaintBoard(*board, {"XXX.OOO"});
  TapAndLand(3);
  GameObject* view = board->GetChip(*board->GetCell(3))->gameObject();
  // The handle turns false once the object is destroyed; the raw pointer could not tell.
  Ref<GameObject> ref(view);
  // Still inside the pulse, so the chip hangs under the board's root when the reset comes; the
  // assertion below makes sure of it.
  engine->Advance(0.3);
  ASSERT_EQ(view->parent(), board->gridUICellRoot.get());
  manager->ResetBoard();
  ASSERT_TRUE(ref);
  // The reset puts the chip back under its cell at once, before any time passes.
  EXPECT_EQ(view->parent(), CellView(3));
  engine->Advance(1.6);
  EXPECT_FALSE(ref) << "gone at the end of its path";
}

TEST_F(ViewTest, ClearingTheBoardFliesTheChipsOffAndDestroysThem) {
  Build(true);
  manager->PlayPVP(false);
  TapAndLand(0);
  TapAndLand(1);
  std::vector<Ref<GameObject>> views;
  // The handles are taken before the reset, which empties uiChips while the views live on until
  // their flight ends.
  for (const auto& chip : board->uiChips) views.push_back(chip->gameObject()->ref());
  manager->ResetBoard();
  EXPECT_TRUE(board->uiChips.empty());
  EXPECT_EQ(ChipsOnBoard(), 0);
  for (const auto& view : views) {
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->GetComponent<UIChip>()->cellParticle->activeSelf());
  }
  // The flight is sampled at 0.5 and at 1.6 seconds: all views still exist at the first and none
  // at the second.
  engine->Advance(0.5);
  for (const auto& view : views) EXPECT_TRUE(view) << "still on its way";
  engine->Advance(1.1);
  for (const auto& view : views) EXPECT_FALSE(view) << "gone at the end of its path";
  EXPECT_EQ(board->uiCells.size(), 42u) << "the cell views stay";
}

TEST_F(ViewTest, ATapOnACellViewDropsIntoItsColumn) {
  Build(true);
  manager->PlayPVP(false);
  // Cell 33 only supplies the column; the chip still falls to the bottom, cell 5.
  CellView(4 * 7 + 5)->GetComponent<Button>()->onClick.Invoke();  // a cell high up in column 5
  WaitForLanding();
  EXPECT_EQ(board->GetCell(5)->cellColor, ChipColor::Chip1);
}

TEST_F(ViewTest, ADragReleasedOverACellViewDropsIntoThatColumnAndNowhereElse) {
  Build(true);
  manager->PlayPVP(false);
  // Cell 0 receives the drag events because the drag began there, so the column has to come from
  // the object under the pointer at release, not from the receiver.
  UIGridCell* start = CellView(0)->GetComponent<UIGridCell>();
  PointerEventData data;
  // The handlers are called directly here, so the test fills in the event data itself.
  data.dragging = true;
  start->OnBeginDrag(data);
  start->OnDrag(data);
  // Released over a chip lying in column 6's cell: the chip does not catch rays, but its view is
  // inside the cell view.
  data.pointerCurrentRaycast = CellView(6);
  start->OnEndDrag(data);
  WaitForLanding();
  EXPECT_EQ(board->GetCell(6)->cellColor, ChipColor::Chip1);
  // Released outside the board, or over something that is not a cell: nothing.
  data.pointerCurrentRaycast = nullptr;
  start->OnEndDrag(data);
  data.pointerCurrentRaycast = board->gridUICellRoot->Find("BG");
  start->OnEndDrag(data);
  EXPECT_FALSE(board->tweeningChip);
  // Still only the chip from the first release.
  EXPECT_EQ(ChipsOnBoard(), 1);
}

// Sends presses, moves and releases of pointer 0 through the event system, so that the hit test
// and the choice between click and drag are covered too.
class InputTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The screen size is set before the scaler refreshes, since the scale is worked out from it.
    Device::SetScreen(1080, 1920);
    GameObject* root = GameObject::Create("Interface");
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->Refresh();
    events = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    Build(true);
    // Starting a match also shows the board, whose root is inactive until then.
    manager->PlayPVP(false);
  }
  // The screen point over the middle of a cell view.
  Vec2 Over(int cell) {
    GameObject* view = CellView(cell);
    // The view's pivot is its corner, so the rectangle's centre is used, taken from local to
    // canvas and then to screen coordinates.
    return CanvasScaler::CanvasToScreen(Layout::LocalToWorldPoint(view, Layout::LocalRect(view).Center()));
  }
  EventSystem* events = nullptr;
};

TEST_F(InputTest, ATapAnywhereInAColumnDropsIntoIt) {
  struct Case {
    int cell;
    int landing;
  };
  // The cases share one match: 5 * 7 + 3 is in column 3 and fills cell 3, so the last tap, on cell
  // 3 itself, lands one row up on 10.
  for (Case c : {Case{0, 0}, Case{5 * 7 + 3, 3}, Case{2 * 7 + 6, 6}, Case{3, 10}}) {
    SCOPED_TRACE(c.cell);
    // Checking the hit first separates a wrong screen point from a wrong drop.
    ASSERT_EQ(events->Raycast(Over(c.cell)), CellView(c.cell));
    events->PointerDown(0, Over(c.cell));
    events->PointerUp(0, Over(c.cell));
    WaitForLanding();
    EXPECT_NE(board->GetCell(c.landing)->cellColor, ChipColor::None);
  }
  EXPECT_EQ(ChipsOnBoard(), 4);
}

TEST_F(InputTest, ATapOnAFallenChipStillReachesItsCell) {
  events->PointerDown(0, Over(2));
  events->PointerUp(0, Over(2));
  WaitForLanding();
  // The fallen chip lies over the cell's middle, but it is no raycast target, so the ray goes on
  // to the cell.
  EXPECT_EQ(events->Raycast(Over(2)), CellView(2)) << "chips do not catch taps";
}

TEST_F(InputTest, ADragReleasedOverAnotherColumnDropsThereAndOutsideTheBoardNowhere) {
  events->PointerDown(0, Over(1));
  // Cell 8 is still in column 1; cell 12 is 1 * 7 + 5, so the release belongs to column 5.
  events->PointerMove(0, Over(8));
  events->PointerMove(0, Over(12));
  events->PointerUp(0, Over(12));
  WaitForLanding();
  EXPECT_EQ(board->GetCell(5)->cellColor, ChipColor::Chip1) << "released over column 5";
  EXPECT_EQ(board->GetCell(1)->cellColor, ChipColor::None) << "a drag is no click on the pressed cell";

  // Cell 6 is in the last column, so going right leaves the board; the assertion confirms that
  // nothing is hit there.
  const Vec2 outside = Over(6) + Vec2(400, 0);
  ASSERT_EQ(events->Raycast(outside), nullptr);
  events->PointerDown(0, Over(0));
  events->PointerMove(0, Over(4));
  events->PointerMove(0, outside);
  events->PointerUp(0, outside);
  EXPECT_FALSE(board->tweeningChip);
  EXPECT_EQ(ChipsOnBoard(), 1);
}

TEST_F(InputTest, ThePressedLookFollowsADragFromCellToCell) {
  // Collects every pressed cell, so each comparison also shows that the cell left behind has let
  // go.
  auto pressed = [&] {
    std::vector<int> cells;
    for (size_t i = 0; i < board->uiCells.size(); ++i)
      if (CellView(static_cast<int>(i))->GetComponent<Button>()->pressed()) cells.push_back(static_cast<int>(i));
    return cells;
  };
  events->PointerDown(0, Over(1));
  EXPECT_EQ(pressed(), std::vector<int>{1});
  events->PointerMove(0, Over(8));
  EXPECT_EQ(pressed(), std::vector<int>{8}) << "the cell under the finger, not the one it started on";
  events->PointerMove(0, Over(12));
  EXPECT_EQ(pressed(), std::vector<int>{12});
  events->PointerMove(0, Over(6) + Vec2(400, 0));
  EXPECT_EQ(pressed(), std::vector<int>{}) << "off the board";
  events->PointerMove(0, Over(1));
  EXPECT_EQ(pressed(), std::vector<int>{1}) << "back over the first cell";
  events->PointerMove(0, Over(3));
  // The release must clear the pressed look and drop into column 3, though the press began in
  // column 1.
  events->PointerUp(0, Over(3));
  EXPECT_EQ(pressed(), std::vector<int>{});
  WaitForLanding();
  EXPECT_EQ(board->GetCell(3)->cellColor, ChipColor::Chip1);
}

}  // namespace
}  // namespace fourinarow::testing

// Real frames of the play scene through the SDL back end (offscreen window, software renderer):
// the picture is not blank, the board's colours are where the board is, the winning chips pulse
// whole, a still frame is not drawn twice, and the PNG written from the frame reads back the same.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "BoardScene.h"
#include "platform/RectTransform.h"
#include "platform/sdl/Screenshot.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

using testing::BoardScene;

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(SDL_Surface* s, int x, int y) {
  Uint32 p = static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
  Uint8 r, g, b;
  SDL_GetRGB(p, s->format, &r, &g, &b);
  return {r, g, b};
}

// A point of a cell view (fractions of its rectangle, from its bottom left) in the frame's pixels.
SDL_Point CellPoint(const GameObject* cell, float fx, float fy, int frameHeight) {
  Rect local = Layout::LocalRect(cell);
  Vec2 world = Layout::LocalToWorldPoint(cell, {local.x + fx * local.width, local.y + fy * local.height});
  Vec2 screen = CanvasScaler::CanvasToScreen(world);
  return {static_cast<int>(std::lround(screen.x)), frameHeight - 1 - static_cast<int>(std::lround(screen.y))};
}

bool IsBoardBlue(Rgb c) { return c.b > 180 && c.b > c.r + 80 && c.g > 70; }
bool IsDark(Rgb c) { return c.r < 90 && c.g < 90 && c.b < 130; }
bool IsCoral(Rgb c) { return c.r > 200 && c.g < 150 && c.b < 140; }
bool IsAmber(Rgb c) { return c.r > 200 && c.g > 150 && c.b < 130; }

class RenderSmokeTest : public ::testing::Test {
 protected:
  BoardScene scene;
};

TEST_F(RenderSmokeTest, AMidGameBoardShowsItsColoursWhereTheBoardIs) {
  ASSERT_TRUE(scene.Start()) << scene.error;
  // Two chips in column 3 (rows 0 and 1), one in column 4.
  ASSERT_TRUE(scene.Play({3, 3, 4})) << scene.error;
  scene.renderer->Render();
  SDL_Surface* frame = ReadRendererPixels(scene.driver->renderer());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->w, 540);
  ASSERT_EQ(frame->h, 960);

  std::set<Uint32> colours;
  for (int y = 0; y < frame->h; y += 3)
    for (int x = 0; x < frame->w; x += 3) colours.insert(static_cast<Uint32*>(frame->pixels)[y * (frame->pitch / 4) + x]);
  EXPECT_GT(colours.size(), 200u) << "not a blank or flat picture";

  FourInARow& board = *scene.board;
  int columns = board.columnCount();
  ASSERT_EQ(board.uiCells.size(), static_cast<size_t>(columns * board.rowCount()));
  for (size_t i = 0; i < board.uiCells.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    const GameObject* cell = board.uiCells[i]->gameObject();
    SDL_Point face = CellPoint(cell, 0.06f, 0.06f, frame->h);
    EXPECT_TRUE(IsBoardBlue(PixelAt(frame, face.x, face.y))) << "the board's face at a cell's corner";
    SDL_Point centre = CellPoint(cell, 0.5f, 0.15f, frame->h);  // below the chip's mark
    Rgb middle = PixelAt(frame, centre.x, centre.y);
    int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
    bool hasChip = (column == 3 && row <= 1) || (column == 4 && row == 0);
    if (hasChip) {
      EXPECT_TRUE(IsCoral(middle) || IsAmber(middle)) << "a chip in the hole: " << middle.r << "," << middle.g << "," << middle.b;
    } else {
      EXPECT_TRUE(IsDark(middle)) << "an empty hole: " << middle.r << "," << middle.g << "," << middle.b;
    }
  }
  // The two players' chips differ: the first and second drops into column 3.
  SDL_Point first = CellPoint(board.uiCells[3]->gameObject(), 0.5f, 0.15f, frame->h);
  SDL_Point second = CellPoint(board.uiCells[static_cast<size_t>(columns + 3)]->gameObject(), 0.5f, 0.15f, frame->h);
  EXPECT_NE(IsCoral(PixelAt(frame, first.x, first.y)), IsCoral(PixelAt(frame, second.x, second.y)));
  SDL_FreeSurface(frame);
}

// 0 no chip, 1 coral, 2 amber.
int ChipKind(Rgb c) { return IsCoral(c) ? 1 : IsAmber(c) ? 2 : 0; }

TEST(RenderWinningLineTest, TheWinningChipsPulseWholeOverTheirNeighbours) {
  for (SDL_Point size : {SDL_Point{540, 960}, SDL_Point{360, 640}}) {
    SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
    BoardScene scene;
    ASSERT_TRUE(scene.Start(size.x, size.y)) << scene.error;
    // The first player takes row 0, columns 0-3; the second lies on columns 0-2 of row 1.
    ASSERT_TRUE(scene.Play({0, 0, 1, 1, 2, 2, 3})) << scene.error;
    ASSERT_TRUE(scene.manager->gameOver);
    scene.engine->Advance(0.2);  // the pulse's largest scale, 1.5: a radius of three quarters of a cell
    scene.renderer->Render();
    SDL_Surface* frame = ReadRendererPixels(scene.driver->renderer());
    ASSERT_NE(frame, nullptr);
    const FourInARow& board = *scene.board;
    const int columns = board.columnCount();
    auto cell = [&](int row, int column) { return board.uiCells[static_cast<size_t>(row * columns + column)]->gameObject(); };
    SDL_Point own = CellPoint(cell(0, 3), 0.5f, 0.15f, frame->h);
    int winner = ChipKind(PixelAt(frame, own.x, own.y));
    ASSERT_NE(winner, 0);
    // 0.55 of a cell right of the last chip's centre lies in the empty hole of column 4 (drawn
    // after it), and 0.55 above the second chip's centre on the other player's chip in row 1.
    SDL_Point right = CellPoint(cell(0, 3), 1.05f, 0.5f, frame->h);
    SDL_Point above = CellPoint(cell(0, 1), 0.5f, 1.05f, frame->h);
    EXPECT_EQ(ChipKind(PixelAt(frame, right.x, right.y)), winner) << "the hole next to it painted over the pulse";
    EXPECT_EQ(ChipKind(PixelAt(frame, above.x, above.y)), winner) << "the chip above painted over the pulse";
    SDL_FreeSurface(frame);
  }
}

TEST_F(RenderSmokeTest, AStillFrameIsNotDrawnAgainAndEveryMovingOneIs) {
  ASSERT_TRUE(scene.Start()) << scene.error;
  ASSERT_TRUE(scene.Play({3})) << scene.error;
  scene.engine->Advance(1.0);
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "the first frame";
  for (int i = 0; i < 10; ++i) {
    scene.engine->Step(1.0f / 60);
    EXPECT_FALSE(scene.renderer->RenderIfChanged()) << "still frame " << i;
  }
  // A chip falls: every frame of the fall is drawn, and the one after it lands once more.
  scene.board->OnCellTap(0, Vec2(5, 0), false, false);
  ASSERT_TRUE(scene.board->tweeningChip);
  int frames = 0, drawn = 0;
  while (scene.board->tweeningChip && frames < 200) {
    scene.engine->Step(1.0f / 60);
    ++frames;
    if (scene.renderer->RenderIfChanged()) ++drawn;
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(drawn, frames) << "a moving picture skips no frame";
  scene.engine->Advance(1.0);
  scene.renderer->RenderIfChanged();
  scene.engine->Step(1.0f / 60);
  EXPECT_FALSE(scene.renderer->RenderIfChanged());
  // Things that change the picture without moving anything.
  Text* status = scene.manager->statusText.get();
  ASSERT_NE(status, nullptr);
  status->text += "!";
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "a new text";
  status->color.a = 0.5f;
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "a new colour";
  PointerEventData press;
  scene.board->uiCells[0]->GetComponent<Button>()->OnPointerDown(press);
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "a pressed button's tint";
  EXPECT_FALSE(scene.renderer->RenderIfChanged());
  scene.renderer->Invalidate();
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "the window's picture was lost";
  SDL_SetWindowSize(scene.driver->window(), 600, 900);
  scene.driver->UpdateScreenSize();
  EXPECT_TRUE(scene.renderer->RenderIfChanged()) << "a new size";
}

TEST_F(RenderSmokeTest, DrawingOnlyWhatChangedGivesTheSamePicturesAsDrawingItAll) {
  ASSERT_TRUE(scene.Start()) << scene.error;
  ASSERT_TRUE(scene.Play({0, 0, 1, 1, 2, 2})) << scene.error;
  // A second output of the same size that is always drawn whole.
  SDL_Surface* wholeSurface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(wholeSurface, nullptr);
  SDL_Renderer* wholeOutput = SDL_CreateSoftwareRenderer(wholeSurface);
  ASSERT_NE(wholeOutput, nullptr);
  SDL_SetRenderDrawBlendMode(wholeOutput, SDL_BLENDMODE_BLEND);
  {
    SdlRenderer whole(wholeOutput, testing::AssetDir());
    scene.renderer->keepsPicture = true;
    ASSERT_TRUE(scene.renderer->RenderIfChanged());
    // The winning drop: the fall, the status line, the outline and the pulse, then still frames.
    scene.board->OnCellTap(0, Vec2(3, 0), false, false);
    int differingFrames = 0;
    for (int frame = 0; frame < 90; ++frame) {
      scene.engine->Step(1.0f / 60);
      scene.renderer->RenderIfChanged();
      whole.Render();
      SDL_Surface* part = ReadRendererPixels(scene.driver->renderer());
      ASSERT_NE(part, nullptr);
      int differing = 0;
      for (int y = 0; y < part->h; ++y)
        for (int x = 0; x < part->w; ++x) {
          Uint32 a = static_cast<Uint32*>(part->pixels)[y * (part->pitch / 4) + x];
          Uint32 b = static_cast<Uint32*>(wholeSurface->pixels)[y * (wholeSurface->pitch / 4) + x];
          if ((a & 0xFFFFFF) != (b & 0xFFFFFF)) ++differing;
        }
      SDL_FreeSurface(part);
      if (differing > 0) {
        ++differingFrames;
        ADD_FAILURE() << "frame " << frame << ": " << differing << " pixels differ";
      }
      if (differingFrames > 3) break;
    }
    EXPECT_TRUE(scene.manager->gameOver);
    EXPECT_GT(scene.renderer->partialFrames(), 20u) << "the fall and the pulse are drawn in part";
  }
  SDL_DestroyRenderer(wholeOutput);
  SDL_FreeSurface(wholeSurface);
}

TEST_F(RenderSmokeTest, TheScreenshotFileHoldsTheFrame) {
  ASSERT_TRUE(scene.Start(360, 640)) << scene.error;
  ASSERT_TRUE(scene.Play({2})) << scene.error;
  scene.renderer->Render();
  SDL_Surface* frame = ReadRendererPixels(scene.driver->renderer());
  ASSERT_NE(frame, nullptr);
  std::filesystem::path file = std::filesystem::temp_directory_path() / "fourinarow-render-test" / "board.png";
  ASSERT_TRUE(SaveScreenshot(scene.driver->renderer(), file).ok());
  SDL_Surface* loaded = IMG_Load(file.string().c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* read = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  ASSERT_EQ(read->w, 360);
  ASSERT_EQ(read->h, 640);
  int differing = 0;
  for (int y = 0; y < read->h; y += 7)
    for (int x = 0; x < read->w; x += 7) {
      Rgb a = PixelAt(frame, x, y), b = PixelAt(read, x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
    }
  EXPECT_EQ(differing, 0);
  SDL_FreeSurface(read);
  SDL_FreeSurface(loaded);
  SDL_FreeSurface(frame);
  std::filesystem::remove_all(file.parent_path());
}

TEST_F(RenderSmokeTest, PicturesAreMadeOnceAtTheirSizeAndAgainWhenTheWindowGrows) {
  ASSERT_TRUE(scene.Start()) << scene.error;
  ASSERT_TRUE(scene.Play({1})) << scene.error;
  scene.renderer->Render();
  uint64_t first = scene.renderer->rasterisations();
  EXPECT_GT(first, 0u);
  scene.renderer->Render();
  scene.renderer->Render();
  EXPECT_EQ(scene.renderer->rasterisations(), first) << "an unchanged frame reuses every picture";

  SDL_SetWindowSize(scene.driver->window(), 720, 1280);
  scene.driver->UpdateScreenSize();
  scene.engine->Step(1.0f / 60);
  scene.renderer->Render();
  EXPECT_GT(scene.renderer->rasterisations(), first) << "a larger window rasterises the art again";
  SDL_Surface* frame = ReadRendererPixels(scene.driver->renderer());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->w, 720);
  SDL_FreeSurface(frame);
}

}  // namespace
}  // namespace fourinarow

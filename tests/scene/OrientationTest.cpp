// The play scene follows the window's shape while it runs: turned to landscape, the interface takes
// the landscape reference height and the board its landscape height, the players and the mode
// buttons go beside the board instead of over it, every window fits the canvas; turned back, all
// is as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "SceneRects.h"
#include "ui/OrientationLayout.h"

namespace fourinarow::testing {
namespace {

class OrientationTest : public MainSceneTest {
 protected:
  GameObject* Find(const std::string& path) { return controller->gameObject()->Find(path); }
  float BoardHeight() { return scene.board->gridUICellRoot->rect().anchoredPosition.y; }
};

TEST_F(OrientationTest, TurningTheWindowLaysTheSceneOutForItsShapeAndBack) {
  OpenGameScreen();
  const float portraitBoard = BoardHeight();
  EXPECT_EQ(Layout::CanvasRect().height, 1920.0f);
  GameObject* localCard = Find("GamePlayScreen/LocalPlayer");
  ASSERT_NE(localCard, nullptr);
  const RectTransform portraitCard = localCard->rect();

  struct Shape {
    int width, height;
    float canvasHeight;
  };
  for (Shape shape : {Shape{1200, 700, 1080}, Shape{1920, 1080, 1080}, Shape{1280, 800, 1200}}) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
    Device::SetScreen(shape.width, shape.height);
    Step();
    Step();
    const Rect canvas = Layout::CanvasRect();
    EXPECT_NEAR(canvas.height, shape.canvasHeight, 0.5f) << "the landscape reference height";
    EXPECT_EQ(BoardHeight(), scene.board->GridHeightForAspect(Device::aspectRatio())) << "the board's height for the shape";
    // Nothing of the game screen lies over the board, and all of it is on the canvas.
    const Rect board = Bounds(scene.board->gridUICellRoot->Find("BG"));
    for (const char* path : {"GamePlayScreen/LocalPlayer", "GamePlayScreen/Opponent", "GamePlayScreen/ModeButtons/PlayerVsAI",
                             "GamePlayScreen/ModeButtons/OnlinePrivate", "GamePlayScreen/PauseButton",
                             "GamePlayScreen/FriendsButton", "GamePlayScreen/Logo"}) {
      SCOPED_TRACE(path);
      GameObject* object = Find(path);
      ASSERT_NE(object, nullptr);
      EXPECT_FALSE(Overlap(Bounds(object), board));
      EXPECT_TRUE(Inside(Bounds(object), canvas));
    }
    // Every window fits.
    for (const Ref<UIWindow>& window : controller->windows) {
      SCOPED_TRACE(window->gameObject()->name());
      controller->ShowWindow(window->type);
      Advance(0.6);
      GameObject* panel = window->gameObject()->Find("Panel");
      ASSERT_NE(panel, nullptr);
      EXPECT_TRUE(Inside(Bounds(panel), canvas));
      controller->HideAllWindows(true);
      Advance(0.1);
    }
  }
  Device::SetScreen(540, 960);
  Step();
  Step();
  EXPECT_EQ(Layout::CanvasRect().height, 1920.0f);
  EXPECT_EQ(BoardHeight(), portraitBoard);
  EXPECT_EQ(localCard->rect().anchoredPosition, portraitCard.anchoredPosition);
  EXPECT_EQ(localCard->rect().anchorMin, portraitCard.anchorMin);
  GameObject* pause = Find("PauseWindow/Panel");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->rect().localScale, Vec2(1, 1)) << "a window that fits keeps its size";
}

}  // namespace
}  // namespace fourinarow::testing

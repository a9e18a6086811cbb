// What the searching screen ("Searching for opponent. Please wait...") costs to draw, on the virtual
// clock over the game's own scene: once its fade is over, only the turning wheel changes, so a
// frame is drawn only when the wheel steps, and only the wheel's own rectangle is drawn again.
#include <gtest/gtest.h>

#include <set>

#include "BoardScene.h"
#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/sdl/SdlRenderer.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

constexpr float FRAME = 1.0f / 60;

TEST(SearchingFramesTest, OnlyTheWheelsStepsAreDrawnAndOnlyInItsRectangle) {
  testing::BoardScene scene;
  GameOptions options;
  options.assetDir = testing::AssetDir();
  options.server = "http://127.0.0.1:9";  // nothing answers: the game goes on offline
  ASSERT_TRUE(scene.StartWholeScene([&](Engine& engine) {
    Result<GameSceneObjects> built = BuildGameScene(engine, options);
    return built.ok() ? std::make_pair(built->board, built->gameManager)
                      : std::make_pair<FourInARow*, GameManager*>(nullptr, nullptr);
  })) << scene.error;
  SdlRenderer& renderer = *scene.renderer;
  renderer.keepsPicture = true;
  // The splash over, the board of a pass-and-play match waits for a move: nothing moves.
  scene.engine->Advance(6.0);
  renderer.RenderIfChanged();
  for (int i = 0; i < 30; ++i) {
    scene.engine->Step(FRAME);
    ASSERT_FALSE(renderer.RenderIfChanged()) << "the game screen is still at frame " << i;
  }

  DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...", false, false, true);
  ASSERT_TRUE(DialogBox::showingLoadingScreen());
  for (int i = 0; i < 60; ++i) {  // the layer's fade, 0.5 s
    scene.engine->Step(FRAME);
    renderer.RenderIfChanged();
  }
  const GameObject* wheel = DialogBox::mInst->messageBox()->loadingWheel.get();
  ASSERT_NE(wheel, nullptr);
  ASSERT_TRUE(wheel->activeInHierarchy());

  constexpr int FRAMES = 180;  // 3 s
  int drawn = 0;
  std::set<float> angles;
  const uint64_t partialBefore = renderer.partialFrames();
  for (int i = 0; i < FRAMES; ++i) {
    scene.engine->Step(FRAME);
    angles.insert(wheel->rect().rotation);
    if (!renderer.RenderIfChanged()) continue;
    ++drawn;
    // The wheel is 170 of the canvas's 1080 units across: 85 pixels of 540, 121 turned by 45
    // degrees, and a margin for smoothing.
    for (const SDL_Rect& area : renderer.drawnAreas()) {
      EXPECT_LE(area.w, 130) << "frame " << i;
      EXPECT_LE(area.h, 130) << "frame " << i;
    }
  }
  EXPECT_TRUE(DialogBox::showingLoadingScreen()) << "the search is still shown";
  // The wheel turns through all eight places of its dots (300 degrees a second: 20 steps in 3 s)...
  EXPECT_GE(angles.size(), 8u);
  // ...and each step is one frame drawn, in part; the frames between draw nothing.
  EXPECT_LE(drawn, 21) << "of " << FRAMES << " frames";
  EXPECT_GE(drawn, 19);
  EXPECT_EQ(renderer.partialFrames() - partialBefore, static_cast<uint64_t>(drawn));
}

}  // namespace
}  // namespace fourinarow

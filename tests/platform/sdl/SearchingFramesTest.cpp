// What the searching screen ("Searching for opponent. Please wait...") costs to draw, on the virtual
// clock: the loading layer of the game's dialog overlay over a still board. Once its fade is over,
// only the turning wheel changes, so a frame is drawn only when the wheel steps, and only the
// wheel's own rectangle is drawn again. (The board scene has no back end, whose answers would come
// on the real clock.)
#include <gtest/gtest.h>

#include <set>

#include "BoardScene.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/widgets/CanvasScaler.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

constexpr float FRAME = 1.0f / 60;

TEST(SearchingFramesTest, OnlyTheWheelsStepsAreDrawnAndOnlyInItsRectangle) {
  testing::BoardScene scene;
  ASSERT_TRUE(scene.Start()) << scene.error;
  ASSERT_TRUE(scene.Play({3, 3, 4})) << scene.error;
  ASSERT_NE(CanvasScaler::current(), nullptr);
  GameObject* facade = GameObject::Create("DialogBox", CanvasScaler::current()->gameObject());
  facade->rect().StretchToParent();
  facade->AddComponent<DialogBox>();
  SdlRenderer& renderer = *scene.renderer;
  renderer.keepsPicture = true;
  // A pass-and-play board waiting for a move: nothing moves.
  scene.engine->Advance(1.0);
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

// Drawing only what changed gives the very pictures drawing everything does, over the whole play
// scene of a first launch: the splash, the guest login window with its scrolling avatar strip over
// the game screen, the chips that float by the logo, the toast, a window opening and closing. Each
// frame is drawn both ways, into the window (in part) and into a second output (whole), and the two
// are compared pixel by pixel.
#include <gtest/gtest.h>

#include "BoardScene.h"
#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "platform/Engine.h"
#include "platform/sdl/Screenshot.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/widgets/EventSystem.h"
#include "scene/UIGameSceneController.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

TEST(PartialRedrawTest, AFirstLaunchLooksTheSameDrawnInPartAsDrawnWhole) {
  testing::BoardScene scene;  // its window, engine and renderer; the scene is the game's own
  ASSERT_TRUE(scene.Open(540, 960)) << scene.error;
  GameOptions options;
  options.assetDir = testing::AssetDir();
  options.server = "http://127.0.0.1:9";  // nothing answers
  Result<GameSceneObjects> built = BuildGameScene(*scene.engine, options);
  ASSERT_TRUE(built.ok()) << built.status().message();
  GameObject::Create("EventSystem")->AddComponent<EventSystem>();

  SDL_Surface* wholeSurface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(wholeSurface, nullptr);
  SDL_Renderer* wholeOutput = SDL_CreateSoftwareRenderer(wholeSurface);
  ASSERT_NE(wholeOutput, nullptr);
  SDL_SetRenderDrawBlendMode(wholeOutput, SDL_BLENDMODE_BLEND);
  {
    SdlRenderer whole(wholeOutput, testing::AssetDir());
    scene.renderer->keepsPicture = true;
    UIGameSceneController* controller = built->uiGameSceneController;
    int differingFrames = 0;
    bool loginShown = false;
    for (int frame = 0; frame < 480 && differingFrames < 3; ++frame) {
      scene.engine->Step(1.0f / 60);
      if (frame == 300) DialogBox::ShowToastMessage("Invite sent", 3.0f);
      if (frame == 360 && controller->IsAnyWindowOpen()) {
        controller->HideAllWindows(false);
        loginShown = true;
      }
      if (frame % 2 == 1 && frame < 300) continue;  // the splash: every other frame is enough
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
    }
    EXPECT_TRUE(loginShown) << "the guest login window was open";
    EXPECT_GT(scene.renderer->partialFrames(), 50u) << "the floating chips are drawn in part";
  }
  SDL_DestroyRenderer(wholeOutput);
  SDL_FreeSurface(wholeSurface);
}

}  // namespace
}  // namespace fourinarow

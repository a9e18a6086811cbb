// The banner strip as drawn (the SDL back end's software renderer into a surface of the window's
// size), at several window sizes: alone its title is bright; under a window, a dialog and the
// loading layer no pixel of it stays bright, as on the rest of the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "MainSceneFixture.h"
#include "SceneRects.h"
#include "app/AdCards.h"
#include "platform/sdl/SdlRenderer.h"

namespace fourinarow::testing {
namespace {

class OverlayPixelsTest : public MainSceneTest {
 public:  // used from the table's lambdas
  AdCards* Cards() {
    GameObject* object = scene.canvas->Find("AdCards");
    return object ? object->GetComponent<AdCards>() : nullptr;
  }
};

// A surface and a software renderer that draws the scene into it.
struct Output {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  Output(int width, int height) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  }
  ~Output() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
  // Pixels of the canvas rectangle `area` brighter than `level` (0-255, the mean of the channels).
  int BrightPixels(const Rect& area, int level) const {
    const Vec2 low = CanvasScaler::CanvasToScreen(area.Min()), high = CanvasScaler::CanvasToScreen(area.Max());
    // Screen pixels are y-up, the surface's rows y-down.
    const int top = std::max(0, surface->h - static_cast<int>(high.y));
    const int bottom = std::min(surface->h, surface->h - static_cast<int>(low.y));
    const int left = std::max(0, static_cast<int>(low.x)), right = std::min(surface->w, static_cast<int>(high.x));
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const Uint32 pixel = static_cast<const Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x];
        const int mean = static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
        if (mean > level) ++count;
      }
    return count;
  }
};

TEST_F(OverlayPixelsTest, TheBannerIsDimmedUnderWindowsDialogsAndTheLoadingLayer) {
  // The strip's white title drawn under the lightest of the dimmings (the dialog's, 62 % of the
  // overlay's ink) stays below this level.
  constexpr int BRIGHT = 150;
  struct Layer {
    const char* what;
    std::function<void(OverlayPixelsTest*)> show;
  };
  const Layer layers[] = {
      {"the pause window", [](OverlayPixelsTest* t) { t->controller->ShowPauseWindow(); }},
      {"a dialog",
       [](OverlayPixelsTest*) { DialogBox::Show("Alert", "Check your Internet connection", "OK", nullptr); }},
      {"the loading layer",
       [](OverlayPixelsTest*) { DialogBox::ShowLoadingScreen("Searching for opponent. Please wait..."); }},
  };
  struct Size {
    int width, height;
  };
  for (Size size : {Size{540, 960}, Size{390, 844}, Size{960, 540}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Device::SetScreen(size.width, size.height);
    OpenGameScreen();
    Output output(size.width, size.height);
    ASSERT_NE(output.renderer, nullptr) << SDL_GetError();
    const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
    SdlRenderer renderer(output.renderer, assets ? assets : "assets");
    AdCards* cards = Cards();
    ASSERT_NE(cards, nullptr);
    AdCreative strip;
    strip.format = AdFormat::Banner;
    strip.title = "Daily puzzle: a new board every morning";
    cards->ShowBanner("test", strip, [] {});
    overlay()->HideToast();  // the first match's notice, which may stand anywhere over a window
    Advance(0.6);
    const Rect banner = Bounds(cards->banner.get());
    renderer.Render();
    ASSERT_GT(output.BrightPixels(banner, BRIGHT), 50) << "the strip's title is bright on its own";

    for (const Layer& layer : layers) {
      SCOPED_TRACE(layer.what);
      layer.show(this);
      Advance(0.6);
      renderer.Render();
      EXPECT_EQ(output.BrightPixels(banner, BRIGHT), 0) << "bright pixels of the banner over " << layer.what;
      DialogBox::ForceCloseDialogWithCancelCallback();
      DialogBox::HideLoadingScreen();
      controller->HideAllWindows(true);
      Advance(0.6);
      renderer.Render();
      EXPECT_GT(output.BrightPixels(banner, BRIGHT), 50) << "bright again once the layer is gone";
    }
    cards->HideBanner("test");
  }
}

}  // namespace
}  // namespace fourinarow::testing

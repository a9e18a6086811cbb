// The layers of the play scene with a banner showing, at several window sizes: alone, the banner
// takes its taps; under each window, dialog and the loading layer it is covered (drawn over, so
// dimmed) and takes none, and that layer's dimming reaches every edge and corner of the window; an
// interstitial card still comes over a dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "SceneRects.h"
#include "app/AdCards.h"

namespace fourinarow::testing {
namespace {

bool Under(const GameObject* object, const GameObject* ancestor) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

class OverlayLayersTest : public MainSceneTest {
 public:  // used from the table's lambdas
  AdCards* Cards() {
    GameObject* object = scene.canvas->Find("AdCards");
    return object ? object->GetComponent<AdCards>() : nullptr;
  }
  // Every target under a canvas point, topmost (drawn last) first.
  std::vector<GameObject*> HitsAt(Vec2 canvasPoint) const {
    return EventSystem::current->RaycastAll(CanvasScaler::CanvasToScreen(canvasPoint));
  }
  // Points along the window's edges and corners (just inside), its centre and the banner's ends.
  std::vector<Vec2> Probes(const Rect& banner) const {
    const Rect c = Layout::CanvasRect();
    const float in = 2;
    const float left = c.x + in, right = c.x + c.width - in, bottom = c.y + in, top = c.y + c.height - in;
    const float midX = c.x + c.width / 2, midY = c.y + c.height / 2;
    const float bannerY = banner.y + banner.height / 2;
    return {{left, bottom}, {right, bottom}, {left, top},  {right, top},  {midX, bottom},
            {midX, top},    {left, midY},    {right, midY}, {midX, midY},  {banner.x + in, bannerY},
            {banner.x + banner.width - in, bannerY}, {banner.x + banner.width / 2, bannerY}};
  }
};

TEST_F(OverlayLayersTest, WindowsDialogsAndTheLoadingLayerCoverAndDimTheBannerToEveryEdge) {
  struct Layer {
    const char* what;
    std::function<GameObject*(OverlayLayersTest*)> show;  // returns the layer's root
  };
  const Layer layers[] = {
      {"the pause window",
       [](OverlayLayersTest* t) {
         t->controller->ShowPauseWindow();
         return t->controller->GetWindow(UIWindows::PauseWindow)->gameObject();
       }},
      {"the tutorial window",
       [](OverlayLayersTest* t) {
         t->controller->ShowTutorialWindow();
         return t->controller->GetWindow(UIWindows::TutorialWindow)->gameObject();
       }},
      {"a one-button dialog",
       [](OverlayLayersTest* t) {
         DialogBox::Show("Alert", "Check your Internet connection", "OK", nullptr);
         return t->overlay()->dialogPanel.get();
       }},
      {"the quit question",
       [](OverlayLayersTest* t) {
         t->controller->QuitGameDialog();
         return t->overlay()->dialogPanel.get();
       }},
      {"the loading layer",
       [](OverlayLayersTest* t) {
         DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...");
         return t->overlay()->loadingScreen.get();
       }},
      {"an interstitial over a dialog",
       [](OverlayLayersTest* t) {
         DialogBox::Show("Alert", "Check your Internet connection", "OK", nullptr);
         t->Advance(0.6);
         AdCreative ad;
         ad.format = AdFormat::Interstitial;
         ad.title = "Four more rows";
         t->Cards()->ShowFullScreen(ad, {}, [](AdShowResult) {});
         return t->Cards()->card.get();
       }},
  };
  struct Size {
    int width, height;
  };
  for (Size size : {Size{540, 960}, Size{360, 640}, Size{390, 844}, Size{768, 1024}, Size{960, 540}, Size{1280, 800},
                    Size{1000, 1000}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Device::SetScreen(size.width, size.height);
    OpenGameScreen();
    AdCards* cards = Cards();
    ASSERT_NE(cards, nullptr);
    int bannerTaps = 0;
    AdCreative strip;
    strip.format = AdFormat::Banner;
    strip.title = "Daily puzzle";
    cards->ShowBanner("test", strip, [&bannerTaps] { ++bannerTaps; });
    Advance(0.2);
    GameObject* banner = cards->banner.get();
    ASSERT_TRUE(banner && banner->activeInHierarchy());
    const Rect bannerRect = Bounds(banner);
    // Alone, the banner is on top where it lies and takes a tap.
    Tap(banner);
    ASSERT_EQ(bannerTaps, 1);

    for (const Layer& layer : layers) {
      SCOPED_TRACE(layer.what);
      GameObject* root = layer.show(this);
      ASSERT_NE(root, nullptr);
      Advance(0.6);
      ASSERT_TRUE(root->activeInHierarchy());
      for (Vec2 probe : Probes(bannerRect)) {
        const int x = static_cast<int>(probe.x), y = static_cast<int>(probe.y);
        SCOPED_TRACE("at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        std::vector<GameObject*> hits = HitsAt(probe);
        if (hits.empty()) {
          ADD_FAILURE() << "nothing covers this point";
          continue;
        }
        EXPECT_TRUE(Under(hits.front(), root)) << "the topmost there is " << hits.front()->name();
        // Where the banner lies, the layer is drawn over it (so it dims it).
        for (size_t i = 0; i < hits.size(); ++i)
          if (Under(hits[i], banner)) {
            EXPECT_GT(i, 0u) << "the banner is drawn over " << layer.what;
            break;
          }
      }
      Tap(banner);
      EXPECT_EQ(bannerTaps, 1) << "a tap on the covered banner reached it";

      if (cards->showingCard()) {
        Advance(cards->closeButtonDelay + 0.1);
        cards->PressClose();
      }
      DialogBox::ForceCloseDialogWithCancelCallback();
      DialogBox::HideLoadingScreen();
      controller->HideAllWindows(true);
      Advance(0.6);
    }
    cards->HideBanner("test");
  }
}

}  // namespace
}  // namespace fourinarow::testing

// The canvas scaler: factors for a few screens, the canvas they give, and point conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "WidgetTestScene.h"
#include "platform/widgets/CanvasScaler.h"

namespace fourinarow {
namespace {

// Sets a screen size through Device, puts a CanvasScaler into the scene and reads back the scale
// factor, the canvas rectangle and converted points. The factor is the number of screen pixels per
// canvas unit, so going to the canvas divides by it and going back multiplies. The queries are
// static and answer for the current scaler, or act as factor 1 when there is none. Screen size is
// global state, which is why the fixture holds a ScreenReset next to the engine.
class CanvasScalerTest : public ::testing::Test {
 protected:
  testing::ScreenReset screen;
  Engine engine;
};

TEST_F(CanvasScalerTest, FactorAndCanvasForScreens) {
  auto* scaler = GameObject::Create("UI")->AddComponent<CanvasScaler>();
  struct Case {
    const char* name;
    int width, height;
    float match;
    float factor;
  } cases[] = {
      {"the reference screen", 1080, 1920, 0, 1},
      {"half size", 540, 960, 0, 0.5f},
      {"larger 9:16", 1440, 2560, 0.5f, 4.0f / 3},
      {"tall phone matched on width", 1080, 2340, 0, 1},
      {"tall phone matched on height", 1080, 2340, 1, 2340.0f / 1920},
      {"tablet, blended", 1536, 2048, 0.5f, std::sqrt(1536.0f / 1080 * 2048.0f / 1920)},
      {"landscape, blended", 2048, 1536, 0.5f, std::sqrt(2048.0f / 1080 * 1536.0f / 1920)},
      {"out-of-range match is clamped", 1080, 2340, 3, 2340.0f / 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device::SetScreen(c.width, c.height);
    // 0 takes the width ratio, 1 the height ratio, and 0.5 their geometric mean: for 1536 x 2048,
    // sqrt(1.4222 * 1.0667) is about 1.2317. No frame is stepped before the factor is read, so it
    // has to follow the change at once.
    scaler->matchWidthOrHeight = c.match;
    EXPECT_NEAR(CanvasScaler::scaleFactor(), c.factor, 1e-4f);
    Rect canvas = Layout::CanvasRect();
    EXPECT_EQ(canvas.Min(), Vec2(0, 0));
    EXPECT_NEAR(canvas.width, c.width / c.factor, 0.05f);
    EXPECT_NEAR(canvas.height, c.height / c.factor, 0.05f);
  }
}

TEST_F(CanvasScalerTest, ExpandShowsTheWholeReferenceOnAScreenOfAnyShape) {
  // The factor is at most the width's and the height's: the canvas holds the whole reference and
  // grows along the screen's longer side; where the blend already fits, it is the blend.
  auto* scaler = GameObject::Create("UI")->AddComponent<CanvasScaler>();
  scaler->screenMatchMode = ScreenMatchMode::Expand;
  struct Case {
    const char* name;
    int width, height;
    Vec2 reference;
    float match;
    float factor;
  } cases[] = {
      {"the reference's shape, exactly as matched", 540, 960, {1080, 1920}, 1, 0.5f},
      {"narrow phone matched on height: the width decides", 390, 844, {1080, 1920}, 1, 390.0f / 1080},
      {"phone in device pixels", 1170, 2532, {1080, 1920}, 1, 1170.0f / 1080},
      {"wider than the reference, matched on height: as matched", 768, 1024, {1080, 1920}, 1, 1024.0f / 1920},
      {"landscape on a square reference: the height decides", 960, 540, {1080, 1080}, 1, 540.0f / 1080},
      {"wide screen matched on width: the height decides", 1920, 1080, {1080, 1920}, 0, 1080.0f / 1920},
      {"blended on a narrow phone: the width decides", 390, 844, {1080, 1920}, 0.5f, 390.0f / 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device::SetScreen(c.width, c.height);
    scaler->referenceResolution = c.reference;
    scaler->matchWidthOrHeight = c.match;
    EXPECT_NEAR(CanvasScaler::scaleFactor(), c.factor, 1e-5f);
    const Rect canvas = Layout::CanvasRect();
    EXPECT_GE(canvas.width, c.reference.x - 0.05f);
    EXPECT_GE(canvas.height, c.reference.y - 0.05f);
    EXPECT_TRUE(std::fabs(canvas.width - c.reference.x) < 0.05f || std::fabs(canvas.height - c.reference.y) < 0.05f)
        << "one side is the reference's";
  }
  // Without Expand the narrow phone crops the reference's sides, as before.
  Device::SetScreen(390, 844);
  scaler->referenceResolution = {1080, 1920};
  scaler->matchWidthOrHeight = 1;
  scaler->screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  scaler->Refresh();
  EXPECT_NEAR(Layout::CanvasRect().width, 1920.0f * 390 / 844, 0.05f);
  EXPECT_EQ(CanvasScaler::ComputeScaleFactor({540, 960}, {1080, 1920}, 1, ScreenMatchMode::Expand),
            CanvasScaler::ComputeScaleFactor({540, 960}, {1080, 1920}, 1))
      << "the desktop's window keeps its very factor";
}

TEST_F(CanvasScalerTest, FollowsTheScreenEveryFrame) {
  GameObject::Create("UI")->AddComponent<CanvasScaler>();
  Device::SetScreen(540, 960);
  engine.Step(0.016f);
  EXPECT_EQ(Layout::CanvasRect().width, 1080);
  EXPECT_NEAR(CanvasScaler::scaleFactor(), 0.5f, 1e-6f);
}

TEST_F(CanvasScalerTest, WithoutAScalerScreenAndCanvasAgree) {
  EXPECT_EQ(CanvasScaler::current(), nullptr);
  EXPECT_EQ(CanvasScaler::scaleFactor(), 1);
  EXPECT_EQ(CanvasScaler::ScreenToCanvas({12, 34}), Vec2(12, 34));
  auto* scaler = GameObject::Create("UI")->AddComponent<CanvasScaler>();
  EXPECT_EQ(CanvasScaler::current(), scaler);
  // Deactivating the object is enough to retire its scaler; it need not be destroyed.
  scaler->gameObject()->SetActive(false);
  EXPECT_EQ(CanvasScaler::current(), nullptr);
}

TEST_F(CanvasScalerTest, ConvertsScreenPointsToCanvasAndLocalPoints) {
  Device::SetScreen(540, 960);
  GameObject::Create("UI")->AddComponent<CanvasScaler>();  // factor 0.5
  EXPECT_EQ(CanvasScaler::ScreenToCanvas({100, 200}), Vec2(200, 400));
  EXPECT_EQ(CanvasScaler::CanvasToScreen({200, 400}), Vec2(100, 200));

  GameObject* panel = testing::Box("Panel", nullptr, {0, 0, 200, 100});
  panel->rect().pivot = {0.5f, 0.5f};
  panel->rect().anchoredPosition = {540, 960};
  panel->rect().rotation = 90;
  Vec2 local;
  ASSERT_TRUE(CanvasScaler::ScreenPointToLocalPointInRectangle(panel, {280, 510}, local));
  // Canvas (560, 1020) is (20, 60) from the pivot; undoing the quarter turn gives (60, -20).
  EXPECT_NEAR(local.x, 60, 1e-3f);
  EXPECT_NEAR(local.y, -20, 1e-3f);

  // A zero scale flattens the panel to a line, so the transform has no inverse and the conversion
  // has to report failure.
  panel->rect().localScale = {0, 1};
  EXPECT_FALSE(CanvasScaler::ScreenPointToLocalPointInRectangle(panel, {280, 510}, local));
  EXPECT_FALSE(CanvasScaler::ScreenPointToLocalPointInRectangle(nullptr, {280, 510}, local));
}

}  // namespace
}  // namespace fourinarow

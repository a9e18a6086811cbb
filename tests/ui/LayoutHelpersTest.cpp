// The boot scene's hand-over, the root scaler's heights, panels fitted to the canvas, per-platform
// visibility, the tilt parallax and the randomised start of decorative animations, on the virtual
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Random.h"
#include "platform/RectTransform.h"
#include "ui/AccelerometerParallax.h"
#include "ui/Animator.h"
#include "ui/OrientationLayout.h"
#include "ui/PlatformVisibility.h"
#include "ui/PlayAnimationWithDelay.h"
#include "platform/Log.h"
#include "platform/widgets/CanvasScaler.h"
#include "ui/UIBootScene.h"
#include "ui/UIRootScaler.h"

namespace fourinarow {
namespace {

// Drives the layout helpers on a fresh Engine for each test: build an object, move virtual time
// with Step or Advance, then read the component's fields, its rect or the active flag. Several
// helpers act as soon as they wake or start, so their fields must be filled while the object is
// still inactive, which is what Wake is for. Delays are checked just before and just after they
// run out. Tests that loop over cases share one engine, so state left by one pass, such as the
// last acceleration, has to be set again in the next.
class LayoutHelpersTest : public ::testing::Test {
 protected:
  Engine engine;
};

// Builds an inactive object, lets the caller set its component's fields, then wakes it.
template <typename T, typename Setup>
T* Wake(const char* name, Setup setup) {
  GameObject* go = GameObject::Create(name);
  // Must come before AddComponent: on an active object the component could wake with its default
  // fields before setup has run.
  go->SetActive(false);
  T* component = go->AddComponent<T>();
  setup(*component);
  go->SetActive(true);
  return component;
}

TEST_F(LayoutHelpersTest, BootSceneLoadsThePlaySceneAfterItsDelay) {
  // Two delays show that the wait follows the constructor argument. With 2.5, a fixed wait of one
  // second would already have loaded scene 1 at the first check.
  for (float delay : {1.0f, 2.5f}) {
    SCOPED_TRACE(delay);
    std::vector<int> loaded;
    // Both scenes are registered again in each pass because the lambdas hold references to this
    // pass's loaded and delay.
    engine.RegisterScene(0, "Boot", [&](Engine&) {
      GameObject* boot = GameObject::Create("Boot");
      boot->AddComponent<UIBootScene>(delay);
      loaded.push_back(0);
    });
    engine.RegisterScene(1, "GameScene", [&](Engine&) { loaded.push_back(1); });
    engine.LoadScene(0);
    // The two advances bracket the deadline: for a delay of 2.5 only scene 0 has loaded at 2.45 s,
    // and scene 1 has followed by 2.55 s.
    engine.Advance(delay - 0.05);
    EXPECT_EQ(loaded, std::vector<int>{0});
    engine.Advance(0.1);
    EXPECT_EQ(loaded, (std::vector<int>{0, 1}));
    EXPECT_EQ(engine.activeSceneIndex(), 1);
    EXPECT_EQ(engine.Find("Boot"), nullptr);  // the boot scene's objects are gone
  }
}

TEST_F(LayoutHelpersTest, BootSceneDefaultDelayIsOneSecond) { EXPECT_FLOAT_EQ(UIBootScene().loadDelay, 1.0f); }

TEST_F(LayoutHelpersTest, RootScalerPicksTheReferenceHeightByScreenShape) {
  struct Case {
    const char* name;
    float aspect;
    float height;
  };
  // The rows pin both sides of the 1.6 boundary: 1.6001 gives 1080, exactly 1.6 gives 1200 and
  // 1.5999 gives 1920. Squarer and portrait shapes stay at 1920.
  const Case cases[] = {
      {"16:9 landscape", 16.0f / 9.0f, 1080}, {"just above 16:10", 1.6001f, 1080}, {"16:10 exactly", 1.6f, 1200},
      {"just below 16:10", 1.5999f, 1920},    {"4:3", 4.0f / 3.0f, 1920},          {"square", 1.0f, 1920},
      {"9:16 portrait", 9.0f / 16.0f, 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* root = GameObject::Create("UIRoot");
    root->SetActive(false);
    auto* scaler = root->AddComponent<CanvasScaler>();
    // No row expects a height of 1234, so a scaler that was never updated fails the check. The
    // width is expected to stay at 1080.
    scaler->referenceResolution = {1080, 1234};
    auto* rootScaler = root->AddComponent<UIRootScaler>();
    rootScaler->tenXNinHeight = 1080;
    rootScaler->tenXSixtenHeight = 1200;
    rootScaler->fourXThreeHeight = 1920;
    float aspect = c.aspect;
    // uiCam is a callable that yields the aspect ratio, so no real camera is needed to try a
    // screen shape.
    rootScaler->uiCam = [aspect] { return aspect; };
    root->SetActive(true);
    engine.Step(0.0f);  // Start
    EXPECT_EQ(scaler->referenceResolution, Vec2(1080, c.height));
    GameObject::Destroy(root);
    engine.Step(0.0f);
  }
}

TEST_F(LayoutHelpersTest, FittedPanelsStayWholeOnTheCanvasFromWhereTheyArePlaced) {
  // A panel on a parent covering the canvas, at `offset` from its middle: scaled down (never up)
  // until it lies FIT_MARGIN inside every edge, keeping its place.
  struct Case {
    const char* name;
    Rect canvas;
    Vec2 size, offset;
    float scale;
  };
  constexpr float M = OrientationLayout::FIT_MARGIN;
  const Case cases[] = {
      {"fits as it is", {0, 0, 1080, 1920}, {900, 1240}, {0, 40}, 1},
      {"short canvas, centred", {0, 0, 1920, 1080}, {900, 1240}, {0, 0}, (1080 - 2 * M) / 1240},
      {"short canvas, placed above the middle", {0, 0, 1920, 1080}, {900, 1240}, {0, 40}, (1080 - 2 * M - 80) / 1240},
      {"placed below the middle", {0, 0, 1920, 1080}, {900, 1240}, {0, -40}, (1080 - 2 * M - 80) / 1240},
      {"narrow canvas, placed aside", {0, 0, 1000, 1920}, {900, 600}, {100, 0}, (1000 - 2 * M - 200) / 900.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout::SetCanvasRect(c.canvas);
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->rect().StretchToParent();
    auto* layout = canvas->AddComponent<OrientationLayout>();
    GameObject* holder = GameObject::Create("Window", canvas);
    holder->rect().StretchToParent();
    GameObject* panel = GameObject::Create("Panel", holder);
    panel->rect().sizeDelta = c.size;
    panel->rect().anchoredPosition = c.offset;
    layout->Fit(panel);
    layout->Apply();
    EXPECT_NEAR(panel->rect().localScale.x, c.scale, 1e-4f);
    EXPECT_EQ(panel->rect().localScale.x, panel->rect().localScale.y);
    EXPECT_EQ(panel->rect().anchoredPosition, c.offset) << "it keeps its place";
    const Vec2 low = Layout::LocalToWorldPoint(panel, Layout::LocalRect(panel).Min());
    const Vec2 high = Layout::LocalToWorldPoint(panel, Layout::LocalRect(panel).Max());
    EXPECT_GE(low.x, c.canvas.x + M - 0.01f);
    EXPECT_GE(low.y, c.canvas.y + M - 0.01f);
    EXPECT_LE(high.x, c.canvas.x + c.canvas.width - M + 0.01f);
    EXPECT_LE(high.y, c.canvas.y + c.canvas.height - M + 0.01f);
    GameObject::Destroy(canvas);
    engine.Step(0.0f);
  }
}

TEST_F(LayoutHelpersTest, RootScalerWithoutCameraReportsAndLeavesTheScaler) {
  std::vector<std::string> errors;
  // The sink receives lines of every level, so it keeps errors only; other output cannot disturb
  // the comparison below.
  Log::SetSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  GameObject* root = GameObject::Create("UIRoot");
  auto* scaler = root->AddComponent<CanvasScaler>();
  scaler->referenceResolution = {1080, 1234};
  root->AddComponent<UIRootScaler>();
  engine.Step(0.0f);
  // Removed before the test returns, because the sink writes into the local vector errors.
  Log::SetSink(nullptr);
  EXPECT_EQ(scaler->referenceResolution, Vec2(1080, 1234));
  // Comparing the whole vector also checks that the message comes exactly once.
  EXPECT_EQ(errors, std::vector<std::string>{"Assign the UI Camera to uiCam field"});
}

TEST_F(LayoutHelpersTest, PlatformVisibilityUsesTheFirstEntryForThisPlatform) {
  using P = PlatformSpecificVisibility::Platform;
  struct Case {
    const char* name;
    std::vector<PlatformSpecificVisibility::PlatformData> entries;
    bool startActive;
    bool visible;
  };
  const Case cases[] = {
      {"no entries", {}, true, true},
      {"other platforms only", {{P::IOS, false}, {P::WEBGL, false}}, true, true},
      {"hidden on this platform", {{P::ANDROID, false}}, true, false},
      {"shown on this platform", {{P::ANDROID, true}}, true, true},
      {"first entry wins", {{P::ANDROID, false}, {P::ANDROID, true}}, true, false},
      {"an entry after others", {{P::MAC, true}, {P::ANDROID, false}}, true, false},
  };
  // The rows are written for Android. On another current platform their expectations would mean
  // nothing, so the test stops here.
  ASSERT_EQ(PlatformSpecificVisibility::currentPlatform(), P::ANDROID);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No step runs between waking and the check, so the visibility has to be applied during
    // activation itself, with the entries already in place.
    auto* v = Wake<PlatformSpecificVisibility>(c.name, [&](PlatformSpecificVisibility& p) { p.platforms = c.entries; });
    EXPECT_EQ(v->gameObject()->activeSelf(), c.visible);
  }
}

TEST_F(LayoutHelpersTest, ParallaxStaysPutAtRest) {
  // A depth of 3 enlarges any drift, which makes this stricter than the same check at depth 1.
  auto* p = Wake<AccelerometerParallax>("Backdrop", [](AccelerometerParallax& a) { a.depth = 3; });
  p->gameObject()->rect().anchoredPosition = {0, 0};
  engine.Advance(2.0);
  EXPECT_FLOAT_EQ(p->gameObject()->rect().anchoredPosition.x, 0.0f);
  EXPECT_FLOAT_EQ(p->gameObject()->rect().anchoredPosition.y, 0.0f);
}

TEST_F(LayoutHelpersTest, ParallaxCountsTheAttitudeAtStartAsRest) {
  // Set before the component wakes, since the reading it finds at its start becomes the rest
  // attitude.
  Input::SetAcceleration({0.3f, 0.1f, -0.95f});
  auto* p = Wake<AccelerometerParallax>("Backdrop", [](AccelerometerParallax&) {});
  engine.Advance(1.0);
  EXPECT_NEAR(p->gameObject()->rect().anchoredPosition.x, 0.0f, 1e-3f);
  // The start reading is turned so that it points straight down the z axis. Its length is kept,
  // not normalised: len is the square root of 1.0025, about 1.001, so z comes out near -1.001.
  Vec3 rest = p->FixAccelleration({0.3f, 0.1f, -0.95f});
  float len = std::sqrt(0.3f * 0.3f + 0.1f * 0.1f + 0.95f * 0.95f);
  EXPECT_NEAR(rest.x, 0.0f, 1e-5f);
  EXPECT_NEAR(rest.y, 0.0f, 1e-5f);
  EXPECT_NEAR(rest.z, -len, 1e-5f);
}

// A sideways tilt after start moves the art toward x = tilt × 200 × depth in small eased steps and
// pulls y back to 0; depths of 0 and below move like depth 1.
TEST_F(LayoutHelpersTest, ParallaxFollowsTiltScaledByDepth) {
  struct Case {
    int depth;
    int effectiveDepth;
  };
  std::vector<float> settledX;
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{0, 1}, Case{-4, 1}}) {
    SCOPED_TRACE(c.depth);
    // The previous pass ended tilted. Without this reset the new component would take that tilt as
    // its rest attitude and the later reading would move nothing.
    Input::SetAcceleration({0, 0, -1});
    auto* p = Wake<AccelerometerParallax>("Backdrop", [&](AccelerometerParallax& a) { a.depth = c.depth; });
    engine.Step(0.0f);  // Start: calibrate at rest
    EXPECT_EQ(p->depth, c.effectiveDepth);
    // Placed after calibration and off centre in y only, so the first step shows both movements: x
    // leaves 0 and y returns from 40.
    p->gameObject()->rect().anchoredPosition = {0, 40};
    Input::SetAcceleration({0.1f, 0, -0.995f});
    // Called directly to run exactly one update, however many fixed steps an engine step would
    // make.
    p->FixedStep(AccelerometerParallax::FIXED_STEP);
    Vec2 first = p->gameObject()->rect().anchoredPosition;
    EXPECT_GT(first.x, 0.0f);
    // For depth 1 the full target is 0.1 × 200 = 20, so the first step must stay below 2; for
    // depth 2 the limits are 40 and 4.
    EXPECT_LT(first.x, 0.1f * 200.0f * c.effectiveDepth * 0.1f);  // at most a tenth of the full target
    EXPECT_FLOAT_EQ(first.y, 36.0f);                            // a tenth of the way back to 0
    for (int i = 0; i < 2000; ++i) p->FixedStep(AccelerometerParallax::FIXED_STEP);
    Vec2 settled = p->gameObject()->rect().anchoredPosition;
    EXPECT_GT(settled.x, first.x);
    EXPECT_LT(settled.x, 0.1f * 200.0f * c.effectiveDepth);
    EXPECT_NEAR(settled.y, 0.0f, 1e-3f);
    settledX.push_back(settled.x);
    GameObject::Destroy(p->gameObject());
    engine.Step(0.0f);
  }
  // Entries follow the order of the cases: index 1 is depth 2 and travels twice as far as depth 1,
  // while indexes 2 and 3 are depths 0 and -4 and must match depth 1.
  EXPECT_NEAR(settledX[1], 2 * settledX[0], 1e-3f);
  EXPECT_NEAR(settledX[2], settledX[0], 1e-4f);
  EXPECT_NEAR(settledX[3], settledX[0], 1e-4f);
}

TEST_F(LayoutHelpersTest, SmoothDampApproachesWithoutOvershoot) {
  float velocity = 0;
  float value = 0;
  float previous = 0;
  for (int i = 0; i < 100; ++i) {
    // The velocity is passed by reference and carries over from call to call, so it must live
    // outside the loop. A hundred steps of 0.02 s make 2 s, twenty times the smoothing time, and
    // the huge speed limit never takes effect.
    value = SmoothDamp(value, 10.0f, velocity, 0.1f, 1e9f, 0.02f);
    EXPECT_GE(value, previous);
    EXPECT_LE(value, 10.0f);
    previous = value;
  }
  EXPECT_NEAR(value, 10.0f, 1e-3f);
}

TEST_F(LayoutHelpersTest, DelayedAnimationStartsWithinASecondAtARandomSpeed) {
  // A fixed seed makes the delays and speeds repeatable, so the closing comparison of speeds
  // cannot pass in one run and fail in the next.
  Random::InitState(7);
  std::vector<float> speeds;
  for (int i = 0; i < 8; ++i) {
    GameObject* go = GameObject::Create("Deco");
    go->SetActive(false);
    auto* animator = go->AddComponent<Animator>();
    animator->AddState("Bob", Animator::Bob(10, 2));
    go->AddComponent<PlayAnimationWithDelay>("Bob");
    go->SetActive(true);
    EXPECT_EQ(animator->currentState(), "");
    // Slightly more than the longest possible delay of one second, so whatever delay was drawn has
    // run out.
    engine.Advance(1.05);
    EXPECT_EQ(animator->currentState(), "Bob");
    EXPECT_GE(animator->speed, PlayAnimationWithDelay::MIN_SPEED);
    EXPECT_LE(animator->speed, PlayAnimationWithDelay::MAX_SPEED);
    speeds.push_back(animator->speed);
  }
  // Several objects start out of step: not all speeds are the same.
  EXPECT_NE(*std::min_element(speeds.begin(), speeds.end()), *std::max_element(speeds.begin(), speeds.end()));
}

TEST_F(LayoutHelpersTest, DelayedAnimationStartsAgainOnEachEnableAndNotWhileDisabled) {
  GameObject* go = GameObject::Create("Deco");
  go->SetActive(false);
  auto* animator = go->AddComponent<Animator>();
  animator->AddState("Spin", Animator::Spin(90));
  go->AddComponent<PlayAnimationWithDelay>("Spin");
  go->SetActive(true);
  go->SetActive(false);  // the pending start dies with the deactivation
  // Longer than any delay that can be drawn, so a start that survived the deactivation would show
  // up here.
  engine.Advance(1.5);
  EXPECT_EQ(animator->currentState(), "");
  go->SetActive(true);
  engine.Advance(1.05);
  EXPECT_EQ(animator->currentState(), "Spin");
}

}  // namespace
}  // namespace fourinarow

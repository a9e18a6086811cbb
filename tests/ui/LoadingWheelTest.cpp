// The loading wheel on the virtual clock: it turns a dot of its art at a time from wherever the
// scene placed it, at its average speed whatever the frame rate, so that its picture changes a few
// times a second and not every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "ui/DialogOverlay.h"

namespace fourinarow {
namespace {

// The angle in [0, 360).
float Wrapped(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  return a < 0 ? a + 360.0f : a;
}

TEST(LoadingWheelTest, TurnsInWholeStepsAtItsSpeedWhateverTheFrameRate) {
  struct Case {
    const char* name;
    float frame;  // seconds per frame
    float startRotation;
  };
  const Case cases[] = {
      {"60 Hz", 1.0f / 60, 0},
      {"144 Hz, placed at 10 degrees", 1.0f / 144, 10},
      {"30 Hz", 1.0f / 30, 0},
      {"stalls of a tenth of a second", 0.1f, -30},
      {"uneven 1/7 s frames", 1.0f / 7, 0},
  };
  constexpr double SECONDS = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    GameObject* object = GameObject::Create("Wheel");
    object->rect().rotation = c.startRotation;
    auto* wheel = object->AddComponent<LoadingWheel>();
    engine.Step(0);  // it wakes and starts

    int steps = 0;
    std::set<int> positions;
    float last = object->rect().rotation;
    const int frames = static_cast<int>(std::lround(SECONDS / c.frame));
    for (int i = 0; i < frames; ++i) {
      engine.Step(c.frame);
      const float rotation = object->rect().rotation;
      // Always a whole number of steps clockwise from where it was placed.
      const float turned = Wrapped(c.startRotation - rotation);
      const float inSteps = turned / wheel->stepDegrees;
      ASSERT_NEAR(inSteps, std::round(inSteps), 1e-3) << "frame " << i << ": rotation " << rotation;
      positions.insert(static_cast<int>(std::lround(inSteps)) % 8);
      if (rotation != last) {
        // One step clockwise, or two or more when a frame is longer than a step takes.
        const float moved = Wrapped(last - rotation);
        EXPECT_GE(moved, wheel->stepDegrees - 1e-3f) << "frame " << i;
        EXPECT_LT(moved, 180.0f) << "frame " << i << ": it turned back";
        steps += static_cast<int>(std::lround(moved / wheel->stepDegrees));
        last = rotation;
      }
    }
    // 300 degrees a second for 12 s: 3,600 degrees, 80 steps of 45.
    const double expected = wheel->degreesPerSecond * frames * c.frame / wheel->stepDegrees;
    EXPECT_NEAR(steps, expected, 1.0);
    EXPECT_EQ(positions.size(), 8u) << "every dot's place comes round";
  }
}

TEST(LoadingWheelTest, KeepsItsPictureBetweenStepsOverALongWait) {
  // A search can go on for many minutes: the angle must not drift or stall as game time adds up.
  Engine engine;
  GameObject* object = GameObject::Create("Wheel");
  auto* wheel = object->AddComponent<LoadingWheel>();
  engine.Step(0);
  engine.Advance(30 * 60.0);
  int changes = 0;
  float last = object->rect().rotation;
  for (int i = 0; i < 60 * 6; ++i) {
    engine.Step(1.0f / 60);
    if (object->rect().rotation != last) ++changes;
    last = object->rect().rotation;
  }
  // Six seconds at 300 degrees a second: 40 steps, one changed frame in nine.
  EXPECT_NEAR(changes, 6 * wheel->degreesPerSecond / wheel->stepDegrees, 1.0);
  EXPECT_LE(std::fabs(object->rect().rotation), 360.0f);
}

}  // namespace
}  // namespace fourinarow

// Easing functions and keyframe curves: values at known points, exact ends.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/tween/AnimationCurve.h"
#include "platform/tween/Easing.h"

namespace fourinarow {
namespace {

// Samples easing functions and animation curves at points whose values can be worked out by hand.
// Tables of cases run through a loop that puts the row into SCOPED_TRACE, so a failure tells which
// row broke. Points inside the range are compared with a small tolerance, while eases have to give
// exactly 0 and 1 at their ends. The curve tests build curves from keys in several ways, then call
// Evaluate between, on and outside those keys.
TEST(EasingTest, ValuesAtKnownPoints) {
  struct Case {
    Ease ease;
    float t;
    float expected;
  } cases[] = {
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InOutQuad, 0.5f, 0.5f},
      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InOutCirc, 0.25f, (1 - std::sqrt(0.75f)) / 2},  // 0.0670
      {Ease::InOutCirc, 0.5f, 0.5f},
      {Ease::InOutCirc, 0.75f, (1 + std::sqrt(0.75f)) / 2},
      {Ease::OutBack, 0.5f, 1.0876975f},  // overshoots past 1
      {Ease::InBack, 0.5f, -0.0876975f},
      {Ease::OutBounce, 0.5f, 0.765625f},
      {Ease::OutBounce, 1 / 2.75f, 1.0f},  // the first touch down
      {Ease::InBounce, 0.5f, 0.234375f},
      {Ease::InSine, 0.5f, 1 - std::cos(0.785398f)},
      {Ease::OutExpo, 0.5f, 1 - std::pow(2.0f, -5.0f)},
      {Ease::Linear, -1.0f, 0.0f},  // clamped
      {Ease::OutQuad, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ease " << static_cast<int>(c.ease) << " at " << c.t);
    // The tolerance covers rounding in the expected constants. OutBounce at 0.5, for example, is
    // 7.5625 * (0.5 - 1.5 / 2.75)^2 + 0.75 = 0.765625, and InBounce mirrors it as 1 - 0.765625.
    EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-5f);
  }
}

TEST(EasingTest, EveryEaseStartsAtZeroAndEndsAtOne) {
  // Walks the enum by number, so Linear and InOutElastic have to stay its first and last values
  // for the loop to reach the eases between them.
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutElastic); ++e) {
    SCOPED_TRACE(::testing::Message() << "ease " << e);
    EXPECT_EQ(EaseValue(static_cast<Ease>(e), 0.0f), 0.0f);
    EXPECT_EQ(EaseValue(static_cast<Ease>(e), 1.0f), 1.0f);
    // Continuous near the ends: no jump on the first or last frame (the circular eases are
    // steepest there).
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 1e-4f), 0.0f, 0.02f);
    // The slack of 0.02 is needed for a quarter circle: at 1e-4 from its steep end it is already
    // sqrt(2e-4), about 0.0141, away.
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 1 - 1e-4f), 1.0f, 0.02f);
  }
}

TEST(AnimationCurveTest, BuiltCurvesEvaluate) {
  AnimationCurve easeInOut = AnimationCurve::EaseInOut();
  // Runs from value 2 at time 0 to value 10 at time 4, so time 1 gives 2 + 8 / 4 = 4.
  AnimationCurve line = AnimationCurve::Linear(0, 2, 4, 10);
  AnimationCurve zigzag({{0, 0}, {0.5f, 1}, {1, 0}}, CurveInterpolation::Linear);
  AnimationCurve bump({{0, 0}, {0.5f, 1}, {1, 0}}, CurveInterpolation::Smooth);
  AnimationCurve unsorted({{1, 1}, {0, 0}, {0.5f, 0.2f}}, CurveInterpolation::Linear);
  struct Case {
    const char* name;
    const AnimationCurve& curve;
    float time;
    float expected;
  } cases[] = {
      {"ease-in-out start", easeInOut, 0, 0},
      {"ease-in-out quarter (smoothstep)", easeInOut, 0.25f, 0.15625f},
      {"ease-in-out half", easeInOut, 0.5f, 0.5f},
      {"ease-in-out end", easeInOut, 1, 1},
      {"ease-in-out before the first key", easeInOut, -3, 0},
      {"ease-in-out after the last key", easeInOut, 7, 1},
      {"line quarter", line, 1, 4},
      {"line three quarters", line, 3, 8},
      {"zigzag up", zigzag, 0.25f, 0.5f},
      {"zigzag peak", zigzag, 0.5f, 1},
      {"zigzag down", zigzag, 0.75f, 0.5f},
      {"bump passes through its keys", bump, 0.5f, 1},
      {"bump is flat-ended and symmetric", bump, 0.25f, 0.5f},
      {"unsorted points are sorted", unsorted, 0.75f, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.curve.Evaluate(c.time), c.expected, 1e-5f);
  }
  // A curve without keys gives 0.
  EXPECT_EQ(AnimationCurve().Evaluate(0.5f), 0.0f);
}

TEST(AnimationCurveTest, ExplicitTangentsShapeTheSegment) {
  // Slope 3 leaving the first key and arriving at the second: the segment rises above the straight
  // line early, dips below it late, and still passes through both keys.
  AnimationCurve steep({Keyframe{0, 0, 0, 3}, Keyframe{1, 1, 3, 0}});
  EXPECT_FLOAT_EQ(steep.Evaluate(0), 0);
  EXPECT_FLOAT_EQ(steep.Evaluate(1), 1);
  // With these tangents the cubic Hermite form gives 0.243 + 0.028 - 0.027 = 0.244 at 0.1; by
  // symmetry 0.9 gives 0.756.
  EXPECT_GT(steep.Evaluate(0.1f), 0.1f);
  EXPECT_LT(steep.Evaluate(0.9f), 0.9f);
  // At the middle the two equal tangents cancel out, which leaves the mean of the two key values.
  EXPECT_NEAR(steep.Evaluate(0.5f), 0.5f, 1e-6f);

  AnimationCurve curve = AnimationCurve::Linear();
  curve.AddKey({1, 5, 0, 0});  // replaces the key at time 1
  ASSERT_EQ(curve.keys().size(), 2u);
  EXPECT_FLOAT_EQ(curve.Evaluate(1), 5);
}

}  // namespace
}  // namespace fourinarow

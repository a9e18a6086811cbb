// Easing: the standard easing formulas on [0, 1].
#include "platform/tween/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fourinarow {
namespace {
constexpr float PI = std::numbers::pi_v<float>;
constexpr float BACK = 1.70158f;          // overshoot of about 10 %
// InOut halves the height of the curve it is given, so the dip must be twice as deep to look the
// same: about -0.2 here, halved to -0.1.
constexpr float BACK_IN_OUT = BACK * 1.525f;

// Four parabolas of equal steepness that meet at 1, where the value touches the target. The first
// gets there at t = 1/2.75; the later ones are shifted to the middle of their own interval and dip
// to 0.75, 0.9375 and 0.984375.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Builds a symmetric curve from an ease-in: the first half plays it at double speed and half
// height, the second half is its point mirror. With Quad, t = 0.75 gives 1 - 0.25 / 2 = 0.875. The
// halves meet at 0.5 only if in(1) is 1.
float InOut(float t, float (*in)(float)) { return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; }
float Quad(float t) { return t * t; }
float Cubic(float t) { return t * t * t; }
float Quart(float t) { return t * t * t * t; }
float Quint(float t) { return t * t * t * t * t; }
// The power alone would give 2^-10, about 0.001, at t = 0, so the start is pinned to 0.
float Expo(float t) { return t <= 0 ? 0 : std::pow(2.0f, 10 * t - 10); }
// The max keeps a t slightly above 1 from giving sqrt a negative argument and returning NaN.
float Circ(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
// Negative until t reaches BACK / (BACK + 1), about 0.63, which is the pull back before the move.
float Back(float t) { return t * t * ((BACK + 1) * t - BACK); }
float BackInOut(float t) { return t * t * ((BACK_IN_OUT + 1) * t - BACK_IN_OUT); }
// The bounce formula is written for the out direction, so here the ease-in is derived from it, the
// reverse of what Out does.
float Bounce(float t) { return 1 - OutBounce(1 - t); }
float Elastic(float t) {
  // Pins the start to exactly 0; the formula would leave about -0.0005 there.
  if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
  return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * PI / 3));
}
float ElasticInOut(float t) {
  if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
  return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.5f) * (2 * PI / 4.5f));
}
// Turns an ease-in into its ease-out by mirroring both time and value: Quad at t = 0.2 gives 1 -
// 0.64 = 0.36.
float Out(float t, float (*in)(float)) { return 1 - in(1 - t); }
}  // namespace

float EaseValue(Ease ease, float t) {
  if (!(t > 0)) return 0;  // also catches NaN
  // With both ends handled here, the formulas below only see t strictly between 0 and 1, and the
  // results at the ends are exact.
  if (t >= 1) return 1;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return Quad(t);
    case Ease::OutQuad: return Out(t, Quad);
    case Ease::InOutQuad: return InOut(t, Quad);
    case Ease::InCubic: return Cubic(t);
    case Ease::OutCubic: return Out(t, Cubic);
    case Ease::InOutCubic: return InOut(t, Cubic);
    case Ease::InQuart: return Quart(t);
    case Ease::OutQuart: return Out(t, Quart);
    case Ease::InOutQuart: return InOut(t, Quart);
    case Ease::InQuint: return Quint(t);
    case Ease::OutQuint: return Out(t, Quint);
    case Ease::InOutQuint: return InOut(t, Quint);
    case Ease::InSine: return 1 - std::cos(t * PI / 2);
    case Ease::OutSine: return std::sin(t * PI / 2);
    case Ease::InOutSine: return (1 - std::cos(t * PI)) / 2;
    case Ease::InExpo: return Expo(t);
    case Ease::OutExpo: return Out(t, Expo);
    case Ease::InOutExpo: return InOut(t, Expo);
    case Ease::InCirc: return Circ(t);
    case Ease::OutCirc: return Out(t, Circ);
    case Ease::InOutCirc: return InOut(t, Circ);
    case Ease::InBack: return Back(t);
    case Ease::OutBack: return Out(t, Back);
    case Ease::InOutBack: return InOut(t, BackInOut);
    case Ease::InBounce: return Bounce(t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return InOut(t, Bounce);
    case Ease::InElastic: return Elastic(t);
    case Ease::OutElastic: return Out(t, Elastic);
    case Ease::InOutElastic: return InOut(t, ElasticInOut);
  }
  // Reached only by a value outside the enum, which then behaves as Linear.
  return t;
}

}  // namespace fourinarow

// AnimationCurve: a designer's easing curve made of keyframes.
//
// Between two keyframes the curve is a cubic Hermite segment shaped by the left key's out-tangent
// and the right key's in-tangent (slopes, value units per time unit). Before the first key and after
// the last the curve holds the end values.
//
//   AnimationCurve fall = AnimationCurve::EaseInOut();                       // smooth 0 -> 1
//   AnimationCurve bump({{0, 0}, {0.7f, 1.1f}, {1, 1}}, CurveInterpolation::Smooth);
//   tween.SetEase(fall);
#pragma once

#include <vector>

#include "platform/Math.h"

namespace fourinarow {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

// How the tangents of a curve built from bare points are chosen.
enum class CurveInterpolation {
  // Straight lines between the points.
  Linear,
  // Flat at the first and last point; each inner point takes the slope between its neighbours.
  // Two points give the same curve as EaseInOut.
  Smooth,
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys in any order; they are sorted by time.
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // Points (x = time, y = value) in any order, tangents chosen by `interpolation`.
  AnimationCurve(std::vector<Vec2> points, CurveInterpolation interpolation);

  // A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
  static AnimationCurve Linear(float timeStart = 0, float valueStart = 0, float timeEnd = 1, float valueEnd = 1);
  // An S-curve, flat at both ends (smoothstep on 0..1).
  static AnimationCurve EaseInOut(float timeStart = 0, float valueStart = 0, float timeEnd = 1, float valueEnd = 1);

  // Adds a key, keeping the keys sorted; a key at an existing time replaces that key.
  void AddKey(Keyframe key);
  const std::vector<Keyframe>& keys() const { return _keys; }
  bool empty() const { return _keys.empty(); }
  // Time of the first and last keys (0 when empty).
  float startTime() const;
  float endTime() const;

  // The curve's value at `time`; 0 for an empty curve.
  float Evaluate(float time) const;

 private:
  std::vector<Keyframe> _keys;
};

}  // namespace fourinarow

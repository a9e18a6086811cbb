// AnimationCurve: Hermite segments between sorted keyframes.
#include "platform/tween/AnimationCurve.h"

#include <algorithm>

namespace fourinarow {

// Inserting through AddKey sorts the keys and, where two share a time, lets the later one in the
// list win.
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (const Keyframe& k : keys) AddKey(k);
}

AnimationCurve::AnimationCurve(std::vector<Vec2> points, CurveInterpolation interpolation) {
  std::sort(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
  // Needs the sort above, since unique only compares neighbours. Keeping one point per x gives
  // strictly rising key times, which Evaluate relies on when it divides by the gap between two
  // keys.
  points.erase(std::unique(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.x == b.x; }), points.end());
  size_t n = points.size();
  auto slope = [&](size_t a, size_t b) {
    float dt = points[b].x - points[a].x;
    return dt > 0 ? (points[b].y - points[a].y) / dt : 0.0f;
  };
  for (size_t i = 0; i < n; ++i) {
    Keyframe k{points[i].x, points[i].y, 0, 0};
    if (interpolation == CurveInterpolation::Linear) {
      // Each side of a key takes the slope of its own segment, so a corner stays sharp. The first
      // in-tangent and the last out-tangent stay 0, and Evaluate has no segment that reads them.
      if (i > 0) k.inTangent = slope(i - 1, i);
      if (i + 1 < n) k.outTangent = slope(i, i + 1);
    } else if (i > 0 && i + 1 < n) {
      // For points (0,0), (0.7,1.1), (1,1) the middle key gets (1 - 0) / (1 - 0) = 1 on both
      // sides, which makes the curve pass through it without a kink.
      k.inTangent = k.outTangent = slope(i - 1, i + 1);
    }
    _keys.push_back(k);
  }
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  return AnimationCurve({{timeStart, valueStart}, {timeEnd, valueEnd}}, CurveInterpolation::Linear);
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  return AnimationCurve({{timeStart, valueStart}, {timeEnd, valueEnd}}, CurveInterpolation::Smooth);
}

void AnimationCurve::AddKey(Keyframe key) {
  // Finds the first key that is not earlier than the new one: either the key to replace or the
  // place to insert before.
  auto it = std::lower_bound(_keys.begin(), _keys.end(), key.time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  if (it != _keys.end() && it->time == key.time) {
    *it = key;
  } else {
    _keys.insert(it, key);
  }
}

float AnimationCurve::startTime() const { return _keys.empty() ? 0 : _keys.front().time; }
float AnimationCurve::endTime() const { return _keys.empty() ? 0 : _keys.back().time; }

float AnimationCurve::Evaluate(float time) const {
  if (_keys.empty()) return 0;
  // Written as a negated comparison so that a NaN time also lands here and returns the first
  // value.
  if (!(time > _keys.front().time)) return _keys.front().value;
  // Past this check the time lies strictly between the first and last keys, so the search below
  // finds a right key that has a left neighbour.
  if (time >= _keys.back().time) return _keys.back().value;
  auto right = std::upper_bound(_keys.begin(), _keys.end(), time,
                                [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& b = *right;
  const Keyframe& a = *(right - 1);
  float dt = b.time - a.time;
  float s = (time - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  // Tangents are slopes per time unit, so they are scaled by dt to fit the 0..1 parameter s. With
  // flat tangents from 0 to 1, s = 0.25 gives h01 = -0.03125 + 0.1875 = 0.15625.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace fourinarow

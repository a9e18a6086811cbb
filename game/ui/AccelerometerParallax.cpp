// AccelerometerParallax: tilt-driven sideways drift of background art.
#include "ui/AccelerometerParallax.h"

#include <cmath>
#include <limits>

#include "platform/Engine.h"
#include "platform/GameObject.h"

namespace fourinarow {
namespace {
// Turns the device's tilt into a sideways offset of the object's rect, on top of the small vector,
// quaternion and damping functions defined first. Start takes the current pose as the neutral one,
// Update cuts frame time into fixed steps, and each step turns a reading into a target and eases
// the rect towards it. The damping velocity is carried from step to step.
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
Vec3 Normalized(Vec3 v) {
  float l = Length(v);
  // Too short to have a direction: the zero vector returned here is what FromToRotation tests for.
  return l > 1e-6f ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 0, 0};
}
Quaternion Normalized(Quaternion q) {
  float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return l > 1e-9f ? Quaternion{q.x / l, q.y / l, q.z / l, q.w / l} : Quaternion::Identity();
}
}  // namespace

Quaternion Quaternion::FromToRotation(Vec3 from, Vec3 to) {
  Vec3 a = Normalized(from), b = Normalized(to);
  if (Length(a) == 0 || Length(b) == 0) return Identity();
  float d = Dot(a, b);
  // Near this point the cross product and 1 + d both approach zero, leaving the general formula
  // nothing to normalise.
  if (d < -0.999999f) {
    // Opposite directions: half a turn about any axis at right angles to `from`.
    Vec3 axis = Cross({1, 0, 0}, a);
    // `from` lies along the x axis, so the first cross product vanished.
    if (Length(axis) < 1e-6f) axis = Cross({0, 1, 0}, a);
    axis = Normalized(axis);
    return {axis.x, axis.y, axis.z, 0};
  }
  Vec3 c = Cross(a, b);
  // Normalising (cross, 1 + dot) yields the half-angle form without trigonometry: x to y gives (0,
  // 0, 1, 1), then about (0, 0, 0.707, 0.707), a quarter turn.
  return Normalized(Quaternion{c.x, c.y, c.z, 1 + d});
}

// The conjugate, which equals the inverse only for unit length; Rotate relies on this too.
Quaternion Quaternion::Inverse() const { return {-x, -y, -z, w}; }

Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vec3 Quaternion::Rotate(Vec3 v) const {
  Quaternion r = (*this) * Quaternion{v.x, v.y, v.z, 0} * Inverse();
  return {r.x, r.y, r.z};
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  // Also keeps the division by deltaTime further down from meeting zero.
  if (deltaTime <= 0) return current;
  float omega = 2.0f / smoothTime;
  float x = omega * deltaTime;
  float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float originalTarget = target;
  float maxChange = maxSpeed * smoothTime;
  change = Clamp(change, -maxChange, maxChange);
  // Moves the target to the clamped distance; originalTarget keeps the real one for the overshoot
  // test.
  target = current - change;
  float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // Never overshoot the target.
  if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
    output = originalTarget;
    velocity = (output - originalTarget) / deltaTime;
  }
  return output;
}

void AccelerometerParallax::Start() {
  _rect = &gameObject()->rect();
  Calibrate();
  if (depth <= 0) depth = 1;
}

void AccelerometerParallax::Calibrate() {
  // The inverse takes the pose held now back to (0, 0, -1), so that pose has no sideways part.
  calibrationQuaternion = Quaternion::FromToRotation({0, 0, -1}, Input::acceleration()).Inverse();
}

void AccelerometerParallax::Update() {
  _accumulator += Time::deltaTime();
  // The remainder waits for the next frame: 2.5 steps' worth of time runs two and carries half.
  while (_accumulator >= FIXED_STEP) {
    _accumulator -= FIXED_STEP;
    FixedStep(FIXED_STEP);
  }
}

void AccelerometerParallax::FixedStep(float deltaTime) {
  if (!_rect) _rect = &gameObject()->rect();
  Vec3 tilt = FixAccelleration(Input::acceleration());
  float target = tilt.x * TRAVEL * static_cast<float>(depth);
  float smoothed =
      SmoothDamp(0.0f, target, yVelocity, SMOOTH_TIME, std::numeric_limits<float>::infinity(), deltaTime);
  Vec2& pos = _rect->anchoredPosition;
  // Covers the fraction EASE of the remaining distance per step, so the fixed step keeps the speed
  // independent of frame rate.
  pos.x += (smoothed - pos.x) * EASE;
  pos.y += (0.0f - pos.y) * EASE;
}

}  // namespace fourinarow

// AccelerometerParallax: moves background art sideways as the device tilts. The attitude at start
// counts as rest; each fixed step the calibrated tilt sets a target offset (x × 200 × depth), which
// is smoothed and eased into the object's anchored position. A desktop has no accelerometer and
// reads as lying at rest, so the art stays where it is.
#pragma once

#include "platform/Component.h"
#include "platform/Input.h"

namespace fourinarow {

struct RectTransform;

// A rotation as a unit quaternion.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  static Quaternion Identity() { return {}; }
  // The shortest rotation that turns direction `from` into direction `to`.
  static Quaternion FromToRotation(Vec3 from, Vec3 to);
  Quaternion Inverse() const;
  Quaternion operator*(const Quaternion& o) const;
  Vec3 Rotate(Vec3 v) const;
};

// A critically damped spring step from `current` toward `target`; `velocity` carries the state
// between steps.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float deltaTime);

class AccelerometerParallax : public Component {
 public:
  static constexpr float FIXED_STEP = 0.02f;  // seconds per fixed-rate step
  static constexpr float TRAVEL = 200.0f;     // units per g of sideways tilt, per depth
  static constexpr float SMOOTH_TIME = 0.1f;
  static constexpr float EASE = 0.1f;         // share of the remaining way moved per step

  int depth = 1;  // 0 or less counts as 1
  float yVelocity = 0;
  Quaternion calibrationQuaternion;

  // Takes the current accelerometer reading as rest.
  void Calibrate();
  // The calibrated reading of `accelaration`.
  Vec3 FixAccelleration(Vec3 accelaration) const { return calibrationQuaternion.Rotate(accelaration); }
  // One fixed-rate step of `deltaTime` seconds.
  void FixedStep(float deltaTime);

 protected:
  void Start() override;
  void Update() override;

 private:
  RectTransform* _rect = nullptr;
  float _accumulator = 0;
};

}  // namespace fourinarow

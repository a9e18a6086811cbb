// PlayAnimationWithDelay: starts its object's animation after a random pause of 0 to 1 s, at a random
// speed of 0.4 to 0.8, each time the object is enabled, so several decorations move out of step.
#pragma once

#include <string>

#include "platform/Component.h"

namespace fourinarow {

class Animator;

class PlayAnimationWithDelay : public Component {
 public:
  static constexpr float MAX_DELAY = 1.0f;
  static constexpr float MIN_SPEED = 0.4f;
  static constexpr float MAX_SPEED = 0.8f;

  PlayAnimationWithDelay() = default;
  explicit PlayAnimationWithDelay(std::string name) : animationName(std::move(name)) {}

  std::string animationName;

  void PlayAnimation();

 protected:
  void OnEnable() override;

 private:
  Animator* _animator = nullptr;
};

}  // namespace fourinarow

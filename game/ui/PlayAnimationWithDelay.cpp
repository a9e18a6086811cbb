// PlayAnimationWithDelay: randomised start of a decorative animation.
#include "ui/PlayAnimationWithDelay.h"

#include "platform/Random.h"
#include "ui/Animator.h"
#include "services/ExtensionUtils.h"

namespace fourinarow {

// Each enable looks up the Animator and schedules PlayAnimation; the speed is drawn only when the
// delay ends, and without an Animator the delayed call does nothing.
void PlayAnimationWithDelay::OnEnable() {
  _animator = GetComponent<Animator>();
  ExtensionUtils::InvokeDelayed(this, [this] { PlayAnimation(); }, Random::Range(0.0f, MAX_DELAY));
}

void PlayAnimationWithDelay::PlayAnimation() {
  if (!_animator) return;
  _animator->speed = Random::Range(MIN_SPEED, MAX_SPEED);
  _animator->Play(animationName);
}

}  // namespace fourinarow

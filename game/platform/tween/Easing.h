// Easing: the named easing functions a tween can follow.
//
// Each maps a tween's time fraction t in [0, 1] to a value fraction; every one starts at 0 and ends
// at 1 (the Back and Elastic kinds overshoot in between, Bounce touches 1 on the way).
//
//   float half = EaseValue(Ease::OutQuad, 0.5f);   // 0.75
#pragma once

namespace fourinarow {

enum class Ease {
  Linear,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InSine, OutSine, InOutSine,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
  InElastic, OutElastic, InOutElastic,
};

// The eased fraction for time fraction `t` (clamped to [0, 1]).
float EaseValue(Ease ease, float t);

}  // namespace fourinarow

// UIFadingPanel: what screens and windows share: an opacity group faded through `alphaProp` (linear,
// in game time) and the `tweening` flag, mirrored into Game::tweeningUI.
#pragma once

#include "platform/Component.h"
#include "platform/tween/Tween.h"

namespace fourinarow {

class CanvasGroup;

class UIFadingPanel : public Component {
 public:
  static constexpr const char* ALPHAPROP = "alphaProp";

  // The panel's opacity group; looked up on the panel on first use when the scene leaves it unset.
  CanvasGroup* canvasGroup = nullptr;

  bool tweening() const { return _tweening; }
  void SetTweening(bool value);
  float alphaProp() const { return _alphaProp; }
  // Sets the value and copies it to the opacity group.
  void SetAlphaProp(float value);
  // The panel's object exists and its own active flag is set (parents are not considered).
  bool IsActive() const;

 protected:
  // A panel destroyed in the middle of its fade must not leave the shared flag set (the back key
  // would be ignored from then on).
  void OnDestroy() override;

  bool FindCanvasGroup();
  void ResetOpacity();
  // Starts a fade of alphaProp over `seconds`, superseding a fade the other way that has not begun.
  // NOTE: a fade that has begun sets `tweening`, which refuses further requests, so the only fade that
  // can still be pending is one asked for earlier in the same frame. A fade the other way supersedes
  // it (showing the shown panel again keeps it shown); one the same way runs beside it.
  TweenDescr Fade(float from, float to, float seconds);
  // Kills a fade that has not begun; with `unlessTo`, keeps one that goes to that value.
  void KillPendingFade();
  void KillPendingFadeUnlessTo(float unlessTo);

 private:
  bool _tweening = false;
  float _alphaProp = 0;
  TweenHandle _fade;
  float _fadeTo = -1;  // target of `_fade`
};

}  // namespace fourinarow

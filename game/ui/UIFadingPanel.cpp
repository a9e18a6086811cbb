// UIFadingPanel: the opacity fade and the fading flag of screens and windows.
#include "ui/UIFadingPanel.h"

#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "state/Game.h"

namespace fourinarow {

// A float tween drives the opacity, each step passing through SetAlphaProp, which stores the value
// even when no group is known. Only the newest fade's handle and target are kept, for a later
// request to kill it. Fade leaves the tweening flag alone; that changes through SetTweening.
void UIFadingPanel::OnDestroy() {
  if (_tweening) Game::tweeningUI = false;
}

void UIFadingPanel::SetTweening(bool value) {
  _tweening = value;
  Game::tweeningUI = value;
}

void UIFadingPanel::SetAlphaProp(float value) {
  _alphaProp = value;
  if (canvasGroup) canvasGroup->alpha = value;
}

bool UIFadingPanel::IsActive() const {
  return gameObject() && !gameObject()->isPendingDestroy() && gameObject()->activeSelf();
}

bool UIFadingPanel::FindCanvasGroup() {
  if (!canvasGroup) canvasGroup = GetComponent<CanvasGroup>();
  return canvasGroup != nullptr;
}

void UIFadingPanel::ResetOpacity() {
  if (canvasGroup) canvasGroup->alpha = 0;
}

TweenDescr UIFadingPanel::Fade(float from, float to, float seconds) {
  // Must come before _fadeTo is overwritten: with a fade to 1 active, a request for 0 kills it,
  // while another for 1 leaves it running.
  KillPendingFadeUnlessTo(to);
  _fadeTo = to;
  SetAlphaProp(from);
  TweenDescr fade = Tween::Value(gameObject(), from, to, seconds);
  fade.SetOnUpdate([this](float value) { SetAlphaProp(value); });
  _fade = fade;
  return fade;
}

void UIFadingPanel::KillPendingFade() {
  if (_fade.IsActive()) _fade.Kill();
}

void UIFadingPanel::KillPendingFadeUnlessTo(float unlessTo) {
  if (_fade.IsActive() && _fadeTo != unlessTo) _fade.Kill();
}

}  // namespace fourinarow

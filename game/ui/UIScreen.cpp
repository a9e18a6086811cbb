// UIScreen: the fade-in and fade-out of a full-screen panel.
#include "ui/UIScreen.h"

#include "match/Game.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"

namespace fourinarow {
namespace {
bool AppRunning() { return Engine::instance() && Engine::instance()->isPlaying(); }
}  // namespace

void UIScreen::Awake() {
  myRect = gameObject();
  FindCanvasGroup();  // known from the start, so that any deactivation resets the opacity
}

void UIScreen::OnDisable() { ResetScreen(); }

// A panel destroyed in the middle of its fade must not leave the shared flag set (the back key
// would be ignored from then on).
void UIScreen::OnDestroy() {
  if (_tweening) Game::tweeningUI = false;
}

void UIScreen::SetTweening(bool value) {
  _tweening = value;
  Game::tweeningUI = value;
}

void UIScreen::SetAlphaProp(float value) {
  _alphaProp = value;
  if (canvasGroup) canvasGroup->alpha = value;
}

bool UIScreen::IsActive() const { return gameObject() && !gameObject()->isPendingDestroy() && gameObject()->activeSelf(); }

bool UIScreen::FindCanvasGroup() {
  if (!canvasGroup) canvasGroup = GetComponent<CanvasGroup>();
  return canvasGroup != nullptr;
}

void UIScreen::ResetScreen() {
  if (canvasGroup) canvasGroup->alpha = 0;
}

TweenDescr UIScreen::Fade(float from, float to) {
  // NOTE: a fade that has begun sets `tweening`, which refuses further requests, so the only fade
  // that can still be pending here is one asked for earlier in this frame. A fade the other way
  // supersedes it (showing the shown screen again keeps it shown); one the same way runs beside it.
  if (_fade.IsActive() && _fadeTo != to) _fade.Kill();
  _fadeTo = to;
  SetAlphaProp(from);
  TweenDescr fade = Tween::Value(gameObject(), from, to, SCREENANIMATIONTIME);
  fade.SetOnUpdate([this](float value) { SetAlphaProp(value); });
  _fade = fade;
  return fade;
}

void UIScreen::ShowScreen(ScreenTweenCallback beginCallback, ScreenTweenCallback endCallback) {
  if (_tweening) return;
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);

  if (!hasEntryAnimation) {
    FindCanvasGroup();
    if (!myRect) myRect = gameObject();
    if (_fade.IsActive()) _fade.Kill();
    myRect->rect().anchoredPosition = {0, 0};
    gameObject()->SetActive(true);
    SetAlphaProp(1);
    if (beginCallback) beginCallback();
    if (endCallback) endCallback();
    return;
  }
  if (!AppRunning()) return;
  if (!myRect) myRect = gameObject();
  myRect->rect().anchoredPosition = {0, 0};
  if (!FindCanvasGroup()) return;
  Fade(0, 1)
      .SetOnStart([this, begin = std::move(beginCallback)] {
        gameObject()->SetActive(true);
        SetTweening(true);
        if (begin) begin();
      })
      .SetOnComplete([this, end = std::move(endCallback)] {
        SetTweening(false);
        if (end) end();
      });
}

void UIScreen::CloseScreen(bool forceClose, ScreenTweenCallback callback) {
  if (_tweening) return;

  if (!hasExitAnimation) {
    FindCanvasGroup();
    if (_fade.IsActive()) _fade.Kill();
    SetAlphaProp(0);
    gameObject()->SetActive(false);
    SetTweening(false);
    if (callback) callback();
    return;
  }
  if (!AppRunning() || forceClose || !IsActive()) {
    if (_fade.IsActive() && _fadeTo != 0) _fade.Kill();
    gameObject()->SetActive(false);
    if (callback) callback();
    SetTweening(false);
    return;
  }
  if (!FindCanvasGroup()) return;
  Fade(1, 0)
      .SetOnStart([this] { SetTweening(true); })
      .SetOnComplete([this, done = std::move(callback)] {
        gameObject()->SetActive(false);
        SetTweening(false);
        if (done) done();
      });
}

}  // namespace fourinarow

// UIWindow: the fade-in and fade-out of a pop-up panel.
#include "ui/UIWindow.h"

#include "match/Game.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"

namespace fourinarow {
namespace {
bool AppRunning() { return Engine::instance() && Engine::instance()->isPlaying(); }
}  // namespace

void UIWindow::Awake() {
  myTrans = gameObject();
  FindCanvasGroup();
  ResetWindow();
}

void UIWindow::OnDisable() { ResetWindow(); }

// A panel destroyed in the middle of its fade must not leave the shared flag set (the back key
// would be ignored from then on).
void UIWindow::OnDestroy() {
  if (_tweening) Game::tweeningUI = false;
}

void UIWindow::SetTweening(bool value) {
  _tweening = value;
  Game::tweeningUI = value;
}

void UIWindow::SetAlphaProp(float value) {
  _alphaProp = value;
  if (canvasGroup) canvasGroup->alpha = value;
}

bool UIWindow::IsActive() const { return gameObject() && !gameObject()->isPendingDestroy() && gameObject()->activeSelf(); }

bool UIWindow::FindCanvasGroup() {
  if (!canvasGroup) canvasGroup = GetComponent<CanvasGroup>();
  return canvasGroup != nullptr;
}

void UIWindow::ResetWindow() {
  if (canvasGroup) canvasGroup->alpha = 0;
}

TweenDescr UIWindow::Fade(float from, float to) {
  // NOTE: as for screens, only a fade asked for earlier in this frame can still be pending; a fade
  // the other way supersedes it.
  if (_fade.IsActive() && _fadeTo != to) _fade.Kill();
  _fadeTo = to;
  SetAlphaProp(from);
  TweenDescr fade = Tween::Value(gameObject(), from, to, WINDOWANIMATIONTIME);
  fade.SetOnUpdate([this](float value) { SetAlphaProp(value); });
  _fade = fade;
  return fade;
}

void UIWindow::ShowWindow(WindowTweenCallback beginCallback, WindowTweenCallback endCallback) {
  if (_tweening || !AppRunning()) return;
  FindCanvasGroup();
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);
  if (!canvasGroup) return;
  Fade(0, 1)
      .SetOnStart([this, begin = std::move(beginCallback)] {
        gameObject()->SetActive(true);
        SetTweening(true);
        if (begin) begin(this);
      })
      .SetOnComplete([this, end = std::move(endCallback)] {
        SetTweening(false);
        if (end) end(this);
      });
}

void UIWindow::CloseWindow(bool forceClose, WindowTweenCallback callback) {
  if (_tweening) return;
  if (!AppRunning() || forceClose || !IsActive()) {
    if (_fade.IsActive() && _fadeTo != 0) _fade.Kill();
    gameObject()->SetActive(false);
    SetTweening(false);
    if (callback) callback(this);
    return;
  }
  if (!FindCanvasGroup()) return;
  Fade(1, 0)
      .SetOnStart([this] { SetTweening(true); })
      .SetOnComplete([this, done = std::move(callback)] {
        gameObject()->SetActive(false);
        SetTweening(false);
        if (done) done(this);
      });
}

}  // namespace fourinarow

// UIScreen: the fade-in and fade-out of a full-screen panel.
#include "ui/UIScreen.h"

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"
#include "state/Game.h"

namespace fourinarow {
namespace {
// Fades a panel's opacity between 0 and 1 and switches its object on before a show's begin
// callback and off before a close's final one. The fade's start handler raises the tweening flag
// and its completion handler lowers it, and both requests return at once while it is up. Panels
// without animation run the same steps synchronously, so their callbacks finish before the call
// returns.
bool AppRunning() { return Engine::instance() && Engine::instance()->isPlaying(); }
}  // namespace

void UIScreen::Awake() {
  myRect = gameObject();
  FindCanvasGroup();  // known from the start, so that any deactivation resets the opacity
}

void UIScreen::OnDisable() { ResetScreen(); }

void UIScreen::ResetScreen() { ResetOpacity(); }


void UIScreen::ShowScreen(ScreenTweenCallback beginCallback, ScreenTweenCallback endCallback) {
  if (tweening()) return;
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);

  if (!hasEntryAnimation) {
    FindCanvasGroup();
    if (!myRect) myRect = gameObject();
    // The tweening flag goes up only in a fade's start handler, so a fade requested but not yet
    // started passes the check at the top and has to be dropped here.
    KillPendingFade();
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
  Fade(0, 1, SCREENANIMATIONTIME)
      .SetOnStart([this, begin = std::move(beginCallback)] {
        gameObject()->SetActive(true);
        SetTweening(true);
        if (begin) begin();
      })
      .SetOnComplete([this, end = std::move(endCallback)] {
        // Lowered before the callback, so that the callback can itself request a show or close
        // without being ignored.
        SetTweening(false);
        if (end) end();
      });
}

void UIScreen::CloseScreen(bool forceClose, ScreenTweenCallback callback) {
  if (tweening()) return;

  if (!hasExitAnimation) {
    FindCanvasGroup();
    KillPendingFade();
    SetAlphaProp(0);
    gameObject()->SetActive(false);
    SetTweening(false);
    if (callback) callback();
    return;
  }
  // forceClose skips the fade but not the tweening check above.
  if (!AppRunning() || forceClose || !IsActive()) {
    KillPendingFadeUnlessTo(0);
    gameObject()->SetActive(false);
    if (callback) callback();
    SetTweening(false);
    return;
  }
  if (!FindCanvasGroup()) return;
  Fade(1, 0, SCREENANIMATIONTIME)
      .SetOnStart([this] { SetTweening(true); })
      .SetOnComplete([this, done = std::move(callback)] {
        gameObject()->SetActive(false);
        SetTweening(false);
        if (done) done();
      });
}

}  // namespace fourinarow

// UIWindow: the fade-in and fade-out of a pop-up panel.
#include "ui/UIWindow.h"

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"
#include "state/Game.h"

namespace fourinarow {
namespace {
// Fades a pop-up's opacity in and out and hands the window itself to the callbacks. Handlers
// attached to the fade activate or deactivate the object and keep the tweening flag up while it
// runs, which makes further requests return early. A close that needs no fade deactivates the
// object directly and still reports to its callback.
bool AppRunning() { return Engine::instance() && Engine::instance()->isPlaying(); }
}  // namespace

void UIWindow::Awake() {
  myTrans = gameObject();
  FindCanvasGroup();
  ResetWindow();
}

void UIWindow::OnDisable() { ResetWindow(); }

void UIWindow::ResetWindow() { ResetOpacity(); }


void UIWindow::ShowWindow(WindowTweenCallback beginCallback, WindowTweenCallback endCallback) {
  // When the app is not running, a show plays no sound and drops both callbacks, whereas
  // CloseWindow still completes.
  if (tweening() || !AppRunning()) return;
  FindCanvasGroup();
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);
  if (!canvasGroup) return;
  Fade(0, 1, WINDOWANIMATIONTIME)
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
  if (tweening()) return;
  if (!AppRunning() || forceClose || !IsActive()) {
    KillPendingFadeUnlessTo(0);
    gameObject()->SetActive(false);
    SetTweening(false);
    if (callback) callback(this);
    return;
  }
  if (!FindCanvasGroup()) return;
  Fade(1, 0, WINDOWANIMATIONTIME)
      .SetOnStart([this] { SetTweening(true); })
      .SetOnComplete([this, done = std::move(callback)] {
        gameObject()->SetActive(false);
        // The flag falls before the callback, which may therefore open the next window straight
        // away.
        SetTweening(false);
        if (done) done(this);
      });
}

}  // namespace fourinarow

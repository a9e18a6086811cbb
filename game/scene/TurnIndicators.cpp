// TurnIndicators: the turn rings and the online turn timer.
#include "scene/TurnIndicators.h"

#include <string>

#include "match/GameManager.h"
#include "platform/Log.h"
#include "platform/widgets/Widgets.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// Without a manager or a local player this is false, and Show and StartTimer then take the
// opponent's ring.
bool LocalPlayersTurn() {
  GameManager* gm = GameManager::instance;
  return gm && gm->localPlayer() && gm->localPlayer()->isMyTurn();
}

void SetActive(const Ref<Image>& image, bool active) {
  if (image && image->gameObject()) image->gameObject()->SetActive(active);
}

void SetFill(const Ref<Image>& image, float amount) {
  if (image) image->fillAmount = amount;
}

}  // namespace

void TurnIndicators::Show() {
  bool localTurn = LocalPlayersTurn();
  SetActive(_localIndicator, localTurn);
  SetActive(_opponentIndicator, !localTurn);
}

// Only the visibility changes here: a running timer goes on, and Reset is what stops it.
void TurnIndicators::HideAll() {
  SetActive(_localIndicator, false);
  SetActive(_opponentIndicator, false);
}

void TurnIndicators::StartTimer(std::function<void()> onTimerCallback) {
  if (!Game::isOnlineGame()) {
    SetFill(_localIndicator, 1);
    SetFill(_opponentIndicator, 1);
    return;
  }
  GameManager* gm = GameManager::instance;
  // The ring is picked once and captured by the tween, so a later change of turn does not move a
  // running timer to the other ring. Each new turn needs its own StartTimer.
  Ref<Image> target = LocalPlayersTurn() ? _localIndicator : _opponentIndicator;
  Log::Info("StartOnlinePlayerTimer " + std::to_string(gm ? gm->currentPlayerIndex : -1) + " is callback null ? " +
            (onTimerCallback ? "False" : "True"));
  if (!target) return;
  // The old tween has to be killed before the new one starts, or both would write fill amounts.
  // This also empties the ring of the player who is waiting.
  Reset();
  // NOTE: the tween belongs to the ring's object and dies with it; the ring may also go first.
  _timer = Tween::Value(target->gameObject(), 0.0f, 1.0f, Game::TURNTIME)
               .SetEase(Ease::Linear)
               .SetOnUpdate([target](float fill) {
                 if (target) target->fillAmount = fill;
               })
               .SetOnComplete([target, onTimerCallback] {
                 // The turn is checked again below at the moment of the timeout, not remembered
                 // from the start.
                 if (target) {
                   target->gameObject()->SetActive(false);
                   target->fillAmount = 0;
                 }
                 // Only the local player's own timeout loses the match.
                 if (onTimerCallback && LocalPlayersTurn()) onTimerCallback();
               });
}

void TurnIndicators::Reset() {
  // The handle is the owner's field, held by reference, so the owner sees the emptied handle too.
  _timer.Kill();
  _timer = TweenHandle();
  SetFill(_localIndicator, 0);
  SetFill(_opponentIndicator, 0);
}

}  // namespace fourinarow

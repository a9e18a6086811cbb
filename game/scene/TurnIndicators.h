// TurnIndicators: the two players' turn rings on the game screen and the online turn timer. The ring
// of the player to move shows; offline both rings stay full, online the mover's ring fills over
// Game::TURNTIME and then hides, and the local player's own timeout calls back.
//
//   TurnIndicators turns(localRing, opponentRing, timer);   // the main scene controller's fields
//   turns.Show();
//   turns.StartTimer([] { /* the local player ran out of time */ });
//
// It belongs to UIGameSceneController, which keeps the rings and the timer handle as its fields.
#pragma once

#include <functional>

#include "platform/Object.h"
#include "platform/tween/Tween.h"

namespace fourinarow {

class Image;

class TurnIndicators {
 public:
  // NOTE: binds to the owner's fields and reads them at each call; they must outlive this object.
  TurnIndicators(const Ref<Image>& localIndicator, const Ref<Image>& opponentIndicator, TweenHandle& timer)
      : _localIndicator(localIndicator), _opponentIndicator(opponentIndicator), _timer(timer) {}

  // Shows the ring of the player to move (the local player's on its turn, else the opponent's).
  void Show();
  void HideAll();
  // Online: restarts the timer on the mover's ring; `onTimerCallback` runs when the local player's
  // own turn runs out. Offline: both rings full, no timer.
  void StartTimer(std::function<void()> onTimerCallback);
  // Stops the timer and empties both rings.
  void Reset();

 private:
  const Ref<Image>& _localIndicator;
  const Ref<Image>& _opponentIndicator;
  TweenHandle& _timer;
};

}  // namespace fourinarow

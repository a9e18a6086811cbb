// ToastPlacement: keeps the toast clear of every button that can be tapped and of the pieces a
// player reads during a match (those carrying ToastKeepClear: the turn marker, the turn rings, the
// status line). The toast has its spot (its anchored position as built, above the game screen's
// bottom row of buttons); while it is shown, whenever a button that takes taps (one not covered by
// a window's or dialog's backdrop) or a kept-clear piece in sight (not under such a backdrop) lies
// under that spot (a backdrop that takes taps over the whole canvas does not count), the toast
// moves up or down to the nearest height where it covers none, and back to its spot once that is
// free again. When no height is free across the whole width (a phone's game screen, a window as tall
// as a landscape canvas), it narrows into the widest free stretch at its own height, else beside
// everything; its text wraps to the narrower width (the message label follows the toast's width).
// It stays on the canvas.
//
//   toast->AddComponent<ToastPlacement>();   // on the toast's object, anchored at its parent's bottom
//   statusLine->AddComponent<ToastKeepClear>();
#pragma once

#include <optional>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"

namespace fourinarow {

class GameObject;

// Marks a piece the toast must not cover while it is in sight (it draws and takes no input itself).
class ToastKeepClear : public Component {};

class ToastPlacement : public Component {
 public:
  // Space kept between the toast and a button, and the canvas's edges, in canvas units.
  static constexpr float MARGIN = 16;
  // The narrowest the toast becomes, in canvas units.
  static constexpr float MIN_WIDTH = 320;

  // The rectangles (canvas units) of the buttons that take taps now, outside the toast itself.
  std::vector<Rect> TappableButtons() const;
  // The toast's rectangle on the canvas now.
  Rect ToastRect() const;
  // Moves the toast where it covers no tappable button and no kept-clear piece in sight (its own
  // spot when that is free).
  void Place();

 protected:
  void Awake() override;
  void LateUpdate() override { Place(); }

 private:
  struct Candidate {
    Rect bounds;
    GameObject* object = nullptr;
    bool keepClear = false;  // a ToastKeepClear piece rather than a button
    int counts = -1;         // not asked yet
  };
  // The active buttons (greyed-out ones too) and kept-clear pieces outside the toast, with their
  // rectangles.
  std::vector<Candidate> Obstacles() const;
  // A button counts when it takes taps, a kept-clear piece when it is in sight.
  bool Counts(Candidate& obstacle) const;

  // Narrowed into the widest stretch of `band`'s height that the obstacles crossing it (those that
  // count) leave free, at its own height; false when none is MIN_WIDTH wide.
  bool PlaceInGap(std::vector<Candidate>& obstacles, const Rect& area, const Rect& band);

  // Its spot as built: the anchored position, the width and the scale.
  float _spotX = 0;
  float _spotWidth = 0;
  std::optional<float> _spotY;
  Vec2 _spotScale{1, 1};
};

}  // namespace fourinarow

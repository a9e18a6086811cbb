// ToastPlacement: keeps the toast clear of every button that can be tapped. The toast has its
// spot (its anchored position as built, above the game screen's bottom row of buttons); while it
// is shown, whenever a button that takes taps (one not covered by a window's or dialog's backdrop)
// lies under that spot (a backdrop that takes taps over the whole canvas does not count), the toast moves up or down to the nearest height where it covers none, and
// back to its spot once that is free again. When no height is free (a window as tall as a landscape
// canvas), it goes beside the buttons instead, narrowed to the side's width. It stays on the canvas.
//
//   toast->AddComponent<ToastPlacement>();   // on the toast's object, anchored at its parent's bottom
#pragma once

#include <optional>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"

namespace fourinarow {

class GameObject;

class ToastPlacement : public Component {
 public:
  // Space kept between the toast and a button, and the canvas's edges, in canvas units.
  static constexpr float MARGIN = 16;

  // The rectangles (canvas units) of the buttons that take taps now, outside the toast itself.
  std::vector<Rect> TappableButtons() const;
  // The toast's rectangle on the canvas now.
  Rect ToastRect() const;
  // Moves the toast where it covers no tappable button (its own spot when that is free).
  void Place();

 protected:
  void Awake() override;
  void LateUpdate() override { Place(); }

 private:
  struct Candidate {
    Rect bounds;
    GameObject* object = nullptr;
    int tappable = -1;  // not asked yet
  };
  // The active buttons outside the toast (greyed-out ones too), with their rectangles.
  std::vector<Candidate> Buttons() const;
  bool Tappable(Candidate& button) const;

  // Beside the tappable buttons, narrowed to the wider free side; false when there is none.
  bool PlaceBeside(std::vector<Candidate>& buttons, const Rect& area, const Rect& now);

  // Its spot as built: the anchored position and the scale.
  float _spotX = 0;
  std::optional<float> _spotY;
  Vec2 _spotScale{1, 1};
};

}  // namespace fourinarow

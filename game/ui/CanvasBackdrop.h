// CanvasBackdrop: keeps its object's rectangle over the whole canvas, whatever the scale and the
// position of the objects above it. A window's dimmed backdrop lives inside the main screens, which
// a banner shrinks and raises to make room for itself; with this the dimming, and the taps it
// catches, still reach every edge of the window and cover the banner strip.
//
//   Dim(window, 0.7f)->gameObject()->AddComponent<CanvasBackdrop>();
#pragma once

#include "platform/Component.h"

namespace fourinarow {

class CanvasBackdrop : public Component {
 public:
  // How far it reaches past each edge of the canvas, in canvas units.
  static constexpr float BLEED = 1;

  // Lays the object over the canvas now (its parents' rotation is not undone: none here turns).
  void Cover();

 protected:
  void OnEnable() override { Cover(); }
  // NOTE: every frame, after the frame's layout changes (a banner shown or hidden, a window
  // resized), so the picture of the frame and the next frame's taps see the canvas covered.
  void LateUpdate() override { Cover(); }
};

}  // namespace fourinarow

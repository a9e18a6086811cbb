// OrientationLayout: the two arrangements of a screen, portrait and landscape. The interface is laid
// out for a tall canvas; on a wide one (the root scaler's landscape reference heights leave a canvas
// at least half again as wide as it is tall) the objects registered here take their landscape
// places instead, and every registered window panel taller or wider than the canvas is scaled down
// to fit it. It applies the arrangement whenever the canvas changes shape, each frame and when asked.
//
//   auto* layout = canvas->AddComponent<OrientationLayout>();
//   layout->Place(cards, {0, 0.5f}, {262, 0});   // portrait: as built; landscape: left, middle
//   layout->Fit(windowPanel);
#pragma once

#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"

namespace fourinarow {

class GameObject;

class OrientationLayout : public Component {
 public:
  // Space kept between a fitted panel and the canvas's edges, in canvas units.
  static constexpr float FIT_MARGIN = 24;

  // True for a canvas at least 1.5 times as wide as it is tall.
  static bool IsLandscape(Rect canvas) { return canvas.height > 0 && canvas.width >= 1.5f * canvas.height; }

  // In landscape, `object` goes to `anchor` (both anchors) at `position`; in portrait it keeps the
  // anchors and position it has now.
  void Place(GameObject* object, Vec2 anchor, Vec2 position);
  // Scales `panel` down (never up) so that it fits the canvas, `FIT_MARGIN` from its edges. The
  // panel's parent covers the canvas and its centre anchors; a panel placed off the middle keeps its
  // place and fits the room from there.
  void Fit(GameObject* panel);
  // Applies the arrangement for the canvas as it is now.
  void Apply();
  bool landscape() const { return _landscape; }

 protected:
  void LateUpdate() override;

 private:
  struct Placed {
    Ref<GameObject> object;
    Vec2 portraitMin, portraitMax, portraitPosition;
    Vec2 anchor, position;
  };
  struct Fitted {
    Ref<GameObject> panel;
    Vec2 scale;  // as built
  };
  std::vector<Placed> _placed;
  std::vector<Fitted> _fitted;
  bool _landscape = false;
  bool _applied = false;
  Rect _appliedFor;
};

}  // namespace fourinarow

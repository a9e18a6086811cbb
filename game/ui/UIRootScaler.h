// UIRootScaler: picks the interface's reference height by the screen's shape. When it starts it
// takes the canvas scaler on its own object and sets the scaler's reference height to
// `tenXNinHeight` for a camera aspect (width / height) above 1.6, `tenXSixtenHeight` for exactly
// 1.6, and `fourXThreeHeight` otherwise, which includes every portrait shape. When the window
// changes shape (a resize, a turned device) it picks again: FollowScreenShape, which it also runs
// each frame.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Component.h"

namespace fourinarow {

class CanvasScaler;

class UIRootScaler : public Component {
 public:
  // The interface camera's aspect ratio; empty when no camera is assigned.
  std::function<float()> uiCam;
  int32_t tenXNinHeight = 1080;
  int32_t tenXSixtenHeight = 1200;
  int32_t fourXThreeHeight = 1920;

  // The reference height for a camera aspect.
  int32_t HeightForAspect(float aspect) const;
  // Keeps the scaler's reference width and sets its height.
  void ChangeUIRootHeight(int32_t height);
  // Picks the height again when the camera's shape has changed since the last pick.
  void FollowScreenShape();

 protected:
  void Start() override;
  void Update() override { FollowScreenShape(); }

 private:
  CanvasScaler* _scaler = nullptr;
  float _pickedFor = -1;  // the camera aspect of the last pick; -1 before the first
};

}  // namespace fourinarow

// UIRootScaler: the reference height table by screen shape.
#include "ui/UIRootScaler.h"

#include "platform/Log.h"
#include "platform/widgets/CanvasScaler.h"

namespace fourinarow {

// Turns the camera aspect into one of three reference heights and writes it to the canvas scaler.
// Start makes the first pick; until then _pickedFor is -1 and FollowScreenShape returns early, and
// afterwards it acts only when the aspect differs.
int32_t UIRootScaler::HeightForAspect(float aspect) const {
  if (aspect > 1.6f) return tenXNinHeight;
  // An exact float match: 1280.0f / 800.0f gives 1.6f, while 1.59 falls through to
  // fourXThreeHeight.
  if (aspect == 1.6f) return tenXSixtenHeight;
  return fourXThreeHeight;
}

void UIRootScaler::Start() {
  _scaler = GetComponent<CanvasScaler>();
  if (!uiCam) {
    Log::Error("Assign the UI Camera to uiCam field");
    return;
  }
  _pickedFor = uiCam();
  ChangeUIRootHeight(HeightForAspect(_pickedFor));
}

void UIRootScaler::FollowScreenShape() {
  if (!uiCam || _pickedFor < 0) return;  // not started, or no camera (the error is out)
  float aspect = uiCam();
  if (aspect == _pickedFor) return;
  _pickedFor = aspect;
  int32_t height = HeightForAspect(aspect);
  if (!_scaler) _scaler = GetComponent<CanvasScaler>();
  // A change within one band, such as 1.7 to 1.78, keeps the height and skips the refresh.
  if (_scaler && _scaler->referenceResolution.y != static_cast<float>(height)) ChangeUIRootHeight(height);
}

void UIRootScaler::ChangeUIRootHeight(int32_t height) {
  if (!_scaler) _scaler = GetComponent<CanvasScaler>();
  if (!_scaler) return;
  _scaler->referenceResolution = {_scaler->referenceResolution.x, static_cast<float>(height)};
  _scaler->Refresh();
}

}  // namespace fourinarow

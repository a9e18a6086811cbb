// CanvasScaler: the screen-to-canvas factor and the canvas rectangle it implies.
#include "platform/widgets/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/ProcessState.h"
#include "platform/RectTransform.h"

namespace fourinarow {
namespace {
CanvasScaler* gCurrent = nullptr;
const ProcessState::Registrar gCanvasScalerState{"CanvasScaler", StateLayer::ENGINE, StateScope::Run,
                                                 [] { gCurrent = nullptr; }};

Vec2 ScreenSize() {
  return {static_cast<float>(Device::screenWidth()), static_cast<float>(Device::screenHeight())};
}
}  // namespace

float CanvasScaler::ComputeScaleFactor(Vec2 screen, Vec2 reference, float matchWidthOrHeight, ScreenMatchMode mode) {
  if (screen.x <= 0 || screen.y <= 0 || reference.x <= 0 || reference.y <= 0) return 1;
  float match = Clamp01(matchWidthOrHeight);
  float logWidth = std::log2(screen.x / reference.x);
  float logHeight = std::log2(screen.y / reference.y);
  float factor = std::exp2(Lerp(logWidth, logHeight, match));
  // On a screen of the reference's shape the three agree; elsewhere the smaller side decides.
  if (mode == ScreenMatchMode::Expand) factor = std::min({factor, screen.x / reference.x, screen.y / reference.y});
  return factor;
}

CanvasScaler* CanvasScaler::current() { return gCurrent; }

float CanvasScaler::scaleFactor() {
  if (!gCurrent) return 1;
  // Reading the factor also rewrites the canvas rectangle, so both conversions work with the
  // present screen size.
  gCurrent->Refresh();
  return gCurrent->_scaleFactor;
}

Vec2 CanvasScaler::ScreenToCanvas(Vec2 screenPoint) { return screenPoint / scaleFactor(); }

Vec2 CanvasScaler::CanvasToScreen(Vec2 canvasPoint) { return canvasPoint * scaleFactor(); }

bool CanvasScaler::ScreenPointToLocalPointInRectangle(const GameObject* object, Vec2 screenPoint, Vec2& localPoint) {
  if (!object) return false;
  Affine2 toWorld = Layout::LocalToWorld(object);
  // A determinant near zero means the transform has no inverse; localPoint is then left as the
  // caller passed it.
  if (std::fabs(toWorld.a * toWorld.d - toWorld.b * toWorld.c) < 1e-12f) return false;
  localPoint = toWorld.Inverse().Apply(ScreenToCanvas(screenPoint));
  return true;
}

void CanvasScaler::Refresh() {
  Vec2 screen = ScreenSize();
  _scaleFactor = ComputeScaleFactor(screen, referenceResolution, matchWidthOrHeight, screenMatchMode);
  if (screen.x > 0 && screen.y > 0) Layout::SetCanvasRect({0, 0, screen.x / _scaleFactor, screen.y / _scaleFactor});
}

void CanvasScaler::OnEnable() {
  gCurrent = this;
  Refresh();
}

void CanvasScaler::OnDisable() {
  // If another scaler was enabled later, it stays current.
  if (gCurrent == this) gCurrent = nullptr;
}

void CanvasScaler::Update() { Refresh(); }

}  // namespace fourinarow

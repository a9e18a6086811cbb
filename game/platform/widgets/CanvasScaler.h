// CanvasScaler: maps the screen's pixels to the canvas the interface is laid out on.
//
// The interface is designed for `referenceResolution` (portrait 1080 x 1920). On the UI root, the
// scaler picks one factor for the screen: the screen/reference ratio of the width, of the height,
// or a blend of the two (`matchWidthOrHeight`: 0 = width, 1 = height, blended on a logarithmic
// scale so 0.5 on a screen twice as wide and equally tall gives sqrt(2)). With `screenMatchMode`
// Expand the factor is lowered where the reference would not fit the screen: the canvas then holds
// the whole reference and grows along the other side (a phone narrower than the reference's shape
// gets the reference's width and a taller canvas, rather than a canvas cut at both sides). The
// canvas is the screen divided by the factor, with the origin at the bottom left, y up.
//
//   auto* scaler = uiRoot->AddComponent<CanvasScaler>();
//   scaler->matchWidthOrHeight = 0.5f;
//   scaler->screenMatchMode = ScreenMatchMode::Expand;
//   Vec2 canvasPoint = CanvasScaler::ScreenToCanvas(touchPixels);
//
// The statics answer for the enabled scaler (the last one enabled); without one the factor is 1.
// The scaler follows Device::screenWidth()/screenHeight(): it re-reads them every frame and on
// every query, so a resize takes effect before the next event is hit-tested.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"

namespace fourinarow {

class GameObject;

// How the factor follows the screen.
enum class ScreenMatchMode {
  MatchWidthOrHeight,  // the blend alone: a screen of another shape crops the reference
  Expand,              // the blend, at most the width's and the height's factor: the reference fits
};

class CanvasScaler : public Component {
 public:
  Vec2 referenceResolution{1080, 1920};
  float matchWidthOrHeight = 0;  // 0..1
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;

  // The factor for a screen of `screen` pixels: pixels per canvas unit.
  static float ComputeScaleFactor(Vec2 screen, Vec2 reference, float matchWidthOrHeight,
                                  ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);

  // The enabled scaler, or null.
  static CanvasScaler* current();
  // Pixels per canvas unit of the current scaler (1 without one).
  static float scaleFactor();
  static Vec2 ScreenToCanvas(Vec2 screenPoint);
  static Vec2 CanvasToScreen(Vec2 canvasPoint);
  // The screen point in `object`'s local space (relative to its pivot, before its scale and
  // rotation are undone: the space its LocalRect is in). False when the object is null or its
  // transform cannot be inverted (a zero scale).
  static bool ScreenPointToLocalPointInRectangle(const GameObject* object, Vec2 screenPoint, Vec2& localPoint);

  // Applies the current screen size now: the factor and the canvas rectangle.
  void Refresh();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  float _scaleFactor = 1;
};

}  // namespace fourinarow

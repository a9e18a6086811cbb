// Helpers for building small widget scenes in canvas coordinates.
#pragma once

#include <string>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow::testing {

// An object whose rectangle is `r` (bottom-left corner and size) inside its parent's rectangle, or
// inside the canvas for a root.
inline GameObject* Box(const std::string& name, GameObject* parent, Rect r) {
  GameObject* o = GameObject::Create(name, parent);
  o->rect().SetAnchors({0, 0}, {0, 0});
  o->rect().pivot = {0, 0};
  o->rect().anchoredPosition = r.Min();
  o->rect().sizeDelta = r.Size();
  return o;
}

// The same with an Image that catches the pointer.
inline GameObject* ImageBox(const std::string& name, GameObject* parent, Rect r) {
  GameObject* o = Box(name, parent, r);
  o->AddComponent<Image>();
  return o;
}

// A portrait 1080 x 1920 screen at 160 dpi and the matching canvas (every test starts from the
// defaults again).
class ScreenReset {
 public:
  ScreenReset() {
    Device::SetScreen(1080, 1920, 160);
    Layout::SetCanvasRect({0, 0, 1080, 1920});
  }
};

}  // namespace fourinarow::testing

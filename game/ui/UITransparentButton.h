// UITransparentButton: an invisible touch area. It is a graphic that draws nothing and reports
// every point inside its rectangle as a hit, so a button can sit on it without any picture.
#pragma once

#include "platform/widgets/Widgets.h"

namespace fourinarow {

class UITransparentButton : public Graphic {
 public:
  UITransparentButton() {
    color = Color::Clear();
    raycastTarget = true;
  }
};

}  // namespace fourinarow

// PlatformSpecificVisibility: per-platform active state, applied once when the object wakes.
#include "ui/PlatformVisibility.h"

#include "platform/GameObject.h"

namespace fourinarow {

void PlatformSpecificVisibility::Awake() {
  gameObject()->SetActive(true);
  for (const PlatformData& entry : platforms) {
    if (entry.platform == currentPlatform()) {
      gameObject()->SetActive(entry.isVisible);
      return;
    }
  }
}

}  // namespace fourinarow

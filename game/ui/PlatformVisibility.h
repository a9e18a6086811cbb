// PlatformSpecificVisibility: shows or hides its object by platform. When it wakes the object is
// activated, then the first entry for the current platform sets its active state; without an entry
// the object stays visible. This build reports itself as ANDROID.
#pragma once

#include <vector>

#include "platform/Component.h"

namespace fourinarow {

class PlatformSpecificVisibility : public Component {
 public:
  enum class Platform : int { UNKOWN = 0, IOS = 1, ANDROID = 2, MAC = 3, UWP = 4, WEBGL = 5 };
  struct PlatformData {
    Platform platform = Platform::UNKOWN;
    bool isVisible = true;
  };

  PlatformSpecificVisibility() = default;
  explicit PlatformSpecificVisibility(std::vector<PlatformData> entries) : platforms(std::move(entries)) {}

  std::vector<PlatformData> platforms;

  static Platform currentPlatform() { return Platform::ANDROID; }

 protected:
  void Awake() override;
};

}  // namespace fourinarow

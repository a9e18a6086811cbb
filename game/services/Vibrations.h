// Vibrations: haptic patterns, each a no-op while vibration is switched off in the preferences.
#pragma once

#include "platform/Component.h"

namespace fourinarow {

class Vibrations : public Component {
 public:
  virtual void TriggerDefault();
  virtual void TriggerVibrate();
  virtual void TriggerSelection();
  virtual void TriggerSuccess();
  virtual void TriggerWarning();
  virtual void TriggerFailure();
  virtual void TriggerLightImpact();
  virtual void TriggerMediumImpact();
  virtual void TriggerHeavyImpact();
};

}  // namespace fourinarow

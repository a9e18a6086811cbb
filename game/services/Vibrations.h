// Vibrations: haptic feedback patterns over the platform's haptics. Every trigger does nothing while
// the player has switched vibration off (PlayerPreference::vibrationEnabled).
//
//   if (vibrations) vibrations->TriggerLightImpact();   // an accepted tap on the board
#pragma once

#include "platform/Component.h"
#include "platform/Haptics.h"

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

 protected:
  void Awake() override;
  void OnDisable() override;

 private:
  static void Trigger(HapticPattern pattern);
};

}  // namespace fourinarow

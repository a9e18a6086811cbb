// Vibrations: each trigger asks the platform's haptics for its pattern when vibration is on.
#include "services/Vibrations.h"

#include "state/PlayerPreference.h"

namespace fourinarow {

// Wakes the platform haptics with the component and lets them go when it is disabled; in between,
// the public triggers differ only in the pattern they hand to the one static Trigger, which holds
// the preference check.
void Vibrations::Awake() { Haptics::current().Prepare(); }
void Vibrations::OnDisable() { Haptics::current().Release(); }

void Vibrations::Trigger(HapticPattern pattern) {
  // Read again on every call, so a changed setting applies to the very next trigger.
  if (!PlayerPreference::vibrationEnabled()) return;
  Haptics::current().Play(pattern);
}

void Vibrations::TriggerDefault() { Trigger(HapticPattern::Default); }
void Vibrations::TriggerVibrate() { Trigger(HapticPattern::Vibrate); }
void Vibrations::TriggerSelection() { Trigger(HapticPattern::Selection); }
void Vibrations::TriggerSuccess() { Trigger(HapticPattern::Success); }
void Vibrations::TriggerWarning() { Trigger(HapticPattern::Warning); }
void Vibrations::TriggerFailure() { Trigger(HapticPattern::Failure); }
void Vibrations::TriggerLightImpact() { Trigger(HapticPattern::LightImpact); }
void Vibrations::TriggerMediumImpact() { Trigger(HapticPattern::MediumImpact); }
void Vibrations::TriggerHeavyImpact() { Trigger(HapticPattern::HeavyImpact); }

}  // namespace fourinarow

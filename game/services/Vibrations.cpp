// Vibrations: placeholder until the haptics interface lands.
#include "services/Vibrations.h"

namespace fourinarow {

void Vibrations::TriggerDefault() {}
void Vibrations::TriggerVibrate() {}
void Vibrations::TriggerSelection() {}
void Vibrations::TriggerSuccess() {}
void Vibrations::TriggerWarning() {}
void Vibrations::TriggerFailure() {}
void Vibrations::TriggerLightImpact() {}
void Vibrations::TriggerMediumImpact() {}
void Vibrations::TriggerHeavyImpact() {}

}  // namespace fourinarow

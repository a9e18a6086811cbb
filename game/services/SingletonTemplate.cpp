// SingletonTemplate: registration on waking.
#include "services/SingletonTemplate.h"

#include "platform/SceneSingleton.h"

namespace fourinarow {

// NOTE: nothing clears `instance`; being a Ref, it reads as empty once the registered copy is gone.
void SingletonTemplate::Awake() { SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive}); }

}  // namespace fourinarow

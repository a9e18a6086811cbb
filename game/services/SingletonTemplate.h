// SingletonTemplate: a scene component that keeps exactly one live copy of itself across scene
// loads. The first copy to wake registers itself and keeps its object through scene changes; any
// later copy, woken while the first lives, destroys its own object.
//
//   GameObject::Create("Keeper")->AddComponent<SingletonTemplate>();
#pragma once

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class SingletonTemplate : public Component {
 public:
  // The registered copy; reads as absent once it has been destroyed, so the next copy takes over.
  static inline Ref<SingletonTemplate> instance;
  static inline const ProcessState::Registrar _processState{"SingletonTemplate", StateLayer::SERVICES, StateScope::Run,
                                                            [] { instance = {}; }};

 protected:
  void Awake() override;
};

}  // namespace fourinarow

// SingletonTemplate: registration on waking.
#include "services/SingletonTemplate.h"

#include "platform/GameObject.h"

namespace fourinarow {

void SingletonTemplate::Awake() {
  if (!instance) {
    instance = Ref<SingletonTemplate>(this);
    gameObject()->DontDestroyOnLoad();
  } else if (instance.get() != this) {
    GameObject::Destroy(gameObject());
  }
}

}  // namespace fourinarow

// PlayFabManager: placeholder until the back-end session lands; writes are dropped while not
// logged in, as they are in the real component.
#include "backend/PlayFabManager.h"

#include "platform/GameObject.h"

namespace fourinarow {

void PlayFabManager::Awake() {
  if (instance && instance != this) {
    GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  gameObject()->DontDestroyOnLoad();
}

void PlayFabManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void PlayFabManager::LogEvent(GameEvents, const EventBody&) {}
void PlayFabManager::SubmitStatistic(const std::string&, int) {}

}  // namespace fourinarow

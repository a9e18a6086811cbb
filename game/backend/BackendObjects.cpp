// The back end's scene objects.
#include "backend/BackendObjects.h"

#include "backend/AchievementsHandler.h"
#include "backend/PlayFabManager.h"
#include "platform/GameObject.h"
#include "platform/http/HttpBackend.h"
#include "state/PlayerPreference.h"

namespace fourinarow {

PlayFabManager* BuildBackendObjects(const BackendSceneData& data, IBackend* backend) {
  // They survive scene loads: a later load of the play scene keeps the first ones.
  if (PlayFabManager::instance) return PlayFabManager::instance;
  GameObject* preferences = GameObject::Create("PlayerPreference");
  preferences->AddComponent<PlayerPreference>();
  preferences->DontDestroyOnLoad();

  GameObject* object = GameObject::Create("PlayFabManager");
  auto* manager = object->AddComponent<PlayFabManager>();
  auto* achievements = object->AddComponent<AchievementsHandler>();
  achievements->achievements = data.achievements;
  manager->achievements = achievements;
  manager->titleID = data.settings.titleId;
  manager->settings = data.settings;
  // The client the requests go through: the caller's, or HTTP to the scene data's server.
  if (backend)
    manager->SetBackend(backend);
  else
    manager->SetBackend(std::make_unique<HttpBackend>(manager->settings));
  return manager;
}

}  // namespace fourinarow

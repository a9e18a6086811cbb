// The back end's scene objects.
#include "backend/BackendObjects.h"

#include "backend/AchievementsHandler.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerPreference.h"
#include "platform/GameObject.h"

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
  if (backend) manager->SetBackend(backend);
  return manager;
}

}  // namespace fourinarow

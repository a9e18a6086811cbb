// The play scene's services and the dialog overlay.
#include "app/SceneServices.h"

#include "backend/BackendObjects.h"
#include "backend/BackendSceneData.h"
#include "backend/PlayFabManager.h"
#include "online/ChatClientConnection.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "platform/GameObject.h"
#include "services/AdsManager.h"
#include "services/SoundManager.h"
#include "services/Vibrations.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// A root that survives scene loads, carrying one component.
template <typename T>
T* Survivor(const char* name) {
  GameObject* object = GameObject::Create(name);
  object->DontDestroyOnLoad();
  return object->AddComponent<T>();
}

}  // namespace

Result<SceneServices> BuildSceneServices(const GameOptions& options) {
  SceneServices services;
  // The preferences and the back-end session first: everything after them may read the preferences.
  if (PlayFabManager::instance) {
    services.playFabManager = PlayFabManager::instance;
  } else {
    Result<BackendSceneData> data = LoadBackendSceneData(options.assetDir / "scenes" / "GameScene.json", options.server);
    if (!data.ok()) return data.status();
    services.playFabManager = BuildBackendObjects(*data);
  }
  if (!SoundManager::instance) Survivor<SoundManager>("SoundManager");
  if (!PhotonManager::instance) {
    auto* photon = Survivor<PhotonManager>("PhotonManager");
    photon->chatFactory = [](ChatListener* listener) { return std::make_unique<ChatClientConnection>(listener); };
  }
  if (!PushNotificationManager::instance) {
    auto* push = Survivor<PushNotificationManager>("PushNotificationManager");
    push->connectionFactory = [] {
      PlayFabManager* backend = PlayFabManager::instance;
      std::string url = backend ? backend->settings.serverUrl : std::string();
      return std::make_unique<PushClientConnection>(url, [] {
        PlayFabManager* manager = PlayFabManager::instance;
        return manager && manager->backend() ? manager->backend()->SessionTicket() : std::string();
      });
    };
  }
  if (!AdsManager::instance) GameObject::Create("AdsManager")->AddComponent<AdsManager>();
  services.vibrations = GameObject::Create("Vibrations")->AddComponent<Vibrations>();
  return services;
}

void BuildOverlay(GameObject* canvas) {
  GameObject* facade = GameObject::Create("DialogBox", canvas);
  facade->rect().StretchToParent();
  facade->AddComponent<DialogBox>();
}

}  // namespace fourinarow

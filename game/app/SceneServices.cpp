// The play scene's services and the dialog overlay.
#include "app/SceneServices.h"

#include "backend/BackendObjects.h"
#include "backend/BackendSceneData.h"
#include "backend/PlayFabManager.h"
#include "online/PhotonManager.h"
#include "platform/GameObject.h"
#include <nlohmann/json.hpp>

#include "platform/Device.h"
#include "services/AdsManager.h"
#include "services/GameRedirectSystem.h"
#include "services/SoundManager.h"
#include "services/Vibrations.h"
#include "platform/widgets/Widgets.h"
#include "ui/Dialog.h"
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
  if (!PhotonManager::instance) Survivor<PhotonManager>("PhotonManager");
  if (!AdsManager::instance) GameObject::Create("AdsManager")->AddComponent<AdsManager>();
  services.vibrations = GameObject::Create("Vibrations")->AddComponent<Vibrations>();
  return services;
}

GameRedirectSystem* BuildRedirectSystem(const nlohmann::json& sceneData, const std::string& serverUrl) {
  auto* redirect = GameObject::Create("GameRedirectSystem")->AddComponent<GameRedirectSystem>();
  auto section = sceneData.find("redirect");
  if (section != sceneData.end() && section->is_object()) {
    std::string url = section->value("jsonDownloadURL", "");
    if (!url.empty() && url.front() == '/') {
      std::string base = serverUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      url = base + url;
    }
    redirect->jsonDownloadURL = url;
    redirect->storeHost = section->value("storeHost", redirect->storeHost);
  }
  GameRedirectSystem::Screens& screens = redirect->screens;
  // NOTE: the loading layer would take the place of a dialog already up (a notice of the start-up),
  // and hiding it would end another's wait: the gate shows it over nothing else and hides only its own.
  screens.showLoading = [](const std::string& status) {
    if (!DialogBox::showingDialog() && !DialogBox::showingLoadingScreen()) DialogBox::ShowLoadingScreen(status);
  };
  screens.hideLoading = [] {
    Dialog* box = DialogBox::mInst ? DialogBox::mInst->messageBox() : nullptr;
    if (box && box->showingLoading() && box->loadingText && box->loadingText->text == GameRedirectSystem::LOADING_TEXT) {
      DialogBox::HideLoadingScreen();
    }
  };
  screens.showKeptDialog = [](const std::string& title, const std::string& body, const std::string& button,
                              std::function<void()> onPress) {
    DialogBox::Show(
        title, body, button,
        [onPress](bool response, bool didCancel) {
          if (response && !didCancel && onPress) onPress();
        },
        false, false, 2.0f, /*keepDialog=*/true);
  };
  screens.showQuestion = [](const std::string& title, const std::string& body, const std::string& yes,
                            const std::string& no, std::function<void(bool, bool)> answer) {
    DialogBox::Show(title, body, yes, no, std::move(answer));
  };
  screens.openURL = [](const std::string& url) { return Device::OpenURL(url); };
  return redirect;
}

void BuildOverlay(GameObject* canvas) {
  GameObject* facade = GameObject::Create("DialogBox", canvas);
  facade->rect().StretchToParent();
  facade->AddComponent<DialogBox>();
}

}  // namespace fourinarow

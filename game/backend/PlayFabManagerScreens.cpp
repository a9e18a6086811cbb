// PlayFabManager: what the login shows on the screens (dialogs, the splash status, the local player's
// name label, the guest-login window) and the app's quit, through the UI's own facades.
#include "backend/PlayFabManager.h"
#include "platform/Engine.h"
#include "ui/DialogBox.h"
#include "ui/UIGameSceneController.h"

namespace fourinarow {
namespace {

// Builds the default screen hooks as small lambdas that pass each request on to the dialog box,
// the scene controller or the engine. The lambdas hold no pointer to a controller: the hooks that
// need one search the engine's root objects again on each call. They can therefore be set before a
// scene exists and still find the right controller after a scene change. When the engine, the
// controller or the label is absent, those hooks do nothing.
UIGameSceneController* FindSceneController() {
  Engine* engine = Engine::instance();
  if (!engine) return nullptr;
  for (GameObject* root : engine->roots()) {
    if (auto* controller = root->GetComponentInChildren<UIGameSceneController>(true)) return controller;
  }
  return nullptr;
}

}  // namespace

PlayFabManager::Screens PlayFabManager::DefaultScreens() {
  Screens screens;
  screens.showDialog = [](const std::string& title, const std::string& body, const std::string& button,
                          std::function<void()> onClose) {
    // Both results from the dialog are ignored, so onClose runs the same whatever they are. The
    // test is needed because calling an empty std::function throws.
    DialogBox::Show(title, body, button, [onClose](bool, bool) {
      if (onClose) onClose();
    });
  };
  screens.isLoadingScreenShown = [] { return DialogBox::showingLoadingScreen(); };
  screens.hideLoadingScreen = [] { DialogBox::HideLoadingScreen(); };
  screens.setSplashStatus = [](const std::string& status) {
    UIGameSceneController* controller = FindSceneController();
    if (controller && controller->splashScreenStatusLabel) controller->splashScreenStatusLabel->text = status;
  };
  screens.setLocalPlayerName = [](const std::string& name) {
    UIGameSceneController* controller = FindSceneController();
    if (controller && controller->localPlayerNameLabel) controller->localPlayerNameLabel->text = name;
  };
  screens.showGuestLoginWindow = [] {
    if (UIGameSceneController* controller = FindSceneController()) controller->ShowWindow(UIWindows::GuestLoginWindow);
  };
  screens.quitApp = [] {
    if (Engine* engine = Engine::instance()) engine->Quit();
  };
  return screens;
}

}  // namespace fourinarow

// The back end's screens: dialogs and the loading layer through DialogBox, the splash status, the
// local player's name label and the guest-login window through the main scene controller, and the
// app's quit through the engine.
#include "app/BackendScreens.h"

#include "platform/Engine.h"
#include "scene/UIGameSceneController.h"
#include "ui/DialogBox.h"

namespace fourinarow {

PlayFabManager::Screens DefaultScreens(UIGameSceneController* controller) {
  PlayFabManager::Screens screens;
  screens.showDialog = [](const std::string& title, const std::string& body, const std::string& button,
                          std::function<void()> onClose) {
    DialogBox::Show(title, body, button, [onClose](bool, bool) {
      if (onClose) onClose();
    });
  };
  screens.isLoadingScreenShown = [] { return DialogBox::showingLoadingScreen(); };
  screens.hideLoadingScreen = [] { DialogBox::HideLoadingScreen(); };
  Ref<UIGameSceneController> self(controller);
  screens.setSplashStatus = [self](const std::string& status) {
    if (self && self->splashScreenStatusLabel) self->splashScreenStatusLabel->text = status;
  };
  screens.setLocalPlayerName = [self](const std::string& name) {
    if (self && self->localPlayerNameLabel) self->localPlayerNameLabel->text = name;
  };
  screens.showGuestLoginWindow = [self] {
    if (self) self->ShowWindow(UIWindows::GuestLoginWindow);
  };
  screens.quitApp = [] {
    if (Engine* engine = Engine::instance()) engine->Quit();
  };
  return screens;
}

}  // namespace fourinarow

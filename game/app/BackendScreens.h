// The back end's screens in the play scene: what PlayFabManager shows during the login, through
// DialogBox and the main scene controller, and the app's quit.
//
//   backend->screens = DefaultScreens(controller);   // after the main screens are built
#pragma once

#include "backend/PlayFabManager.h"

namespace fourinarow {

class UIGameSceneController;

// `controller` carries the splash status label, the local player's name label and the guest-login
// window; its hooks do nothing once it is gone (or without one).
PlayFabManager::Screens DefaultScreens(UIGameSceneController* controller);

}  // namespace fourinarow

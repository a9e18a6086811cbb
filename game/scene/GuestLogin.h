// GuestLogin: the guest login window of the first launch. It fills the avatar strip with copies of
// the template (one per avatar of the game data), runs the strip's scroll hint as the window opens,
// tints the chosen tile and checks the name: the first word, at least 4 characters (UTF-16 code
// units), logs in as a guest.
//
//   GuestLogin login(controller);   // the main scene controller, which owns it
//   login.SetupAvatars();
//   login.Show();
//
// The widgets are the controller's fields (guestAvatarTemplate, guestAvatars, guestNameInputField,
// ...), set by the scene builder; this object reads them at each call.
#pragma once

#include <string>

#include "platform/Object.h"

namespace fourinarow {

class Image;
class UIGameSceneController;

class GuestLogin {
 public:
  // NOTE: `scene` owns this object.
  explicit GuestLogin(UIGameSceneController& scene) : _scene(scene) {}

  // Makes one choice per avatar under the strip's content and hides the template.
  void SetupAvatars();
  // Opens the window (after the network check) with the scroll hint.
  void Show();
  void SelectAvatar(const Ref<Image>& background, int index);
  // Keeps the first word of `name` and logs in with it as a guest, or says what is missing.
  void SubmitName(const std::string& name);

 private:
  UIGameSceneController& _scene;
};

}  // namespace fourinarow

// DialogBox: the one door to the overlay: dialogs, the loading layer and toasts. All operations
// are static and do nothing while no facade exists (DialogBox::mInst, the last one to wake).
//
//   DialogBox::Show("Alert", "Check your Internet connection", "OK", [](bool ok, bool cancelled) { ... });
//   DialogBox::Show("Quit Game", "Are you sure?", "Quit", "Cancel", answer);
//   DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...");
//   DialogBox::ShowToastMessage("Cancelled Online Activity");
//
// One dialog at a time: a request made while a dialog is shown (fade-out included) is dropped and
// its callback never runs. While `holdToastsWhile` says so (the splash is up), a toast waits and
// shows once it no longer does. The overlay is made on first use from `dialogTemplate`, a function
// that builds the overlay's objects under the facade and returns the overlay's root
// (BuildDialogOverlay unless the scene sets another).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Component.h"
#include "platform/ProcessState.h"
#include "ui/Dialog.h"

namespace fourinarow {

class GameObject;

class DialogBox : public Component {
 public:
  // The answer of every dialog: (true, false) for OK/Yes, (false, false) for No, (false, true) for a cancel.
  using Callback = Dialog::Callback;
  using Template = std::function<GameObject*(GameObject* parent)>;

  static inline DialogBox* mInst = nullptr;
  static inline const ProcessState::Registrar _processState{"DialogBox", StateLayer::UI, StateScope::Run, [] { mInst = nullptr; }};

  // The overlay's template; the default builds the game's styled overlay.
  Template dialogTemplate;
  // The overlay made from the template, and its view.
  GameObject* mChild = nullptr;
  Dialog* mBox = nullptr;
  // While it returns true, a toast request waits (the latest one; a later request replaces it, as
  // it replaces a shown toast) and shows with its whole duration as soon as it returns false. Set
  // by the composition root (the splash screen is up); empty: toasts show at once.
  std::function<bool()> holdToastsWhile;

  DialogBox();
  // The overlay's view, made from the template on first use; null without one.
  Dialog* messageBox();

  static void Show(const std::string& title, const std::string& body, const std::string& ok, Callback callback,
                   bool showNativeAd = false, bool autoClose = false, float closeDelay = 2.0f,
                   bool keepDialog = false);
  static void Show(const std::string& title, const std::string& body, const std::string& yes,
                   const std::string& no, Callback callback, bool showNativeAd = false,
                   bool showCancelButton = false, bool keepDialog = false);
  static void ShowLoadingScreen(const std::string& status, bool showNativeAd = false, bool hideLoadingWheel = false,
                                bool showCancelButton = false);
  static void HideLoadingScreen();
  static void ShowToastMessage(const std::string& message, float showDuration = 3.0f);
  // Closes the shown dialog as cancelled, with its fade, unless it is a kept dialog.
  static void CloseDialogWithCancelCallback();
  // Closes the shown dialog as cancelled at once, kept or not.
  static void ForceCloseDialogWithCancelCallback();
  // Closes whatever dialog is shown as cancelled, with its fade (the auto-close timer's action).
  static void HideDialogIfAutoCloseEnabled();
  static bool showingDialog();
  static bool showingLoadingScreen();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct HeldToast {
    std::string message;
    float showDuration = 0;
  };
  std::optional<HeldToast> _heldToast;
};

}  // namespace fourinarow

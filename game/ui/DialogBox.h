// DialogBox: the one door to the overlay: dialogs, the loading layer and toasts.
#pragma once

#include <functional>
#include <string>

#include "platform/Component.h"

namespace fourinarow {

class Dialog;

class DialogBox : public Component {
 public:
  // The answer of every dialog: (true, false) for OK/Yes, (false, false) for No, (false, true) for a cancel.
  using Callback = std::function<void(bool response, bool didCancel)>;

  static inline DialogBox* mInst = nullptr;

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
  static void CloseDialogWithCancelCallback();
  static void ForceCloseDialogWithCancelCallback();
  static void HideDialogIfAutoCloseEnabled();
  static bool showingDialog();
  static bool showingLoadingScreen();

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace fourinarow

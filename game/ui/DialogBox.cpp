// DialogBox: placeholder facade until the overlay lands; requests are logged and dropped.
#include "ui/DialogBox.h"

#include "platform/Log.h"

namespace fourinarow {

void DialogBox::Awake() { mInst = this; }
void DialogBox::OnDestroy() {
  if (mInst == this) mInst = nullptr;
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string&, Callback, bool, bool,
                     float, bool) {
  Log::Info("DialogBox " + title + ": " + body);
}
void DialogBox::Show(const std::string& title, const std::string& body, const std::string&, const std::string&,
                     Callback, bool, bool, bool) {
  Log::Info("DialogBox " + title + ": " + body);
}
void DialogBox::ShowLoadingScreen(const std::string&, bool, bool, bool) {}
void DialogBox::HideLoadingScreen() {}
void DialogBox::ShowToastMessage(const std::string& message, float) { Log::Info("Toast " + message); }
void DialogBox::CloseDialogWithCancelCallback() {}
void DialogBox::ForceCloseDialogWithCancelCallback() {}
void DialogBox::HideDialogIfAutoCloseEnabled() {}
bool DialogBox::showingDialog() { return false; }
bool DialogBox::showingLoadingScreen() { return false; }

}  // namespace fourinarow

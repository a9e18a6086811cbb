// DialogBox: the static facade over the overlay, and the overlay's creation from its template.
#include "ui/DialogBox.h"

#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/SceneSingleton.h"
#include "services/ExtensionUtils.h"
#include "services/SoundManager.h"
#include "ui/DialogOverlay.h"

namespace fourinarow {
namespace {
void PlayEffect(AudioClips clip) {
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(clip, 1.0f);
}

// The overlay when a facade exists, else null.
Dialog* Overlay() { return DialogBox::mInst ? DialogBox::mInst->messageBox() : nullptr; }
}  // namespace

DialogBox::DialogBox() : dialogTemplate(BuildDialogOverlay) {}

// The last facade to wake is the one in use; an earlier one stays, unused, until its scene goes.
void DialogBox::Awake() { SceneSingleton::Claim(mInst, this, {.laterCopy = LaterCopy::TakesOver}); }

// Gives up the shared pointer when the facade goes, so the static calls don't reach a destroyed
// object.
void DialogBox::OnDestroy() { SceneSingleton::Release(mInst, this); }

// Builds the overlay on the first call and returns the same view afterwards. Since Overlay() goes
// through here, even a query such as showingDialog() creates the overlay if a facade exists.
Dialog* DialogBox::messageBox() {
  if (!mBox && dialogTemplate) {
    mChild = dialogTemplate(gameObject());
    mBox = mChild ? mChild->GetComponent<Dialog>() : nullptr;
    // The template's result held no Dialog. Clearing the template keeps later calls from building
    // and failing again: they return null until a new template is set.
    if (!mBox) {
      Log::Error("No message box found");
      GameObject::Destroy(mChild);
      mChild = nullptr;
      dialogTemplate = nullptr;
    }
  }
  return mBox;
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& ok, Callback callback,
                     bool /*showNativeAd*/, bool autoClose, float closeDelay, bool keepDialog) {
  if (autoClose && mInst) ExtensionUtils::InvokeDelayed(mInst, [] { HideDialogIfAutoCloseEnabled(); }, closeDelay);
  PlayEffect(AudioClips::Slide);
  if (mInst) PlayEffect(AudioClips::ButtonTap);

  Dialog* box = Overlay();
  // This test must come before the callback is assigned; otherwise a dropped request would
  // overwrite the callback of the dialog that is still waiting for its answer.
  if (!box || box->showingDialog()) return;
  // Dialog::Show takes no callback, so it is put in place beforehand, ready for the first press.
  box->callback = std::move(callback);
  box->Show(title, body, ok, autoClose, keepDialog);
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& yes, const std::string& no,
                     Callback callback, bool /*showNativeAd*/, bool showCancelButton, bool keepDialog) {
  // A question takes precedence over a loading layer. If the dialog is accepted, Dialog::Show
  // removes the layer at once through ForceHideDialog and this fade is cut short.
  if (showingLoadingScreen()) HideLoadingScreen();
  PlayEffect(AudioClips::Slide);
  if (mInst) PlayEffect(AudioClips::Slide);

  Dialog* box = Overlay();
  if (!box || box->showingDialog()) return;
  box->callback = std::move(callback);
  box->Show(title, body, yes, no, showCancelButton, keepDialog);
}

void DialogBox::ShowLoadingScreen(const std::string& status, bool /*showNativeAd*/, bool hideLoadingWheel,
                                  bool showCancelButton) {
  // Returning before the sound keeps the call silent when there is no facade.
  if (!mInst) return;
  PlayEffect(AudioClips::Slide);
  Dialog* box = Overlay();
  if (!box) return;
  // A repeated request changes just the status line: the layer doesn't fade in again, and the
  // wheel and cancel arguments are ignored.
  if (box->showingLoading()) {
    box->UpdateLoadingScreenText(status);
    return;
  }
  // A kept dialog (the forced update) stays on screen for good.
  if (box->showingDialog() && box->keepDialog()) return;
  // An ordinary dialog gives way to the loading layer. If it was unanswered, its callback isn't
  // run; if a button was already pressed, the answer still arrives when that fade ends.
  box->ForceHideDialog();
  box->ShowLoading(status, hideLoadingWheel, showCancelButton);
}

void DialogBox::HideLoadingScreen() {
  if (Dialog* box = Overlay()) box->HideLoading();
}

void DialogBox::ShowToastMessage(const std::string& message, float showDuration) {
  if (!mInst) return;
  if (mInst->holdToastsWhile && mInst->holdToastsWhile()) {
    mInst->_heldToast = HeldToast{message, showDuration};
    return;
  }
  PlayEffect(AudioClips::Slide);
  if (Dialog* box = Overlay()) box->ShowToast(message, showDuration);
}

void DialogBox::Update() {
  if (!_heldToast || (holdToastsWhile && holdToastsWhile())) return;
  HeldToast toast = std::move(*_heldToast);
  _heldToast.reset();
  if (mInst == this) ShowToastMessage(toast.message, toast.showDuration);
}

// The callback hears the cancel immediately, while the dialog is still fading and showingDialog()
// is still true.
void DialogBox::CloseDialogWithCancelCallback() {
  Dialog* box = Overlay();
  if (!box || box->keepDialog()) return;
  if (box->showingDialog()) box->CloseDialogWithCancelCallback(false);
}

// The dialog is removed before its callback runs, so showingDialog() is already false there and
// the callback can show another dialog.
void DialogBox::ForceCloseDialogWithCancelCallback() {
  Dialog* box = Overlay();
  if (box && box->showingDialog()) box->CloseDialogWithCancelCallback(true);
}

void DialogBox::HideDialogIfAutoCloseEnabled() {
  Dialog* box = Overlay();
  if (box && box->showingDialog()) box->CloseDialogWithCancelCallback(false);
}

bool DialogBox::showingDialog() {
  Dialog* box = Overlay();
  return box && box->showingDialog();
}

bool DialogBox::showingLoadingScreen() {
  // Turns false as soon as HideLoadingScreen is called, before the layer has faded from view.
  Dialog* box = Overlay();
  return box && box->showingLoading();
}

}  // namespace fourinarow

// Dialog: the overlay's three layers and their fades.
#include "ui/Dialog.h"

#include <string>

#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "services/SoundManager.h"

namespace fourinarow {
namespace {
// Upper case for the ASCII letters; other characters are kept as they are.
std::string ToUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void PlaySlide() {
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Slide, 1.0f);
}
}  // namespace

// OK and Yes share one handler, so a callback can't tell them apart. The button fields must be set
// before the component wakes, because a button that is absent here gets no listener. The two
// cancel buttons are wired by BuildDialogOverlay.
void Dialog::Awake() {
  if (okButton) okButton->onClick.AddListener([this] { OnButtonYes(); });
  if (yesButton) yesButton->onClick.AddListener([this] { OnButtonYes(); });
  if (noButton) noButton->onClick.AddListener([this] { OnButtonNo(); });
}

void Dialog::SetActive(const Ref<GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}

void Dialog::SetActive(const Ref<Button>& button, bool active) {
  if (button && button->gameObject()) button->gameObject()->SetActive(active);
}

void Dialog::SetLayerAlpha(const Ref<CanvasGroup>& group, float value) {
  if (group) group->alpha = value;
}

// The stored value and the layer's opacity change together, so alphaProp() tells how far the
// loading fade has come even when the canvas group is absent.
void Dialog::SetAlphaProp(float value) {
  _alphaProp = value;
  SetLayerAlpha(loadingCanvasGroup, value);
}

void Dialog::FadeDialogIn() {
  // The new count is this fade's ticket. If it takes 5 and ForceHideDialog then moves the counter
  // to 6, the remaining steps of fade 5 compare 5 with 6 and leave the layer alone.
  uint64_t fade = ++_dialogFade;
  // Opacity drops to 0 before the panel is activated, so the panel can't flash at the opacity left
  // by an earlier dialog.
  SetLayerAlpha(dialogCanvasGroup, 0);
  Tween::Value(gameObject(), 0, 1, TWEENSPEED)
      .SetOnStart([this, fade] {
        if (fade == _dialogFade) SetActive(dialogPanel, true);
      })
      .SetOnUpdate([this, fade](float value) {
        if (fade == _dialogFade) SetLayerAlpha(dialogCanvasGroup, value);
      });
}

void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& okText, bool autoClose,
                  bool keepDialog) {
  _keepDialog = keepDialog;
  // Clears the previous dialog's buttons and outdates its fades. It must come before the next
  // line, since it also resets _showingDialog.
  ForceHideDialog();
  _showingDialog = true;
  _answered = false;
  // ForceHideDialog leaves the cancel button as it was, so both Show overloads set it themselves.
  SetActive(cancelButton, false);
  // With autoClose no button is offered, and the dialog waits for a close from outside, such as
  // DialogBox's timer.
  SetActive(okButton, !autoClose);

  Log::Info("Show " + titleText + " " + bodyText + " " + okText + " autoClose? " + (autoClose ? "True" : "False"));

  if (title) title->text = ToUpper(titleText);
  if (body) body->text = bodyText;
  if (okButtonText) okButtonText->text = okText;
  FadeDialogIn();
}

void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& yesText,
                  const std::string& noText, bool showCancelButton, bool keepDialog) {
  _keepDialog = keepDialog;
  ForceHideDialog();
  _showingDialog = true;
  _answered = false;
  SetActive(cancelButton, showCancelButton);
  // Here the panel is activated at once instead of on the fade's first step, so its opacity has to
  // be 0 beforehand.
  SetLayerAlpha(dialogCanvasGroup, 0);
  SetActive(dialogPanel, true);
  SetActive(yesButton, true);
  SetActive(noButton, true);

  if (title) title->text = ToUpper(titleText);
  if (body) body->text = bodyText;
  if (yesButtonText) yesButtonText->text = yesText;
  if (noButtonText) noButtonText->text = noText;
  FadeDialogIn();
}

void Dialog::OnButtonYes() { OnButton(true); }
void Dialog::OnButtonNo() { OnButton(false); }

void Dialog::OnButton(bool yes) {
  // A second press during the answer's fade-out is ignored: the dialog has its answer.
  if (_answered) return;
  PlaySlide();
  // A kept dialog stays on screen and _answered stays false, so every further press runs the
  // callback again.
  if (_keepDialog) {
    ButtonCallback(yes);
    return;
  }
  _answered = true;
  // Also outdates a fade-in still in progress, so the two tweens don't both write the opacity.
  uint64_t fade = ++_dialogFade;
  Tween::Value(gameObject(), 1, 0, TWEENSPEED)
      .SetOnUpdate([this, fade](float value) {
        if (fade == _dialogFade) SetLayerAlpha(dialogCanvasGroup, value);
      })
      .SetOnComplete([this, fade, answer = callback, yes] {
        if (fade == _dialogFade) {
          ButtonCallback(yes);
        } else if (answer) {
          // The dialog was removed meanwhile (a loading layer or a forced close): its answer still
          // goes to its own callback, and the overlay is left to what replaced it.
          answer(yes, false);
        }
      });
}

void Dialog::ButtonCallback(bool yes) {
  // Hiding comes first, so showingDialog() is false when the callback runs and a follow-up dialog
  // requested from it is accepted.
  if (!_keepDialog) ForceHideDialog();
  // NOTE: the callback may show the next dialog, which replaces `callback`; call a copy.
  if (Callback answer = callback) answer(yes, false);
}

// Advancing both counters cuts off running dialog and loading fades without stopping their tweens.
// A press still fading out then takes the other branch of its completion and delivers its answer
// there. The toast, the cancel button and `callback` are left as they are.
void Dialog::ForceHideDialog() {
  _showingDialog = false;
  _showingLoading = false;
  ++_dialogFade;
  ++_loadingFade;
  SetActive(dialogPanel, false);
  SetActive(okButton, false);
  SetActive(yesButton, false);
  SetActive(noButton, false);
  SetActive(loadingScreen, false);
}

// showingDialog() stays true until the fade completes. The completion goes through
// ForceHideDialog, so a loading layer would be removed as well; if another dialog or a forced
// close came first, nothing is removed.
void Dialog::HideDialog() {
  uint64_t fade = ++_dialogFade;
  Tween::Value(gameObject(), 1, 0, TWEENSPEED)
      .SetOnUpdate([this, fade](float value) {
        if (fade == _dialogFade) SetLayerAlpha(dialogCanvasGroup, value);
      })
      .SetOnComplete([this, fade] {
        if (fade == _dialogFade) ForceHideDialog();
      });
}

void Dialog::CloseDialogWithCancelCallback(bool forceClose) {
  // Read before the flag is overwritten: it tells whether a pressed button already owns the
  // answer. In that case closing outdates the button's fade, whose completion still delivers the
  // answer, and the cancel below is skipped so the callback doesn't hear two results.
  bool hadAnswer = _answered;
  _answered = true;
  if (forceClose) {
    ForceHideDialog();
  } else {
    HideDialog();
  }
  if (hadAnswer) return;
  // Runs a copy, since the callback may show another dialog and so replace `callback` while it is
  // executing.
  if (Callback answer = callback) answer(false, true);
}

void Dialog::ShowLoading(const std::string& status, bool hideLoadingWheel, bool showCancelButton) {
  Log::Info("ShowLoadingScreen " + status + " showCancelButton " + (showCancelButton ? "True" : "False"));
  // The loading layer takes the place of a shown dialog, whose callback isn't told. The call also
  // clears _showingLoading, so the flag is set after it.
  ForceHideDialog();
  _showingLoading = true;
  SetActive(loadingWheel, !hideLoadingWheel);
  SetActive(cancelLoadingButton, false);  // never offered, whatever the caller asks
  if (loadingText) loadingText->text = status;

  uint64_t fade = ++_loadingFade;
  SetAlphaProp(0);
  Tween::Value(gameObject(), 0, 1, TWEENSPEED)
      .SetOnStart([this, fade] {
        // The layer appears on the fade's first step, unless it was hidden or replaced before
        // then.
        if (fade == _loadingFade) SetActive(loadingScreen, true);
      })
      .SetOnUpdate([this, fade](float value) {
        if (fade == _loadingFade) SetAlphaProp(value);
      });
}

void Dialog::HideLoading() {
  Log::Info("HideLoading ");
  // The flag falls at once while the layer takes another half second to fade, so a ShowLoading in
  // that time counts as a new layer and outdates this fade.
  _showingLoading = false;
  uint64_t fade = ++_loadingFade;
  // The fade-out starts from full opacity even if the fade-in was only partly done.
  SetAlphaProp(1);
  Tween::Value(gameObject(), 1, 0, TWEENSPEED)
      .SetOnUpdate([this, fade](float value) {
        if (fade == _loadingFade) SetAlphaProp(value);
      })
      .SetOnComplete([this, fade] {
        if (fade == _loadingFade) SetActive(loadingScreen, false);
      });
}

void Dialog::UpdateLoadingScreenText(const std::string& status) {
  if (loadingText) loadingText->text = status;
}

void Dialog::ShowToast(const std::string& message, float showDuration) {
  if (toastText) toastText->text = message;
  // A new toast takes over from one still on screen: the older toast's fades stop touching the
  // layer and the opacity restarts at 0.
  uint64_t fade = ++_toastFade;
  SetLayerAlpha(toastCanvasGroup, 0);
  Tween::Value(gameObject(), 0, 1, TWEENSPEED)
      .SetOnStart([this, fade] {
        if (fade == _toastFade) SetActive(toastScreen, true);
      })
      .SetOnUpdate([this, fade](float value) {
        if (fade == _toastFade) SetLayerAlpha(toastCanvasGroup, value);
      });
  // Without this, the earlier toast's timer would hide the new one too soon.
  if (_toastHide) StopRoutine(_toastHide);
  // The duration counts from this call and includes the fade-in. With 3 s, the toast fades in for
  // 0.5 s, stays full for about 2.5 s, then takes another 0.5 s to fade out.
  _toastHide = InvokeAfter(showDuration, [this] {
    // The routine is already running, so its id is dropped; 0 means no hide is pending.
    _toastHide = 0;
    HideToast();
  });
}

void Dialog::HideToast() {
  uint64_t fade = ++_toastFade;
  Tween::Value(gameObject(), 1, 0, TWEENSPEED)
      .SetOnUpdate([this, fade](float value) {
        if (fade == _toastFade) SetLayerAlpha(toastCanvasGroup, value);
      })
      .SetOnComplete([this, fade] {
        // A toast shown during this fade-out has a newer ticket and keeps the layer active.
        if (fade == _toastFade) SetActive(toastScreen, false);
      });
}

void Dialog::CancelLoadingScren() {
  // With no handler set, the press does nothing and the loading layer stays.
  if (backKeyHandler) backKeyHandler();
}

}  // namespace fourinarow

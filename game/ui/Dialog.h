// Dialog: the overlay's view. Three layers: the modal dialog (title, body, one or two buttons), the
// loading layer (a status line over a spinning wheel) and the toast (a short text that fades in
// and out by itself). Every fade takes TWEENSPEED seconds, linear, in game time.
//
// Only DialogBox calls it (DialogBox is the one door other parts use). The overlay's objects are
// built by a template function (see DialogOverlay.h) that fills in the fields below before the
// component wakes; waking wires the OK and Yes buttons to OnButtonYes and No to OnButtonNo.
//
// NOTE: a fade belongs to the dialog, loading layer or toast that started it. Once that layer has
// been shown or removed again (a new dialog, ForceHideDialog, a new loading layer or toast), the old
// fade no longer touches the layer; a pressed button's answer is still delivered to its own
// dialog's callback when its fade ends. An answered or cancelled dialog takes no second answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class Button;
class CanvasGroup;
class GameObject;
class Text;

class Dialog : public Component {
 public:
  // (true, false) for OK or Yes, (false, false) for No, (false, true) for a cancel.
  using Callback = std::function<void(bool response, bool didCancel)>;

  static constexpr float TWEENSPEED = 0.5f;
  static constexpr const char* ALPHAPROP = "alphaProp";

  // Fields in declared order; the template sets them. Refs: a layer's object taken out reads as absent.
  Callback callback;
  Ref<Text> title;
  Ref<Text> body;
  Ref<Button> okButton;
  Ref<Button> yesButton;
  Ref<Button> noButton;
  Ref<Text> okButtonText;
  Ref<Text> yesButtonText;
  Ref<Text> noButtonText;
  float dialogAnimationDuration = 1;  // not read by any fade
  Ref<GameObject> loadingScreen;
  Ref<GameObject> toastScreen;
  Ref<Text> loadingText;
  Ref<Text> toastText;
  Ref<GameObject> dialogPanel;
  Ref<Button> cancelButton;
  Ref<CanvasGroup> loadingCanvasGroup;
  Ref<CanvasGroup> dialogCanvasGroup;
  Ref<CanvasGroup> toastCanvasGroup;
  Ref<Button> cancelLoadingButton;
  Ref<GameObject> loadingWheel;

  bool showingDialog() const { return _showingDialog; }
  bool showingLoading() const { return _showingLoading; }
  bool keepDialog() const { return _keepDialog; }
  void SetKeepDialog(bool value) { _keepDialog = value; }
  // The value the loading layer's fades drive; copied to the loading layer's opacity.
  float alphaProp() const { return _alphaProp; }
  void SetAlphaProp(float value);

  // One button (no button at all with autoClose).
  void Show(const std::string& titleText, const std::string& bodyText, const std::string& okText,
            bool autoClose = false, bool keepDialog = false);
  // Yes and No.
  void Show(const std::string& titleText, const std::string& bodyText, const std::string& yesText,
            const std::string& noText, bool showCancelButton, bool keepDialog);
  void ShowLoading(const std::string& status, bool hideLoadingWheel = false, bool showCancelButton = false);
  void HideLoading();
  void UpdateLoadingScreenText(const std::string& status);
  void ShowToast(const std::string& message, float showDuration);
  void HideToast();
  // Fades the dialog out, then removes it (and a loading layer) without an answer.
  void HideDialog();
  // Removes the dialog and the loading layer at once, without an answer.
  void ForceHideDialog();
  // Closes as cancelled: the callback hears (false, true) at once, before any fade ends.
  void CloseDialogWithCancelCallback(bool forceClose = false);
  void ButtonCallback(bool yes);
  void OnButtonYes();
  void OnButtonNo();
  // The loading layer's cancel button: acts as the back key (calls backKeyHandler).
  void CancelLoadingScren();

  // What the back key does in the scene (the main scene controller's HandleBack); set by the
  // composition root, empty without a scene.
  static inline std::function<void()> backKeyHandler;
  static inline const ProcessState::Registrar _processState{"Dialog", StateLayer::UI, StateScope::Run,
                                                            [] { backKeyHandler = nullptr; }};

 protected:
  void Awake() override;

 private:
  void OnButton(bool yes);
  void SetLayerAlpha(const Ref<CanvasGroup>& group, float value);
  // Fades the dialog layer in from 0; the layer is activated on the first step.
  void FadeDialogIn();
  static void SetActive(const Ref<GameObject>& object, bool active);
  static void SetActive(const Ref<Button>& button, bool active);

  bool _showingDialog = false;
  bool _showingLoading = false;
  bool _keepDialog = false;
  bool _answered = false;  // the current dialog has had its answer (a press or a cancel)
  float _alphaProp = 0;
  // Which fade of each layer is current; see the NOTE above.
  uint64_t _dialogFade = 0;
  uint64_t _loadingFade = 0;
  uint64_t _toastFade = 0;
  uint64_t _toastHide = 0;  // routine that hides the toast
};

}  // namespace fourinarow

// The dialog overlay's objects and their look. Sizes are in canvas units (a 1080 x 1920 reference
// screen, y up); pictures are the game's vector art.
#include "ui/DialogOverlay.h"

#include <cmath>
#include <string>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "ui/Dialog.h"
#include "ui/ToastPlacement.h"

namespace fourinarow {
namespace {

constexpr Color INK = Color::Hex(0x11153D);
constexpr Color GOLD = Color::Hex(0xFFD23F);
constexpr Color TEXT = Color::Hex(0xF2F4FF);

Sprite Art(const char* name, float w, float h, float border = 0) {
  Sprite s;
  s.name = name;
  s.size = {w, h};
  // One width serves all four sides. Pictures drawn as Sliced pass a border, which keeps their
  // corners unstretched; the plain icons leave it at 0.
  s.borderLeft = s.borderBottom = s.borderRight = s.borderTop = border;
  return s;
}

GameObject* Stretched(const char* name, GameObject* parent) {
  GameObject* o = GameObject::Create(name, parent);
  o->rect().StretchToParent();
  return o;
}

GameObject* Box(const char* name, GameObject* parent, Vec2 position, Vec2 size) {
  GameObject* o = GameObject::Create(name, parent);
  o->rect().anchoredPosition = position;
  o->rect().sizeDelta = size;
  return o;
}

Image* Dim(GameObject* parent, float alpha) {
  // The backdrop fills its whole layer and fades with it, because the layer's CanvasGroup sits on
  // the parent.
  auto* image = Stretched("Dim", parent)->AddComponent<Image>();
  image->color = INK.WithAlpha(alpha);  // no sprite: a plain colour, which also catches taps
  return image;
}

Text* Label(const char* name, GameObject* parent, Vec2 position, Vec2 size, float fontSize, bool bold, Color color) {
  auto* text = Box(name, parent, position, size)->AddComponent<Text>();
  text->fontSize = fontSize;
  text->bold = bold;
  text->color = color;
  // Long text shrinks to fit its box, down to 60% of the given size: a 46-unit label can go to
  // 27.6.
  text->bestFit = true;
  text->minFontSize = fontSize * 0.6f;
  return text;
}

// A button with a nine-slice face and a label; starts inactive.
Button* MakeButton(const char* name, GameObject* parent, Vec2 position, Vec2 size, Ref<Text>& label) {
  GameObject* o = Box(name, parent, position, size);
  auto* face = o->AddComponent<Image>();
  face->sprite = Art("button", 120, 72, 28);
  face->type = Image::Type::Sliced;
  auto* button = o->AddComponent<Button>();
  // The label is handed back through the reference so that the caller can set its text later. It
  // is inset from the face: a 380 x 140 button gets a 340 x 110 text box, raised by 6.
  label = Label("Text", o, {0, 6}, {size.x - 40, size.y - 30}, 46, true, Color::White());
  // Dialog::Show switches on just the buttons that its kind of dialog needs.
  o->SetActive(false);
  return button;
}

}  // namespace

void LoadingWheel::Update() {
  if (!_started) {
    _started = true;
    _startRotation = rect().rotation;
  }
  _turned = std::fmod(_turned + degreesPerSecond * Time::deltaTime(), 360.0f);
  const float shown = stepDegrees > 0 ? std::floor(_turned / stepDegrees) * stepDegrees : _turned;
  rect().rotation = _startRotation - shown;
}

GameObject* BuildDialogOverlay(GameObject* parent) {
  // Built inactive so that the Dialog wakes with its fields set.
  GameObject* root = Stretched("DialogOverlay", parent);
  root->SetActive(false);
  auto* dialog = root->AddComponent<Dialog>();

  // --- The dialog layer -----------------------------------------------------------------------
  GameObject* layer = Stretched("DialogPanel", root);
  dialog->dialogPanel = layer;
  dialog->dialogCanvasGroup = layer->AddComponent<CanvasGroup>();
  dialog->dialogCanvasGroup->alpha = 0;
  Dim(layer, 0.62f);

  GameObject* panel = Box("Panel", layer, {0, 40}, {900, 660});
  auto* panelImage = panel->AddComponent<Image>();
  panelImage->sprite = Art("panel", 160, 160, 40);
  panelImage->type = Image::Type::Sliced;

  dialog->title = Label("Title", panel, {0, 225}, {760, 100}, 60, true, GOLD);
  dialog->body = Label("Body", panel, {0, 45}, {780, 240}, 44, false, TEXT);
  dialog->okButton = MakeButton("OK", panel, {0, -215}, {380, 140}, dialog->okButtonText);
  dialog->yesButton = MakeButton("Yes", panel, {-200, -215}, {340, 140}, dialog->yesButtonText);
  dialog->noButton = MakeButton("No", panel, {200, -215}, {340, 140}, dialog->noButtonText);
  dialog->noButton->GetComponent<Image>()->color = Color::Hex(0xB9C2FF);

  GameObject* cancel = Box("Cancel", panel, {400, 280}, {96, 96});
  auto* cancelImage = cancel->AddComponent<Image>();
  cancelImage->sprite = Art("icon_close", 64, 64);
  dialog->cancelButton = cancel->AddComponent<Button>();
  dialog->cancelButton->onClick.AddListener([dialog] { dialog->CloseDialogWithCancelCallback(false); });
  cancel->SetActive(false);
  layer->SetActive(false);

  // --- The loading layer ----------------------------------------------------------------------
  GameObject* loading = Stretched("LoadingScreen", root);
  dialog->loadingScreen = loading;
  dialog->loadingCanvasGroup = loading->AddComponent<CanvasGroup>();
  dialog->loadingCanvasGroup->alpha = 0;
  Dim(loading, 0.8f);
  GameObject* wheel = Box("LoadingWheel", loading, {0, 80}, {170, 170});
  auto* wheelImage = wheel->AddComponent<Image>();
  wheelImage->sprite = Art("spinner", 64, 64);
  wheelImage->raycastTarget = false;
  wheel->AddComponent<LoadingWheel>();
  dialog->loadingWheel = wheel;
  dialog->loadingText = Label("Status", loading, {0, -100}, {920, 160}, 46, false, TEXT);
  Ref<Text> cancelLabel;
  dialog->cancelLoadingButton = MakeButton("CancelLoading", loading, {0, -420}, {380, 140}, cancelLabel);
  cancelLabel->text = "Cancel";
  dialog->cancelLoadingButton->onClick.AddListener([dialog] { dialog->CancelLoadingScren(); });
  loading->SetActive(false);

  // --- The toast --------------------------------------------------------------------------------
  GameObject* toast = GameObject::Create("Toast", root);
  toast->rect().SetAnchors({0.5f, 0}, {0.5f, 0});
  toast->rect().anchoredPosition = {0, 470};  // above the bottom row of buttons
  toast->rect().sizeDelta = {880, 136};
  dialog->toastScreen = toast;
  dialog->toastCanvasGroup = toast->AddComponent<CanvasGroup>();
  dialog->toastCanvasGroup->alpha = 0;
  dialog->toastCanvasGroup->blocksRaycasts = false;
  dialog->toastCanvasGroup->interactable = false;
  auto* toastImage = toast->AddComponent<Image>();
  toastImage->sprite = Art("panel", 160, 160, 40);
  toastImage->type = Image::Type::Sliced;
  toastImage->color = Color(0.55f, 0.6f, 0.9f, 0.97f);
  toastImage->raycastTarget = false;
  dialog->toastText = Label("Message", toast, {0, 4}, {800, 110}, 42, true, Color::White());
  // The message follows the toast's width, which its placement narrows where room is short.
  dialog->toastText->gameObject()->rect().SetAnchors({0, 0.5f}, {1, 0.5f});
  dialog->toastText->gameObject()->rect().sizeDelta = {-80, 110};
  toast->AddComponent<ToastPlacement>();  // moves it off any button and the match's kept-clear pieces
  toast->SetActive(false);

  root->SetActive(true);
  return root;
}

}  // namespace fourinarow

// Widget behaviour: button presses, text entry and horizontal scrolling.
#include "platform/widgets/Widgets.h"

#include "platform/GameObject.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"

namespace fourinarow {
namespace {
// Interactable unless an enclosing CanvasGroup says otherwise.
bool GroupsAllowInteraction(const GameObject* object) {
  // The walk starts at the object itself and goes up to the root, so one non-interactable group at
  // any level refuses input and an inner group cannot allow it again.
  for (const GameObject* o = object; o; o = o->parent())
    if (auto* group = o->GetComponent<CanvasGroup>(); group && !group->interactable) return false;
  return true;
}

size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts code points:
  // the two bytes C3 A9 count as one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void Button::OnPointerClick(PointerEventData&) {
  if (!interactable || !isActiveAndEnabled() || !GroupsAllowInteraction(gameObject())) return;
  onClick.Invoke();
}

void Button::OnPointerDown(PointerEventData&) { _pressed = interactable; }
void Button::OnPointerUp(PointerEventData&) { _pressed = false; }

void InputField::SetTextWithoutNotify(std::string value) { text = std::move(value); }

void InputField::ActivateInputField() {
  if (!interactable || !isActiveAndEnabled() || !GroupsAllowInteraction(gameObject())) return;
  _focused = true;
  if (EventSystem::current) EventSystem::current->SetFocusedField(this);
}

void InputField::DeactivateInputField() {
  // The guard gives one onEndEdit per edit. The flag drops before the listeners run, so a listener
  // that calls back in returns here.
  if (!_focused) return;
  _focused = false;
  onEndEdit.Invoke(text);
}

void InputField::InsertText(const std::string& utf8) {
  if (!_focused || !interactable) return;
  std::string next = text;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes belong together: 0xC3 >> 5 is 6, so two are copied. A
    // byte that is no valid lead counts as one, which keeps the loop advancing.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // Measured on the text built so far, so a long insert is cut to what fits: with a limit of 5
    // and "abcd" present, "xyz" adds only the x.
    if (characterLimit > 0 && Utf8Length(next) >= static_cast<size_t>(characterLimit)) break;
    if (c >= 0x20 || c >= 0x80) next += utf8.substr(i, len);
    i += len;
  }
  if (next != text) {
    text = next;
    onValueChanged.Invoke(text);
  }
}

void InputField::Backspace() {
  if (!_focused || text.empty()) return;
  // Steps back from the last byte to its lead byte, so a multi-byte character is removed whole:
  // for 61 C3 A9, cut goes from 2 to 1.
  size_t cut = text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
  onValueChanged.Invoke(text);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::LateUpdate() {
  if (textComponent) textComponent->text = text;
  if (placeholder && placeholder->gameObject()) placeholder->gameObject()->SetActive(text.empty() && !_focused);
}

// Drops focus without raising onEndEdit, unlike DeactivateInputField.
void InputField::OnDisable() { _focused = false; }

float ScrollRect::horizontalNormalizedPosition() const {
  GameObject* content = this->content.get();
  if (!content) return 0;
  float viewport = Layout::Size(gameObject()).x;
  float width = Layout::Size(content).x;
  float range = width - viewport;
  if (range <= 0) return 0;
  Rect local = Layout::LocalRect(content);
  Vec2 pos = Layout::LocalPosition(content);
  Rect view = Layout::LocalRect(gameObject());
  float left = pos.x + local.x;  // content's left edge in viewport space
  // With view.x = -150, left = -200 and range = 200, the result is 50 / 200 = 0.25.
  return (view.x - left) / range;
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) {
  GameObject* content = this->content.get();
  if (!content) return;
  float viewport = Layout::Size(gameObject()).x;
  float width = Layout::Size(content).x;
  float range = std::max(0.0f, width - viewport);
  float current = horizontalNormalizedPosition();
  // A higher value moves the content left: with range 200, going from 0.25 to 0.75 subtracts 100.
  // The value is not clamped here, which lets OnDrag overshoot.
  content->rect().anchoredPosition.x -= (value - current) * range;
}

void ScrollRect::OnBeginDrag(PointerEventData&) {}

void ScrollRect::OnDrag(PointerEventData& data) {
  GameObject* content = this->content.get();
  if (!content || !horizontal) return;
  float viewport = Layout::Size(gameObject()).x;
  float width = Layout::Size(content).x;
  float range = width - viewport;
  if (range <= 0) return;
  // The delta arrives in screen pixels: the canvas scale factor turns it into canvas units, then
  // the viewport's own transform into its local units.
  Vec2 delta = data.delta / CanvasScaler::scaleFactor();
  Affine2 toLocal = Layout::LocalToWorld(gameObject()).Inverse();
  // Only the linear part of the transform applies, because a delta has no position to translate.
  float dx = toLocal.a * delta.x + toLocal.c * delta.y;
  // Dragging right lowers the position. Up to 5% of the range may show past either end until
  // OnEndDrag clamps it back.
  float next = Clamp(horizontalNormalizedPosition() - dx / range, -0.05f, 1.05f);
  SetHorizontalNormalizedPosition(next);
}

void ScrollRect::OnEndDrag(PointerEventData&) {
  SetHorizontalNormalizedPosition(Clamp01(horizontalNormalizedPosition()));
}

}  // namespace fourinarow

// The retained widget tree's components: images, texts, opacity groups, buttons, text inputs and
// horizontal scroll views. They are data plus behaviour; drawing is a separate pass over the tree
// (the SDL back end), and pointer input reaches them through the EventSystem.
//
//   GameObject* title = GameObject::Create("Title", panel);
//   auto* text = title->AddComponent<Text>();
//   text->text = "ALERT";
//   auto* ok = GameObject::Create("OK", panel)->AddComponent<Button>();
//   ok->onClick.AddListener([this] { Close(); });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/widgets/PointerEvents.h"

namespace fourinarow {

// A picture from the art folder, by name ("chip1" for assets/art/chip1.svg), drawn at any size.
// `border` (left, bottom, right, top, in the picture's own units) marks the nine-slice corners.
struct Sprite {
  std::string name;
  float borderLeft = 0, borderBottom = 0, borderRight = 0, borderTop = 0;
  Vec2 size{100, 100};  // natural size in the picture's units (its viewBox)

  bool valid() const { return !name.empty(); }
  bool hasBorder() const { return borderLeft > 0 || borderBottom > 0 || borderRight > 0 || borderTop > 0; }
  bool operator==(const Sprite& o) const { return name == o.name; }
};

// Base of everything drawn: a colour and whether it catches pointer input.
class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial360 };

  Sprite sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  // Horizontal: 0 = from the left; Vertical: 0 = from the bottom; Radial360: 0 = from the top, clockwise.
  int fillOrigin = 0;
  float fillAmount = 1;  // 0..1, used when type is Filled
  bool preserveAspect = false;
};

class Text : public Graphic {
 public:
  enum class Alignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 36;  // reference-resolution units
  bool bold = false;
  Alignment alignment = Alignment::MiddleCenter;
  bool wrap = true;
  // Shrinks the font (down to minFontSize) until the text fits its rectangle.
  bool bestFit = false;
  float minFontSize = 12;
};

// Multiplies the opacity of a whole subtree and can block its input.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// A list of callbacks a scene wires to a widget.
template <typename... Args>
class WidgetEvent {
 public:
  void AddListener(std::function<void(Args...)> listener) { _listeners.push_back(std::move(listener)); }
  void RemoveAllListeners() { _listeners.clear(); }
  size_t listenerCount() const { return _listeners.size(); }
  // NOTE: runs a copy, so a listener may rewire the event while it runs.
  void Invoke(Args... args) const {
    auto copy = _listeners;
    for (auto& l : copy)
      if (l) l(args...);
  }

 private:
  std::vector<std::function<void(Args...)>> _listeners;
};

// Colour tints a button applies to its target graphic.
struct ColorBlock {
  Color normal = Color::White();
  Color pressed = Color(0.78f, 0.78f, 0.78f, 1);
  Color disabled = Color(0.78f, 0.78f, 0.78f, 0.5f);
};

class Button : public Component, public IPointerClickHandler, public IPointerDownHandler, public IPointerUpHandler {
 public:
  WidgetEvent<> onClick;
  bool interactable = true;
  ColorBlock colors;
  // Set while a pointer is held down on the button (the renderer tints with `colors.pressed`).
  bool pressed() const { return _pressed; }

  void OnPointerClick(PointerEventData& data) override;
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;

 private:
  bool _pressed = false;
};

// A one-line text field. Focus comes from a click; typed text arrives from the EventSystem.
class InputField : public Component, public IPointerClickHandler {
 public:
  std::string text;
  int characterLimit = 0;  // 0: no limit (counted in characters, not bytes)
  Ref<Text> textComponent;  // the views of the text and of the hint shown while it is empty
  Ref<Text> placeholder;
  bool interactable = true;
  WidgetEvent<const std::string&> onValueChanged;
  WidgetEvent<const std::string&> onEndEdit;

  bool isFocused() const { return _focused; }
  void SetTextWithoutNotify(std::string value);
  // Input from the EventSystem.
  void ActivateInputField();
  void DeactivateInputField();  // ends the edit: onEndEdit
  void InsertText(const std::string& utf8);
  void Backspace();

  void OnPointerClick(PointerEventData& data) override;

 protected:
  void LateUpdate() override;  // keeps the text views in step with `text`
  void OnDisable() override;

 private:
  bool _focused = false;
};

// A horizontally scrolling view: `content` moves inside this object's rectangle (the viewport).
class ScrollRect : public Component, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
 public:
  Ref<GameObject> content;
  bool horizontal = true;
  bool vertical = false;
  // 0: content's left edge at the viewport's left; 1: its right edge at the viewport's right.
  float horizontalNormalizedPosition() const;
  void SetHorizontalNormalizedPosition(float value);

  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
};

}  // namespace fourinarow

// ScreenKit: widget-building helpers for the play scene's panels.
#include "app/ScreenKit.h"

#include "ui/OrientationLayout.h"

namespace fourinarow::kit {

// Describes a picture without loading it. The size is that of the art, not of the widget: a 160 x
// 160 panel with a border of 40 keeps its corners and leaves an 80 x 80 middle to stretch over any
// window size.
Sprite Art(const std::string& name, float width, float height, float border) {
  Sprite s;
  s.name = name;
  s.size = {width, height};
  s.borderLeft = s.borderBottom = s.borderRight = s.borderTop = border;
  return s;
}

GameObject* Box(const std::string& name, GameObject* parent, Vec2 position, Vec2 size) {
  GameObject* o = GameObject::Create(name, parent);
  o->rect().anchoredPosition = position;
  o->rect().sizeDelta = size;
  return o;
}

GameObject* Stretched(const std::string& name, GameObject* parent) {
  GameObject* o = GameObject::Create(name, parent);
  o->rect().StretchToParent();
  return o;
}

OrientationLayout* OrientationLayoutOf(GameObject* object) {
  // The search starts at the object itself and goes up, so the nearest layout wins. A null object
  // gives null.
  for (GameObject* o = object; o; o = o->parent())
    if (auto* layout = o->GetComponent<OrientationLayout>()) return layout;
  return nullptr;
}

void Anchor(GameObject* object, Vec2 anchor, Vec2 position) {
  // Both anchors fall on one point, so the object does not stretch with its parent. The position
  // then counts from that point: {1, 1} with {-50, -50} lies 50 units left of and below the top
  // right corner.
  object->rect().SetAnchors(anchor, anchor);
  object->rect().anchoredPosition = position;
}

Image* Picture(const std::string& name, GameObject* parent, const Sprite& sprite, Vec2 position, Vec2 size,
               Color color) {
  auto* image = Box(name, parent, position, size)->AddComponent<Image>();
  image->sprite = sprite;
  image->color = color;
  image->preserveAspect = true;
  // Pictures let taps through, so an icon laid over a button does not take the press from the
  // button's face.
  image->raycastTarget = false;
  return image;
}

Image* Sliced(const std::string& name, GameObject* parent, const Sprite& sprite, Vec2 position, Vec2 size,
              Color color) {
  auto* image = Box(name, parent, position, size)->AddComponent<Image>();
  image->sprite = sprite;
  // Sliced drawing stretches the middle and keeps the corners, so unlike Picture this does not
  // preserve the aspect.
  image->type = Image::Type::Sliced;
  image->color = color;
  image->raycastTarget = false;
  return image;
}

Image* Dim(GameObject* parent, float alpha) {
  auto* image = Stretched("Dim", parent)->AddComponent<Image>();
  // raycastTarget is left at its default here, unlike in Picture and Sliced; switching it off
  // would let taps reach what lies behind the window.
  image->color = INK.WithAlpha(alpha);
  return image;
}

Text* Label(const std::string& name, GameObject* parent, const std::string& text, Vec2 position, Vec2 size,
            float fontSize, bool bold, Color color, Text::Alignment alignment) {
  auto* label = Box(name, parent, position, size)->AddComponent<Text>();
  label->text = text;
  label->fontSize = fontSize;
  label->bold = bold;
  label->color = color;
  label->alignment = alignment;
  label->bestFit = true;
  // Text that does not fit may shrink to 60% of the requested size, so 48 goes down to 28.8 at the
  // lowest.
  label->minFontSize = fontSize * 0.6f;
  return label;
}

GameObject* Panel(const std::string& name, GameObject* parent, Vec2 position, Vec2 size) {
  GameObject* panel = Box(name, parent, position, size);
  auto* image = panel->AddComponent<Image>();
  image->sprite = Art("panel", 160, 160, 40);
  image->type = Image::Type::Sliced;
  return panel;
}

Button* TextButton(const std::string& name, GameObject* parent, Vec2 position, Vec2 size, const std::string& text,
                   float fontSize) {
  GameObject* o = Box(name, parent, position, size);
  auto* face = o->AddComponent<Image>();
  face->sprite = Art("button", 120, 72, 28);
  face->type = Image::Type::Sliced;
  auto* button = o->AddComponent<Button>();
  // The label is 40 units smaller than the button each way and sits 6 above its centre: a 460 x
  // 150 button gets a 420 x 110 label. Both sides of the button must exceed 40, or no room is left
  // for the text.
  Label("Text", o, text, {0, 6}, {size.x - 40, size.y - 40}, fontSize, true, Color::White());
  return button;
}

Button* IconButton(const std::string& name, GameObject* parent, const std::string& icon, Vec2 position, float size) {
  GameObject* o = Box(name, parent, position, {size, size});
  auto* face = o->AddComponent<Image>();
  face->sprite = Art("panel", 160, 160, 40);
  face->type = Image::Type::Sliced;
  face->color = Color::Hex(0xC9D0FF);
  auto* button = o->AddComponent<Button>();
  // The icon takes 55% of the side, so a button of 100 shows an icon of 55, centred on the face.
  Picture("Icon", o, Icon(icon), {0, 0}, {size * 0.55f, size * 0.55f});
  return button;
}

}  // namespace fourinarow::kit

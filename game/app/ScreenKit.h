// ScreenKit: small helpers for building the play scene's panels as widget objects: boxes, labels,
// pictures from the art folder, buttons with a label or an icon. Sizes are canvas units of the
// 1080 x 1920 portrait reference, y up, positions relative to the parent's centre unless anchored.
//
//   GameObject* panel = kit::Panel("PausePanel", window, {0, 0}, {820, 1040});
//   Button* resume = kit::TextButton("Resume", panel, {0, -380}, {460, 150}, "RESUME");
#pragma once

#include <string>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
class OrientationLayout;
}

namespace fourinarow::kit {

// The portrait and landscape arrangement of the canvas `object` lies on, or null.
OrientationLayout* OrientationLayoutOf(GameObject* object);

// The palette of the art.
inline constexpr Color INK = Color::Hex(0x11153D);
inline constexpr Color DARK_INK = Color::Hex(0x2B2140);
inline constexpr Color TEXT = Color::Hex(0xF2F4FF);
inline constexpr Color SOFT_TEXT = Color::Hex(0xB9C2FF);
inline constexpr Color GOLD = Color::Hex(0xFFD23F);
inline constexpr Color CORAL = Color::Hex(0xFF7B6B);
inline constexpr Color AMBER = Color::Hex(0xFFB21E);
inline constexpr Color PANEL_BODY = Color::Hex(0x2A3180);
inline constexpr Color PANEL_BORDER = Color::Hex(0x4A55C8);

// A picture with its natural size and one nine-slice border on every side (0: none).
Sprite Art(const std::string& name, float width, float height, float border = 0);
// A square 64-unit icon.
inline Sprite Icon(const std::string& name) { return Art(name, 64, 64); }

// An empty object of `size` at `position` under `parent`.
GameObject* Box(const std::string& name, GameObject* parent, Vec2 position, Vec2 size);
// An object covering its parent.
GameObject* Stretched(const std::string& name, GameObject* parent);
// Anchors an object to a point of its parent (0..1 fractions) and places it from there.
void Anchor(GameObject* object, Vec2 anchor, Vec2 position);

Image* Picture(const std::string& name, GameObject* parent, const Sprite& sprite, Vec2 position, Vec2 size,
               Color color = Color::White());
// A nine-slice picture.
Image* Sliced(const std::string& name, GameObject* parent, const Sprite& sprite, Vec2 position, Vec2 size,
              Color color = Color::White());
// A plain colour over the whole parent that also catches taps behind a window.
Image* Dim(GameObject* parent, float alpha);
Text* Label(const std::string& name, GameObject* parent, const std::string& text, Vec2 position, Vec2 size,
            float fontSize, bool bold = false, Color color = TEXT,
            Text::Alignment alignment = Text::Alignment::MiddleCenter);
// A window panel (panel.svg) of `size`.
GameObject* Panel(const std::string& name, GameObject* parent, Vec2 position, Vec2 size);
// An orange button with a bold label.
Button* TextButton(const std::string& name, GameObject* parent, Vec2 position, Vec2 size, const std::string& text,
                   float fontSize = 48);
// A round-cornered button with an icon only.
Button* IconButton(const std::string& name, GameObject* parent, const std::string& icon, Vec2 position, float size);

}  // namespace fourinarow::kit

// The dialog overlay's template: builds the overlay's objects (dialog panel with title, body and
// buttons, the loading layer with its wheel, the toast) styled with the game's art, and returns
// the overlay's root, which carries the Dialog component. DialogBox uses it unless the scene sets
// another template.
//
//   GameObject* overlay = BuildDialogOverlay(facade->gameObject());
//
// The overlay stretches over its parent, so the facade's object should cover the canvas.
#pragma once

#include "platform/Component.h"

namespace fourinarow {

class GameObject;

GameObject* BuildDialogOverlay(GameObject* parent);

// Turns its object clockwise at a steady speed in game time (the loading wheel).
class LoadingWheel : public Component {
 public:
  float degreesPerSecond = 300;

 protected:
  void Update() override;
};

}  // namespace fourinarow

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

// Turns its object clockwise in game time (the loading wheel), a dot of the wheel's art at a time:
// its picture changes only at each step, so the frames between two steps draw nothing, and a wheel
// that turns for minutes costs a few drawn frames a second instead of every frame.
class LoadingWheel : public Component {
 public:
  float degreesPerSecond = 300;  // the average speed
  // One step, in degrees: the angle between two dots of the art (eight dots); 0 turns it smoothly.
  float stepDegrees = 45;

 protected:
  void Update() override;

 private:
  bool _started = false;
  float _startRotation = 0;  // the rotation the scene gave it
  float _turned = 0;         // degrees turned so far, within one turn
};

}  // namespace fourinarow

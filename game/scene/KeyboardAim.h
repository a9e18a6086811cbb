// KeyboardAim: desktop play with the keys. Left/Right move the line indicator one column over the
// board, Enter, Space or Down drop a chip there, as a tap on the column would. The keys act only on
// the bare game screen (no window, dialog or loading screen) while a person on this device is to
// move.
//
//   KeyboardAim keys(controller);   // the main scene controller, which owns it
//   keys.Update();                  // once a frame
//
// It keeps no state of its own: the column is read back from where the line indicator stands.
#pragma once

namespace fourinarow {

class UIGameSceneController;

class KeyboardAim {
 public:
  // NOTE: `scene` owns this object.
  explicit KeyboardAim(UIGameSceneController& scene) : _scene(scene) {}

  // Reads this frame's key presses and acts on them.
  void Update();
  // The column under the line indicator (0 = leftmost); -1 without a board or an indicator.
  int Column() const;

 private:
  void MoveColumn(int step);
  void DropAtColumn();

  UIGameSceneController& _scene;
};

}  // namespace fourinarow

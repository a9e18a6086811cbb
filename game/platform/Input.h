// Input: keys pressed this frame and the device's accelerometer. The driver (SDL or a test) feeds
// it before a frame; the engine clears the per-frame state at the end of the frame.
//
//   if (Input::GetKeyDown(KeyCode::Escape)) HandleBack();
#pragma once

#include "Math.h"

namespace fourinarow {

// H and U: the hint and the undo on the game screen.
enum class KeyCode { Escape, Left, Right, Up, Down, Return, Space, Backspace, Tab, H, U, Count };

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

class Input {
 public:
  // True during the frame after the key went down.
  static bool GetKeyDown(KeyCode key);
  // Driver side.
  static void PressKey(KeyCode key);
  static void EndFrame();
  static void Reset();

  // The accelerometer in units of g. A device without one reads as lying at rest: (0, 0, -1).
  static Vec3 acceleration();
  static void SetAcceleration(Vec3 value);
};

}  // namespace fourinarow

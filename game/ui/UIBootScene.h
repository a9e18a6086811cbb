// UIBootScene: the boot scene's only behaviour. When it wakes it waits `loadDelay` seconds of game
// time and then loads the play scene (build index 1; the boot scene is index 0).
//
//   GameObject* boot = GameObject::Create("Boot");
//   boot->AddComponent<UIBootScene>(1.0f);
#pragma once

#include "platform/Component.h"

namespace fourinarow {

class UIBootScene : public Component {
 public:
  static constexpr int PLAY_SCENE_INDEX = 1;

  explicit UIBootScene(float loadDelay = 1.0f) : loadDelay(loadDelay) {}

  // Seconds between waking and the start of the play scene's loading. Read when the component wakes.
  float loadDelay = 1.0f;

 protected:
  void Awake() override;
};

// Does nothing; it marks the backdrop of the boot scene.
class UIBGScreenController : public Component {};

}  // namespace fourinarow

// UIBootScene: hands the app over from the boot scene to the play scene.
#include "ui/UIBootScene.h"

#include "platform/Engine.h"
#include "services/ExtensionUtils.h"

namespace fourinarow {

void UIBootScene::Awake() {
  ExtensionUtils::InvokeDelayed(
      this,
      [] {
        if (Engine* engine = Engine::instance()) engine->LoadScene(PLAY_SCENE_INDEX);
      },
      loadDelay);
}

}  // namespace fourinarow

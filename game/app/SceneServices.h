// The play scene's services and overlay, made by the scene's builder around the areas:
//
//   Result<SceneServices> services = BuildSceneServices(options);   // step 2, before any area
//   ...areas...
//   BuildOverlay(canvas);                                           // last: above everything
//
// Services: the preferences and the back-end session (from the scene data's "backend" section, the
// address overridable by --server and FOURINAROW_SERVER), sound, advertising, haptics and the
// multiplayer connection. Those that survive scene loads are made once: a later load of the play
// scene finds them alive and makes nothing new.
#pragma once

#include "app/GameOptions.h"
#include "platform/Status.h"

namespace fourinarow {

class GameObject;
class PlayFabManager;
class Vibrations;

struct SceneServices {
  PlayFabManager* playFabManager = nullptr;
  Vibrations* vibrations = nullptr;
};

// A back-end session made before the scene (a test's, over its own client) is kept and used.
Result<SceneServices> BuildSceneServices(const GameOptions& options);

// The dialog overlay's facade (dialogs, loading layer, toasts), covering `canvas` as its last child.
void BuildOverlay(GameObject* canvas);

}  // namespace fourinarow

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

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/GameOptions.h"
#include "platform/Status.h"

namespace fourinarow {

class DialogBox;
class GameObject;
class GameRedirectSystem;
class PlayFabManager;
class Vibrations;

struct SceneServices {
  PlayFabManager* playFabManager = nullptr;
  Vibrations* vibrations = nullptr;
};

// A back-end session made before the scene (a test's, over its own client) is kept and used.
Result<SceneServices> BuildSceneServices(const GameOptions& options);

// The version gate of the play scene: the section "redirect" of the scene data
// ({"jsonDownloadURL": "/v1/redirect", "storeHost": "play.google.com"}); an address that starts with
// '/' is on the back end's server (`serverUrl`). Its dialogs and loading layer go through DialogBox.
GameRedirectSystem* BuildRedirectSystem(const nlohmann::json& sceneData, const std::string& serverUrl);

// Advertising: AdsManager over the desktop's house-ad networks (fourinarow-server at `serverUrl`),
// drawn by AdCards above everything; the banner strip takes its room from `mainSceneRoot`. The
// section "ads" of the scene data holds the unit ids, placement game id, banner-network key and the
// cards' timings. No full-screen ad is shown while a match has chips on the board and is not over.
void BuildAdvertising(GameObject* canvas, GameObject* mainSceneRoot, const nlohmann::json& sceneData,
                      const std::string& serverUrl);

// The dialog overlay's facade (dialogs, loading layer, toasts), covering `canvas` as its last child.
DialogBox* BuildOverlay(GameObject* canvas);

}  // namespace fourinarow

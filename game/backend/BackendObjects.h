// The back end's scene objects, made by the composition root in its fixed order:
//
//   Result<BackendSceneData> data = LoadBackendSceneData(assetDir / "scenes/GameScene.json", options.server);
//   BuildBackendObjects(*data);          // before anything reads the preferences
//
// "PlayerPreference" (prepares the store on the first launch, saves it on pause and quit) and
// "PlayFabManager" with its AchievementsHandler; both survive scene loads. A call while a
// PlayFabManager lives (a later load of the play scene) makes nothing and returns that one.
#pragma once

#include "backend/BackendSceneData.h"

namespace fourinarow {

class GameObject;
class PlayFabManager;
class IBackend;

// `backend` replaces the HTTP client made from the settings (tests pass a fake); it is not owned and
// must outlive the manager.
PlayFabManager* BuildBackendObjects(const BackendSceneData& data, IBackend* backend = nullptr);

}  // namespace fourinarow

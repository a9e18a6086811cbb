// BackendSceneData: the designer's values of the back end, from the section "backend" of the scene
// data (assets/scenes/GameScene.json): the server address, the game's identifier on the back end and
// the achievement definitions.
//
//   {"backend": {"url": "http://127.0.0.1:7350", "titleID": "4INAROW",
//                "achievements": [{"achievementID": "add1friend", "achievementTitle": "First Friend",
//                                  "stepsToComplete": 1, "completionReward": 50, "icon": "icon_add_friend"}]}}
//
// The address can be replaced: the environment variable FOURINAROW_SERVER wins over the file, and
// `--server URL` on the command line (passed in by the composition root) wins over both.
//
//   Result<BackendSceneData> data = LoadBackendSceneData(assetDir / "scenes/GameScene.json", options.server);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "backend/AchievementsHandler.h"
#include "platform/Status.h"
#include "platform/http/BackendTypes.h"

namespace fourinarow {

struct BackendSceneData {
  BackendSettings settings;  // serverUrl and titleId
  std::vector<Achievement> achievements;
};

// Reads the section from the parsed scene data. Errors name the faulty member; a missing section is
// an error too. `serverOverride` (the command line) and `environmentServer` (FOURINAROW_SERVER; null
// or empty when unset) replace the file's address when given.
Result<BackendSceneData> ReadBackendSceneData(const nlohmann::json& sceneData, std::string_view serverOverride = {},
                                              const char* environmentServer = nullptr);
// Reads the scene data file, taking the environment's FOURINAROW_SERVER.
Result<BackendSceneData> LoadBackendSceneData(const std::filesystem::path& sceneFile,
                                              std::string_view serverOverride = {});

// Whether `url` is an address the client can use: "http://" or "https://", a host, and optionally a
// port from 1 to 65535, with nothing after it but an optional "/". The error says what is wrong.
Status CheckServerUrl(std::string_view url);

}  // namespace fourinarow

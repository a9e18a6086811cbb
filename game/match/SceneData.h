// SceneData: the designer's values of the board and the match, from the sections "board" and
// "match" of the scene data (assets/scenes/GameScene.json). Other areas keep their own sections in
// the same object.
//
//   {"board": {"xCount": 8, "yCount": 7, "cellSize": 100, "chipFallAnimationCurve": {...}, ...},
//    "match": {"currentThemeIndex": 0, "testingAIvsAI": false, "gameThemes": [...], "avatars": [...]}}
//
//   Result<nlohmann::json> scene = LoadSceneDataFile(assetDir / "scenes/GameScene.json");
//   Result<BoardSceneData> board = ReadBoardSceneData(*scene);
//
// Sprites are written as a picture name ("chip1") or as an object {"name": "board_bg", "border": 36
// or [left, bottom, right, top], "size": [w, h]}; colours as [r, g, b] or [r, g, b, a] in 0..1.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "match/GameData.h"
#include "platform/Math.h"
#include "platform/Status.h"
#include "platform/tween/AnimationCurve.h"

namespace fourinarow {

struct BoardSceneData {
  int xCount = 8;  // lattice points across (columns + 1), at least 2
  int yCount = 7;  // lattice points up (rows + 1), at least 2
  int cellSize = 100;
  bool showLogs = false;
  AnimationCurve chipFallAnimationCurve = AnimationCurve::Linear();
  float fourThreeHeight = 0;
  float sixteenNineHeight = 0;
  float eighteenNineHeight = 0;
  float sixteenNineLandscape = 0;
};

struct MatchSceneData {
  int currentThemeIndex = 0;
  bool testingAIvsAI = false;
  GameData gameData;
  Sprite winPatternOutlineSprite;
  Vec2 winPatternOutlineSize{500, 64};
  // Anchored position of the status line above the board's centre, and its font size.
  Vec2 statusTextPosition{0, 470};
  float statusTextFontSize = 40;
};

// The whole scene data file as JSON. Errors name the file and what is wrong with it.
Result<nlohmann::json> LoadSceneDataFile(const std::filesystem::path& sceneFile);
// The "board" section. A missing section or member, a value of the wrong kind, or a size below
// 2 x 2 lattice points is an error naming the member.
Result<BoardSceneData> ReadBoardSceneData(const nlohmann::json& sceneData);
// The "match" section. The theme index must name one of the themes.
Result<MatchSceneData> ReadMatchSceneData(const nlohmann::json& sceneData);

}  // namespace fourinarow

// MainScreensSceneData: the designer's values of the main screens, from the section "mainScene" of
// the scene data (assets/scenes/GameScene.json): the boot scene's delay, how long the splash stays,
// the avatar choice colours, the interface's reference resolution, how it meets the screen and the
// root heights, and the text of the tutorial window.
//
//   {"mainScene": {"loadDelay": 1, "splashScreenDisplayDuration": 2.5,
//                  "guestAvatarSelectedColor": [1, 0.82, 0.25, 1], "guestAvatarDeselectedColor": [...],
//                  "referenceResolution": [1080, 1920], "matchWidthOrHeight": 1,
//                  "screenMatchMode": "Expand",
//                  "rootHeights": {"tenXNinHeight": 1080, "tenXSixtenHeight": 1200, "fourXThreeHeight": 1920},
//                  "tutorialText": "..."}}
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/Math.h"
#include "platform/Status.h"
#include "platform/widgets/CanvasScaler.h"

namespace fourinarow {

struct MainScreensSceneData {
  float loadDelay = 1.0f;
  float splashScreenDisplayDuration = 2.5f;
  Color guestAvatarSelectedColor = Color::Hex(0xFFD23F);
  Color guestAvatarDeselectedColor = Color::Hex(0x4A55C8);
  Vec2 referenceResolution{1080, 1920};
  float matchWidthOrHeight = 1.0f;
  // "Expand": the whole reference shows on a screen of any shape (a narrow phone gets a taller
  // canvas); "MatchWidthOrHeight": the factor from `matchWidthOrHeight` alone, cropping.
  ScreenMatchMode screenMatchMode = ScreenMatchMode::Expand;
  int tenXNinHeight = 1080;
  int tenXSixtenHeight = 1200;
  int fourXThreeHeight = 1920;
  std::string tutorialText;
};

// Reads the section. A missing section gives the defaults; a member of the wrong kind or out of
// range is an error naming it.
Result<MainScreensSceneData> ReadMainScreensSceneData(const nlohmann::json& sceneData);

}  // namespace fourinarow

// The play scene's main screens and windows, and the boot scene: the objects of the main scene
// controller, laid out for a 1080 x 1920 portrait canvas and styled with the game's art.
//
//   MainScreens screens = BuildMainScreens(canvas, mainData);          // before the match objects
//   MatchObjects match = BuildMatchObjects(canvas, ..., {vibrations, screens.controller});
//   PlaceBoardInGameScreen(screens, match.board);                       // the board joins the game screen
//
// Screens: the splash (logo, status line) and the game screen (pause and friends buttons, both
// players' panels with turn rings, the line indicator, the chat button and bubble, the mode buttons
// with their highlights). Windows: guest login, pause, tutorial, rating, join and share a private
// game, quick chat and friends. Every button is wired to the controller.
#pragma once

#include <filesystem>

#include "app/MainScreensSceneData.h"

namespace fourinarow {

class Engine;
class FourInARow;
class GameObject;
class UIGameSceneController;

struct MainScreens {
  UIGameSceneController* controller = nullptr;
  GameObject* gamePlayScreen = nullptr;
  // An empty marker in the game screen: the board goes at its place, above the backdrop and below
  // the panels and the line indicator.
  GameObject* boardSlot = nullptr;
};

// Builds the screens, windows and the controller under `canvas`, and gives the canvas its scaler
// and root scaler when it has none.
MainScreens BuildMainScreens(GameObject* canvas, const MainScreensSceneData& data);

// Moves the board's root into the game screen at the board slot, so that it shows, fades and hides
// with the game screen (and never shows over the splash or the windows), then wakes the controller.
void PlaceBoardInGameScreen(const MainScreens& screens, const FourInARow* board);

// The boot scene (build index 0): the backdrop and logo, and the loader that opens the play scene
// `loadDelay` seconds later.
void BuildBootScene(Engine& engine, const MainScreensSceneData& data);
// The same from the scene data file; errors name the file and the fault, and nothing is built.
Status BuildBootScene(Engine& engine, const std::filesystem::path& sceneFile);

// Builds the windows of the controller under `parent` (MainWindowsBuilder.cpp).
void BuildMainWindows(GameObject* parent, UIGameSceneController* controller, const MainScreensSceneData& data);

}  // namespace fourinarow

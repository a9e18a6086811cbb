// The play scene (build index 1, "GameScene"): its objects, made in a fixed order by one builder
// per area from the scene data (assets/scenes/GameScene.json).
//
//   engine.RegisterScene(1, Game::GAMESCENENAME, [&](Engine& e) { BuildGameScene(e, options); });
//   engine.LoadScene(1);
//
// Each builder records the objects later builders need in GameSceneObjects. To add an area, add its
// builder call at its place in BuildGameScene (GameScene.cpp) and its objects here.
//
// The hooks and links between the areas (the back end's screens, the back key, the match's view of
// the main screens, the platform's share sheet) are set here and in SceneServices.cpp, nowhere else.
#pragma once

#include <functional>
#include <string>

#include "app/GameOptions.h"
#include "platform/Status.h"

namespace fourinarow {

class Engine;
class FourInARow;
class GameManager;
class GameObject;
class GameRedirectSystem;
class UIGameSceneController;
class Vibrations;

struct GameSceneObjects {
  GameObject* canvas = nullptr;  // the interface root every area lays out in
  Vibrations* vibrations = nullptr;
  UIGameSceneController* uiGameSceneController = nullptr;
  FourInARow* board = nullptr;
  GameManager* gameManager = nullptr;
  GameRedirectSystem* redirect = nullptr;  // the version gate
};

// What the program's platform gives the scene; an empty member leaves the scene's own behaviour.
struct ScenePlatform {
  // The share sheet (subject, text, title); the windowed game copies the text to the clipboard.
  std::function<void(const std::string& subject, const std::string& text, const std::string& title)> shareSheet;
};

// Builds the scene. Errors (an unreadable or invalid scene data file) name the file and the fault;
// nothing is built then.
Result<GameSceneObjects> BuildGameScene(Engine& engine, const GameOptions& options, const ScenePlatform& platform = {});

}  // namespace fourinarow

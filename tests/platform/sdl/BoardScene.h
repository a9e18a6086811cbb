// A play scene with the real board and match controller under a scaled canvas, drawn by the SDL
// back end into an offscreen window: what the rendering test checks and the frame benchmark times.
//
//   BoardScene scene;                       // SDL_VIDEODRIVER=offscreen, software renderer
//   ASSERT_TRUE(scene.Start());
//   scene.Play({3, 3, 4, 4, 2});            // pass and play, through the board's own taps
//   scene.renderer->Render();
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/MatchObjects.h"
#include "match/Player.h"
#include "match/SceneData.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/sdl/SdlDriver.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/store/KeyValueStore.h"
#include "platform/widgets/CanvasScaler.h"
#include "state/Game.h"

namespace fourinarow::testing {

inline std::filesystem::path AssetDir() {
  const char* dir = std::getenv("FOURINAROW_ASSET_DIR");
  return dir && *dir ? dir : "assets";
}

struct BoardScene {
  KeyValueStore store = KeyValueStore::InMemory();
  KeyValueStore* previousStore = nullptr;
  std::unique_ptr<SdlDriver> driver;
  std::optional<Engine> engine;
  std::unique_ptr<SdlRenderer> renderer;
  FourInARow* board = nullptr;
  GameManager* manager = nullptr;
  std::string error;

  BoardScene() { previousStore = KeyValueStore::SetShared(&store); }
  ~BoardScene() {
    renderer.reset();
    engine.reset();
    driver.reset();
    KeyValueStore::SetShared(previousStore);
  }

  // Opens the window, builds the board and the match controller under a scaled canvas, and runs
  // until the first match has started.
  bool Start(int width = 540, int height = 960) {
    if (!Open(width, height)) return false;
    Result<nlohmann::json> data = LoadSceneDataFile(AssetDir() / "scenes" / "GameScene.json");
    if (!data.ok()) return Fail(data.status().message());
    Result<BoardSceneData> boardData = ReadBoardSceneData(*data);
    Result<MatchSceneData> matchData = ReadMatchSceneData(*data);
    if (!boardData.ok() || !matchData.ok()) return Fail("scene data");
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->rect().StretchToParent();
    canvas->AddComponent<CanvasScaler>();
    MatchObjects objects = BuildMatchObjects(canvas, *boardData, *matchData);
    return StartPassAndPlay(objects.board, objects.gameManager);
  }

  // The same with a whole play scene made by `build` (the game's own builder), for a player who has
  // played on this device before, so that the game screen comes up without the guest login.
  template <typename Build>
  bool StartWholeScene(Build&& build, int width = 540, int height = 960) {
    store.SetInt("1", 1);
    store.SetInt("isLoggedIn", 1);
    store.SetString("loginType", "Guest");
    store.SetInt("didShowTutorial", 1);
    store.SetInt("didRate", 1);
    if (!Open(width, height)) return false;
    auto [builtBoard, builtManager] = build(*engine);
    if (!builtBoard || !builtManager) return Fail("the scene was not built");
    return StartPassAndPlay(builtBoard, builtManager);
  }

  bool Open(int width, int height) {
    SdlDriverOptions options;
    options.width = width;
    options.height = height;
    options.softwareRenderer = true;
    Result<std::unique_ptr<SdlDriver>> created = SdlDriver::Create(options);
    if (!created.ok()) return Fail(created.status().message());
    driver = std::move(*created);
    engine.emplace();
    renderer = std::make_unique<SdlRenderer>(driver->renderer(), AssetDir());
    driver->onRendererChanged = [this](SDL_Renderer* r) { renderer->SetRenderer(r); };

    return true;
  }

  bool StartPassAndPlay(FourInARow* builtBoard, GameManager* builtManager) {
    board = builtBoard;
    manager = builtManager;
    bool started = engine->RunUntil([&] { return !board->cells.empty() && !manager->players.empty(); }, 10.0);
    if (!started) return Fail("the first match did not start");
    manager->PlayPVP(false);
    engine->Advance(0.5);
    return true;
  }

  // Drops chips into `columns` in turn (pass and play) and waits for each to land.
  bool Play(std::initializer_list<int> columns) {
    for (int column : columns) {
      if (!engine->RunUntil([&] { return Ready(); }, 5.0)) return Fail("the board never became ready");
      board->OnCellTap(0, Vec2(static_cast<float>(column), 0), false, false);
      if (!board->tweeningChip) return Fail("column " + std::to_string(column) + " refused the chip");
      if (!engine->RunUntil([&] { return !board->tweeningChip; }, 5.0)) return Fail("the chip never landed");
    }
    engine->Advance(0.3);
    return true;
  }

  bool Ready() const {
    Player* current = manager->currentPlayer();
    return current && !current->isAI && !manager->gameOver && !board->tweeningChip;
  }

 private:
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }
};

}  // namespace fourinarow::testing

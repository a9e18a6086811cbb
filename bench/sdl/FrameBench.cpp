// Frame time of the windowed game with the software renderer in an offscreen window: one engine
// step plus the draw and present of a mid-game board (cached pictures), the same with a dialog over it, and a
// draw with every picture and text made again (the first frame, or the one after a resize).
//
//   SDL_VIDEODRIVER=offscreen build-release/bin/sdl_frame_bench
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../../tests/platform/sdl/BoardScene.h"
#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "platform/GameObject.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

using testing::BoardScene;

bool StartMidGame(BoardScene& scene, int width, int height, benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("FOURINAROW_ASSET_DIR", FOURINAROW_BENCH_ASSET_DIR, 0);
  Log::SetLevel(LogLevel::Off);
  if (!scene.Start(width, height) || !scene.Play({3, 3, 4, 4, 2, 5, 3, 2})) {
    state.SkipWithError(scene.error.c_str());
    return false;
  }
  return true;
}

void BM_StepAndRenderMidGameBoard(benchmark::State& state) {
  BoardScene scene;
  if (!StartMidGame(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state)) return;
  scene.renderer->Render();
  for (auto _ : state) {
    scene.engine->Step(1.0f / 60);
    scene.renderer->Render();
    SDL_RenderPresent(scene.driver->renderer());  // runs the queued drawing
  }
  state.counters["textures"] = static_cast<double>(scene.renderer->cachedTextures());
}
BENCHMARK(BM_StepAndRenderMidGameBoard)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// The whole game screen (backdrop, players' panels, buttons, the board) in pass and play.
void BM_StepAndRenderGameScreen(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("FOURINAROW_ASSET_DIR", FOURINAROW_BENCH_ASSET_DIR, 0);
  BoardScene scene;
  GameOptions options;
  options.assetDir = testing::AssetDir();
  options.server = "http://127.0.0.1:9";  // nothing answers: the game goes on offline
  bool started = scene.StartWholeScene([&](Engine& engine) {
    Result<GameSceneObjects> built = BuildGameScene(engine, options);
    Log::SetLevel(LogLevel::Off);
    return built.ok() ? std::make_pair(built->board, built->gameManager)
                      : std::make_pair<FourInARow*, GameManager*>(nullptr, nullptr);
  });
  if (!started || !scene.Play({3, 3, 4, 4, 2, 5, 3, 2})) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  scene.engine->Advance(3.0);
  scene.renderer->Render();
  uint64_t rasterisedBefore = scene.renderer->rasterisations() + scene.renderer->textRenders();
  for (auto _ : state) {
    scene.engine->Step(1.0f / 60);
    scene.renderer->Render();
    SDL_RenderPresent(scene.driver->renderer());
  }
  state.counters["textures"] = static_cast<double>(scene.renderer->cachedTextures());
  state.counters["made/frame"] = benchmark::Counter(
      static_cast<double>(scene.renderer->rasterisations() + scene.renderer->textRenders() - rasterisedBefore),
      benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepAndRenderGameScreen)->Unit(benchmark::kMillisecond);

void BM_StepAndRenderWithDialog(benchmark::State& state) {
  BoardScene scene;
  if (!StartMidGame(scene, 540, 960, state)) return;
  GameObject* facade = GameObject::Create("DialogBox");
  facade->rect().StretchToParent();
  facade->AddComponent<DialogBox>();
  DialogBox::Show("Quit Game", "Are you sure you \nwant to quit the game?", "Quit", "Cancel", nullptr);
  scene.engine->Advance(1.0);
  scene.renderer->Render();
  for (auto _ : state) {
    scene.engine->Step(1.0f / 60);
    scene.renderer->Render();
    SDL_RenderPresent(scene.driver->renderer());  // runs the queued drawing
  }
}
BENCHMARK(BM_StepAndRenderWithDialog)->Unit(benchmark::kMillisecond);

void BM_RenderMidGameBoardColdCache(benchmark::State& state) {
  BoardScene scene;
  if (!StartMidGame(scene, 540, 960, state)) return;
  for (auto _ : state) {
    scene.renderer->DropTextures();
    scene.renderer->Render();
    SDL_RenderPresent(scene.driver->renderer());
  }
}
BENCHMARK(BM_RenderMidGameBoardColdCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fourinarow

BENCHMARK_MAIN();

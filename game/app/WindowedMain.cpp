// The windowed game: the SDL window, the real clock, the widget renderer and the audio, around the
// same play scene the headless run uses. With --screenshot the clock is stepped at 60 frames a
// second without waiting, the given columns are played, and a PNG of the window is written after
// --after seconds of game time.
//
//   fourinarow                                             the game in a 540 x 960 window
//   fourinarow --screenshot board.png --after 6 --moves 3,3,4,4,2
#include <SDL.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "app/HeadlessMain.h"
#include "app/MainScreensBuilder.h"
#include "app/ScriptedSession.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "match/Player.h"
#include "platform/Audio.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/sdl/Screenshot.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDriver.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/store/DeviceId.h"
#include "platform/store/KeyValueStore.h"
#include "platform/store/ProfileFolder.h"
#include "platform/widgets/EventSystem.h"
#include "scene/UIGameSceneController.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

constexpr float SCREENSHOT_FRAME = 1.0f / 60.0f;
constexpr double FRAME_CAP_SECONDS = 1.0 / 60.0;

std::deque<int> ParseColumns(const std::string& text) {
  std::deque<int> columns;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (!item.empty()) columns.push_back(std::stoi(item));
  }
  return columns;
}

// Plays the screenshot's columns through the board's own tap path, one whenever a person on this
// device may drop: the board is built, a match runs, no chip is falling and the seat is not the
// computer's.
class MovePlayer {
 public:
  MovePlayer(FourInARow* board, std::deque<int> columns) : _board(board), _columns(std::move(columns)) {}

  void Frame() {
    if (_columns.empty() || !_board) return;
    GameManager* manager = GameManager::instance;
    if (!manager || _board->cells.empty() || manager->players.empty()) return;
    if (!_startedPassAndPlay) {
      // The first match (against the computer) has opened: replace it by pass and play, so that
      // every given column is a person's move.
      _startedPassAndPlay = true;
      manager->PlayPVP(false);
      return;
    }
    Player* current = manager->currentPlayer();
    if (manager->gameOver || _board->tweeningChip || !current || current->isAI) return;
    int column = _columns.front();
    _columns.pop_front();
    _board->OnCellTap(0, Vec2(static_cast<float>(column), 0), false, false);
    if (!_board->tweeningChip) Log::Warning("screenshot: column " + std::to_string(column) + " refused the chip");
  }

 private:
  FourInARow* _board;
  std::deque<int> _columns;
  bool _startedPassAndPlay = false;
};

void EnsureEventSystem() {
  if (EventSystem::current) return;
  GameObject* events = GameObject::Create("EventSystem");
  events->DontDestroyOnLoad();
  events->AddComponent<EventSystem>();
}

// A player who has played on this device before, so that a screenshot run shows the game screen
// rather than the first launch's guest login. Without a back end answering, the game goes on offline.
void SeedReturningPlayer(KeyValueStore& store) {
  store.SetInt("1", 1);  // the preferences' first-launch marker
  store.SetInt("isLoggedIn", 1);
  store.SetString("loginType", "Guest");
  store.SetString("playerName", "Annie");
  store.SetInt("avatarIndex", 2);
  store.SetInt("didShowTutorial", 1);
  store.SetInt("didRate", 1);
  for (const char* on : {"isMusicEnabled", "isSFXEnabled", "vibrationEnabled"}) store.SetInt(on, 1);
  store.SetInt("coins", 1250);
}

}  // namespace

int RunWindowed(const GameOptions& options) {
  bool screenshotMode = !options.screenshot.empty();
  bool scriptMode = !options.script.empty();
  if (options.seed) Random::InitState(*options.seed);
  Game::ResetState();

  // The preferences: the profile folder's store, or (for a screenshot run without --profile) one
  // in memory, so that taking pictures never changes the player's own settings; the screenshot's
  // player is a returning one. A scripted run
  // without --profile is a first launch in memory too.
  std::optional<KeyValueStore> store;
  if ((screenshotMode || scriptMode) && options.profile.empty()) {
    store = KeyValueStore::InMemory();
    if (screenshotMode) SeedReturningPlayer(*store);
  } else {
    Result<std::filesystem::path> folder = ProfileFolder::Resolve(options.profile);
    if (!folder.ok()) {
      std::cerr << "fourinarow: " << folder.status().message() << "\n";
      return 1;
    }
    store = KeyValueStore::Open(*folder / KeyValueStore::FILE_NAME);
    if (Result<std::string> id = DeviceId::LoadOrCreate(*folder); id.ok()) Device::SetUniqueIdentifier(*id);
  }
  KeyValueStore* previousStore = KeyValueStore::SetShared(&*store);
  // A screenshot run of that kind keeps to itself: no back end answers it (unless --server names one).
  GameOptions sceneOptions = options;
  if (screenshotMode && options.profile.empty() && options.server.empty()) sceneOptions.server = "http://127.0.0.1:9";

  SdlDriverOptions windowOptions;
  windowOptions.softwareRenderer = screenshotMode || scriptMode;  // the same pixels everywhere
  Result<std::unique_ptr<SdlDriver>> created = SdlDriver::Create(windowOptions);
  if (!created.ok()) {
    std::cerr << "fourinarow: " << created.status().message() << "\n";
    KeyValueStore::SetShared(previousStore);
    return 1;
  }
  std::unique_ptr<SdlDriver> driver = std::move(*created);

  // Declared before the engine, so that the scene's players are gone before the device closes.
  std::unique_ptr<SdlAudio> audio;
  if (!screenshotMode) {
    audio = std::make_unique<SdlAudio>(options.assetDir);
    AudioDevice::SetCurrent(audio.get());
    driver->onPause = [&audio](bool paused) { audio->SetSuspended(paused); };
  }

  int status = 0;
  {
    Engine engine;
    SdlRenderer renderer(driver->renderer(), options.assetDir);
    driver->onTexturesLost = [&renderer] { renderer.DropTextures(); };
    driver->onRendererChanged = [&renderer](SDL_Renderer* r) { renderer.SetRenderer(r); };

    Result<std::unique_ptr<ScriptedSession>> session =
        ScriptedSession::Create(options, *driver, renderer, std::cout);
    if (!session.ok()) {
      std::cerr << "fourinarow: " << session.status().message() << "\n";
      status = 2;
    }

    // The desktop's share sheet: the text goes to the clipboard.
    ScenePlatform platform;
    platform.shareSheet = [](const std::string&, const std::string& text, const std::string&) {
      if (SDL_SetClipboardText(text.c_str()) == 0) DialogBox::ShowToastMessage("Copied to the clipboard", 3.0f);
    };
    Result<GameSceneObjects> scene = Status(StatusCode::NotFound, "the scene was not built");
    engine.RegisterScene(1, Game::GAMESCENENAME, [&](Engine& e) {
      scene = BuildGameScene(e, sceneOptions, platform);
      EnsureEventSystem();
      if (!scene.ok() && !screenshotMode) {
        std::cerr << "fourinarow: " << scene.status().message() << "\n";
        status = 1;
        e.Quit();
      }
    });
    // The app opens on the boot scene, which hands over to the play scene after its delay; the
    // screenshot mode starts on the play scene itself.
    if (!screenshotMode) {
      engine.RegisterScene(0, "BootScene", [&](Engine& e) {
        if (Status built = BuildBootScene(e, options.assetDir / "scenes" / "GameScene.json"); !built.ok()) {
          std::cerr << "fourinarow: " << built.message() << "\n";
          status = 1;
          e.Quit();
        }
      });
    }
    if (status == 0) engine.LoadScene(screenshotMode ? 1 : 0);
    if (status != 0) {
      // The script or the boot scene could not be read; the message is out.
    } else if (screenshotMode && !scene.ok()) {
      std::cerr << "fourinarow: " << scene.status().message() << "\n";
      status = 1;
    } else if (screenshotMode) {
      MovePlayer moves(scene->board, ParseColumns(options.moves));
      while (Time::time() < options.screenshotAfter - 1e-6 && !engine.quitRequested()) {
        driver->PollEvents(engine);
        moves.Frame();
        engine.Step(SCREENSHOT_FRAME);
      }
      renderer.Render();
      if (Status saved = SaveScreenshot(driver->renderer(), options.screenshot); !saved.ok()) {
        std::cerr << "fourinarow: " << saved.message() << "\n";
        status = 1;
      }
      engine.Quit();
    } else {
      ScriptedSession* scripted = session.ok() ? session->get() : nullptr;
      const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
      Uint64 last = SDL_GetPerformanceCounter();
      uint64_t frames = 0;
      while (!engine.quitRequested()) {
        if (scripted) scripted->BeforeFrame(engine);
        driver->PollEvents(engine);
        if (engine.quitRequested()) break;
        Uint64 now = SDL_GetPerformanceCounter();
        // A long stall (a dragged window, a debugger) counts as one tenth of a second.
        float dt = static_cast<float>(std::min(0.1, (now - last) / frequency));
        if (scripted) dt = scripted->FrameTime(dt);
        last = now;
        engine.Step(dt);
        if (scripted) scripted->AfterFrame();
        // A script runs faster than real time; every sixth frame is enough to watch it.
        if (scripted && scripted->scripted() && ++frames % 6 != 0) continue;
        renderer.Render();
        SDL_RenderPresent(driver->renderer());
        if (!driver->vsync() && !(scripted && scripted->scripted())) {
          double spent = (SDL_GetPerformanceCounter() - now) / frequency;
          if (spent < FRAME_CAP_SECONDS) SDL_Delay(static_cast<Uint32>((FRAME_CAP_SECONDS - spent) * 1000));
        }
      }
    }
    if (session.ok() && *session && status == 0) status = (*session)->ExitStatus();
    if (Status saved = store->Save(); !saved.ok()) Log::Error("preferences: " + saved.message());
    driver->onTexturesLost = nullptr;
    driver->onRendererChanged = nullptr;
  }
  AudioDevice::SetCurrent(nullptr);
  audio.reset();
  driver.reset();
  KeyValueStore::SetShared(previousStore);
  return status;
}

}  // namespace fourinarow

// WindowedSession: the preferences, the window, the audio and the scenes of the windowed game.
#include "app/WindowedSession.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "app/MainScreensBuilder.h"
#include "app/ScreenshotMode.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "online/PushNotificationManager.h"
#include "state/Game.h"
#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/store/DeviceId.h"
#include "platform/store/ProfileFolder.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"
#include "ui/DialogBox.h"
#include "ui/OrientationLayout.h"
#include "ui/UIRootScaler.h"

#ifdef __EMSCRIPTEN__
#include "app/WebPage.h"
#include "platform/MainThreadQueue.h"
#endif

namespace fourinarow {
namespace {

#ifndef __EMSCRIPTEN__
constexpr double FRAME_CAP_SECONDS = 1.0 / 60.0;

// One frame of the display the window is on (60 Hz when it does not say).
double FrameSeconds(SDL_Window* window) {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    return 1.0 / mode.refresh_rate;
  return FRAME_CAP_SECONDS;
}
#endif

void EnsureEventSystem() {
  if (EventSystem::current) return;
  GameObject* events = GameObject::Create("EventSystem");
  events->DontDestroyOnLoad();
  events->AddComponent<EventSystem>();
}

}  // namespace

WindowedMode WindowedModeOf(const GameOptions& options) {
  if (!options.screenshot.empty()) return WindowedMode::Screenshot;
  if (!options.script.empty()) return WindowedMode::Scripted;
  return WindowedMode::Game;
}

Result<WindowedSession::Preferences> WindowedSession::OpenPreferences(const GameOptions& options, WindowedMode mode) {
  // The profile folder's store, or (for a screenshot or a scripted run without --profile) one in
  // memory, so that taking pictures never changes the player's own settings; the screenshot's
  // player is a returning one, a scripted run's a first launch.
  if (mode != WindowedMode::Game && options.profile.empty()) {
    Preferences preferences{KeyValueStore::InMemory(), std::nullopt};
    if (mode == WindowedMode::Screenshot) SeedReturningPlayer(preferences.store);
    // Nothing of such a run is kept: its device is a new one each time.
    Result<std::string> id = DeviceId::Generate();
    if (!id.ok()) return id.status();
    preferences.deviceId = *id;
    return preferences;
  }
  Result<std::filesystem::path> folder = ProfileFolder::Resolve(options.profile);
  if (!folder.ok()) return folder.status();
  Preferences preferences{KeyValueStore::Open(*folder / KeyValueStore::FILE_NAME), std::nullopt};
  Result<RunDeviceId> id = DeviceId::ForRun(*folder);
  if (!id.ok()) return id.status();
  preferences.deviceId = id->id;
  preferences.deviceIdKept = id->kept;
  return preferences;
}

Result<std::unique_ptr<WindowedSession>> WindowedSession::Open(const GameOptions& options, WindowedMode mode) {
  Result<Preferences> preferences = OpenPreferences(options, mode);
  if (!preferences.ok()) return preferences.status();
  SdlDriverOptions windowOptions;
  // The same pixels everywhere, unless SDL_RENDER_DRIVER names the renderer (to measure a script
  // run on the one a player's window uses).
  const char* renderDriver = std::getenv("SDL_RENDER_DRIVER");
  windowOptions.softwareRenderer = mode != WindowedMode::Game && !(renderDriver && *renderDriver);
  if (options.windowWidth > 0 && options.windowHeight > 0) {
    windowOptions.width = options.windowWidth;
    windowOptions.height = options.windowHeight;
  }
#ifdef __EMSCRIPTEN__
  // The page: the canvas fills the browser's window, drawn on WebGL at the device's pixel ratio.
  windowOptions.softwareRenderer = false;
  web::ViewportSize(&windowOptions.width, &windowOptions.height);
  windowOptions.width = std::max(windowOptions.width, 1);
  windowOptions.height = std::max(windowOptions.height, 1);
#endif
  Result<std::unique_ptr<SdlDriver>> driver = SdlDriver::Create(windowOptions);
  if (!driver.ok()) return driver.status();
  return std::unique_ptr<WindowedSession>(
      new WindowedSession(options, mode, std::move(*preferences), std::move(*driver)));
}

WindowedSession::WindowedSession(const GameOptions& options, WindowedMode mode, Preferences preferences,
                                 std::unique_ptr<SdlDriver> driver)
    : _mode(mode),
      _options(options),
      _sceneOptions(options),
      _store(std::move(preferences.store)),
      _driver(std::move(driver)),
      _audio(mode != WindowedMode::Screenshot ? std::make_unique<SdlAudio>(options.assetDir) : nullptr),
      _renderer(_driver->renderer(), options.assetDir) {
  if (preferences.deviceId) Device::SetUniqueIdentifier(*preferences.deviceId);
  _tellProgressNotKept = !preferences.deviceIdKept && mode != WindowedMode::Screenshot;
  // A screenshot run on a store in memory keeps to itself: no back end answers it (unless --server
  // names one).
  if (mode == WindowedMode::Screenshot && options.profile.empty() && options.server.empty())
    _sceneOptions.server = "http://127.0.0.1:9";
  if (_audio) {
    _audioDevice.emplace(_audio.get());
    _driver->onPause = [audio = _audio.get()](bool paused) { audio->SetSuspended(paused); };
  }
  _driver->onTexturesLost = [this] {
    _renderer.DropTextures();
    _renderer.Invalidate();
  };
  _driver->onRendererChanged = [this](SDL_Renderer* r) { _renderer.SetRenderer(r); };
  _driver->onResized = [this] { RedrawAtWindowSize(); };
  _driver->onExposed = [this] { _renderer.Invalidate(); };
}

void WindowedSession::RedrawAtWindowSize() {
  // The layout for the window's shape first (portrait and landscape use different reference
  // heights and board heights), then the canvas for its size.
  if (CanvasScaler* scaler = CanvasScaler::current()) {
    if (auto* root = scaler->GetComponent<UIRootScaler>()) root->FollowScreenShape();
  }
  if (GameManager* gm = GameManager::instance)
    if (FourInARow* board = gm->fourInARow.get()) board->FollowScreenShape();
  if (CanvasScaler* scaler = CanvasScaler::current()) {
    scaler->Refresh();
    if (auto* layout = scaler->GetComponent<OrientationLayout>()) layout->Apply();
  }
  _renderer.Render();
  SDL_RenderPresent(_driver->renderer());
}

void WindowedSession::RegisterGameScene() {
  _engine.RegisterScene(1, Game::GAMESCENENAME, [this](Engine& e) {
    // The desktop's share sheet: the text goes to the clipboard.
    ScenePlatform platform;
#ifdef __EMSCRIPTEN__
    // The browser's share sheet, else the clipboard.
    platform.shareSheet = [](const std::string& subject, const std::string& text, const std::string& title) {
      web::Share(subject, text, title, [] {
        // NOTE: the page answers between frames; the toast is shown in the next one.
        MainThreadQueue::Post([] { DialogBox::ShowToastMessage("Copied to the clipboard", 3.0f); });
      });
    };
#else
    platform.shareSheet = [](const std::string&, const std::string& text, const std::string&) {
      if (SDL_SetClipboardText(text.c_str()) == 0) DialogBox::ShowToastMessage("Copied to the clipboard", 3.0f);
    };
#endif
    Result<GameSceneObjects> scene = BuildGameScene(e, _sceneOptions, platform);
    _built = scene.status();
    ConnectDesktopNotifications(e);
    if (scene.ok()) _scene = *scene;
    EnsureEventSystem();
    if (scene.ok() && _tellProgressNotKept) TellProgressNotKept(e);
    if (!scene.ok() && _mode != WindowedMode::Screenshot) {
      std::cerr << "fourinarow: " << scene.status().message() << "\n";
      _failure = 1;
      e.Quit();
    }
  });
}

void WindowedSession::ConnectDesktopNotifications(Engine& engine) {
  PushNotificationManager* push = PushNotificationManager::instance;
  if (!push || _mode == WindowedMode::Screenshot) return;
  if (!_notifier) _notifier = std::make_shared<DesktopNotifier>(Device::productName());
  std::weak_ptr<DesktopNotifier> notifier = _notifier;
  const WindowFocus* focus = &_focus;
  // NOTE: the push component lives in the engine, which goes before the focus and the notifier
  // (declared before it).
  push->isInForeground = [focus] { return focus->inForeground(); };
  push->showDesktopNotification = [notifier](const PushNotification& notification, std::function<void()> onOpened) {
    if (auto shown = notifier.lock()) shown->Show(notification.body, std::move(onOpened));
  };
  if (!_notifierHook) {
    _notifierHook = engine.AddHook(FramePhase::BeforeUpdate, [notifier](float) {
      if (auto shown = notifier.lock()) shown->Service();
    });
  }
}

void WindowedSession::TellProgressNotKept(Engine& engine) {
  _tellProgressNotKept = false;
  // NOTE: shown from a frame hook, once the scene's dialog facade is awake and no other dialog is
  // up (a dialog shown over another one is dropped); the hook removes itself once it has shown it.
  auto hook = std::make_shared<Engine::HookId>(0);
  *hook = engine.AddHook(FramePhase::BeforeUpdate, [&engine, hook](float) {
    if (!DialogBox::mInst || DialogBox::showingDialog()) return;
    DialogBox::Show("Progress not saved",
                    "Your progress cannot be saved on this device: this game starts as a new player each time.",
                    "OK", nullptr);
    if (DialogBox::showingDialog()) engine.RemoveHook(*hook);
  });
}

void WindowedSession::RegisterBootScene() {
  _engine.RegisterScene(0, "BootScene", [this](Engine& e) {
    if (Status built = BuildBootScene(e, _options.assetDir / "scenes" / "GameScene.json"); !built.ok()) {
      std::cerr << "fourinarow: " << built.message() << "\n";
      _failure = 1;
      e.Quit();
    }
  });
}

#ifndef __EMSCRIPTEN__
bool WindowedSession::PresentAndPace(Uint64 frameStart) {
  if (_frameSeconds <= 0) _frameSeconds = FrameSeconds(_driver->window());
  // A software renderer's output keeps its pixels between frames: a frame redraws what changed.
  _renderer.keepsPicture = _driver->softwareRenderer();
  // A frame that would come out as the last one is neither drawn nor presented: a still screen
  // costs the engine's step and no pixels.
  const bool drew = _renderer.RenderIfChanged();
  if (drew) _driver->Present(_renderer.drawnAreas());
  // NOTE: a renderer may report vsync and still present at once (no compositor, a software GL),
  // so the pace is kept by the clock whatever it reports; a present that did wait for the display
  // leaves nothing to sleep.
  const double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) /
                       static_cast<double>(SDL_GetPerformanceFrequency());
  if (spent < _frameSeconds) SDL_Delay(static_cast<Uint32>((_frameSeconds - spent) * 1000));
  return drew;
}
#endif

void WindowedSession::SavePreferences() {
  if (Status saved = _store.Save(); !saved.ok()) Log::Error("preferences: " + saved.message());
}

}  // namespace fourinarow

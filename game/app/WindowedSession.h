// WindowedSession: what every windowed mode of the game shares: the preferences (the profile
// folder's, or a store in memory), the SDL window, the audio, the engine, the widget renderer and
// the play and boot scenes. Everything it changes outside itself (the shared preferences, the
// device id, the audio device, the share sheet, the log level, the window's hooks) comes back when
// it is destroyed.
//
//   Result<std::unique_ptr<WindowedSession>> session = WindowedSession::Open(options, mode);
//   (*session)->RegisterGameScene();
//   (*session)->engine().LoadScene(1);
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/DesktopNotifier.h"
#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "app/RunGuards.h"
#include "platform/Engine.h"
#include "platform/Status.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDriver.h"
#include "platform/sdl/SdlRenderer.h"
#include "platform/store/KeyValueStore.h"
#include "scene/UIGameSceneController.h"

namespace fourinarow {

// How the windowed game runs: as the game on the real clock, as a screenshot (--screenshot), or
// playing a script of player input (--script).
enum class WindowedMode { Game, Screenshot, Scripted };

WindowedMode WindowedModeOf(const GameOptions& options);

class WindowedSession {
 public:
  // Opens the preferences and the window. Errors: no profile folder, no window.
  static Result<std::unique_ptr<WindowedSession>> Open(const GameOptions& options, WindowedMode mode);

  WindowedSession(const WindowedSession&) = delete;
  WindowedSession& operator=(const WindowedSession&) = delete;

  // The play scene (build index 1), built from the options whenever it loads. Outside the
  // screenshot mode a scene that cannot be built ends the run: the message goes to standard
  // error, failure() becomes 1 and the engine quits.
  void RegisterGameScene();
  // The boot scene (build index 0), which hands over to the play scene after its delay. One that
  // cannot be built ends the run like the play scene.
  void RegisterBootScene();

  // The last build of the play scene: its status and, when it succeeded, its objects.
  const Status& sceneStatus() const { return _built; }
  const GameSceneObjects& scene() const { return _scene; }
  // 1 once a scene could not be built (the message is out), else 0.
  int failure() const { return _failure; }

  // Lays the interface out for the window's current size and shape (portrait or landscape) and
  // draws and shows a frame at once (the driver calls it on every resize).
  void RedrawAtWindowSize();

  // Writes the preferences; a fault goes to the log.
  void SavePreferences();

#ifndef __EMSCRIPTEN__
  // The end of a frame on the real clock, after its step: draws and presents the frame if it would
  // differ from the last one (with a software renderer only the changed parts), then waits out the
  // rest of one display frame counted from `frameStart` (SDL_GetPerformanceCounter). True when it
  // drew. (The page's frames come from the browser.)
  bool PresentAndPace(Uint64 frameStart);
#endif

  Engine& engine() { return _engine; }
  SdlDriver& driver() { return *_driver; }
  SdlRenderer& renderer() { return _renderer; }

 private:
  struct Preferences {
    KeyValueStore store;
    std::optional<std::string> deviceId;
    bool deviceIdKept = true;  // false: the id lasts for this run only (the player is told)
  };
  static Result<Preferences> OpenPreferences(const GameOptions& options, WindowedMode mode);

  WindowedSession(const GameOptions& options, WindowedMode mode, Preferences preferences,
                  std::unique_ptr<SdlDriver> driver);
  // Invitations that arrive while the window is in the background become desktop notifications.
  void ConnectDesktopNotifications(Engine& engine);
  // Tells the player once that this run's progress is not kept (a one-button dialog).
  void TellProgressNotKept(Engine& engine);

  const WindowedMode _mode;
  const GameOptions _options;
  GameOptions _sceneOptions;  // the options with the screenshot's own back end address
  bool _tellProgressNotKept = false;  // once, when the game scene is first built

  // NOTE: declaration order is construction order; teardown runs backwards: the window's hooks are
  // cleared, then the renderer and the engine (with the scene) go, then the audio device, the
  // window, and the state the guards set comes back, the preferences last.
  LogLevelGuard _logLevel;
  DeviceIdentifierGuard _deviceId;
  KeyValueStore _store;
  SharedPreferencesGuard _sharedPreferences{&_store};
  RestoreOnExit<decltype(UIGameSceneController::shareSheet)> _shareSheet{UIGameSceneController::shareSheet};
  std::unique_ptr<SdlDriver> _driver;
  std::unique_ptr<SdlAudio> _audio;  // none in the screenshot mode
  std::optional<AudioDeviceGuard> _audioDevice;
  RestoreOnExit<std::function<void(bool)>> _pauseHook{_driver->onPause};
  // The window's focus and the desktop's notifications, for invitations that arrive while the
  // window is in the background.
  WindowFocus _focus;
  std::shared_ptr<DesktopNotifier> _notifier;
  Engine::HookId _notifierHook = 0;
  Engine _engine;
  SdlRenderer _renderer;
  RestoreOnExit<std::function<void()>> _texturesLostHook{_driver->onTexturesLost};
  RestoreOnExit<std::function<void(SDL_Renderer*)>> _rendererChangedHook{_driver->onRendererChanged};
  RestoreOnExit<std::function<void()>> _resizedHook{_driver->onResized};
  RestoreOnExit<std::function<void()>> _exposedHook{_driver->onExposed};

#ifndef __EMSCRIPTEN__
  double _frameSeconds = 0;  // one frame of the window's display, read at the first paced frame
#endif
  Status _built = Status(StatusCode::NotFound, "the scene was not built");
  GameSceneObjects _scene;
  int _failure = 0;
};

}  // namespace fourinarow

// Engine: the scene, the clock and the one frame loop.
//
//   Engine engine;                        // one per program (or per test); Engine::instance()
//   engine.RegisterScene(1, "GameScene", BuildGameScene);
//   engine.LoadScene(1);
//   while (!engine.quitRequested()) { driver.PollInput(); engine.Step(dt); driver.Render(); }
//
// A frame (Step) runs, in order: the clock, the main-thread action queue, the BeforeUpdate hooks
// (network servicing), Start for new components, Update, the timed routines, the Tweens hooks,
// LateUpdate, the LateUpdate hooks, then deferred destruction and a pending scene load.
// The headless driver steps a virtual clock, so a test can run 30 s of game in one call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameObject.h"

namespace fourinarow {

class Component;

enum class FramePhase { BeforeUpdate, Tweens, AfterLateUpdate };

// Time of the current frame. Game time is scaled by `timeScale`; the game never changes it.
class Time {
 public:
  static double time();          // seconds of game time since the engine started
  static float deltaTime();      // game seconds of the current frame
  static double unscaledTime();
  static float unscaledDeltaTime();
  static uint64_t frameCount();
  static float timeScale();
  static void SetTimeScale(float scale);
};

class Engine {
 public:
  using SceneBuilder = std::function<void(Engine&)>;
  using Hook = std::function<void(float deltaTime)>;
  using HookId = uint64_t;

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of this program, or null before one exists.
  static Engine* instance();

  // Scenes are built by code from the scene data; index 0 is the boot scene.
  void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
  // Loads now when called outside a frame, else at the end of the current frame: destroys every
  // root that does not survive scene loads, then builds the scene.
  void LoadScene(int buildIndex);
  int activeSceneIndex() const { return _activeScene; }
  const std::string& activeSceneName() const;

  // One frame of `deltaTime` real seconds.
  void Step(float deltaTime);
  // Runs frames of `frameTime` until `seconds` of game time have passed (headless driving).
  void Advance(double seconds, float frameTime = 1.0f / 60.0f);
  // Runs frames until `done` returns true or `maxSeconds` of game time pass; returns `done()`.
  bool RunUntil(const std::function<bool()>& done, double maxSeconds, float frameTime = 1.0f / 60.0f);

  // The app is sent to the background (true) or back (false): OnApplicationPause on every component.
  void SetApplicationPaused(bool paused);
  bool applicationPaused() const { return _paused; }
  // Asks the program to quit: OnApplicationQuit on every component now; the driver then stops.
  void Quit();
  bool quitRequested() const { return _quitRequested; }
  // True while the app runs (false once shutting down); dialogs and fades look at it.
  bool isPlaying() const { return _playing; }

  HookId AddHook(FramePhase phase, Hook hook);
  void RemoveHook(HookId id);

  // Scene roots, in creation order.
  std::vector<GameObject*> roots() const;
  // The first active object with this name anywhere in the scene, or null.
  GameObject* Find(std::string_view name) const;
  GameObject* FindWithTag(std::string_view tag) const;
  // Destroys every object now, children first (used at shutdown and between tests).
  void DestroyAll();

  // Internal: called by GameObject.
  void AddRoot(std::unique_ptr<GameObject> object);
  std::unique_ptr<GameObject> DetachRoot(GameObject* object);
  void ScheduleDestroy(GameObject* object);
  void RegisterComponent(Component* component);
  void WatchRoutines(Component* component);
  bool inFrame() const { return _inFrame; }
  uint64_t currentPass() const { return _pass; }

 private:
  friend class Time;
  void FlushDestroyed();
  void ForEachComponent(const std::function<void(Component*)>& fn);
  void RunHooks(FramePhase phase, float deltaTime);

  struct Scene {
    std::string name;
    SceneBuilder builder;
  };
  std::map<int, Scene> _scenes;
  int _activeScene = -1;
  int _pendingScene = -1;

  std::vector<std::unique_ptr<GameObject>> _roots;
  std::vector<Ref<Component>> _components;  // every live component, creation order
  std::vector<Component*> _componentPtrs;   // the same, for the frame passes
  bool _componentsDied = false;
  std::vector<Ref<Component>> _routineOwners;
  std::vector<Ref<GameObject>> _toDestroy;

  struct HookEntry {
    HookId id;
    FramePhase phase;
    std::shared_ptr<Hook> hook;
  };
  std::vector<HookEntry> _hooks;
  HookId _nextHook = 1;

  double _time = 0, _unscaledTime = 0;
  float _deltaTime = 0, _unscaledDeltaTime = 0, _timeScale = 1;
  uint64_t _frameCount = 0;
  uint64_t _pass = 0;
  bool _inFrame = false;
  bool _paused = false;
  bool _quitRequested = false;
  bool _playing = true;
};

}  // namespace fourinarow

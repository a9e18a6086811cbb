// HeadlessSession: the game without a window, on a virtual clock: preferences in memory, fresh Game
// fields, seeded random numbers, an engine and the play scene built from the options. Everything it
// changes outside itself comes back when it is destroyed.
//
//   Result<std::unique_ptr<HeadlessSession>> session = HeadlessSession::Open(options);
//   if (session.ok()) (*session)->engine().RunUntil([&] { ... }, 5.0, options.frameTime);
#pragma once

#include <memory>

#include "app/GameOptions.h"
#include "app/GameScene.h"
#include "app/RunGuards.h"
#include "platform/Engine.h"
#include "platform/Status.h"
#include "platform/store/KeyValueStore.h"

namespace fourinarow {

class HeadlessSession {
 public:
  // Builds the play scene from `options` and loads it; the error says why it could not be built.
  static Result<std::unique_ptr<HeadlessSession>> Open(const GameOptions& options);

  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  Engine& engine() { return _engine; }
  const GameSceneObjects& scene() const { return _scene; }

 private:
  explicit HeadlessSession(const GameOptions& options);

  // NOTE: declaration order is teardown order reversed: the engine (and the scene in it) goes first,
  // then the state the guards set comes back, the preferences last.
  LogLevelGuard _logLevel;
  KeyValueStore _preferences = KeyValueStore::InMemory();  // a run on the virtual clock keeps nothing
  SharedPreferencesGuard _sharedPreferences{&_preferences};
  GameStateGuard _gameState;
  DeviceIdentifierGuard _deviceId;  // a run that keeps nothing is a new device each time
  Engine _engine;
  GameOptions _sceneOptions;  // what the scene is built from, whenever it loads
  Status _built = Status(StatusCode::NotFound, "the scene was not built");
  GameSceneObjects _scene;
};

}  // namespace fourinarow

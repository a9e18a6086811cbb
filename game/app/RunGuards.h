// RunGuards: the process-wide state a run of the game changes (the shared preferences, Game's static
// fields, the log level, the audio device, the device id, static callbacks), each set by a guard for
// the guard's lifetime and put back when it goes, on every way out of the run.
//
//   GameStateGuard gameState(options.seed);        // fresh Game fields, seeded random numbers
//   SharedPreferencesGuard preferences(&store);    // the previous shared store comes back after
//
// NOTE: guards are destroyed in reverse order of declaration; declare each before the objects that
// use the state it sets (the engine, the scene), so that they are gone before the state goes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "state/Game.h"
#include "platform/Audio.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/store/KeyValueStore.h"

namespace fourinarow {

// Makes `store` the shared preferences; the previous shared store comes back at the end.
class SharedPreferencesGuard {
 public:
  explicit SharedPreferencesGuard(KeyValueStore* store) : _previous(KeyValueStore::SetShared(store)) {}
  ~SharedPreferencesGuard() { KeyValueStore::SetShared(_previous); }
  SharedPreferencesGuard(const SharedPreferencesGuard&) = delete;
  SharedPreferencesGuard& operator=(const SharedPreferencesGuard&) = delete;

 private:
  KeyValueStore* _previous;
};

// A fresh game: Game's static fields reset at the start and again at the end, and the random
// numbers seeded when a seed is given (the generator has no state to give back).
class GameStateGuard {
 public:
  explicit GameStateGuard(std::optional<uint64_t> seed) {
    if (seed) Random::InitState(*seed);
    Game::ResetState();
  }
  ~GameStateGuard() { Game::ResetState(); }
  GameStateGuard(const GameStateGuard&) = delete;
  GameStateGuard& operator=(const GameStateGuard&) = delete;
};

// The log level as it is now comes back at the end (the match controller switches the log off when
// it wakes, --verbose switches it on).
class LogLevelGuard {
 public:
  LogLevelGuard() : _level(Log::GetLevel()) {}
  ~LogLevelGuard() { Log::SetLevel(_level); }
  LogLevelGuard(const LogLevelGuard&) = delete;
  LogLevelGuard& operator=(const LogLevelGuard&) = delete;

 private:
  LogLevel _level;
};

// Installs `device` as the audio device; silence again at the end.
class AudioDeviceGuard {
 public:
  explicit AudioDeviceGuard(AudioDevice* device) { AudioDevice::SetCurrent(device); }
  ~AudioDeviceGuard() { AudioDevice::SetCurrent(nullptr); }
  AudioDeviceGuard(const AudioDeviceGuard&) = delete;
  AudioDeviceGuard& operator=(const AudioDeviceGuard&) = delete;
};

// The device id as it is now comes back at the end (a profile folder gives the run its own).
class DeviceIdentifierGuard {
 public:
  DeviceIdentifierGuard() : _previous(Device::uniqueIdentifier()) {}
  ~DeviceIdentifierGuard() { Device::SetUniqueIdentifier(std::move(_previous)); }
  DeviceIdentifierGuard(const DeviceIdentifierGuard&) = delete;
  DeviceIdentifierGuard& operator=(const DeviceIdentifierGuard&) = delete;

 private:
  std::string _previous;
};

// Any variable (a static callback, a driver's hook) gets back the value it has now at the end.
template <typename T>
class RestoreOnExit {
 public:
  explicit RestoreOnExit(T& slot) : _slot(slot), _saved(slot) {}
  ~RestoreOnExit() { _slot = std::move(_saved); }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  T& _slot;
  T _saved;
};

}  // namespace fourinarow

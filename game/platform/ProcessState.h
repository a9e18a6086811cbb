// ProcessState: the one owner of the program's process-wide mutable state. Every class that keeps
// such state (static members, file-scope globals, a singleton's `instance`, a static event) registers
// one reset function, once, from a static registrar object beside its statics; ResetProcessState()
// then puts the whole process back to the state it had at start.
//
//   static inline const ProcessState::Registrar _processState{
//       "Game", StateLayer::STATE, StateScope::Run, [] { ... }};
//   ResetProcessState();                        // every piece (the tests do it around each test)
//   ProcessState::Reset(StateScope::Run);       // what one run of the game sets (a new Engine does it)
//
// The state comes in two scopes. `Run`: what the game's own objects set while they run (the run's
// state, the events' listeners, `instance` pointers, per-frame input, queued actions); a new Engine
// resets it, so a new engine starts a clean run. `Host`: what the program (or a test) sets up around
// the engine before it builds one (the device's facts, the preference store, the audio device, the
// haptics, the log, the random seed); only the full reset touches it.
//
// The resets run in a fixed order: the top layer first, and within a layer by name.
// NOTE: a reset must only run while no scene objects exist (before an engine is built, or after it is
// gone): it drops `instance` pointers and listeners without telling their owners.
#pragma once

#include <string>
#include <vector>

namespace fourinarow {

enum class StateScope { Run, Host };

// The layers of scripts/check-layers.sh, bottom first; a registrar names its own.
namespace StateLayer {
inline constexpr int ENGINE = 0;
inline constexpr int STATE = 1;
inline constexpr int SERVICES = 2;
inline constexpr int UI = 3;
inline constexpr int BACKEND = 4;
inline constexpr int ONLINE = 5;
inline constexpr int BOARD = 6;
inline constexpr int MATCH = 7;
inline constexpr int SCENE = 8;
}  // namespace StateLayer

class ProcessState {
 public:
  using ResetFunction = void (*)();

  struct Entry {
    std::string name;  // the owner ("Game", "Device", "PlayFabManager", ...)
    int layer = 0;
    StateScope scope = StateScope::Run;
    ResetFunction reset = nullptr;
  };

  // Registers `reset` under `name` while it is constructed (a static object: at start-up, or for a
  // template's statics when they are first used). Registering the same name and function again does
  // nothing.
  class Registrar {
   public:
    Registrar(std::string name, int layer, StateScope scope, ResetFunction reset);
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;
  };

  // Runs the resets of one scope, in order.
  static void Reset(StateScope scope);
  // Every registered entry, in reset order.
  static std::vector<Entry> Entries();
};

// Runs every registered reset (both scopes), in order: the process is as it was at start.
void ResetProcessState();

}  // namespace fourinarow

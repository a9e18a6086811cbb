// Component: lifecycle plumbing and timed routines.
#include "Component.h"

#include <algorithm>

#include "Engine.h"

namespace fourinarow {

Component::~Component() = default;

RectTransform& Component::rect() const { return _gameObject->rect(); }

void Component::SetEnabled(bool enabled) {
  if (_enabled == enabled) return;
  _enabled = enabled;
  if (!_gameObject || !_gameObject->activeInHierarchy() || _destroyed) return;
  if (enabled) {
    DoAwake();
    DoEnable();
  } else {
    DoDisable();
  }
}

void Component::DoAwake() {
  if (_awoken || _destroyed) return;
  _awoken = true;
  if (Engine* engine = Engine::instance()) _createdInFrame = engine->currentPass();
  Awake();
}

void Component::DoEnable() {
  if (_enableCalled || _destroyed) return;
  _enableCalled = true;
  OnEnable();
}

void Component::DoDisable() {
  if (!_enableCalled) return;
  _enableCalled = false;
  OnDisable();
}

RoutineId Component::StartRoutine(std::function<bool(float)> step) {
  static RoutineId nextId = 1;
  if (_destroyed || !_gameObject || !_gameObject->activeInHierarchy() || !step) return 0;
  Engine* engine = Engine::instance();
  RoutineId id = nextId++;
  _routines.push_back({id, engine ? engine->currentPass() : 0, std::move(step)});
  if (engine) engine->WatchRoutines(this);
  return id;
}

RoutineId Component::InvokeAfter(float seconds, std::function<void()> callback) {
  double due = Time::time() + seconds;
  return StartRoutine([due, callback = std::move(callback)](float) {
    // A tiny tolerance keeps sums of frame times from missing an exact deadline.
    if (Time::time() + 1e-7 < due) return false;
    if (callback) callback();
    return true;
  });
}

void Component::StopRoutine(RoutineId id) {
  std::erase_if(_routines, [id](const Routine& r) { return r.id == id; });
}

void Component::StopAllRoutines() { _routines.clear(); }

bool Component::RunRoutines(float deltaTime, uint64_t pass) {
  // NOTE: a routine may stop others, start new ones, deactivate or destroy the owner; look each
  // one up again by id instead of holding iterators.
  std::vector<RoutineId> ids;
  for (const auto& r : _routines)
    if (r.startedInPass < pass) ids.push_back(r.id);
  for (RoutineId id : ids) {
    if (_destroyed || !_gameObject->activeInHierarchy() || _gameObject->isPendingDestroy()) break;
    auto it = std::find_if(_routines.begin(), _routines.end(), [id](const Routine& r) { return r.id == id; });
    if (it == _routines.end()) continue;
    auto step = it->step;  // keep the callable alive while it runs
    bool done = step(deltaTime);
    if (done) StopRoutine(id);
  }
  return !_routines.empty();
}

}  // namespace fourinarow

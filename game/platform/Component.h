// Component: behaviour attached to a GameObject, called by the engine through its lifecycle:
//
//   Awake      once, when the component first exists on an active object
//   OnEnable   each time it becomes enabled on an active object
//   Start      once, before its first Update
//   Update     every frame while enabled and active;  LateUpdate after every Update of the frame
//   OnDisable  each time it stops being enabled or active (also before destruction)
//   OnDestroy  once, when its object is destroyed
//   OnApplicationPause(paused), OnApplicationQuit
//
// Timed routines belong to the component: they stop when its object is deactivated and die with it.
//
//   InvokeAfter(2.0f, [this] { Restart(); });
//   StartRoutine([this](float dt) { return Tick(dt); });   // runs each frame until it returns true
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Object.h"

namespace fourinarow {

class GameObject;
struct RectTransform;

using RoutineId = uint64_t;

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  GameObject* gameObject() const { return _gameObject; }
  RectTransform& rect() const;

  bool enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  // Enabled, on an active object, and its OnEnable has run.
  bool isActiveAndEnabled() const { return _enableCalled; }

  // A step routine runs once per frame (in game time) until it returns true. It never runs in the
  // frame pass in which it was started.
  RoutineId StartRoutine(std::function<bool(float deltaTime)> step);
  // Calls `callback` once after `seconds` of game time, at the earliest in a later frame.
  RoutineId InvokeAfter(float seconds, std::function<void()> callback);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();
  size_t routineCount() const { return _routines.size(); }

  template <typename T>
  T* GetComponent() const;

  Ref<Component> ref() { return Ref<Component>(this); }

 protected:
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class GameObject;
  friend class Engine;

  struct Routine {
    RoutineId id;
    uint64_t startedInPass;
    std::function<bool(float)> step;
  };

  // Engine-side lifecycle plumbing.
  void DoAwake();
  void DoEnable();
  void DoDisable();
  // Runs due routines; returns false when none are left.
  bool RunRoutines(float deltaTime, uint64_t pass);

  GameObject* _gameObject = nullptr;
  bool _enabled = true;
  bool _awoken = false;
  bool _started = false;
  bool _enableCalled = false;
  bool _destroyed = false;
  uint64_t _createdInFrame = 0;
  std::vector<Routine> _routines;
};

}  // namespace fourinarow

#include "GameObject.h"

namespace fourinarow {
template <typename T>
T* Component::GetComponent() const {
  return _gameObject ? _gameObject->GetComponent<T>() : nullptr;
}
}  // namespace fourinarow

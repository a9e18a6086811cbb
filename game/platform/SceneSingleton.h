// SceneSingleton: the one registration rule for components that keep a single live copy in a static
// field of their own (GameManager::instance, DialogBox::mInst, ...). The field stays the component's,
// with its own name and type (a raw pointer or a Ref), so callers read it as before; this helper
// only decides, when a copy wakes or is destroyed, what the field holds.
//
//   void SoundManager::Awake() {
//     if (!SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive})) return;
//     ...   // the registered copy's own set-up
//   }
//   void SoundManager::OnDestroy() { SceneSingleton::Release(instance, this); }
#pragma once

#include "GameObject.h"
#include "Object.h"

namespace fourinarow {

// Whether the registered copy's scene object outlives the scene it was created in.
enum class SceneLoad {
  Drop,     // destroyed with its scene like any other object
  Survive,  // its root object is kept through scene loads
};

// What a copy does when it wakes while another copy is registered.
enum class LaterCopy {
  DestroysItsObject,  // it destroys its own scene object; the registered copy stays registered
  TakesOver,          // it becomes the registered copy; the earlier one lives on, unregistered
};

struct SingletonRule {
  SceneLoad sceneLoad = SceneLoad::Drop;
  LaterCopy laterCopy = LaterCopy::DestroysItsObject;
};

class SceneSingleton {
 public:
  // Call from Awake. Registers `self` in `instance` when the field is empty (null, or a Ref whose
  // object is gone) or when the rule lets a later copy take over, and then marks its object to
  // survive scene loads if the rule says so. Returns false when `self` is a later copy that has
  // destroyed its own object; the caller's Awake stops there.
  //
  // NOTE: destruction is deferred to the end of the frame, so a refused copy still gets OnEnable
  // and possibly Start before it goes; a Start that must not run twice checks `instance == this`.
  template <typename Slot, typename T>
  static bool Claim(Slot& instance, T* self, SingletonRule rule) {
    auto* registered = Get(instance);
    if (registered && registered != self && rule.laterCopy == LaterCopy::DestroysItsObject) {
      GameObject::Destroy(self->gameObject());
      return false;
    }
    instance = self;
    if (rule.sceneLoad == SceneLoad::Survive) self->gameObject()->DontDestroyOnLoad();
    return true;
  }

  // Call from OnDestroy. Empties `instance` only while it still holds `self`: a refused or replaced
  // copy going away leaves the registered one in place.
  template <typename Slot, typename T>
  static void Release(Slot& instance, const T* self) {
    if (Get(instance) == self) instance = nullptr;
  }

 private:
  template <typename U>
  static U* Get(U* pointer) {
    return pointer;
  }
  template <typename U>
  static U* Get(const Ref<U>& ref) {
    return ref.get();
  }
};

}  // namespace fourinarow

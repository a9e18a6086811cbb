// Object and Ref: liveness for everything the engine owns (scene objects and their components).
//
// The engine owns objects; game code keeps raw pointers only within one call and a Ref<T> across
// frames. A Ref reads as absent (null) once its object is destroyed, so "is the owner still
// there?" is one call:
//
//   Ref<GameObject> owner = go->ref();
//   ...later...
//   if (owner) owner->SetActive(false);
//
// A Ref may also name an interface an engine object implements; it is made from the object itself
// (or from a Ref to it), which carries the liveness:
//
//   Ref<MatchScene> scene = controller;   // controller: a UIGameSceneController*
#pragma once

#include <memory>
#include <type_traits>

namespace fourinarow {

struct LifeToken {
  bool alive = true;
};

class Object {
 public:
  Object() : _life(std::make_shared<LifeToken>()) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { _life->alive = false; }

  bool IsAlive() const { return _life->alive; }
  std::weak_ptr<LifeToken> lifeToken() const { return _life; }

 protected:
  // Marks the object dead before its memory goes, so Refs read as absent from then on.
  void MarkDestroyed() { _life->alive = false; }

 private:
  std::shared_ptr<LifeToken> _life;
};

// A weak reference to an engine object: null once the object is destroyed.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : _object(object) {
    if (object) _life = object->lifeToken();
  }
  // From an object of a derived class, or of a class that implements the interface T.
  template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
  Ref(U* object) : _object(object) {
    if (object) _life = object->lifeToken();
  }
  template <typename U>
  Ref(const Ref<U>& other) : _object(other.get()) {
    if (_object) _life = other._life;
  }

  T* get() const {
    auto life = _life.lock();
    return life && life->alive ? _object : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  void Reset() { _object = nullptr; _life.reset(); }

 private:
  template <typename U>
  friend class Ref;

  T* _object = nullptr;
  std::weak_ptr<LifeToken> _life;
};

// True when the referenced object exists and has not been destroyed.
template <typename T>
bool IsAlive(const Ref<T>& ref) {
  return static_cast<bool>(ref);
}

}  // namespace fourinarow

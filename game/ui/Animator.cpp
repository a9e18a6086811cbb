// Animator: named looping states driven by game time.
#include "ui/Animator.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "platform/Engine.h"
#include "platform/GameObject.h"

namespace fourinarow {

void Animator::AddState(const std::string& name, State state) { _states[name] = std::move(state); }

void Animator::Play(const std::string& name) {
  // An unregistered name becomes the empty string, which Update takes as "nothing playing"; the
  // object keeps the pose it last had.
  _current = _states.count(name) ? name : std::string();
  _time = 0;
  // Posing at time 0 right away puts the object in the state's first pose without waiting for the
  // next Update.
  if (!_current.empty() && gameObject()) _states[_current](*gameObject(), 0);
}

void Animator::Update() {
  if (_current.empty() || !gameObject()) return;
  // Local time runs at `speed`: at 0.6, one second of game time moves the state on by 0.6 s.
  _time += Time::deltaTime() * speed;
  _states[_current](*gameObject(), _time);
}

namespace {
// The value a state starts from, captured on its first pose (time 0) of each play.
template <typename T>
struct Origin {
  T value{};
  bool known = false;
};
float Wave(float time, float period) {
  // One full sine cycle per period: with period 2, time 0.5 gives 1 and time 1.5 gives -1. A
  // period of 0 or less gives 0, so the division is skipped and Bob holds its origin.
  return period > 0 ? std::sin(2.0f * std::numbers::pi_v<float> * time / period) : 0.0f;
}
}  // namespace

Animator::State Animator::Bob(float amplitude, float period) {
  // Copies of the returned function share this one origin through the pointer; a by-value capture
  // would be read-only inside the lambda.
  auto origin = std::make_shared<Origin<Vec2>>();
  return [=](GameObject& target, float time) {
    if (!origin->known) {
      origin->value = target.rect().anchoredPosition;
      origin->known = true;
    }
    target.rect().anchoredPosition = origin->value + Vec2(0, amplitude * Wave(time, period));
  };
}

Animator::State Animator::Spin(float degreesPerSecond) {
  // The angle is computed from the total time, not added to the last one, so it replaces any
  // rotation set elsewhere. fmod keeps the sign and stays within one turn: 90 degrees per second
  // at 5 s gives -450, stored as -90.
  return [=](GameObject& target, float time) { target.rect().rotation = std::fmod(-degreesPerSecond * time, 360.0f); };
}

}  // namespace fourinarow

// Animator: plays one named looping animation on its object at a chosen speed. The states are
// functions of the state's local time (seconds scaled by `speed`) that pose the object.
//
//   auto* animator = logo->AddComponent<Animator>();
//   animator->AddState("Bob", Animator::Bob(12.0f, 2.0f));
//   animator->speed = 0.6f;
//   animator->Play("Bob");
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/Component.h"
#include "platform/Math.h"

namespace fourinarow {

class Animator : public Component {
 public:
  // Poses `target` for a local time in seconds.
  using State = std::function<void(GameObject& target, float time)>;

  float speed = 1.0f;

  void AddState(const std::string& name, State state);
  bool HasState(const std::string& name) const { return _states.count(name) > 0; }
  // Starts the named state from its beginning; an unknown name stops playing.
  void Play(const std::string& name);
  const std::string& currentState() const { return _current; }
  float stateTime() const { return _time; }

  // Stock states.
  // Moves up and down by `amplitude` units about where the object was first posed, one cycle per
  // `period` seconds.
  static State Bob(float amplitude, float period);
  // Turns by `degreesPerSecond`.
  static State Spin(float degreesPerSecond);

 protected:
  void Update() override;

 private:
  std::map<std::string, State> _states;
  std::string _current;
  float _time = 0;
};

}  // namespace fourinarow

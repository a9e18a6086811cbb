// The screens' one way of scheduling a timed step: the call belongs to its owner and is dropped when
// the owner is destroyed or deactivated; it never runs inside the call that schedules it.
#pragma once

#include <functional>

#include "platform/Component.h"

namespace fourinarow {

inline void InvokeDelayed(Component* owner, std::function<void()> callback, float seconds) {
  if (!owner || !owner->IsAlive() || !callback) return;
  owner->InvokeAfter(seconds, std::move(callback));
}

}  // namespace fourinarow

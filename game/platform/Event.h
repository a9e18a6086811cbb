// Event: a static multicast callback. Subscribing returns an RAII Subscription; components keep
// it as a member, subscribe in OnEnable and Reset it in OnDisable.
//
//   static inline Event<int, int> onTurnEvent;
//   _turnSubscription = FourInARow::onTurnEvent.Subscribe([this](int turn, int cell) { ... });
//   if (onTurnEvent.HasListeners()) onTurnEvent.Raise(turn, cell);
//
// NOTE: Raise works on a copy of the listener list: a listener added during a raise is not called
// by it, and a listener removed during a raise (by itself or another) is not called after that.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace fourinarow {

namespace detail {
struct ListenerBase {
  bool active = true;
};
struct EventStateBase {
  virtual ~EventStateBase() = default;
  virtual void Remove(const ListenerBase* listener) = 0;
};
}  // namespace detail

// Keeps one listener subscribed while it lives. Move-only.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::EventStateBase> state, std::shared_ptr<detail::ListenerBase> listener)
      : _state(std::move(state)), _listener(std::move(listener)) {}
  Subscription(Subscription&& o) noexcept = default;
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Reset();
      _state = std::move(o._state);
      _listener = std::move(o._listener);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }

  // Unsubscribes now. Safe to call more than once and from inside the listener.
  void Reset() {
    if (_listener) {
      _listener->active = false;
      if (auto state = _state.lock()) state->Remove(_listener.get());
    }
    _listener.reset();
    _state.reset();
  }
  bool IsSubscribed() const { return _listener && _listener->active && !_state.expired(); }

 private:
  std::weak_ptr<detail::EventStateBase> _state;
  std::shared_ptr<detail::ListenerBase> _listener;
};

template <typename... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;

  Event() : _state(std::make_shared<State>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Callback callback) {
    auto listener = std::make_shared<Listener>();
    listener->callback = std::move(callback);
    _state->listeners.push_back(listener);
    return Subscription(_state, listener);
  }

  // Drops every listener (a new run starts with none); their subscriptions read as unsubscribed.
  void Clear() {
    for (auto& listener : _state->listeners) listener->active = false;
    _state->listeners.clear();
  }

  bool HasListeners() const { return !_state->listeners.empty(); }
  size_t ListenerCount() const { return _state->listeners.size(); }

  // Calls every listener subscribed before this call; does nothing without listeners.
  void Raise(Args... args) const {
    if (_state->listeners.empty()) return;
    auto snapshot = _state->listeners;
    for (auto& listener : snapshot) {
      if (listener->active && listener->callback) listener->callback(args...);
    }
  }

 private:
  struct Listener : detail::ListenerBase {
    Callback callback;
  };
  struct State : detail::EventStateBase {
    std::vector<std::shared_ptr<Listener>> listeners;
    void Remove(const detail::ListenerBase* listener) override {
      std::erase_if(listeners, [&](const auto& l) { return l.get() == listener; });
    }
  };
  std::shared_ptr<State> _state;
};

}  // namespace fourinarow

// SingletonScriptableObject<T>: a data asset of type T that is looked up among the app's packaged
// assets on first use and cached. Assets of a type join the packaged set with Resources::Add.
//
//   struct Tuning : SingletonScriptableObject<Tuning> { float speed = 1; };
//   Resources::Add(std::make_shared<Tuning>());
//   float s = Tuning::instance()->speed;
//
// The cache holds the asset weakly: once it is unloaded (Resources::Unload), the next read looks again;
// when no asset of the type exists the result is null and the search repeats on the next read.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ProcessState.h"

namespace fourinarow {

// The packaged assets, by type, in the order they were added.
class Resources {
 public:
  template <typename T>
  static void Add(std::shared_ptr<T> asset) {
    Store<T>().push_back(std::move(asset));
  }
  // Every packaged asset of type T under the resource root ("").
  template <typename T>
  static const std::vector<std::shared_ptr<T>>& LoadAll() {
    return Store<T>();
  }
  template <typename T>
  static void Unload() {
    Store<T>().clear();
  }

 private:
  template <typename T>
  static std::vector<std::shared_ptr<T>>& Store() {
    static std::vector<std::shared_ptr<T>> assets;
    // NOTE: a type's assets join the process state when its store is first used.
    static const ProcessState::Registrar processState{std::string("Resources<") + typeid(T).name() + ">",
                                                      StateLayer::SERVICES, StateScope::Host,
                                                      [] { Store<T>().clear(); }};
    return assets;
  }
};

template <typename T>
class SingletonScriptableObject {
 public:
  // The cached asset, or the first packaged asset of type T found now; null when there is none.
  static std::shared_ptr<T> instance() {
    std::shared_ptr<T> cached = _instance.lock();
    if (!cached) {
      const auto& all = Resources::LoadAll<T>();
      cached = all.empty() ? nullptr : all.front();
      _instance = cached;
    }
    return cached;
  }

 protected:
  SingletonScriptableObject() = default;

 private:
  static inline std::weak_ptr<T> _instance;
};

}  // namespace fourinarow

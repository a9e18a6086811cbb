// Engine: the frame loop, scenes, hooks and deferred destruction.
#include "Engine.h"

#include <algorithm>
#include <cassert>

#include "Component.h"
#include "Input.h"
#include "MainThreadQueue.h"
#include "ProcessState.h"

namespace fourinarow {
namespace {
Engine* gInstance = nullptr;
}

double Time::time() { return gInstance ? gInstance->_time : 0.0; }
float Time::deltaTime() { return gInstance ? gInstance->_deltaTime : 0.0f; }
double Time::unscaledTime() { return gInstance ? gInstance->_unscaledTime : 0.0; }
float Time::unscaledDeltaTime() { return gInstance ? gInstance->_unscaledDeltaTime : 0.0f; }
uint64_t Time::frameCount() { return gInstance ? gInstance->_frameCount : 0; }
float Time::timeScale() { return gInstance ? gInstance->_timeScale : 1.0f; }
void Time::SetTimeScale(float scale) {
  if (gInstance) gInstance->_timeScale = std::max(0.0f, scale);
}

Engine::Engine() {
  assert(!gInstance && "only one Engine at a time");
  gInstance = this;
  // A clean run: the run's state, the events' listeners, the singletons, the input and the queued
  // actions (answers meant for an earlier engine's objects never run here). What the program set
  // up around the engine (device, store, audio, log, seed) stays.
  ProcessState::Reset(StateScope::Run);
}

Engine::~Engine() {
  _playing = false;
  DestroyAll();
  MainThreadQueue::Clear();
  if (gInstance == this) gInstance = nullptr;
}

Engine* Engine::instance() { return gInstance; }

void Engine::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
  _scenes[buildIndex] = {std::move(name), std::move(builder)};
}

const std::string& Engine::activeSceneName() const {
  static const std::string none;
  auto it = _scenes.find(_activeScene);
  return it == _scenes.end() ? none : it->second.name;
}

void Engine::LoadScene(int buildIndex) {
  if (_inFrame) {
    _pendingScene = buildIndex;
    return;
  }
  auto it = _scenes.find(buildIndex);
  assert(it != _scenes.end() && "scene not registered");
  std::vector<GameObject*> doomed;
  for (auto& root : _roots)
    if (!root->survivesSceneLoad()) doomed.push_back(root.get());
  for (GameObject* root : doomed) {
    root->_pendingDestroy = true;
    _toDestroy.push_back(root->ref());
  }
  FlushDestroyed();
  _activeScene = buildIndex;
  if (it->second.builder) it->second.builder(*this);
}

void Engine::Step(float deltaTime) {
  _inFrame = true;
  ++_pass;
  ++_frameCount;
  _unscaledDeltaTime = std::max(0.0f, deltaTime);
  _deltaTime = _unscaledDeltaTime * _timeScale;
  _time += _deltaTime;
  _unscaledTime += _unscaledDeltaTime;

  MainThreadQueue::RunPending();
  RunHooks(FramePhase::BeforeUpdate, _deltaTime);

  // Components that exist at the start of the frame get Start (once) and then Update; those made
  // during this frame wait for the next one.
  // NOTE: components are freed only when destroyed objects are flushed at the end of the frame, so
  // the raw pointers stay valid through these passes; a destroyed one reads `_destroyed`. The list
  // may grow while a pass runs, hence indices.
  const size_t count = _componentPtrs.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = _componentPtrs[i];
    if (!c->_destroyed && c->_enableCalled && !c->_started) {
      c->_started = true;
      c->Start();
    }
  }
  for (size_t i = 0; i < count; ++i) {
    Component* c = _componentPtrs[i];
    if (!c->_destroyed && c->_enableCalled && c->_started) c->Update();
  }

  std::vector<Ref<Component>> owners = _routineOwners;
  for (auto& ref : owners) {
    if (Component* c = ref.get()) c->RunRoutines(_deltaTime, _pass);
  }
  std::erase_if(_routineOwners, [](const Ref<Component>& r) { return !r || r->routineCount() == 0; });

  RunHooks(FramePhase::Tweens, _deltaTime);

  for (size_t i = 0; i < count; ++i) {
    Component* c = _componentPtrs[i];
    if (!c->_destroyed && c->_enableCalled && c->_started) c->LateUpdate();
  }
  RunHooks(FramePhase::AfterLateUpdate, _deltaTime);

  FlushDestroyed();
  Input::EndFrame();
  _inFrame = false;

  if (_pendingScene >= 0) {
    int scene = _pendingScene;
    _pendingScene = -1;
    LoadScene(scene);
  }
}

void Engine::Advance(double seconds, float frameTime) {
  if (_timeScale <= 0) {
    // Game time stands still: run the same number of frames real time would have taken.
    double target = _unscaledTime + seconds;
    while (_unscaledTime < target - 1e-9 && !_quitRequested)
      Step(static_cast<float>(std::min<double>(frameTime, target - _unscaledTime)));
    return;
  }
  double target = _time + seconds;
  while (_time < target - 1e-9 && !_quitRequested) {
    double remaining = (target - _time) / _timeScale;
    Step(static_cast<float>(std::min<double>(frameTime, remaining)));
  }
}

bool Engine::RunUntil(const std::function<bool()>& done, double maxSeconds, float frameTime) {
  double limit = _time + maxSeconds;
  while (!done()) {
    if (_time >= limit || _quitRequested) return done();
    Step(frameTime);
  }
  return true;
}

void Engine::SetApplicationPaused(bool paused) {
  _paused = paused;
  ForEachComponent([paused](Component* c) {
    if (c->_awoken) c->OnApplicationPause(paused);
  });
}

void Engine::Quit() {
  if (_quitRequested) return;
  _quitRequested = true;
  ForEachComponent([](Component* c) {
    if (c->_awoken) c->OnApplicationQuit();
  });
}

Engine::HookId Engine::AddHook(FramePhase phase, Hook hook) {
  HookId id = _nextHook++;
  _hooks.push_back({id, phase, std::make_shared<Hook>(std::move(hook))});
  return id;
}

void Engine::RemoveHook(HookId id) {
  std::erase_if(_hooks, [id](const HookEntry& h) { return h.id == id; });
}

void Engine::RunHooks(FramePhase phase, float deltaTime) {
  std::vector<std::pair<HookId, std::shared_ptr<Hook>>> hooks;
  for (auto& h : _hooks)
    if (h.phase == phase) hooks.emplace_back(h.id, h.hook);
  for (auto& [hookId, hook] : hooks) {
    // A copy: a lambda may not capture a structured binding before C++20 in every compiler (clang 14).
    const HookId id = hookId;
    bool stillThere = std::any_of(_hooks.begin(), _hooks.end(), [&](const HookEntry& e) { return e.id == id; });
    if (stillThere) (*hook)(deltaTime);
  }
}

std::vector<GameObject*> Engine::roots() const {
  std::vector<GameObject*> out;
  for (auto& r : _roots) out.push_back(r.get());
  return out;
}

namespace {
GameObject* FindIn(GameObject* node, const std::function<bool(GameObject*)>& match) {
  if (!node->activeSelf() || node->isPendingDestroy()) return nullptr;
  if (match(node)) return node;
  for (GameObject* child : node->children())
    if (GameObject* hit = FindIn(child, match)) return hit;
  return nullptr;
}
}  // namespace

GameObject* Engine::Find(std::string_view name) const {
  for (auto& r : _roots)
    if (GameObject* hit = FindIn(r.get(), [&](GameObject* o) { return o->name() == name; })) return hit;
  return nullptr;
}

GameObject* Engine::FindWithTag(std::string_view tag) const {
  for (auto& r : _roots)
    if (GameObject* hit = FindIn(r.get(), [&](GameObject* o) { return o->tag == tag; })) return hit;
  return nullptr;
}

void Engine::DestroyAll() {
  for (auto& r : _roots) {
    r->_pendingDestroy = true;
    _toDestroy.push_back(r->ref());
  }
  FlushDestroyed();
  _components.clear();
  _componentPtrs.clear();
  _routineOwners.clear();
}

void Engine::AddRoot(std::unique_ptr<GameObject> object) {
  object->_parent = nullptr;
  _roots.push_back(std::move(object));
}

std::unique_ptr<GameObject> Engine::DetachRoot(GameObject* object) {
  auto it = std::find_if(_roots.begin(), _roots.end(), [&](const auto& r) { return r.get() == object; });
  if (it == _roots.end()) return nullptr;
  auto owned = std::move(*it);
  _roots.erase(it);
  return owned;
}

void Engine::ScheduleDestroy(GameObject* object) { _toDestroy.push_back(object->ref()); }

void Engine::RegisterComponent(Component* component) {
  _components.push_back(component->ref());
  _componentPtrs.push_back(component);
}

void Engine::WatchRoutines(Component* component) {
  for (auto& r : _routineOwners)
    if (r.get() == component) return;
  _routineOwners.push_back(component->ref());
}

void Engine::FlushDestroyed() {
  // NOTE: OnDestroy may destroy further objects; keep going until the list stays empty.
  while (!_toDestroy.empty()) {
    std::vector<Ref<GameObject>> batch;
    batch.swap(_toDestroy);
    for (auto& ref : batch) {
      GameObject* object = ref.get();
      if (!object) continue;
      _componentsDied = true;
      object->TearDown();
      if (GameObject* parent = object->parent()) {
        parent->DetachChild(object);  // frees it
      } else {
        DetachRoot(object);
      }
    }
  }
  if (!_componentsDied) return;
  _componentsDied = false;
  size_t kept = 0;
  for (size_t i = 0; i < _components.size(); ++i) {
    if (!_components[i]) continue;
    // NOTE: never move an entry onto itself: a self-moved weak handle is left empty, and the
    // component would read as destroyed at the next flush and drop out of every frame pass.
    if (kept != i) {
      _components[kept] = std::move(_components[i]);
      _componentPtrs[kept] = _componentPtrs[i];
    }
    ++kept;
  }
  _components.resize(kept);
  _componentPtrs.resize(kept);
}

void Engine::ForEachComponent(const std::function<void(Component*)>& fn) {
  std::vector<Ref<Component>> snapshot = _components;
  for (auto& ref : snapshot)
    if (Component* c = ref.get()) fn(c);
}

}  // namespace fourinarow

// GameObject: the tree, activation and deferred destruction.
#include "GameObject.h"

#include <algorithm>
#include <cassert>

#include "Component.h"
#include "Engine.h"

namespace fourinarow {

// Keeps the scene tree in step with ownership: a parent holds its children through unique_ptr, and
// a view of raw pointers in the same order is rebuilt whenever that list changes. Create,
// SetParent and SetActive take effect at once, while Destroy only marks the object and queues it
// with the engine. Activation changes walk parent first and TearDown walks children first, both
// over snapshots because component callbacks may alter the lists. Roots are handed to the Engine,
// so one must exist before a root is made or moved.
GameObject* GameObject::Create(std::string name, GameObject* parent) {
  auto object = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
  GameObject* raw = object.get();
  if (parent) {
    raw->_parent = parent;
    parent->_children.push_back(std::move(object));
    parent->RebuildChildrenView();
  } else {
    Engine* engine = Engine::instance();
    assert(engine && "GameObject::Create needs an Engine");
    engine->AddRoot(std::move(object));
  }
  return raw;
}

void GameObject::Destroy(GameObject* object) {
  // The pending flag keeps an object from being queued twice, and one already torn down is not
  // queued again.
  if (!object || object->_pendingDestroy || !object->IsAlive()) return;
  object->_pendingDestroy = true;
  if (Engine* engine = Engine::instance()) engine->ScheduleDestroy(object);
}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->_parent)
    if (!o->_activeSelf) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (_activeSelf == active) return;
  // Under an inactive ancestor both readings are false, so only the flag changes and no callback
  // runs. The flag then counts when that ancestor is activated.
  bool wasActive = activeInHierarchy();
  _activeSelf = active;
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

void GameObject::PropagateActive(bool nowActive) {
  // NOTE: callbacks may add components or children; work on snapshots. Nothing is freed during
  // the walk because destruction is deferred.
  std::vector<Component*> components;
  for (auto& c : _components) components.push_back(c.get());
  for (Component* c : components) {
    // The nested change has already walked the subtree for the newer state, so the rest of this
    // walk, children included, is dropped.
    if (activeInHierarchy() != nowActive) return;  // a callback flipped us back
    if (nowActive) {
      c->DoAwake();
      if (c->_enabled) c->DoEnable();
    } else {
      c->DoDisable();
      c->StopAllRoutines();
    }
  }
  std::vector<GameObject*> children = _childrenView;
  for (GameObject* child : children) {
    // A child switched off by its own flag stays inactive either way, and one that a callback
    // moved elsewhere no longer follows this node.
    if (child->_activeSelf && child->_parent == this) child->PropagateActive(nowActive);
  }
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->_gameObject = this;
  _components.push_back(std::move(component));
  if (Engine* engine = Engine::instance()) engine->RegisterComponent(raw);
  if (activeInHierarchy()) {
    raw->DoAwake();
    // Asked again because Awake may have deactivated the object.
    if (raw->_enabled && activeInHierarchy()) raw->DoEnable();
  }
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == _parent) return;
  for (GameObject* p = parent; p; p = p->_parent) assert(p != this && "SetParent would make a cycle");
  // Must be read before the move, since the answer depends on the old chain of ancestors.
  bool wasActive = activeInHierarchy();
  std::unique_ptr<GameObject> self;
  if (_parent) {
    self = _parent->DetachChild(this);
  } else {
    self = Engine::instance()->DetachRoot(this);
  }
  assert(self);
  _parent = parent;
  if (parent) {
    parent->_children.push_back(std::move(self));
    parent->RebuildChildrenView();
  } else {
    Engine::instance()->AddRoot(std::move(self));
  }
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

std::unique_ptr<GameObject> GameObject::DetachChild(GameObject* child) {
  auto it = std::find_if(_children.begin(), _children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == _children.end()) return nullptr;
  std::unique_ptr<GameObject> owned = std::move(*it);
  _children.erase(it);
  RebuildChildrenView();
  return owned;
}

void GameObject::RebuildChildrenView() {
  _childrenView.clear();
  // Lookups, sibling indices and tree walks read this view, so each change to _children has to be
  // followed by a rebuild.
  for (auto& c : _children) _childrenView.push_back(c.get());
}

int GameObject::GetSiblingIndex() const {
  if (!_parent) return 0;
  const auto& siblings = _parent->_childrenView;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void GameObject::SetSiblingIndex(int index) {
  if (!_parent) return;
  auto owned = _parent->DetachChild(this);
  auto& siblings = _parent->_children;
  // The object is already detached, so size() counts only the others. With three siblings in total
  // the range is 0 to 2, and the 3 passed by SetAsLastSibling becomes 2, the end.
  index = std::clamp(index, 0, static_cast<int>(siblings.size()));
  siblings.insert(siblings.begin() + index, std::move(owned));
  _parent->RebuildChildrenView();
}

void GameObject::SetAsLastSibling() {
  if (_parent) SetSiblingIndex(static_cast<int>(_parent->_children.size()));
}

void GameObject::SetAsFirstSibling() { SetSiblingIndex(0); }

// Takes one name per round: "Panel/Title" matches Panel, then searches its children for Title. The
// first child with a matching name is followed without backtracking, and an empty path returns
// this object.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* node = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (const GameObject* child : node->_childrenView) {
      if (child->_name == part) {
        next = child;
        break;
      }
    }
    if (!next) return nullptr;
    node = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(node);
}

void GameObject::DontDestroyOnLoad() {
  GameObject* root = this;
  while (root->_parent) root = root->_parent;
  root->_dontDestroyOnLoad = true;
}

void GameObject::TearDown() {
  if (!IsAlive()) return;
  _pendingDestroy = true;
  std::vector<GameObject*> children = _childrenView;
  for (GameObject* child : children) child->TearDown();
  std::vector<Component*> components;
  for (auto& c : _components) components.push_back(c.get());
  for (Component* c : components) {
    c->DoDisable();
    c->_routines.clear();
  }
  for (Component* c : components) {
    // Components that never awoke get no OnDestroy. This second pass starts only after every
    // component here has been disabled.
    if (c->_awoken && !c->_destroyed) {
      c->_destroyed = true;
      c->OnDestroy();
    }
    c->_destroyed = true;
    c->MarkDestroyed();
  }
  MarkDestroyed();
}

}  // namespace fourinarow

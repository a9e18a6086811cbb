// GameObject: a node of the scene tree with a name, tag, layer, an active flag, a layout rectangle
// and components.
//
//   GameObject* board = GameObject::Create("Board", canvas);
//   auto* grid = board->AddComponent<FourInARow>();
//   GameObject::Destroy(board);   // deferred: gone at the end of the frame
//
// Parents own their children; roots belong to the engine's scene. Destruction is deferred to the
// end of the frame; from then on every Ref to the object or its components reads as absent.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Object.h"
#include "RectTransform.h"

namespace fourinarow {

class Component;
class Engine;

class GameObject final : public Object {
 public:
  // Creates an active object under `parent`, or as a root of the current scene when parent is null.
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  // Destroys the object, its children and components at the end of the frame. Null-safe; a second
  // call does nothing.
  static void Destroy(GameObject* object);

  ~GameObject() override;

  const std::string& name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }
  std::string tag;
  int layer = 0;

  // The object's own flag, and whether it and all its ancestors are active.
  bool activeSelf() const { return _activeSelf; }
  bool activeInHierarchy() const;
  // Deactivating disables the components of this subtree (OnDisable) and stops their routines.
  void SetActive(bool active);

  GameObject* parent() const { return _parent; }
  // Moves the object under `parent` (null: a scene root), as the last child. Keeps the layout values.
  void SetParent(GameObject* parent);
  const std::vector<GameObject*>& children() const { return _childrenView; }
  size_t childCount() const { return _children.size(); }
  GameObject* GetChild(size_t index) const { return _childrenView.at(index); }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  // A descendant by slash-separated path of names ("Panel/Title"), or null.
  GameObject* Find(std::string_view path) const;

  RectTransform& rect() { return _rect; }
  const RectTransform& rect() const { return _rect; }

  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    Attach(std::move(component));
    return raw;
  }

  template <typename T>
  T* GetComponent() const {
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto* child : _childrenView)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }

  template <typename T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (const auto* child : _childrenView) child->GetComponentsInChildren<T>(out, includeInactive);
  }

  template <typename T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->_parent)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

  // Keeps this root object (and its subtree) alive when another scene is loaded.
  void DontDestroyOnLoad();
  bool survivesSceneLoad() const { return _dontDestroyOnLoad; }
  bool isPendingDestroy() const { return _pendingDestroy; }

  Ref<GameObject> ref() { return Ref<GameObject>(this); }

 private:
  friend class Engine;
  friend class Component;
  explicit GameObject(std::string name) : _name(std::move(name)) {}

  void Attach(std::unique_ptr<Component> component);
  // Propagates an activation change through the subtree (enable/disable callbacks, routines).
  void PropagateActive(bool nowActive);
  // Runs OnDisable/OnDestroy for the subtree, children first, and marks everything dead.
  void TearDown();
  std::unique_ptr<GameObject> DetachChild(GameObject* child);
  void RebuildChildrenView();

  std::string _name;
  bool _activeSelf = true;
  bool _pendingDestroy = false;
  bool _dontDestroyOnLoad = false;
  GameObject* _parent = nullptr;
  std::vector<std::unique_ptr<GameObject>> _children;
  std::vector<GameObject*> _childrenView;
  std::vector<std::unique_ptr<Component>> _components;
  RectTransform _rect;
};

}  // namespace fourinarow

// Component's definition completes the templates above for every includer.
#include "Component.h"

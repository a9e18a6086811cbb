// The singletons: the registration rule every single-copy component follows (one table over the
// game's components), the one live scene copy that survives scene loads, and the data asset found
// on first use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/PlayFabManager.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/SceneSingleton.h"
#include "platform/store/KeyValueStore.h"
#include "services/AdsManager.h"
#include "services/SingletonScriptableObject.h"
#include "services/SingletonTemplate.h"
#include "services/SoundManager.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Takes each single-copy component through the same life: a first copy, a second one, destruction,
// a new copy, a scene load and the final teardown. A table row knows how to add its component and
// how to read its static field, and its LaterCopy and SceneLoad values pick the outcome the loop
// expects. Separate tests follow SingletonTemplate by itself and the cached lookup of
// SingletonScriptableObject over Resources. After a Destroy call the engine is stepped before the
// result is checked.
constexpr float FRAME = 1.0f / 60;

// One component that keeps a single copy in a static field, and the rule it is expected to follow.
struct SingleCopyCase {
  std::string name;
  std::function<Component*(GameObject*)> add;
  std::function<Component*()> registered;  // what the component's static field holds now
  // Chooses the branch taken once a second copy wakes while the first is registered: either the
  // newcomer's object goes, or the newcomer becomes the registered copy.
  LaterCopy laterCopy;
  SceneLoad sceneLoad;
};

// The static fields are either raw pointers or Refs. Overload resolution picks the matching Held,
// so Row can read both forms as a plain Component*.
template <typename T>
Component* Held(T* pointer) {
  return pointer;
}
template <typename T>
Component* Held(const Ref<T>& ref) {
  return ref.get();
}

// A row for component T whose static field is `*field`.
template <typename T, auto field>
SingleCopyCase Row(std::string name, LaterCopy laterCopy, SceneLoad sceneLoad) {
  // `field` is a template argument, so the lambdas capture nothing and read the static field again
  // on each call. The loop therefore sees its present value, not the one from when the table was
  // built.
  return {std::move(name), [](GameObject* object) -> Component* { return object->AddComponent<T>(); },
          [] { return Held(*field); }, laterCopy, sceneLoad};
}

class SingleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { KeyValueStore::SetShared(&store); }

  KeyValueStore store = KeyValueStore::InMemory();
};

TEST_F(SingleCopyTest, EveryComponentRegistersOneCopyAndKeepsOrDropsItOnASceneLoad) {
  const std::vector<SingleCopyCase> cases = {
      Row<GameManager, &GameManager::instance>("GameManager", LaterCopy::DestroysItsObject, SceneLoad::Drop),
      Row<PhotonManager, &PhotonManager::instance>("PhotonManager", LaterCopy::DestroysItsObject, SceneLoad::Survive),
      Row<PlayFabManager, &PlayFabManager::instance>("PlayFabManager", LaterCopy::DestroysItsObject,
                                                     SceneLoad::Survive),
      Row<AdsManager, &AdsManager::instance>("AdsManager", LaterCopy::DestroysItsObject, SceneLoad::Drop),
      Row<SoundManager, &SoundManager::instance>("SoundManager", LaterCopy::DestroysItsObject, SceneLoad::Survive),
      Row<DialogBox, &DialogBox::mInst>("DialogBox", LaterCopy::TakesOver, SceneLoad::Drop),
      Row<SingletonTemplate, &SingletonTemplate::instance>("SingletonTemplate", LaterCopy::DestroysItsObject,
                                                           SceneLoad::Survive),
  };
  for (const SingleCopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    // The next scene holds none of the tested components, so a copy still registered after the
    // load must have come through it.
    engine.RegisterScene(1, "Next", [](Engine&) { GameObject::Create("Scenery"); });

    GameObject* firstObject = GameObject::Create(c.name + " (first)");
    Component* first = c.add(firstObject);
    // No step has run yet: registration has to happen inside AddComponent.
    EXPECT_EQ(c.registered(), first) << "the first copy registers when it wakes";

    // Held as a Ref because the step below may destroy the object. A Ref then tests false, where a
    // raw pointer would dangle.
    Ref<GameObject> secondObject = GameObject::Create(c.name + " (second)")->ref();
    Component* second = c.add(secondObject.get());
    engine.Step(FRAME);
    if (c.laterCopy == LaterCopy::DestroysItsObject) {
      EXPECT_FALSE(secondObject) << "the second copy destroyed its own object";
      EXPECT_TRUE(IsAlive(firstObject->ref()));
      EXPECT_EQ(c.registered(), first) << "the second copy's destruction left the first registered";
    } else {
      ASSERT_TRUE(secondObject) << "the second copy stays";
      EXPECT_EQ(c.registered(), second) << "the last copy to wake is the registered one";
      // Both copies are alive here and the field names the second. Destroying the first must leave
      // the field alone, so a copy may clear it only while it is the registered one.
      GameObject::Destroy(firstObject);
      engine.Step(FRAME);
      EXPECT_EQ(c.registered(), second) << "the replaced copy's destruction left the new one registered";
      // From here on firstObject is the registered copy's object in both branches, which lets the
      // code below destroy it without asking which rule applies.
      firstObject = secondObject.get();
    }

    GameObject::Destroy(firstObject);
    engine.Step(FRAME);
    EXPECT_EQ(c.registered(), nullptr) << "destroying the registered copy empties the field";

    Component* next = c.add(GameObject::Create(c.name + " (next)"));
    // Taken before the load because `next` itself cannot tell whether its component was destroyed.
    Ref<Component> nextRef = next->ref();
    EXPECT_EQ(c.registered(), next) << "a copy woken after that takes the empty field";
    engine.Step(FRAME);
    engine.LoadScene(1);
    if (c.sceneLoad == SceneLoad::Survive) {
      EXPECT_TRUE(nextRef) << "kept through the scene load";
      EXPECT_EQ(c.registered(), next);
    } else {
      EXPECT_FALSE(nextRef) << "destroyed with its scene";
      EXPECT_EQ(c.registered(), nullptr);
    }
    // Surviving copies are removed as well, so the next row starts with its fields empty.
    engine.DestroyAll();
    EXPECT_EQ(c.registered(), nullptr);
  }
}

TEST(SingletonTemplateTest, TheFirstCopyStaysAndLaterOnesDestroyThemselves) {
  Engine engine;
  engine.RegisterScene(1, "Play", [](Engine&) { GameObject::Create("Scenery"); });
  GameObject* first = GameObject::Create("Keeper");
  auto* keeper = first->AddComponent<SingletonTemplate>();
  EXPECT_EQ(SingletonTemplate::instance.get(), keeper);
  EXPECT_TRUE(first->survivesSceneLoad());

  Ref<GameObject> second = GameObject::Create("Keeper copy")->ref();
  second->AddComponent<SingletonTemplate>();
  // The copy's object is gone only after a step, while the kept copy was registered as soon as it
  // was added.
  engine.Step(0.016f);
  EXPECT_FALSE(second) << "the copy destroyed its own object";
  EXPECT_EQ(SingletonTemplate::instance.get(), keeper);

  Ref<GameObject> survivor = first->ref();
  engine.LoadScene(1);
  EXPECT_TRUE(survivor) << "kept through the scene load";

  // Once the registered copy is gone, the next one to wake takes its place.
  GameObject::Destroy(first);
  engine.Step(0.016f);
  EXPECT_FALSE(SingletonTemplate::instance);
  auto* next = GameObject::Create("Keeper again")->AddComponent<SingletonTemplate>();
  EXPECT_EQ(SingletonTemplate::instance.get(), next);
  engine.DestroyAll();
}

// `speed` is set to 2 on one asset and stays 1 on the other, so the value read through instance()
// also tells which of them was found.
struct Tuning : SingletonScriptableObject<Tuning> {
  float speed = 1;
};
// No asset of this type is ever added, so its lookup can only miss.
struct Unused : SingletonScriptableObject<Unused> {};

TEST(SingletonScriptableObjectTest, FoundOnFirstUseCachedAndLookedUpAgainWhenUnloaded) {
  EXPECT_EQ(Unused::instance(), nullptr) << "no asset of the type: none";
  EXPECT_EQ(Tuning::instance(), nullptr);
  auto first = std::make_shared<Tuning>();
  first->speed = 2;
  Resources::Add(first);
  // With two assets of the type present, the lookup has to settle on the one added first.
  Resources::Add(std::make_shared<Tuning>());
  EXPECT_EQ(Tuning::instance(), first) << "the first asset found, looked up again after a miss";
  EXPECT_EQ(Tuning::instance()->speed, 2);
  Resources::Unload<Tuning>();
  // The test's own shared_ptr would keep the asset alive after Unload. With it dropped, a null
  // result shows that the cache does not hold on to the asset either.
  first.reset();
  EXPECT_EQ(Tuning::instance(), nullptr) << "an unloaded asset is looked up again";
  auto replacement = std::make_shared<Tuning>();
  Resources::Add(replacement);
  EXPECT_EQ(Tuning::instance(), replacement);
  // Resources is shared by the whole process, so the replacement is taken out again before other
  // tests run.
  Resources::Unload<Tuning>();
}

}  // namespace
}  // namespace fourinarow

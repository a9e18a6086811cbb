// The singletons: one live scene copy that survives scene loads, and the data asset found on
// first use.
#include <gtest/gtest.h>

#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "services/SingletonScriptableObject.h"
#include "services/SingletonTemplate.h"

namespace fourinarow {
namespace {

TEST(SingletonTemplateTest, TheFirstCopyStaysAndLaterOnesDestroyThemselves) {
  Engine engine;
  engine.RegisterScene(1, "Play", [](Engine&) { GameObject::Create("Scenery"); });
  GameObject* first = GameObject::Create("Keeper");
  auto* keeper = first->AddComponent<SingletonTemplate>();
  EXPECT_EQ(SingletonTemplate::instance.get(), keeper);
  EXPECT_TRUE(first->survivesSceneLoad());

  Ref<GameObject> second = GameObject::Create("Keeper copy")->ref();
  second->AddComponent<SingletonTemplate>();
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

struct Tuning : SingletonScriptableObject<Tuning> {
  float speed = 1;
};
struct Unused : SingletonScriptableObject<Unused> {};

TEST(SingletonScriptableObjectTest, FoundOnFirstUseCachedAndLookedUpAgainWhenUnloaded) {
  EXPECT_EQ(Unused::instance(), nullptr) << "no asset of the type: none";
  EXPECT_EQ(Tuning::instance(), nullptr);
  auto first = std::make_shared<Tuning>();
  first->speed = 2;
  Resources::Add(first);
  Resources::Add(std::make_shared<Tuning>());
  EXPECT_EQ(Tuning::instance(), first) << "the first asset found, looked up again after a miss";
  EXPECT_EQ(Tuning::instance()->speed, 2);
  Resources::Unload<Tuning>();
  first.reset();
  EXPECT_EQ(Tuning::instance(), nullptr) << "an unloaded asset is looked up again";
  auto replacement = std::make_shared<Tuning>();
  Resources::Add(replacement);
  EXPECT_EQ(Tuning::instance(), replacement);
  Resources::Unload<Tuning>();
}

}  // namespace
}  // namespace fourinarow

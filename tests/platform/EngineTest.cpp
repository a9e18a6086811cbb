// The engine's lifecycle, deferred destruction, routines and scenes on a virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Engine.h"

namespace fourinarow {
namespace {

// Checks the engine by the exact order of callbacks it makes. Recorder components append their
// name and callback to this shared list while a test steps or advances the engine by hand, and the
// test compares the list with the expected sequence. Tests clear the list between phases, so each
// comparison covers just the calls since the last clear. Timed work is checked with counters
// instead, and scenes and hierarchy through lookups.
std::vector<std::string> gCalls;

// Overrides the lifecycle callbacks purely to log them. The name prefix tells several recorders
// apart in one sequence, which is how order between objects becomes visible.
class Recorder : public Component {
 public:
  explicit Recorder(std::string name) : _name(std::move(name)) {}

 protected:
  void Awake() override { gCalls.push_back(_name + ".Awake"); }
  void OnEnable() override { gCalls.push_back(_name + ".OnEnable"); }
  void Start() override { gCalls.push_back(_name + ".Start"); }
  void Update() override { gCalls.push_back(_name + ".Update"); }
  void LateUpdate() override { gCalls.push_back(_name + ".LateUpdate"); }
  void OnDisable() override { gCalls.push_back(_name + ".OnDisable"); }
  void OnDestroy() override { gCalls.push_back(_name + ".OnDestroy"); }
  void OnApplicationPause(bool paused) override { gCalls.push_back(_name + (paused ? ".Pause" : ".Resume")); }
  void OnApplicationQuit() override { gCalls.push_back(_name + ".Quit"); }

 private:
  std::string _name;
};

class EngineTest : public ::testing::Test {
 protected:
  // The list is global and outlives a test, whereas the engine is a fixture member built anew for
  // each one.
  void SetUp() override { gCalls.clear(); }
  Engine engine;
};

TEST_F(EngineTest, LifecycleRunsInOrder) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Recorder>("a");
  // No frame has run yet, so these two calls come from within AddComponent itself; Start waits for
  // the first Step.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
  gCalls.clear();
  engine.Step(0.016f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a.Start", "a.Update", "a.LateUpdate"}));
  gCalls.clear();
  engine.SetApplicationPaused(true);
  engine.SetApplicationPaused(false);
  engine.Quit();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a.Pause", "a.Resume", "a.Quit"}));
}

TEST_F(EngineTest, InactiveObjectWakesOnActivation) {
  GameObject* parent = GameObject::Create("Parent");
  parent->SetActive(false);
  GameObject* child = GameObject::Create("Child", parent);
  child->AddComponent<Recorder>("c");
  // The child is active itself, but its inactive parent holds back even Awake. The Step below
  // shows that a frame does not wake it either.
  EXPECT_TRUE(gCalls.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  engine.Step(0.016f);
  EXPECT_TRUE(gCalls.empty());
  parent->SetActive(true);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
  gCalls.clear();
  parent->SetActive(false);
  // Only OnDisable follows, as deactivating is not destroying. Start is absent from the list
  // because no Step ran while the child was active.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"c.OnDisable"}));
}

TEST_F(EngineTest, DestructionIsDeferredAndRefsGoAbsent) {
  GameObject* go = GameObject::Create("A");
  auto* rec = go->AddComponent<Recorder>("a");
  GameObject* child = GameObject::Create("Child", go);
  child->AddComponent<Recorder>("child");
  // The refs are taken before the destruction, since the raw pointers must not be used once the
  // objects are gone; a Ref can still be asked whether its target exists.
  Ref<GameObject> goRef = go->ref();
  Ref<Component> recRef = rec;
  Ref<GameObject> childRef = child->ref();
  gCalls.clear();

  GameObject::Destroy(go);
  GameObject::Destroy(go);  // a second request changes nothing
  EXPECT_TRUE(goRef);       // still there until the end of the frame
  // The doomed objects still take part in this whole frame: Start, Update and LateUpdate run for
  // both before the teardown at its end.
  engine.Step(0.016f);
  EXPECT_FALSE(goRef);
  EXPECT_FALSE(recRef);
  EXPECT_FALSE(childRef);
  EXPECT_TRUE(engine.roots().empty());
  // Children go first; each component is disabled, then destroyed, exactly once.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a.Start", "child.Start", "a.Update", "child.Update",
                                              "a.LateUpdate", "child.LateUpdate", "child.OnDisable",
                                              "child.OnDestroy", "a.OnDisable", "a.OnDestroy"}));
}

// Destroying objects one after another (the chips of a finished match) must leave every other
// component in the frame passes: the list's entries before the first destroyed one once read as
// destroyed after the next flush, and from then on no component was updated.
TEST_F(EngineTest, ComponentsKeepTheirUpdatesAcrossSuccessiveDestructions) {
  GameObject::Create("Keeper")->AddComponent<Recorder>("keeper");
  GameObject::Create("Other")->AddComponent<Recorder>("other");
  std::vector<GameObject*> chips;
  for (int i = 0; i < 3; ++i) chips.push_back(GameObject::Create("Chip" + std::to_string(i)));
  // This first frame uses up the Start calls, so the last comparison holds nothing but Update and
  // LateUpdate.
  engine.Step(0.016f);
  for (GameObject* chip : chips) {
    GameObject::Destroy(chip);
    // Stepping after each Destroy makes three separate flushes; destroying all three chips before
    // one Step would test a single flush.
    engine.Step(0.016f);
  }
  gCalls.clear();
  engine.Step(0.016f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"keeper.Update", "other.Update", "keeper.LateUpdate",
                                              "other.LateUpdate"}));
}

TEST_F(EngineTest, DelayedCallRunsOnVirtualClockAndDiesWithOwner) {
  GameObject* go = GameObject::Create("A");
  auto* rec = go->AddComponent<Recorder>("a");
  int fired = 0;
  rec->InvokeAfter(20.0f, [&] { ++fired; });
  engine.Advance(19.9);
  EXPECT_EQ(fired, 0);
  // The clock now stands at 19.9 + 0.2 = 20.1 seconds, just past the 20 second delay. The 30
  // seconds after that show the call is not repeated.
  engine.Advance(0.2);
  EXPECT_EQ(fired, 1);
  engine.Advance(30);
  EXPECT_EQ(fired, 1);

  rec->InvokeAfter(1.0f, [&] { ++fired; });
  go->SetActive(false);  // deactivation stops the owner's routines
  go->SetActive(true);
  // Two seconds would be enough for the 1 second call, so an unchanged count means it was
  // cancelled, and that reactivating the object did not bring it back.
  engine.Advance(2);
  EXPECT_EQ(fired, 1);

  rec->InvokeAfter(1.0f, [&] { ++fired; });
  GameObject::Destroy(go);
  engine.Advance(2);
  EXPECT_EQ(fired, 1);
}

TEST_F(EngineTest, ZeroDelayNeverRunsInsideTheRequestOrTheSamePass) {
  GameObject* go = GameObject::Create("A");
  auto* rec = go->AddComponent<Recorder>("a");
  int fired = 0;
  bool scheduledInPass = false;
  rec->StartRoutine([&](float) {
    // The flag limits the routine to one request however often it runs, so fired can reach 1 at
    // most.
    if (!scheduledInPass) {
      scheduledInPass = true;
      rec->InvokeAfter(0.0f, [&] { ++fired; });
    }
    return true;
  });
  engine.Step(0.016f);  // the routine above runs and schedules the delayed call
  EXPECT_EQ(fired, 0);
  engine.Step(0.016f);
  EXPECT_EQ(fired, 1);
}

TEST_F(EngineTest, SceneLoadKeepsSurvivors) {
  int built = 0;
  engine.RegisterScene(1, "GameScene", [&](Engine&) {
    ++built;
    GameObject::Create("SceneObject");
  });
  GameObject* keeper = GameObject::Create("Keeper");
  // The mark is set before the first load, so the keeper has to survive both loads.
  keeper->DontDestroyOnLoad();
  engine.LoadScene(1);
  EXPECT_EQ(built, 1);
  EXPECT_NE(engine.Find("SceneObject"), nullptr);
  engine.LoadScene(1);
  EXPECT_EQ(built, 2);
  // The two roots are the keeper and the SceneObject of the second load. Three would mean that the
  // first load's object had been left behind.
  EXPECT_EQ(engine.roots().size(), 2u);
  EXPECT_NE(engine.Find("Keeper"), nullptr);
  EXPECT_EQ(engine.activeSceneName(), "GameScene");
}

TEST_F(EngineTest, ComponentAddedDuringUpdateStartsNextFrame) {
  // The flag makes it spawn in its first Update only; otherwise the second frame would log another
  // recorder's Awake and OnEnable.
  class Spawner : public Component {
   protected:
    void Update() override {
      if (!_spawned) {
        _spawned = true;
        GameObject::Create("Spawned")->AddComponent<Recorder>("s");
      }
    }
    bool _spawned = false;
  };
  GameObject::Create("Spawner")->AddComponent<Spawner>();
  engine.Step(0.016f);
  // Awake and OnEnable ran inside the spawner's Update, but the new component gets no LateUpdate
  // in that frame, although that pass comes later.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"s.Awake", "s.OnEnable"}));
  gCalls.clear();
  engine.Step(0.016f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"s.Start", "s.Update", "s.LateUpdate"}));
}

TEST_F(EngineTest, SiblingOrderAndFindByPath) {
  GameObject* root = GameObject::Create("Root");
  GameObject* a = GameObject::Create("A", root);
  GameObject* b = GameObject::Create("B", root);
  GameObject::Create("Title", b);
  a->SetAsLastSibling();
  // The order was A, B; moving A to the end gives B index 0 and A index 1.
  EXPECT_EQ(root->GetChild(0), b);
  EXPECT_EQ(a->GetSiblingIndex(), 1);
  // Paths start below the object searched, so Root is not part of them, and each name must be a
  // child of the one before it.
  EXPECT_NE(root->Find("B/Title"), nullptr);
  EXPECT_EQ(root->Find("A/Title"), nullptr);
  b->SetParent(a);
  // B left Root's children when it moved under A, and it took Title along, as the lookup below
  // confirms.
  EXPECT_EQ(root->childCount(), 1u);
  EXPECT_EQ(a->Find("B/Title")->parent(), b);
}

}  // namespace
}  // namespace fourinarow

// Tweens on the engine's virtual clock: when they begin and end, their values, loops, pause, kill,
// owners that die, and callbacks that change the tween list while it is being stepped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Engine.h"
#include "platform/RectTransform.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {
namespace {

constexpr float FRAME = 1.0f / 60.0f;

// GoogleTest builds a new fixture for each test, and the engine member exists before SetUp creates
// the target object in it.
class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override { object = GameObject::Create("Target"); }
  // The time scale outlives the fixture. Without this reset, a test that sets it to 0 would freeze
  // the scaled tweens of the tests after it.
  void TearDown() override { Time::SetTimeScale(1); }

  Engine engine;
  GameObject* object = nullptr;
  std::vector<std::string> calls;
};

TEST_F(TweenTest, BeginsOnTheNextFrameNeverInTheCreatingCall) {
  // The setters run after Value has returned, so a tween that began inside the creating call would
  // miss its own start callback.
  Tween::Value(object, 0.0f, 1.0f, 1.0f).SetOnStart([&] { calls.push_back("start"); });
  EXPECT_TRUE(calls.empty());
  engine.Step(FRAME);
  EXPECT_EQ(calls, std::vector<std::string>{"start"});
  engine.Step(FRAME);
  EXPECT_EQ(calls.size(), 1u) << "begin fires once";
}

TEST_F(TweenTest, ATweenMadeDuringAFrameWaitsForTheNextOne) {
  // Made by a component's routine in frame 1, before that frame's Tweens phase.
  struct Maker : Component {};
  auto* maker = object->AddComponent<Maker>();
  float last = -1;
  // A delay of 0 makes the routine run within the first step, so the tween comes into being in the
  // middle of a frame.
  maker->InvokeAfter(0, [&] {
    // The inner callbacks run a frame after this lambda has returned, so they may refer only to
    // things that outlive it: the test's local and the fixture's list.
    Tween::Value(object, 0.0f, 1.0f, 1.0f).SetOnStart([&] { calls.push_back("start"); }).SetOnUpdate([&](float v) {
      last = v;
    });
  });
  engine.Step(FRAME);  // the routine runs and makes the tween
  EXPECT_TRUE(calls.empty());
  engine.Step(FRAME);
  EXPECT_EQ(calls, std::vector<std::string>{"start"});
  // The tween goes from 0 to 1 in 1 s, so one frame gives 1/60. Had the frame that created it
  // counted too, the value would be 2/60.
  EXPECT_NEAR(last, FRAME, 1e-6f) << "its first step counts one frame";
}

TEST_F(TweenTest, EndsExactlyOnItsTargetWhenTheDurationHasPassed) {
  float last = -1;
  int completions = 0;
  TweenHandle handle = Tween::Value(object, 0.1f, 0.3f, 0.25f)
                           .SetOnUpdate([&](float v) { last = v; })
                           .SetOnComplete([&] { ++completions; });
  engine.Advance(0.24);
  EXPECT_EQ(completions, 0);
  EXPECT_LT(last, 0.3f);
  // 0.1 + 0.2 * 0.96 = 0.292 holds only if Advance covers exactly 0.24 s. Rounded down to 14 whole
  // frames, the value would be about 0.2867.
  EXPECT_NEAR(last, 0.1f + 0.2f * 0.24f / 0.25f, 1e-4f);
  EXPECT_TRUE(handle.IsActive());
  engine.Advance(0.02);
  EXPECT_EQ(completions, 1);
  // Compared exactly, because start plus difference can miss the target by a rounding error; the
  // last update has to deliver the target itself.
  EXPECT_EQ(last, 0.3f);
  EXPECT_FALSE(handle.IsActive());
  // A further second shows that the finished tween does not complete again.
  engine.Advance(1);
  EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, CompletesOnTheFrameThatReachesTheDuration) {
  int completions = 0;
  // 0.25 s is 15 frames of 1/60 s, but 1/60 has no exact float value, so the sum can end a hair
  // below 0.25. Completion has to allow for that or it would slip to a sixteenth frame.
  Tween::Value(object, 0.0f, 1.0f, 0.25f).SetOnComplete([&] { ++completions; });
  engine.Advance(0.25);  // frames of 1/60 s summed in floats: no frame short of the end
  EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, EveryOperationLandsExactlyOnItsTarget) {
  GameObject* parent = GameObject::Create("Parent");
  // The offset, scale and rotation make world and local positions differ, so a move that mixes up
  // the two spaces misses its target.
  parent->rect().anchoredPosition = {33, -20};
  parent->rect().localScale = {2, 2};
  parent->rect().rotation = 30;
  struct Case {
    const char* name;
    // Called from the loop, so that each row gets a target object of its own with no tweens on it.
    std::function<GameObject*()> setUp;
    std::function<TweenDescr(GameObject*)> start;
    std::function<void(GameObject*)> check;
  } cases[] = {
      {"move (world)",
       [&] { return GameObject::Create("m", parent); },
       [](GameObject* o) { return Tween::Move(o, {412.5f, 977.25f}, 0.25f); },
       [](GameObject* o) {
         Vec2 w = Layout::WorldPosition(o);
         // Looser than the local checks, since the world position goes through the parent's
         // rotation and scale and picks up more rounding.
         EXPECT_NEAR(w.x, 412.5f, 1e-3f);
         EXPECT_NEAR(w.y, 977.25f, 1e-3f);
       }},
      {"move local",
       [&] { return GameObject::Create("l", parent); },
       [](GameObject* o) { return Tween::MoveLocal(o, {50.3f, -70.1f}, 0.25f); },
       [](GameObject* o) {
         Vec2 p = Layout::LocalPosition(o);
         EXPECT_NEAR(p.x, 50.3f, 1e-4f);
         EXPECT_NEAR(p.y, -70.1f, 1e-4f);
       }},
      {"scale",
       [&] { return GameObject::Create("s"); },
       [](GameObject* o) { return Tween::Scale(o, {1.5f, 0.7f}, 0.25f); },
       [](GameObject* o) { EXPECT_EQ(o->rect().localScale, Vec2(1.5f, 0.7f)); }},
      {"alpha of a canvas group",
       [&] {
         GameObject* o = GameObject::Create("g");
         // Starts away from the target of 0.7, so the final value proves that the tween wrote to
         // the group.
         o->AddComponent<CanvasGroup>()->alpha = 0.1f;
         return o;
       },
       [](GameObject* o) { return Tween::Alpha(o, 0.7f, 0.25f); },
       [](GameObject* o) { EXPECT_EQ(o->GetComponent<CanvasGroup>()->alpha, 0.7f); }},
      {"alpha of an image",
       [&] {
         GameObject* o = GameObject::Create("i");
         // The red has to survive: an alpha tween may change only the fourth component.
         o->AddComponent<Image>()->color = Color(1, 0, 0, 0.9f);
         return o;
       },
       [](GameObject* o) { return Tween::Alpha(o, 0.3f, 0.25f); },
       [](GameObject* o) { EXPECT_EQ(o->GetComponent<Image>()->color, Color(1, 0, 0, 0.3f)); }},
      {"path",
       [&] { return GameObject::Create("p", parent); },
       [](GameObject* o) {
         return Tween::MovePath(o, {Vec2{0, 0}, Vec2{10, 40}, Vec2{30, 40}, Vec2{-7.3f, 12.9f}}, 0.25f);
       },
       [](GameObject* o) {
         Vec2 p = Layout::LocalPosition(o);
         EXPECT_NEAR(p.x, -7.3f, 1e-4f);
         EXPECT_NEAR(p.y, 12.9f, 1e-4f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* target = c.setUp();
    bool completed = false;
    // OutBack overshoots and comes back, so just before the end the value lies beyond the target.
    // Landing exactly therefore cannot come from clamping at the target.
    c.start(target).SetEase(Ease::OutBack).SetOnComplete([&] { completed = true; });
    engine.Advance(0.24);
    EXPECT_FALSE(completed);
    engine.Advance(0.02);
    EXPECT_TRUE(completed);
    c.check(target);
  }
}

TEST_F(TweenTest, MovesStartFromWhereTheObjectIsWhenTheyBegin) {
  Layout::SetLocalPosition(object, {100, 0});
  Tween::MoveLocal(object, {200, 0}, 1.0f).SetDelay(0.5f);
  engine.Advance(0.25);
  Layout::SetLocalPosition(object, {0, 0});  // moved during the delay
  // By now 1 s has passed: 0.5 s of delay and half of the move. A start position taken at creation
  // would give 150, half way from 100 to 200.
  engine.Advance(0.25 + 0.5);
  EXPECT_NEAR(Layout::LocalPosition(object).x, 100, 0.01f) << "half way from 0 to 200";
}

TEST_F(TweenTest, DelayPostponesBeginAndCompletion) {
  // Tween values here lie between 0 and 1, so a negative number marks that no update has come yet.
  float first = -1;
  Tween::Value(object, 0.0f, 1.0f, 0.25f)
      .SetDelay(0.5f)
      .SetOnStart([&] { calls.push_back("start"); })
      .SetOnUpdate([&](float v) {
        if (first < 0) first = v;
      })
      .SetOnComplete([&] { calls.push_back("complete"); });
  engine.Advance(0.49);
  EXPECT_TRUE(calls.empty());
  engine.Advance(0.02);
  EXPECT_EQ(calls, std::vector<std::string>{"start"});
  // At 0.51 s at most 0.01 s of the 0.25 s has run, a value of 0.04. Had the delay counted, the
  // first value would already be 1.
  EXPECT_LT(first, 0.1f) << "the delay is not counted as progress";
  // Brings the clock to 0.74 s, just short of delay plus duration at 0.75 s; the next advance
  // passes it.
  engine.Advance(0.23);
  EXPECT_EQ(calls.size(), 1u);
  engine.Advance(0.02);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "complete"}));
}

TEST_F(TweenTest, CurveEaseIsSampledAcrossItsTimeSpan) {
  // A curve authored over 0..2 seconds of its own time still spans the whole tween.
  Tween::MoveLocal(object, {100, 0}, 1.0f).SetFrom(Vec2{0, 0}).SetEase(AnimationCurve::EaseInOut(0, 0, 2, 1));
  engine.Advance(0.25);
  // A quarter of the tween is time 0.5 on the curve's own span of 0 to 2. Reading the curve at
  // 0.25 instead would give about 4.3.
  EXPECT_NEAR(Layout::LocalPosition(object).x, 15.625f, 0.01f);  // smoothstep(0.25)
  engine.Advance(0.25);
  EXPECT_NEAR(Layout::LocalPosition(object).x, 50, 0.01f);
  engine.Advance(0.5);
  EXPECT_EQ(Layout::LocalPosition(object).x, 100);
}

TEST_F(TweenTest, PathFollowsTheBezierOfItsFourPoints) {
  const std::array<Vec2, 4> points{Vec2{0, 0}, Vec2{0, 80}, Vec2{80, 80}, Vec2{80, 0}};
  Vec2 seen;
  Tween::MovePath(object, points, 1.0f).SetOnUpdate([&](Vec2 p) { seen = p; });
  engine.Advance(0.5);
  // B(0.5) = (p0 + 3 p1 + 3 p2 + p3) / 8: the handles pull the path up to 60, not through 80.
  EXPECT_NEAR(Layout::LocalPosition(object).x, 40, 1e-3f);
  EXPECT_NEAR(Layout::LocalPosition(object).y, 60, 1e-3f);
  // The update callback gets the same position that the tween put on the object.
  EXPECT_EQ(seen, Layout::LocalPosition(object));

  GameObject* relative = GameObject::Create("Relative");
  relative->rect().anchoredPosition = {300, 500};
  // In relative space the points are offsets from where the object stands when the tween begins,
  // not positions in the parent.
  Tween::MovePath(relative, points, 1.0f, PathSpace::Relative);
  engine.Advance(1.0);
  Vec2 end = Layout::LocalPosition(relative);
  // The start is half the canvas plus the anchored offset. The path's last point (80, 0) is added
  // to it, so x gains 80 and y ends where it began.
  EXPECT_NEAR(end.x, Layout::CanvasRect().width / 2 + 300 + 80, 1e-3f);
  EXPECT_NEAR(end.y, Layout::CanvasRect().height / 2 + 500, 1e-3f);
}

TEST_F(TweenTest, PingPongLoopsBetweenTheEnds) {
  // The status-line pulse: 1 -> 1.2 -> 1 ... every 0.5 s, for ever.
  object->rect().localScale = {1, 1};
  // Without a count the loop never completes, so the handle has to be active still after a minute.
  TweenHandle pulse = Tween::Scale(object, {1.2f, 1.2f}, 0.5f).SetLoopPingPong();
  struct Sample {
    double at;
    float scale;
  } samples[] = {{0.25, 1.1f}, {0.5, 1.2f}, {0.75, 1.1f}, {1.0, 1.0f}, {1.25, 1.1f}, {1.5, 1.2f}, {60.0, 1.0f}};
  double now = 0;
  for (const Sample& s : samples) {
    SCOPED_TRACE(::testing::Message() << "at " << s.at << " s");
    // The samples hold absolute times, so only the difference is advanced. The last one runs 58.5
    // s in one go to the end of the 120th half-second leg, an even number, which is back at scale
    // 1. The scale changes by 0.4 per second, so a tolerance of 0.001 allows only about 2.5 ms of
    // drift.
    engine.Advance(s.at - now);
    now = s.at;
    EXPECT_NEAR(object->rect().localScale.x, s.scale, 1e-3f);
    EXPECT_NEAR(object->rect().localScale.y, s.scale, 1e-3f);
  }
  EXPECT_TRUE(pulse.IsActive());
}

TEST_F(TweenTest, CountedPingPongCompletesBackAtTheStart) {
  float last = -1;
  int completions = 0;
  Tween::Value(object, 2.0f, 4.0f, 0.5f)
      .SetLoopPingPong(2)
      .SetOnUpdate([&](float v) { last = v; })
      .SetOnComplete([&] { ++completions; });
  engine.Advance(1.5);
  EXPECT_EQ(completions, 0);
  // 1.5 s is the end of the third leg, so the value is at the far end with one leg still to run.
  EXPECT_NEAR(last, 4.0f, 1e-3f);
  engine.Advance(0.49);
  EXPECT_EQ(completions, 0);
  engine.Advance(0.02);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(last, 2.0f);
}

TEST_F(TweenTest, PausedTweensKeepTheirStateUntilResumed) {
  float last = -1;
  int completions = 0;
  TweenHandle handle = Tween::Value(object, 0.0f, 1.0f, 0.25f)
                           .SetOnUpdate([&](float v) { last = v; })
                           .SetOnComplete([&] { ++completions; });
  engine.Advance(0.1);
  handle.Pause();
  float atPause = last;
  engine.Advance(5);
  EXPECT_TRUE(handle.IsPaused());
  EXPECT_TRUE(handle.IsActive());
  // A paused tween still belongs to its object and counts as tweening, unlike a killed one.
  EXPECT_TRUE(Tween::IsTweening(object));
  EXPECT_EQ(last, atPause);
  EXPECT_EQ(completions, 0);
  handle.Resume();
  EXPECT_FALSE(handle.IsPaused());
  // 0.1 s before the pause and 0.14 s now make 0.24 s: the 5 s spent paused must not count.
  engine.Advance(0.14);
  EXPECT_EQ(completions, 0);
  engine.Advance(0.02);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(last, 1.0f);
}

TEST_F(TweenTest, KillStopsWithoutCompletion) {
  int updates = 0, completions = 0;
  TweenHandle handle = Tween::Scale(object, {3, 3}, 0.25f)
                           .SetOnUpdate([&](Vec2) { ++updates; })
                           .SetOnComplete([&] { ++completions; });
  engine.Advance(0.1);
  Vec2 scaleAtKill = object->rect().localScale;
  int updatesAtKill = updates;
  handle.Kill();
  EXPECT_FALSE(handle.IsActive());
  EXPECT_FALSE(Tween::IsTweening(object));
  engine.Advance(1);
  EXPECT_EQ(updates, updatesAtKill);
  EXPECT_EQ(completions, 0);
  // Kill leaves the object where the last step put it; it neither jumps to the target nor goes
  // back to the start.
  EXPECT_EQ(object->rect().localScale, scaleAtKill);
  // A stale handle is harmless.
  handle.Kill();
  handle.Resume();
  EXPECT_FALSE(handle.IsPaused());
  // A handle that was never tied to a tween answers like a stale one.
  EXPECT_FALSE(TweenHandle().IsActive());
}

TEST_F(TweenTest, CancelKillsOnlyThatObjectsTweens) {
  GameObject* other = GameObject::Create("Other");
  int completions = 0;
  Tween::Value(object, 0.0f, 1.0f, 0.25f).SetOnComplete([&] { ++completions; });
  Tween::Scale(object, {2, 2}, 0.25f).SetOnComplete([&] { ++completions; });
  // Adds 10 instead of 1, so the total tells which tweens completed: 10 is this one alone, 11 or
  // 12 would include cancelled ones.
  TweenHandle kept = Tween::Scale(other, {2, 2}, 0.25f).SetOnComplete([&] { completions += 10; });
  Tween::Cancel(object);
  EXPECT_FALSE(Tween::IsTweening(object));
  EXPECT_TRUE(Tween::IsTweening(other));
  engine.Advance(0.3);
  EXPECT_EQ(completions, 10);
  EXPECT_FALSE(kept.IsActive());
}

TEST_F(TweenTest, DiesSilentlyWithItsOwner) {
  struct Case {
    const char* name;
    bool destroyParent;
    bool destroyInsideUpdate;
  } cases[] = {
      {"owner destroyed between frames", false, false},
      {"owner's parent destroyed", true, false},
      {"owner destroyed by its own update callback", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* parent = GameObject::Create("Parent");
    GameObject* owner = GameObject::Create("Owner", parent);
    // The clean-up at the end of the round goes through this Ref and not the raw pointer, because
    // in the second case the parent has been destroyed by then.
    Ref<GameObject> parentRef = parent->ref();
    int updates = 0, completions = 0;
    TweenHandle handle = Tween::Value(owner, 0.0f, 1.0f, 0.25f)
                             .SetOnUpdate([&](float v) {
                               ++updates;
                               // The value passes 0.5 on the eighth frame, 0.133 s / 0.25 s =
                               // 0.533, so the owner goes within the 0.15 s advance while its own
                               // callback is still running.
                               if (c.destroyInsideUpdate && v > 0.5f) GameObject::Destroy(owner);
                             })
                             .SetOnComplete([&] { ++completions; });
    engine.Advance(0.15);
    if (!c.destroyInsideUpdate) GameObject::Destroy(c.destroyParent ? parent : owner);
    int updatesBefore = updates;
    // No step lies between the destruction and this check in the first two cases, so the handle
    // has to turn inactive at once.
    EXPECT_FALSE(handle.IsActive());
    engine.Advance(1);
    EXPECT_EQ(updates, updatesBefore);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(Tween::ActiveCount(), 0u);
    GameObject::Destroy(parentRef.get());  // the next case starts from an empty scene
    engine.Step(FRAME);
  }
}

TEST_F(TweenTest, RunsOnAnInactiveObjectSoAFadeCanShowIt) {
  // A fade-in starts on a hidden panel and shows it on its first step.
  object->SetActive(false);
  auto* group = object->AddComponent<CanvasGroup>();
  group->alpha = 0;
  // The tween has to begin although its owner is inactive; otherwise it would wait for an
  // activation that only its own start callback performs.
  Tween::Alpha(object, 1.0f, 0.25f).SetOnStart([&] { object->SetActive(true); });
  EXPECT_FALSE(object->activeSelf());
  engine.Step(FRAME);
  EXPECT_TRUE(object->activeSelf());
  engine.Advance(0.25);
  EXPECT_EQ(group->alpha, 1.0f);
}

TEST_F(TweenTest, ACompleteCallbackMayStartTheNextTweenOnTheSameObject) {
  // The winning chip's pulse: up to 1.5 over 0.5 s, then back to 1 over 0.2 s.
  object->rect().localScale = {1, 1};
  bool secondDone = false;
  Tween::Scale(object, {1.5f, 1.5f}, 0.5f).SetOnComplete([&] {
    EXPECT_FALSE(Tween::IsTweening(object)) << "the finished tween no longer counts";
    Tween::Scale(object, {1, 1}, 0.2f).SetOnComplete([&] { secondDone = true; });
    // The new tween counts as soon as it is created, though it was added in the middle of the pass
    // that is completing the old one.
    EXPECT_TRUE(Tween::IsTweening(object));
  });
  engine.Advance(0.5);
  // Still exactly the first target: the tween added by the callback must not take a step in the
  // same pass.
  EXPECT_EQ(object->rect().localScale, Vec2(1.5f, 1.5f));
  EXPECT_TRUE(Tween::IsTweening(object));
  engine.Step(FRAME);
  EXPECT_LT(object->rect().localScale.x, 1.5f) << "the second tween runs from the next frame";
  engine.Advance(0.2);
  EXPECT_TRUE(secondDone);
  EXPECT_EQ(object->rect().localScale, Vec2(1, 1));
  EXPECT_FALSE(Tween::IsTweening(object));
}

TEST_F(TweenTest, CallbacksMayKillOtherTweensInTheSamePass) {
  int laterUpdates = 0;
  TweenHandle later;
  // Captures the handle by reference because it is assigned only on the next line. This tween is
  // created first and stepped first, so it kills the other before that one has had an update.
  Tween::Value(object, 0.0f, 1.0f, 1.0f).SetOnUpdate([&](float) { later.Kill(); });
  later = Tween::Value(object, 0.0f, 1.0f, 1.0f).SetOnUpdate([&](float) { ++laterUpdates; });
  engine.Advance(0.5);
  EXPECT_EQ(laterUpdates, 0);
  // The one left is the killer, half way through its second; the killed tween has been dropped
  // from the count.
  EXPECT_EQ(Tween::ActiveCount(), 1u);
}

TEST_F(TweenTest, IgnoreTimeScaleRunsOnRealTime) {
  Time::SetTimeScale(0);
  bool scaledDone = false, realDone = false;
  Tween::Value(object, 0.0f, 1.0f, 0.25f).SetOnComplete([&] { scaledDone = true; });
  Tween::Value(object, 0.0f, 1.0f, 0.25f).SetIgnoreTimeScale(true).SetOnComplete([&] { realDone = true; });
  // 20 frames are about 0.33 s of real time, enough for a 0.25 s tween, while the scaled clock
  // stands still.
  for (int i = 0; i < 20; ++i) engine.Step(FRAME);
  EXPECT_TRUE(realDone);
  EXPECT_FALSE(scaledDone);
}

TEST(TweenEngineTest, ANewEngineStepsItsOwnTweensAndDropsTheOldOnes) {
  int oldUpdates = 0;
  {
    Engine first;
    // With a null owner no object's death can end the tween. It still has most of its 10 s to run
    // when its engine goes away.
    Tween::Value(nullptr, 0.0f, 1.0f, 10.0f).SetOnUpdate([&](float) { ++oldUpdates; });
    first.Step(FRAME);
    EXPECT_EQ(oldUpdates, 1);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(::testing::Message() << "engine " << round);
    auto engine = std::make_unique<Engine>();  // often at the old engine's address
    // A new engine can get the address of the old one, so comparing engine pointers would not
    // reveal the change. The count has to be 0 before the new engine has stepped at all.
    EXPECT_EQ(Tween::ActiveCount(), 0u);
    bool done = false;
    Tween::Value(nullptr, 0.0f, 1.0f, 0.1f).SetOnComplete([&] { done = true; });
    engine->Advance(0.2);
    EXPECT_TRUE(done);
    // Still 1 from the first engine's single step: the old tween must not be carried along by a
    // later engine.
    EXPECT_EQ(oldUpdates, 1);
  }
}

}  // namespace
}  // namespace fourinarow

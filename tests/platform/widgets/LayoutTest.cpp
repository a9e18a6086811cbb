// Anchored layout: sizes from anchors, pivots, rotation and the world-local round trip.
#include <gtest/gtest.h>

#include <functional>

#include "WidgetTestScene.h"

namespace fourinarow {
namespace {

// Members are constructed in declaration order and before SetUp runs, so the screen and canvas are
// at their defaults before the engine exists, and the engine exists before the parent box is made.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { parent = testing::Box("Parent", nullptr, {40, 60, 1000, 600}); }  // 40..1040 x 60..660
  testing::ScreenReset screen;
  Engine engine;
  GameObject* parent = nullptr;
};

// Both checks are non-fatal, so a wrong x does not hide a wrong y and the remaining cases still
// run.
void ExpectNear(Vec2 actual, Vec2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f);
  EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

// The parent's centre is (540, 360). Cases that leave anchors or pivot alone rely on the defaults,
// which the expected values put at the centre. Local corners are measured from the pivot.
TEST_F(LayoutTest, AnchoredValues) {
  struct Case {
    const char* name;
    std::function<void(RectTransform&)> set;
    Vec2 size;
    Vec2 worldPivot;
    Vec2 localCorner;  // a corner of the rectangle in its own space...
    Vec2 worldCorner;  // ...and where it lands in the canvas
  } cases[] = {
      {"stretched with margins",
       [](RectTransform& t) {
         t.SetAnchors({0, 0}, {1, 1});
         // With stretched anchors sizeDelta is added to the anchored span: 1000 - 20 = 980 and 600
         // - 40 = 560.
         t.sizeDelta = {-20, -40};
       },
       {980, 560}, {540, 360}, {490, 280}, {1030, 640}},
      {"stretched across, fixed height, moved",
       [](RectTransform& t) {
         t.SetAnchors({0, 0.5f}, {1, 0.5f});
         t.sizeDelta = {0, 80};
         // The anchors meet at y = 360, so moving by -100 puts the pivot at 260.
         t.anchoredPosition = {0, -100};
       },
       {1000, 80}, {540, 260}, {-500, -40}, {40, 220}},
      {"bottom-left pivot at the bottom-left anchor",
       [](RectTransform& t) {
         t.SetAnchors({0, 0}, {0, 0});
         t.pivot = {0, 0};
         t.anchoredPosition = {10, 20};
         t.sizeDelta = {100, 50};
       },
       {100, 50}, {50, 80}, {100, 50}, {150, 130}},
      {"top-right pivot at the top-right anchor",
       [](RectTransform& t) {
         t.SetAnchors({1, 1}, {1, 1});
         t.pivot = {1, 1};
         t.anchoredPosition = {-5, -5};
         t.sizeDelta = {100, 50};
       },
       {100, 50}, {1035, 655}, {-100, -50}, {935, 605}},
      {"a quarter turn about the centre",
       [](RectTransform& t) {
         t.sizeDelta = {200, 40};
         // A positive angle turns counter-clockwise: (100, 20) becomes (-20, 100), which lands at
         // (540 - 20, 360 + 100).
         t.rotation = 90;
       },
       {200, 40}, {540, 360}, {100, 20}, {520, 460}},
      {"scaled about a corner pivot",
       [](RectTransform& t) {
         t.pivot = {0, 0};
         t.sizeDelta = {100, 100};
         // Scale leaves Size at 100 x 100 and only affects the mapping: (100, 100) becomes (200,
         // 50) from the pivot.
         t.localScale = {2, 0.5f};
       },
       {100, 100}, {540, 360}, {100, 100}, {740, 410}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* child = GameObject::Create("Child", parent);
    c.set(child->rect());
    ExpectNear(Layout::Size(child), c.size);
    ExpectNear(Layout::WorldPosition(child), c.worldPivot);
    ExpectNear(Layout::LocalToWorldPoint(child, c.localCorner), c.worldCorner);
    ExpectNear(Layout::WorldToLocal(child, c.worldCorner), c.localCorner);
    GameObject::Destroy(child);
    engine.Step(0.016f);
  }
}

TEST_F(LayoutTest, WorldAndLocalRoundTripThroughNestedTransforms) {
  parent->rect().rotation = 30;
  parent->rect().localScale = {1.5f, 1.5f};
  GameObject* child = GameObject::Create("Child", parent);
  child->rect().rotation = -75;
  // An uneven scale above a rotated grandchild skews the axes, so the inverse must undo each level
  // in turn.
  child->rect().localScale = {0.5f, 2};
  child->rect().pivot = {0.2f, 0.9f};
  child->rect().anchoredPosition = {33, -12};
  GameObject* grandchild = GameObject::Create("Grandchild", child);
  grandchild->rect().SetAnchors({0, 0}, {1, 0});
  grandchild->rect().rotation = 200;
  for (Vec2 world : {Vec2{0, 0}, Vec2{540, 960}, Vec2{-300, 2000}, Vec2{1079.5f, 1.25f}}) {
    SCOPED_TRACE(::testing::Message() << "(" << world.x << ", " << world.y << ")");
    for (GameObject* o : {parent, child, grandchild}) {
      // This proves only that the two functions are inverses; AnchoredValues pins the actual
      // numbers.
      ExpectNear(Layout::LocalToWorldPoint(o, Layout::WorldToLocal(o, world)), world);
    }
  }
  // Moving to a world position lands the pivot there, whatever the parents do.
  Layout::SetWorldPosition(grandchild, {700, 800});
  ExpectNear(Layout::WorldPosition(grandchild), {700, 800});
}

}  // namespace
}  // namespace fourinarow

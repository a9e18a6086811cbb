// The pointer event system: hit-testing order and blocking, click against drag, where drags end,
// bubbling to a parent's handler, non-interactable groups, and text entry into a focused field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WidgetTestScene.h"
#include "platform/widgets/CanvasScaler.h"
#include "platform/widgets/EventSystem.h"

namespace fourinarow {
namespace {

using testing::Box;
using testing::ImageBox;

// Records every pointer event its object receives as "name:Event".
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
 public:
  // The log is borrowed, not owned. Several recorders may write to the same one, which shows the
  // order of events across objects.
  Recorder(std::vector<std::string>* log, std::string name) : _log(log), _name(std::move(name)) {}
  void OnPointerDown(PointerEventData&) override { Add("Down"); }
  void OnPointerUp(PointerEventData&) override { Add("Up"); }
  void OnPointerClick(PointerEventData&) override { Add("Click"); }
  void OnBeginDrag(PointerEventData&) override { Add("BeginDrag"); }
  void OnDrag(PointerEventData& data) override {
    Add("Drag");
    // Kept as a copy, and each drag event overwrites it, so a test sees the last move only.
    lastDelta = data.delta;
  }
  void OnEndDrag(PointerEventData& data) override {
    Add("EndDrag");
    // The object under the pointer at the release, which need not be the one that handles the
    // drag; null when nothing is there.
    endTarget = data.pointerCurrentRaycast;
  }
  GameObject* endTarget = nullptr;
  Vec2 lastDelta;

 private:
  void Add(const char* what) { _log->push_back(_name + ":" + what); }
  std::vector<std::string>* _log;
  std::string _name;
};

// Feeds pointer and key input straight into the EventSystem's methods. Handlers run inside those
// calls, so a test can read the log or a widget's state right after a gesture without stepping the
// engine. Positions are in screen pixels; with no CanvasScaler in the scene they equal canvas
// units. Objects are made with the Box and ImageBox helpers, whose rectangle is relative to the
// parent.
class EventSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  }
  // Press at `from`, move through `path`, release at the last point (or at `from`).
  void Gesture(Vec2 from, const std::vector<Vec2>& path = {}) {
    events->PointerDown(0, from);
    for (Vec2 p : path) events->PointerMove(0, p);
    // With an empty path this is a tap: down and up at the same point, with no move between them.
    events->PointerUp(0, path.empty() ? from : path.back());
  }

  testing::ScreenReset screen;
  Engine engine;
  EventSystem* events = nullptr;
  std::vector<std::string> log;
};

TEST_F(EventSystemTest, CurrentIsTheEnabledSystem) {
  EXPECT_EQ(EventSystem::current, events);
  // Deactivating the system's object clears the static pointer, so code that uses it has to expect
  // null.
  events->gameObject()->SetActive(false);
  EXPECT_EQ(EventSystem::current, nullptr);
}

TEST_F(EventSystemTest, HitTestingFollowsDrawOrderAndSkipsWhatCannotBeHit) {
  // Covers the whole canvas, so a point that misses everything else still hits something and the
  // table can name it.
  ImageBox("Back", nullptr, {0, 0, 1080, 1920});
  GameObject* panel = ImageBox("Panel", nullptr, {100, 100, 400, 400});
  ImageBox("PanelChild", panel, {50, 50, 100, 100});
  Box("Label", panel, {200, 50, 100, 100})->AddComponent<Text>();  // texts do not catch the pointer
  ImageBox("Over", nullptr, {300, 300, 150, 150});

  GameObject* hidden = ImageBox("Hidden", nullptr, {600, 100, 200, 200});
  ImageBox("HiddenChild", hidden, {0, 0, 100, 100});
  hidden->SetActive(false);

  GameObject* blocked = ImageBox("Blocked", nullptr, {600, 400, 200, 200});
  // The flag on the group also covers the objects below it: (650, 450) lies in both Blocked and
  // its child, yet reaches Back.
  blocked->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  ImageBox("BlockedChild", blocked, {0, 0, 100, 100});

  ImageBox("Disabled", nullptr, {600, 700, 200, 200})->GetComponent<Image>()->SetEnabled(false);
  // Hit testing goes by the rectangle and not by visibility, so a fully transparent graphic still
  // catches the pointer.
  Box("HitArea", nullptr, {100, 700, 200, 200})->AddComponent<Graphic>()->color = Color::Clear();

  GameObject* rotated = ImageBox("Rotated", nullptr, {0, 0, 400, 40});
  rotated->rect().pivot = {0.5f, 0.5f};
  rotated->rect().anchoredPosition = {540, 1300};
  // Turned about its centre (540, 1300), it covers x 520 to 560 and y 1100 to 1500. That takes in
  // (540, 1450) and leaves out (700, 1300), which the unturned shape would cover.
  rotated->rect().rotation = 90;  // now 40 wide and 400 tall

  ImageBox("Scaled", nullptr, {100, 1600, 100, 100})->rect().localScale = {2, 2};

  GameObject* viewport = ImageBox("Scroll", nullptr, {700, 1000, 200, 200});
  viewport->AddComponent<ScrollRect>();
  // A plain box without a graphic, so a point on empty content, such as (850, 1150), falls through
  // to the viewport's image.
  GameObject* content = Box("Content", viewport, {0, 0, 600, 200});
  ImageBox("Visible", content, {10, 10, 50, 50});
  // Lies at x 950 to 1050 on the canvas, while the viewport ends at 900. Its rectangle contains
  // (1000, 1050), but the clipping has to win.
  ImageBox("OutOfView", content, {250, 0, 100, 100});

  struct Case {
    Vec2 point;
    const char* expected;
  } cases[] = {
      {{50, 50}, "Back"},
      {{120, 120}, "Panel"},
      {{200, 200}, "PanelChild"},  // a child draws over its parent
      {{350, 200}, "Panel"},       // through the label
      {{320, 320}, "Over"},        // a later root draws over an earlier one
      {{650, 150}, "Back"},        // inactive subtree
      {{650, 450}, "Back"},        // blocked subtree
      {{700, 800}, "Back"},        // disabled image
      {{200, 800}, "HitArea"},     // clear but catching
      {{540, 1450}, "Rotated"},    // only inside the turned rectangle
      {{700, 1300}, "Back"},       // inside the unturned one only
      {{250, 1750}, "Scaled"},     // beyond its unscaled size
      {{720, 1020}, "Visible"},
      {{850, 1150}, "Scroll"},
      {{1000, 1050}, "Back"},  // content outside the viewport is clipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at (" << c.point.x << ", " << c.point.y << ")");
    GameObject* hit = events->Raycast(c.point);
    // Stops the test here, as the next line reads the name through the pointer.
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->name(), c.expected);
  }

  std::vector<std::string> names;
  for (GameObject* o : events->RaycastAll({200, 200})) names.push_back(o->name());
  // The topmost hit comes first, and parents under a child are listed as well.
  EXPECT_EQ(names, (std::vector<std::string>{"PanelChild", "Panel", "Back"}));

  // Sibling order decides between overlapping siblings, and changes with it.
  GameObject* a = ImageBox("A", panel, {320, 20, 50, 50});
  ImageBox("B", panel, {320, 20, 50, 50});
  // Both cover (420, 120) to (470, 170) on the canvas; B was added later and so draws on top.
  EXPECT_EQ(events->Raycast({440, 140})->name(), "B");
  a->SetAsLastSibling();
  EXPECT_EQ(events->Raycast({440, 140})->name(), "A");
}

TEST_F(EventSystemTest, HitTestingUsesTheCanvasScale) {
  Device::SetScreen(540, 960);
  GameObject::Create("UI")->AddComponent<CanvasScaler>();  // 1080 x 1920 reference: factor 0.5
  ImageBox("Back", nullptr, {0, 0, 1080, 1920});
  ImageBox("Corner", nullptr, {900, 1700, 180, 220});
  // The pixel (500, 900) is canvas point (1000, 1800), inside Corner. Read as canvas units, it
  // would fall on Back.
  EXPECT_EQ(events->Raycast({500, 900})->name(), "Corner");
  EXPECT_EQ(events->Raycast({400, 900})->name(), "Back");
}

TEST_F(EventSystemTest, APressBecomesADragPastTheThreshold) {
  GameObject* target = ImageBox("T", nullptr, {100, 100, 500, 500});
  auto* rec = target->AddComponent<Recorder>(&log, "T");
  struct Case {
    const char* name;
    float dpi;
    std::vector<Vec2> path;
    // The move that crosses the threshold causes both BeginDrag and the first Drag. On release, Up
    // comes before EndDrag, and a drag gets no Click.
    std::vector<std::string> expected;
  } cases[] = {
      {"tap", 160, {}, {"T:Down", "T:Up", "T:Click"}},
      {"small wobble", 160, {{305, 300}, {300, 306}}, {"T:Down", "T:Up", "T:Click"}},
      {"drag", 160, {{305, 300}, {315, 300}, {330, 300}},
       {"T:Down", "T:BeginDrag", "T:Drag", "T:Drag", "T:Up", "T:EndDrag"}},
      {"the same movement on a denser screen", 320, {{305, 300}, {315, 300}}, {"T:Down", "T:Up", "T:Click"}},
      {"past the denser threshold", 320, {{321, 300}}, {"T:Down", "T:BeginDrag", "T:Drag", "T:Up", "T:EndDrag"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps appending to one log, so without this a row would also see the events of
    // the rows before it.
    log.clear();
    // The threshold in pixels grows with the density: moving 15 px starts a drag at 160 dpi but
    // not at 320, where 21 px does.
    Device::SetScreen(1080, 1920, c.dpi);
    Gesture({300, 300}, c.path);
    EXPECT_EQ(log, c.expected);
  }
  // The drag's delta is the move since the previous event, in screen pixels.
  log.clear();
  // The screen is still at 320 dpi from the last row, so the first move goes 40 px to be sure of
  // starting a drag. The second supplies the delta, (352 - 340, 295 - 300).
  Gesture({300, 300}, {{340, 300}, {352, 295}});
  EXPECT_EQ(rec->lastDelta, Vec2(12, -5));
}

TEST_F(EventSystemTest, ReleasingOverAnotherObjectIsNoClick) {
  ImageBox("A", nullptr, {0, 0, 100, 100})->AddComponent<Recorder>(&log, "A");
  ImageBox("B", nullptr, {100, 0, 100, 100})->AddComponent<Recorder>(&log, "B");
  events->PointerDown(0, {95, 50});
  events->PointerUp(0, {105, 50});  // moved less than the drag threshold, but onto B
  // Up goes to the object that took the press, wherever the release happens. B saw no press, so it
  // hears nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"A:Down", "A:Up"}));
}

TEST_F(EventSystemTest, EndDragReportsTheTargetUnderTheRelease) {
  // Board-like: a drag that starts on one cell and ends over another, or off the board.
  GameObject* board = ImageBox("Board", nullptr, {0, 0, 600, 100});
  // Only the board has handlers. The cells catch the pointer and their events bubble up to it,
  // while the raycast result still names the cell.
  auto* rec = board->AddComponent<Recorder>(&log, "Board");
  ImageBox("Cell0", board, {0, 0, 100, 100});
  GameObject* cell3 = ImageBox("Cell3", board, {300, 0, 100, 100});
  GameObject* chip = ImageBox("Chip", cell3, {0, 0, 100, 100});
  // Otherwise the chip, which fills its cell, would be reported as the drag's target instead of
  // the cell.
  chip->GetComponent<Image>()->raycastTarget = false;  // chips do not catch taps

  Gesture({50, 50}, {{150, 50}, {350, 50}});
  EXPECT_EQ(rec->endTarget, cell3);
  EXPECT_EQ(log, (std::vector<std::string>{"Board:Down", "Board:BeginDrag", "Board:Drag", "Board:Drag", "Board:Up",
                                           "Board:EndDrag"}));

  Gesture({50, 50}, {{50, 500}});
  // The board still gets its EndDrag when the pointer has left it, so a handler has to accept a
  // null target.
  EXPECT_EQ(rec->endTarget, nullptr) << "released off the board";
}

TEST_F(EventSystemTest, EventsBubbleToTheNearestHandler) {
  GameObject* buttonObject = ImageBox("Button", nullptr, {0, 0, 300, 100});
  auto* button = buttonObject->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  GameObject* icon = ImageBox("Icon", buttonObject, {10, 10, 80, 80});
  ImageBox("Badge", icon, {0, 0, 20, 20});

  // Neither the badge nor the icon has a handler yet, so the click climbs past both of them.
  Gesture({20, 20});  // on the icon's badge, two levels below the button
  EXPECT_EQ(clicks, 1);
  Gesture({200, 50});  // on the button itself
  EXPECT_EQ(clicks, 2);

  // A nearer handler takes the events and the button hears nothing.
  icon->AddComponent<Recorder>(&log, "Icon");
  Gesture({20, 20});
  // Still 2: bubbling stops at the first object that handles the event and does not go on to its
  // ancestors.
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"Icon:Down", "Icon:Up", "Icon:Click"}));
}

TEST_F(EventSystemTest, NonInteractableButtonsDoNotClick) {
  GameObject* panel = ImageBox("Panel", nullptr, {0, 0, 500, 500});
  auto* group = panel->AddComponent<CanvasGroup>();
  auto* button = ImageBox("Button", panel, {0, 0, 100, 100})->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  struct Case {
    const char* name;
    bool groupInteractable;
    bool buttonInteractable;
    int expectedClicks;
  } cases[] = {
      {"both interactable", true, true, 1},
      {"group not interactable", false, true, 0},
      {"button not interactable", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks = 0;
    // The group sits on the button's parent and acts on what is below it. A click needs both
    // flags, so turning off either one is enough to refuse it.
    group->interactable = c.groupInteractable;
    button->interactable = c.buttonInteractable;
    Gesture({50, 50});
    EXPECT_EQ(clicks, c.expectedClicks);
    EXPECT_EQ(events->Raycast({50, 50}), button->gameObject()) << "still hit: it only refuses the click";
  }
}

TEST_F(EventSystemTest, ADragInAScrollViewCancelsTheButtonUnderIt) {
  GameObject* viewport = ImageBox("Viewport", nullptr, {0, 0, 400, 200});
  auto* scroll = viewport->AddComponent<ScrollRect>();
  GameObject* content = Box("Content", viewport, {0, 0, 1200, 200});
  // The content has to be assigned by hand; being a child of the viewport is not what tells the
  // scroll view which object to move.
  scroll->content = content;
  auto* button = ImageBox("Avatar", content, {100, 50, 100, 100})->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });

  events->PointerDown(0, {150, 100});
  // At this point the press could still become a click or a drag, so the button shows it at once.
  EXPECT_TRUE(button->pressed());
  // 30 px is past the threshold. The button does not handle drags, so the drag goes to the scroll
  // view above it and the press is taken back.
  events->PointerMove(0, {120, 100});
  EXPECT_FALSE(button->pressed()) << "the drag lets the button go";
  events->PointerMove(0, {50, 100});
  events->PointerUp(0, {50, 100});
  EXPECT_EQ(clicks, 0);
  // The move that crossed the threshold counts: 30 + 70 px to the left.
  EXPECT_NEAR(Layout::LocalPosition(content).x, -100, 1e-3f);
  Gesture({150, 100});
  EXPECT_EQ(clicks, 0) << "the avatar moved away from the pointer";
  // The content moved 100 to the left, so the button now covers x 0 to 100 instead of 100 to 200.
  Gesture({50, 100});
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, ScrollDragsConvertScreenPixelsThroughTheCanvasScale) {
  Device::SetScreen(540, 960);
  GameObject::Create("UI")->AddComponent<CanvasScaler>();  // factor 0.5: one pixel is two units
  GameObject* viewport = ImageBox("Viewport", nullptr, {0, 0, 400, 200});
  auto* scroll = viewport->AddComponent<ScrollRect>();
  GameObject* content = Box("Content", viewport, {0, 0, 1200, 200});
  scroll->content = content;
  events->PointerDown(0, {150, 50});
  events->PointerMove(0, {140, 50});  // past the threshold: the drag begins, moving 10 px
  events->PointerMove(0, {90, 50});   // 50 px more: 100 canvas units
  // The content is 1200 wide in a 400 wide viewport, which leaves 800 to scroll. 60 px at two
  // units each are 120 units, so the position is 120 / 800 = 0.15.
  EXPECT_NEAR(scroll->horizontalNormalizedPosition(), (10 + 50) * 2 / 800.0f, 1e-4f);
  events->PointerUp(0, {90, 50});
}

// Adds a field limited to five characters and a second target that is no field. The listeners
// write to the same log as the recorders, with a prefix that tells a change of text from the end
// of an edit.
class InputFieldTest : public EventSystemTest {
 protected:
  void SetUp() override {
    // Has to come first, since the base class creates the event system that the tests type into.
    EventSystemTest::SetUp();
    GameObject* fieldObject = ImageBox("NameField", nullptr, {0, 0, 600, 100});
    field = fieldObject->AddComponent<InputField>();
    field->characterLimit = 5;
    field->onEndEdit.AddListener([&](const std::string& text) { log.push_back("end:" + text); });
    field->onValueChanged.AddListener([&](const std::string& text) { log.push_back("value:" + text); });
    ImageBox("Elsewhere", nullptr, {0, 500, 600, 100});
  }
  InputField* field = nullptr;
};

TEST_F(InputFieldTest, ClickFocusesAndTypingRespectsTheLimit) {
  // With no field in focus the text is dropped, not kept for the field that gets the focus later.
  events->TextInput("ignored");
  EXPECT_EQ(field->text, "");
  Gesture({50, 50});
  ASSERT_TRUE(field->isFocused());
  EXPECT_EQ(events->focusedField(), field);
  events->TextInput("Zoë");
  events->TextInput("Anna");  // five characters at most, counted as characters, not bytes
  // "Zoë" is three characters in four bytes, so two of "Anna" still fit. A limit counted in bytes
  // would have let in only one.
  EXPECT_EQ(field->text, "ZoëAn");
  events->KeyBackspace();
  events->KeyBackspace();
  events->KeyBackspace();  // removes the two-byte character whole
  EXPECT_EQ(field->text, "Zo");
  events->KeyReturn();
  EXPECT_FALSE(field->isFocused());
  // One value entry per change of the text, even when part of the input was cut off. The text
  // typed before the focus leaves no entry, and Return ends the edit once.
  EXPECT_EQ(log, (std::vector<std::string>{"value:Zoë", "value:ZoëAn", "value:ZoëA", "value:Zoë", "value:Zo",
                                           "end:Zo"}));
  events->TextInput("x");
  EXPECT_EQ(field->text, "Zo") << "no field has the focus after Return";
}

TEST_F(InputFieldTest, APressElsewhereEndsTheEdit) {
  Gesture({50, 50});
  events->TextInput("Bob");
  Gesture({50, 50});  // a second click on the field keeps editing
  EXPECT_TRUE(field->isFocused());
  Gesture({50, 550});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(log.back(), "end:Bob");
  // Counts the entries, because the second click on the field could otherwise have ended the edit
  // and begun a new one without the final state showing it.
  EXPECT_EQ(std::count(log.begin(), log.end(), "end:Bob"), 1);
}

TEST_F(InputFieldTest, AnotherFieldTakesTheFocus) {
  auto* other = ImageBox("Other", nullptr, {0, 200, 600, 100})->AddComponent<InputField>();
  Gesture({50, 50});
  events->TextInput("Al");
  // One press does both things: it ends the first field's edit and gives the focus to the other.
  Gesture({50, 250});
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(other->isFocused());
  events->TextInput("Bo");
  EXPECT_EQ(field->text, "Al");
  EXPECT_EQ(other->text, "Bo");
  // The other field has no listeners, so typing into it logs nothing and the end of the first edit
  // stays the last entry.
  EXPECT_EQ(log.back(), "end:Al");
}

TEST_F(InputFieldTest, NonInteractableGroupKeepsTheFieldFromFocusing) {
  // Here the group is on the field's own object and not on a parent; it has to count there too.
  field->gameObject()->AddComponent<CanvasGroup>()->interactable = false;
  Gesture({50, 50});
  EXPECT_FALSE(field->isFocused());
  events->TextInput("x");
  EXPECT_EQ(field->text, "");
}

}  // namespace
}  // namespace fourinarow

// The screen and window manager on the virtual clock: fade times, refused requests, callbacks,
// instant panels, the one-at-a-time rule, the back key and the network check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/widgets/Widgets.h"
#include "state/Game.h"
#include "ui/DialogBox.h"
#include "ui/UIController.h"

namespace fourinarow {
namespace {

// Tests the screen and window manager with real panels, each a CanvasGroup plus a UIScreen or
// UIWindow registered with a controller, while virtual time moves in frames of a sixtieth of a
// second. Requests go through the controller or straight to a panel; the results are read from the
// panel's alpha and active flag, the callbacks and the shared Game::tweeningUI flag. The
// controller hides its registered panels in its first frame, so the fixture lets that frame pass
// before a test adds any. Tests that need that frame, or a clean start for each case, destroy
// everything and make a new controller.
constexpr float FRAME = 1.0f / 60;

// Counts the virtual operations the manager calls.
class CountingController : public UIController {
 public:
  int initApps = 0;
  int backs = 0;
  void InitApp() override {
    ++initApps;
    // Calls up so that the base still does its first-frame work; counting alone would leave the
    // panels shown.
    UIController::InitApp();
  }
  // Does not call up, so a back key changes only the count and no panel reacts to it.
  void HandleBack() override { ++backs; }

 protected:
  void Update() override {}  // a derived Update that does not call up still gets the back key
};

class ScreenManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the controller exists, so messages from its first frame are recorded too.
    Log::SetSink([this](LogLevel, std::string_view line) { log.emplace_back(line); });
    NewController();
    engine.Step(FRAME);  // the manager's first frame (InitApp) is behind us
  }
  // Overwrites the pointer without destroying the former controller, so tests that call it a
  // second time run engine.DestroyAll() first.
  void NewController() { controller = GameObject::Create("UI")->AddComponent<CountingController>(); }
  // Runs while the fixture's members still exist, so objects can still use the engine and the log
  // as they go.
  void TearDown() override { engine.DestroyAll(); }

  UIScreen* AddScreen(UIScreens name, bool active = false) {
    GameObject* panel = GameObject::Create(std::string(UIScreensName(name)));
    // Alpha matches the active flag, so a panel added as active looks like one whose fade has
    // already finished.
    panel->AddComponent<CanvasGroup>()->alpha = active ? 1 : 0;
    auto* screen = panel->AddComponent<UIScreen>();
    screen->screenName = name;
    panel->SetActive(active);
    // The controller looks panels up by name in this list; an unregistered one would be reported
    // as not found.
    controller->screens.push_back(screen);
    return screen;
  }
  UIWindow* AddWindow(UIWindows type, bool active = false) {
    GameObject* panel = GameObject::Create(std::string(UIWindowsName(type)));
    panel->AddComponent<CanvasGroup>();
    auto* window = panel->AddComponent<UIWindow>();
    window->type = type;
    panel->SetActive(active);
    // Goes through the window's own canvasGroup, so the window must have picked up its group by
    // now.
    if (active) window->canvasGroup->alpha = 1;
    controller->windows.push_back(window);
    return window;
  }
  static float Alpha(const Component* panel) { return panel->GetComponent<CanvasGroup>()->alpha; }
  static bool Active(const Component* panel) { return panel->gameObject()->activeSelf(); }
  // Compares whole lines, so the expected text has to include the level prefix, as in "Error: ".
  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }

  Engine engine;
  CountingController* controller = nullptr;
  std::vector<std::string> log;
};

TEST_F(ScreenManagerTest, AScreenFadesInOverAQuarterSecondFromItsFirstStep) {
  UIScreen* game = AddScreen(UIScreens::GamePlayScreen);
  std::vector<std::string> calls;
  // Moved off centre on purpose: the request itself must put the panel back at (0, 0), before any
  // step.
  game->gameObject()->rect().anchoredPosition = {300, 40};
  controller->ShowScreen(UIScreens::GamePlayScreen, [&] { calls.push_back("begin"); }, [&] { calls.push_back("end"); });

  EXPECT_FALSE(Active(game)) << "inactive until the fade's first step";
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(game->gameObject()->rect().anchoredPosition, Vec2(0, 0));

  engine.Step(FRAME);
  EXPECT_TRUE(Active(game));
  EXPECT_TRUE(game->tweening());
  EXPECT_TRUE(Game::tweeningUI);
  EXPECT_EQ(calls, std::vector<std::string>{"begin"});
  // One frame is about a fifteenth of the quarter second, so the alpha has barely left 0.
  EXPECT_LT(Alpha(game), 0.1f);

  engine.Advance(0.2);
  EXPECT_EQ(calls.size(), 1u) << "not finished at 0.2 s";
  EXPECT_GT(Alpha(game), 0.7f);
  EXPECT_LT(Alpha(game), 1.0f);

  // Together with the 0.2 s before, this passes the 0.25 s mark, so the end callback falls between
  // the two checks.
  engine.Advance(0.06);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
  EXPECT_FLOAT_EQ(Alpha(game), 1.0f);
  EXPECT_FALSE(game->tweening());
  EXPECT_FALSE(Game::tweeningUI);
}

TEST_F(ScreenManagerTest, ShowingAScreenClosesTheShownOneWithOrWithoutItsFade) {
  for (bool forceClose : {false, true}) {
    SCOPED_TRACE(forceClose ? "forced" : "faded");
    engine.DestroyAll();
    NewController();
    // The new controller's first frame has to pass before the splash is added as shown, or that
    // frame would hide it.
    engine.Step(FRAME);
    UIScreen* splash = AddScreen(UIScreens::SplashScreen, true);
    UIScreen* game = AddScreen(UIScreens::GamePlayScreen);

    controller->ShowScreen(UIScreens::GamePlayScreen, {}, {}, forceClose);
    // Checked before any step: a forced close takes effect inside the call, while a faded one
    // leaves the splash active for now.
    EXPECT_EQ(Active(splash), !forceClose);
    // At 0.1 s of 0.25 s a fade is about 40 percent done, which puts the splash near 0.6 and the
    // game screen near 0.4. The bounds of 0.3 and 0.7 leave room for easing and frame rounding.
    engine.Advance(0.1);
    if (!forceClose) {
      EXPECT_TRUE(Active(splash));
      EXPECT_LT(Alpha(splash), 0.7f) << "fading out while the other fades in";
      EXPECT_GT(Alpha(splash), 0.3f);
    }
    EXPECT_GT(Alpha(game), 0.3f);
    engine.Advance(0.2);
    EXPECT_FALSE(Active(splash));
    EXPECT_FLOAT_EQ(Alpha(splash), 0.0f);
    EXPECT_TRUE(Active(game));
    EXPECT_FLOAT_EQ(Alpha(game), 1.0f);
  }
}

TEST_F(ScreenManagerTest, RequestsDuringAFadeAreIgnoredWithTheirCallbacks) {
  struct Case {
    const char* name;
    bool startShown;    // the panel is shown and fading out, else hidden and fading in
    bool secondIsShow;  // the request made during the fade
  };
  const Case cases[] = {
      {"show while fading in", false, true},
      {"close while fading in", false, false},
      {"show while fading out", true, true},
      {"close while fading out", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.DestroyAll();
    NewController();
    engine.Step(FRAME);
    UIScreen* screen = AddScreen(UIScreens::GamePlayScreen, c.startShown);
    UIWindow* window = AddWindow(UIWindows::PauseWindow, c.startShown);
    // This first request starts the fade that the second one runs into: shown panels begin to
    // close, hidden ones begin to open.
    if (c.startShown) {
      screen->CloseScreen(false);
      window->CloseWindow(false);
    } else {
      screen->ShowScreen();
      window->ShowWindow();
    }
    engine.Advance(0.1);
    // Asserted because the rest depends on it: without a running fade the second request would be
    // accepted rather than refused.
    ASSERT_TRUE(screen->tweening());
    ASSERT_TRUE(window->tweening());

    int callbacks = 0;
    if (c.secondIsShow) {
      screen->ShowScreen([&] { ++callbacks; }, [&] { ++callbacks; });
      window->ShowWindow([&](UIWindow*) { ++callbacks; }, [&](UIWindow*) { ++callbacks; });
    } else {
      screen->CloseScreen(false, [&] { ++callbacks; });
      // Even a forced close, which otherwise skips the fade, is refused while one is running.
      screen->CloseScreen(true, [&] { ++callbacks; });
      window->CloseWindow(true, [&](UIWindow*) { ++callbacks; });
    }
    // Long enough for the first fade to finish, which shows that refused callbacks are dropped and
    // not kept for later.
    engine.Advance(0.5);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(Active(screen), !c.startShown) << "the first request decided";
    EXPECT_EQ(Active(window), !c.startShown);
  }
}

TEST_F(ScreenManagerTest, ClosingAHiddenPanelCallsBackAtOnce) {
  UIScreen* screen = AddScreen(UIScreens::SplashScreen);
  UIWindow* window = AddWindow(UIWindows::FriendsWindow);
  int screenCalls = 0;
  UIWindow* closed = nullptr;
  controller->HideScreen(UIScreens::SplashScreen, [&] { ++screenCalls; });
  controller->HideWindow(UIWindows::FriendsWindow, [&](UIWindow* w) { closed = w; });
  // No time has passed since the requests, so both callbacks must have run inside the calls. A
  // caller can rely on the callback even if there was nothing to close.
  EXPECT_EQ(screenCalls, 1);
  EXPECT_EQ(closed, window);
  EXPECT_FALSE(screen->tweening());
}

TEST_F(ScreenManagerTest, PanelsWithoutAnimationAppearAndGoAtOnce) {
  UIScreen* screen = AddScreen(UIScreens::GameOverScreen);
  // Entry and exit are switched separately; with both off, neither showing nor hiding needs a
  // single engine step.
  screen->hasEntryAnimation = false;
  screen->hasExitAnimation = false;
  std::vector<std::string> calls;
  controller->ShowScreen(UIScreens::GameOverScreen, [&] { calls.push_back("begin"); }, [&] { calls.push_back("end"); });
  // Both callbacks run inside ShowScreen, begin before end, so code after the call already sees
  // the finished panel.
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Active(screen));
  EXPECT_FLOAT_EQ(Alpha(screen), 1.0f);
  EXPECT_FALSE(Game::tweeningUI);

  controller->HideScreen(UIScreens::GameOverScreen, [&] { calls.push_back("closed"); });
  EXPECT_EQ(calls.back(), "closed");
  EXPECT_FALSE(Active(screen));
  EXPECT_FLOAT_EQ(Alpha(screen), 0.0f);
}

TEST_F(ScreenManagerTest, NamesWithoutAPanelAreReportedOrIgnored) {
  // One unrelated screen is registered, so the lookup has to compare names and not just meet an
  // empty list.
  AddScreen(UIScreens::SplashScreen);
  int calls = 0;
  controller->HideScreen(UIScreens::MainMenu, [&] { ++calls; });
  controller->HideWindow(UIWindows::LeaderboardWindow, [&](UIWindow*) { ++calls; });
  controller->ShowScreen(UIScreens::MainMenu, [&] { ++calls; }, [&] { ++calls; });
  controller->ShowWindow(UIWindows::LeaderboardWindow, [&](UIWindow*) { ++calls; });
  engine.Advance(0.5);
  // A request for a missing panel drops its callbacks, so a caller must not wait for one.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Logged("Error: Did not find the screen MainMenu"));
  EXPECT_TRUE(Logged("Error: Did not find the window "));
  EXPECT_EQ(controller->GetScreen(UIScreens::MainMenu), nullptr);
}

TEST_F(ScreenManagerTest, AWindowsBeginCallbackSeesItNearlyTransparentAndItsEndFullyShown) {
  // Already shown, so that the rule of one window at a time has something to close.
  UIWindow* pause = AddWindow(UIWindows::PauseWindow, true);
  AddWindow(UIWindows::TutorialWindow);
  // The starting values reveal a callback that never ran: activeAtBegin would stay false and
  // alphaAtEnd would stay -1.
  float alphaAtBegin = -1, alphaAtEnd = -1;
  bool activeAtBegin = false;
  double endTime = 0;
  double requested = Time::time();
  controller->ShowWindow(
      UIWindows::TutorialWindow,
      [&](UIWindow* w) {
        alphaAtBegin = Alpha(w);
        activeAtBegin = Active(w);
      },
      [&](UIWindow* w) {
        alphaAtEnd = Alpha(w);
        endTime = Time::time();
      });
  engine.Advance(0.4);
  EXPECT_TRUE(activeAtBegin);
  EXPECT_LT(alphaAtBegin, 0.1f);
  EXPECT_FLOAT_EQ(alphaAtEnd, 1.0f);
  // The tolerance of 2.5 frames, about 0.04 s, covers a fade that begins on the step after the
  // request and ends on a whole frame.
  EXPECT_NEAR(endTime - requested, UIWindow::WINDOWANIMATIONTIME, 2.5 * FRAME);
  EXPECT_FALSE(Active(pause)) << "one window at a time";
  EXPECT_TRUE(controller->IsAnyWindowOpen());
}

TEST_F(ScreenManagerTest, ShowingTheShownWindowAgainKeepsItShown) {
  UIWindow* pause = AddWindow(UIWindows::PauseWindow, true);
  // Showing a window closes the one that is open. Here both are the same window, which must not be
  // closed by its own request.
  controller->ShowWindow(UIWindows::PauseWindow);
  engine.Advance(0.5);
  EXPECT_TRUE(Active(pause));
  EXPECT_FLOAT_EQ(Alpha(pause), 1.0f);
  EXPECT_FALSE(pause->tweening());
}

TEST_F(ScreenManagerTest, ADeactivatedPanelStartsItsNextShowFromInvisible) {
  UIWindow* window = AddWindow(UIWindows::ChatWindow, true);
  UIScreen* screen = AddScreen(UIScreens::GamePlayScreen, true);
  // Switched off from outside, with no close request. The panel must reset its alpha in response,
  // or its next fade would begin fully visible.
  window->gameObject()->SetActive(false);
  screen->gameObject()->SetActive(false);
  EXPECT_FLOAT_EQ(Alpha(window), 0.0f);
  EXPECT_FLOAT_EQ(Alpha(screen), 0.0f);
}

TEST_F(ScreenManagerTest, APanelDestroyedMidFadeDoesNotLeaveTheSharedFlagSet) {
  UIWindow* window = AddWindow(UIWindows::FriendsWindow);
  controller->ShowWindow(UIWindows::FriendsWindow);
  engine.Advance(0.1);
  ASSERT_TRUE(Game::tweeningUI);
  // Destroyed in the middle of its fade, so the fade never reaches its normal end. The destruction
  // has to clear the shared flag, or the UI would count as tweening from then on.
  GameObject::Destroy(window->gameObject());
  engine.Advance(0.5);
  EXPECT_FALSE(Game::tweeningUI);
  EXPECT_EQ(controller->GetWindow(UIWindows::FriendsWindow), nullptr) << "a destroyed panel reads as absent";
}

TEST_F(ScreenManagerTest, TheFirstFrameHidesEveryPanelAndTheBackKeyCallsHandleBack) {
  // The fixture's controller has already had its first frame. A new one is needed, with the panels
  // registered before the step, so that InitApp finds them.
  engine.DestroyAll();
  NewController();
  UIScreen* splash = AddScreen(UIScreens::SplashScreen, true);
  UIWindow* pause = AddWindow(UIWindows::PauseWindow, true);
  // Two windows are active at once, which ShowWindow would not allow, to check that the first
  // frame hides them all and not just one.
  UIWindow* chat = AddWindow(UIWindows::ChatWindow, true);
  engine.Step(FRAME);
  EXPECT_EQ(controller->initApps, 1);
  EXPECT_FALSE(Active(splash));
  EXPECT_FALSE(Active(pause));
  EXPECT_FALSE(Active(chat));
  EXPECT_FALSE(controller->IsAnyWindowOpen());

  // Idle frames come first, so the count of 1 below can only stem from the key.
  engine.Advance(0.5);
  EXPECT_EQ(controller->backs, 0);
  Input::PressKey(KeyCode::Escape);
  engine.Step(FRAME);
  EXPECT_EQ(controller->backs, 1);
  engine.Step(FRAME);
  EXPECT_EQ(controller->backs, 1) << "once per release";
  EXPECT_EQ(controller->initApps, 1);

  controller->gameObject()->SetActive(false);
  Input::PressKey(KeyCode::Escape);
  engine.Step(FRAME);
  EXPECT_EQ(controller->backs, 1) << "a disabled manager does not listen";
}

TEST_F(ScreenManagerTest, WithoutANetworkTheCheckAsksAndCallsBackOnlyWhenAnswered) {
  GameObject* facade = GameObject::Create("DialogBox");
  // Has to exist before the check, which puts its question through the shared DialogBox::mInst.
  facade->AddComponent<DialogBox>();
  int answered = 0;
  Device::SetReachabilityOverride(false);
  // The answer false comes back at once, while the callback is kept until the user responds to the
  // dialog.
  EXPECT_FALSE(controller->IsConnectedToInternet([&] { ++answered; }));
  EXPECT_TRUE(DialogBox::showingDialog());
  EXPECT_EQ(DialogBox::mInst->messageBox()->title->text, "NO INTERNET");
  EXPECT_EQ(DialogBox::mInst->messageBox()->body->text, "Please enable Internet \nconnection and try again");
  // Time alone must not answer the dialog, however long it stays open.
  engine.Advance(1.0);
  EXPECT_EQ(answered, 0);
  DialogBox::mInst->messageBox()->okButton->onClick.Invoke();
  // The callback is due between 0.3 s and 0.6 s after the tap: the first advance ends too early
  // for it and the second goes past it.
  engine.Advance(0.3);
  EXPECT_EQ(answered, 0) << "after the dialog's fade";
  engine.Advance(0.3);
  EXPECT_EQ(answered, 1);

  // With a network the check returns true straight away and opens no dialog.
  Device::SetReachabilityOverride(true);
  EXPECT_TRUE(controller->IsConnectedToInternet([&] { ++answered; }));
  EXPECT_FALSE(DialogBox::showingDialog());
}

}  // namespace
}  // namespace fourinarow

// Where the toast shows: over each window of the play scene that can be open when a toast comes
// (a notice, a copied room code, the mode of the match that opens behind the guest login), at the
// window sizes the game runs at, the toast covers none of the window's buttons and stays on the
// canvas; on the bare game screen it keeps clear of the hint and undo buttons, which stand at its
// usual spot under the board, and comes back to the same place when a window closes; in a match it
// leaves the turn marker, the turn rings and the status line in sight at every window size; none
// shows over the splash, whose latest notice waits for the game screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MainSceneFixture.h"
#include "SceneRects.h"
#include "ui/ToastPlacement.h"

namespace fourinarow::testing {
namespace {

class ToastPlacementTest : public MainSceneTest {
 protected:
  GameObject* Toast() { return overlay()->toastScreen.get(); }
};

TEST_F(ToastPlacementTest, TheToastCoversNoButtonOfTheOpenWindow) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{540, 960}, Size{360, 480}, Size{720, 1280}, Size{768, 1024}, Size{1080, 1920}, Size{1200, 700}, Size{1280, 800}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Device::SetScreen(size.width, size.height);
    OpenGameScreen();
    ASSERT_FALSE(controller->windows.empty());
    for (const Ref<UIWindow>& window : controller->windows) {
      ASSERT_TRUE(window);
      SCOPED_TRACE(window->gameObject()->name());
      controller->ShowWindow(window->type);
      Advance(0.6);
      ASSERT_TRUE(window->IsActive());
      DialogBox::ShowToastMessage("Invite sent", 3.0f);
      Advance(0.6);
      ASSERT_EQ(ToastText(), "Invite sent");
      Rect toast = Bounds(Toast());
      Rect canvas = Layout::CanvasRect();
      EXPECT_GE(toast.y, canvas.y);
      EXPECT_LE(toast.y + toast.height, canvas.y + canvas.height);
      std::vector<Button*> buttons;
      window->gameObject()->GetComponentsInChildren<Button>(buttons);
      int checked = 0;
      for (Button* button : buttons) {
        if (!button->gameObject()->activeInHierarchy()) continue;
        Rect bounds = Bounds(button->gameObject());
        if (bounds.width >= canvas.width && bounds.height >= canvas.height) continue;  // a tap-anywhere backdrop
        ++checked;
        EXPECT_FALSE(Overlap(toast, bounds)) << "covers " << button->gameObject()->name();
      }
      EXPECT_GT(checked, 0);
      controller->HideAllWindows(true);
      overlay()->HideToast();
      Advance(0.6);
      ASSERT_EQ(ToastText(), "");
    }
  }
}

TEST_F(ToastPlacementTest, OnTheBareGameScreenTheToastKeepsItsSpotAndComesBackToIt) {
  OpenGameScreen();
  DialogBox::ShowToastMessage("Invite sent", 3.0f);
  Advance(0.6);
  const float spot = Toast()->rect().anchoredPosition.y;
  // Against the computer the hint and undo buttons stand at the toast's usual height (470).
  for (const char* name : {"HintButton", "UndoButton"}) {
    GameObject* button = controller->GetScreen(UIScreens::GamePlayScreen)->gameObject()->Find(name);
    ASSERT_TRUE(button) << name;
    EXPECT_FALSE(Overlap(Bounds(Toast()), Bounds(button))) << "covers " << name;
  }
  controller->ShowWindow(UIWindows::PauseWindow);
  Advance(0.6);
  EXPECT_NE(Toast()->rect().anchoredPosition.y, spot) << "RESUME is under its spot";
  controller->ClosePauseWindow();
  Advance(0.6);
  EXPECT_EQ(Toast()->rect().anchoredPosition.y, spot);
}

TEST_F(ToastPlacementTest, TheToastLeavesTheTurnMarkerTheTimerRingsAndTheStatusLineInSight) {
  struct Situation {
    const char* what;
    std::function<void(ToastPlacementTest*)> arrange;
  };
  const Situation situations[] = {
      {"against the computer, the player to move", [](ToastPlacementTest*) {}},
      {"online, the player's turn running",
       [](ToastPlacementTest* t) {
         t->StartOnlineMatchAgainstRival();
         t->game()->SetPlayersTurn(0, -1);
       }},
      {"online, the opponent's turn running",
       [](ToastPlacementTest* t) {
         t->StartOnlineMatchAgainstRival();
         t->game()->SetPlayersTurn(1, -1);
       }},
  };
  struct Size {
    int width, height;
  };
  for (Size size : {Size{540, 960}, Size{360, 640}, Size{390, 844}, Size{768, 1024}, Size{1000, 1000}, Size{640, 360},
                    Size{960, 540}, Size{1200, 700}, Size{1280, 800}, Size{2560, 1080}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Device::SetScreen(size.width, size.height);
    for (const Situation& situation : situations) {
      SCOPED_TRACE(situation.what);
      OpenGameScreen();
      situation.arrange(this);
      Step();
      DialogBox::ShowToastMessage("Player Bobby is Online", 3.0f);
      Advance(0.6);
      ASSERT_EQ(ToastText(), "Player Bobby is Online");
      const Rect toast = Bounds(Toast());
      const std::pair<const char*, GameObject*> keep[] = {
          {"the turn marker", controller->lineIndicator.get()},
          {"the local timer ring", controller->localPlayerTurnIndicatorImage->gameObject()},
          {"the opponent's timer ring", controller->opponentTurnIndicatorImage->gameObject()},
          {"the status line", game()->statusText->gameObject()},
      };
      int shown = 0;
      for (const auto& [name, object] : keep) {
        if (!object->activeInHierarchy()) continue;
        ++shown;
        EXPECT_FALSE(Overlap(toast, Bounds(object))) << "covers " << name;
      }
      EXPECT_GE(shown, 3) << "the marker, a ring and the status line";
      const Rect canvas = Layout::CanvasRect();
      EXPECT_TRUE(Inside(toast, canvas));
    }
  }
}

TEST_F(ToastPlacementTest, NoToastOnTheSplashTheLatestWaitsForTheGameScreen) {
  // A first launch: the splash, then the guest login over it. The first match's notice comes a
  // second in, a friend's a little later.
  OpenScene();
  bool notified = false;
  ASSERT_TRUE(RunUntil(
      [&] {
        EXPECT_EQ(ToastText(), "") << "a toast over the splash at " << Time::time();
        if (!notified && Time::time() >= 2.5) {
          Game::onGameNotificationEvent.Raise("Player Bobby is Online");
          notified = true;
        }
        return Time::time() >= 6;
      },
      10));
  ASSERT_TRUE(ScreenShown(UIScreens::SplashScreen));
  ASSERT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));

  // The login done, the game screen comes: the latest notice shows, for its whole time.
  PlayFabManager::onPlayfabSetupCompleteEvent.Raise(true);
  controller->HideAllWindows(true);
  ASSERT_TRUE(RunUntil([&] { return !ScreenShown(UIScreens::SplashScreen); }, 2));
  Advance(0.1);
  EXPECT_EQ(ToastText(), "Player Bobby is Online");
  Advance(2.7);
  EXPECT_EQ(ToastText(), "Player Bobby is Online");
  Advance(0.8);
  EXPECT_EQ(ToastText(), "");
  // On the game screen a toast shows at once.
  DialogBox::ShowToastMessage("Invite sent", 3.0f);
  Advance(0.1);
  EXPECT_EQ(ToastText(), "Invite sent");
}

}  // namespace
}  // namespace fourinarow::testing

// Where the toast shows: over each window of the play scene that can be open when a toast comes
// (a notice, a copied room code, the mode of the match that opens behind the guest login), at the
// window sizes the game runs at, the toast covers none of the window's buttons and stays on the
// canvas; on the bare game screen it keeps clear of the hint and undo buttons, which stand at its
// usual spot under the board, and comes back to the same place when a window closes.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace fourinarow::testing

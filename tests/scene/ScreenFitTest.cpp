// The play scene whole at every window size and shape. At each size of a table (portrait and
// landscape phones, the desktop's default window, landscape windows, a tablet both ways, a square
// and an ultra-wide one) the game screen is opened and every picture, label and button on it lies
// on the canvas, no two buttons overlap and nothing but the board's own pieces lies over the board,
// also with every piece the screen can show switched on at once; the splash's logo, title, tagline,
// wheel and status are whole and apart; a scene turned to a size is laid out as one opened at it;
// every window, the dialog, the loading layer, the toast and the ad card lie whole on the canvas
// with no two of their buttons overlapping.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "SceneRects.h"
#include "app/AdCards.h"

namespace fourinarow::testing {
namespace {

struct Size {
  int width, height;
  const char* what;
};

const Size SIZES[] = {
    {360, 640, "small portrait phone"},
    {390, 844, "portrait phone"},
    {412, 915, "tall portrait phone"},
    {430, 932, "large portrait phone"},
    {1170, 2532, "portrait phone in device pixels"},
    {640, 360, "small landscape phone"},
    {844, 390, "landscape phone"},
    {915, 412, "tall phone in landscape"},
    {932, 430, "large phone in landscape"},
    {540, 960, "the desktop's default window"},
    {960, 540, "landscape window"},
    {1200, 700, "landscape window"},
    {1920, 1080, "full HD"},
    {1280, 800, "16:10"},
    {768, 1024, "portrait tablet"},
    {1024, 768, "landscape tablet"},
    {1000, 1000, "square"},
    {2560, 1080, "ultra wide"},
};

std::string Name(const Size& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height) + " (" + size.what + ")";
}

// Something drawn or tapped: an active object with a picture, a label or a button.
struct Piece {
  const GameObject* object;
  std::string path;
  Rect bounds;
  bool button;
};

void Collect(const GameObject* node, const std::string& path, std::vector<Piece>& out) {
  if (!node->activeInHierarchy()) return;
  const auto* button = node->GetComponent<Button>();
  const auto* graphic = node->GetComponent<Graphic>();
  const bool isButton = button && button->isActiveAndEnabled();
  if (isButton || (graphic && graphic->isActiveAndEnabled())) {
    const Rect bounds = Bounds(node);
    if (bounds.width > 0 && bounds.height > 0) out.push_back({node, path, bounds, isButton});
  }
  for (const GameObject* child : node->children()) Collect(child, path + "/" + child->name(), out);
}

std::vector<Piece> PiecesOf(const GameObject* root) {
  std::vector<Piece> pieces;
  if (root) Collect(root, root->name(), pieces);
  return pieces;
}

bool Under(const GameObject* object, const GameObject* ancestor) {
  for (const GameObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

std::string Describe(const Rect& r) {
  return "(" + std::to_string(static_cast<int>(r.x)) + ", " + std::to_string(static_cast<int>(r.y)) + ") to (" +
         std::to_string(static_cast<int>(r.x + r.width)) + ", " + std::to_string(static_cast<int>(r.y + r.height)) + ")";
}

// Every piece on the canvas; no two buttons overlapping. A backdrop as large as the canvas (a
// window's dimmed tap-anywhere layer) is neither checked nor counted. Returns the buttons checked.
int ExpectWholeAndApart(const std::vector<Piece>& pieces) {
  const Rect canvas = Layout::CanvasRect();
  std::vector<const Piece*> buttons;
  for (const Piece& piece : pieces) {
    if (piece.bounds.width >= canvas.width && piece.bounds.height >= canvas.height) continue;
    EXPECT_TRUE(Inside(piece.bounds, canvas)) << piece.path << " at " << Describe(piece.bounds) << " leaves the canvas "
                                              << Describe(canvas);
    if (piece.button) buttons.push_back(&piece);
  }
  for (size_t i = 0; i < buttons.size(); ++i)
    for (size_t j = i + 1; j < buttons.size(); ++j)
      EXPECT_FALSE(Overlap(buttons[i]->bounds, buttons[j]->bounds))
          << buttons[i]->path << " at " << Describe(buttons[i]->bounds) << " overlaps " << buttons[j]->path << " at "
          << Describe(buttons[j]->bounds);
  return static_cast<int>(buttons.size());
}

class ScreenFitTest : public MainSceneTest {
 protected:
  GameObject* Find(const std::string& path) { return controller->gameObject()->Find(path); }
  GameObject* BoardRoot() { return scene.board->gridUICellRoot.get(); }

  // Opens the game screen in a window of `size` and lets the layout settle.
  void OpenAt(const Size& size) {
    Device::SetScreen(size.width, size.height);
    OpenGameScreen();
    Step();
    Step();
  }

  // The game screen's pieces whole and apart, the board's cells aside (they are the board), and
  // nothing outside the board over it but the line indicator, which points into the aimed column.
  void ExpectGameScreenFits() {
    GameObject* screen = Find("GamePlayScreen");
    ASSERT_NE(screen, nullptr);
    GameObject* board = BoardRoot();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(Under(board, screen)) << "the board is on the game screen";
    GameObject* boardBackground = board->Find("BG");
    ASSERT_NE(boardBackground, nullptr);
    const Rect boardBounds = Bounds(boardBackground);
    EXPECT_TRUE(Inside(boardBounds, Layout::CanvasRect())) << "the board at " << Describe(boardBounds);

    std::vector<Piece> pieces;
    const GameObject* indicator = controller->lineIndicator.get();
    for (const Piece& piece : PiecesOf(screen)) {
      if (Under(piece.object, board)) continue;
      pieces.push_back(piece);
      if (indicator && Under(piece.object, indicator)) continue;
      EXPECT_FALSE(Overlap(piece.bounds, boardBounds))
          << piece.path << " at " << Describe(piece.bounds) << " lies over the board at " << Describe(boardBounds);
    }
    // Pause, friends, hint, undo and the four mode buttons at least.
    EXPECT_GE(ExpectWholeAndApart(pieces), 8);
  }

  // Every optional piece of the game screen shown at once: the online match's chat button and
  // follow button, the opponent's chat bubble, and the developer's computer-against-itself button.
  void ShowEveryOptionalPiece() {
    controller->chatButton->SetActive(true);
    controller->addFriendButton->gameObject()->SetActive(true);
    controller->testAiVsAIButton->SetActive(true);
    controller->chatText->text = "Good game!";
    controller->chatBubble->SetActive(true);
    Step();
  }

  // Each piece's bounds by path.
  std::map<std::string, Rect> GameScreenLayout() {
    std::map<std::string, Rect> layout;
    for (const Piece& piece : PiecesOf(Find("GamePlayScreen"))) layout[piece.path] = piece.bounds;
    return layout;
  }
};

TEST_F(ScreenFitTest, TheGameScreenIsWholeAndKeepsOffTheBoardAtEverySize) {
  for (const Size& size : SIZES) {
    SCOPED_TRACE(Name(size));
    OpenAt(size);
    ASSERT_TRUE(ScreenShown(UIScreens::GamePlayScreen));
    {
      SCOPED_TRACE("as opened against the computer");
      ExpectGameScreenFits();
    }
    {
      SCOPED_TRACE("with every piece it can show");
      ShowEveryOptionalPiece();
      ExpectGameScreenFits();
    }
  }
}

TEST_F(ScreenFitTest, TheSplashIsWholeAndItsPiecesApartAtEverySize) {
  for (const Size& size : SIZES) {
    SCOPED_TRACE(Name(size));
    OpenAt(size);
    GameObject* splash = Find("SplashScreen");
    ASSERT_NE(splash, nullptr);
    controller->splashScreenStatusLabel->text = "Logging in...";
    splash->SetActive(true);
    Step();
    std::vector<Piece> pieces;
    for (const Piece& piece : PiecesOf(splash)) {
      // The backdrop covers the canvas; the floating chips are decoration that may leave it.
      if (piece.object->name() == "Background" || piece.object->name().rfind("Float_", 0) == 0) continue;
      EXPECT_TRUE(Inside(piece.bounds, Layout::CanvasRect())) << piece.path << " at " << Describe(piece.bounds);
      pieces.push_back(piece);
    }
    ASSERT_EQ(pieces.size(), 5u) << "the logo, the title, the tagline, the wheel and the status";
    for (size_t i = 0; i < pieces.size(); ++i)
      for (size_t j = i + 1; j < pieces.size(); ++j)
        EXPECT_FALSE(Overlap(pieces[i].bounds, pieces[j].bounds))
            << pieces[i].path << " at " << Describe(pieces[i].bounds) << " overlaps " << pieces[j].path << " at "
            << Describe(pieces[j].bounds);
    splash->SetActive(false);
  }
}

TEST_F(ScreenFitTest, ACanvasAsLargeAsTheReferenceAtLeastWhateverTheShape) {
  // The whole 1080 x 1920 portrait reference (or the landscape reference height) shows: a narrow
  // phone gets a taller canvas, never a narrower one; the desktop's window keeps its canvas.
  for (const Size& size : SIZES) {
    SCOPED_TRACE(Name(size));
    OpenAt(size);
    const Rect canvas = Layout::CanvasRect();
    const bool landscape = static_cast<float>(size.width) / static_cast<float>(size.height) >= 1.6f;
    EXPECT_GE(canvas.width, 1080 - 0.5f);
    EXPECT_GE(canvas.height, (landscape ? 1080 : 1920) - 0.5f);
    EXPECT_NEAR(canvas.width / canvas.height, size.width * 1.0f / size.height, 1e-3f) << "the canvas has the window's shape";
  }
  Device::SetScreen(540, 960);
  Step();
  EXPECT_EQ(Layout::CanvasRect().width, 1080.0f);
  EXPECT_EQ(Layout::CanvasRect().height, 1920.0f);
}

TEST_F(ScreenFitTest, TurnedToASizeTheGameScreenIsLaidOutAsIfOpenedAtIt) {
  std::map<std::string, std::map<std::string, Rect>> opened;
  for (const Size& size : SIZES) {
    OpenAt(size);
    opened[Name(size)] = GameScreenLayout();
  }
  OpenAt({540, 960, "the desktop's default window"});
  for (const Size& size : SIZES) {
    SCOPED_TRACE("turned to " + Name(size));
    Device::SetScreen(size.width, size.height);
    Step();
    Step();
    const std::map<std::string, Rect> turned = GameScreenLayout();
    const std::map<std::string, Rect>& expected = opened[Name(size)];
    EXPECT_EQ(turned.size(), expected.size());
    for (const auto& [path, bounds] : expected) {
      auto it = turned.find(path);
      if (it == turned.end()) {
        ADD_FAILURE() << path << " is missing";
        continue;
      }
      EXPECT_TRUE(std::abs(it->second.x - bounds.x) < 0.5f && std::abs(it->second.y - bounds.y) < 0.5f &&
                  std::abs(it->second.width - bounds.width) < 0.5f && std::abs(it->second.height - bounds.height) < 0.5f)
          << path << " turned: " << Describe(it->second) << ", opened: " << Describe(bounds);
    }
  }
}

TEST_F(ScreenFitTest, EveryWindowDialogAndCardIsWholeAtEverySize) {
  for (const Size& size : SIZES) {
    SCOPED_TRACE(Name(size));
    OpenAt(size);
    ASSERT_FALSE(controller->windows.empty());
    for (const Ref<UIWindow>& window : controller->windows) {
      ASSERT_TRUE(window);
      SCOPED_TRACE(window->gameObject()->name());
      controller->ShowWindow(window->type);
      Advance(0.6);
      ASSERT_TRUE(window->IsActive());
      EXPECT_GE(ExpectWholeAndApart(PiecesOf(window->gameObject())), 1);
      // Offline, a window of the online game may tell so in an alert (when the closed port's answer
      // comes in real time); whatever of it shows is whole too.
      if (DialogBox::showingDialog()) {
        SCOPED_TRACE("its alert " + DialogTitle());
        ExpectWholeAndApart(PiecesOf(overlay()->gameObject()));
        AnswerDialog(true);
      }
      controller->HideAllWindows(true);
      Advance(0.6);
    }
    {
      SCOPED_TRACE("the question");
      // NOTE: an alert of a request the windows made (answered from the closed port in real time)
      // may come first; it is answered and the question asked again.
      for (int tries = 0; tries < 5 && DialogTitle() != "QUIT GAME"; ++tries) {
        if (DialogBox::showingDialog()) AnswerDialog(true);
        DialogBox::Show("QUIT GAME", "Do you want to leave the game?", "YES", "NO", [](bool, bool) {}, false, true);
        Step();
      }
      ASSERT_EQ(DialogTitle(), "QUIT GAME");
      EXPECT_GE(ExpectWholeAndApart(PiecesOf(overlay()->gameObject())), 3) << "yes, no and cancel";
      AnswerDialog(false);
    }
    {
      SCOPED_TRACE("the loading layer and a toast");
      // NOTE: a back-end answer from the closed port may take the loading layer down at any time;
      // it is shown again then.
      DialogBox::ShowToastMessage("Invite sent", 3.0f);
      for (int tries = 0; tries < 5 && !DialogBox::showingLoadingScreen(); ++tries) {
        DialogBox::ShowLoadingScreen("Connecting to the server, please wait", false, false, true);
        Step();
      }
      ASSERT_TRUE(DialogBox::showingLoadingScreen());
      ASSERT_EQ(ToastText(), "Invite sent");
      std::vector<Piece> pieces = PiecesOf(overlay()->gameObject());
      EXPECT_GE(pieces.size(), 4u) << "the wheel, the status, the toast and its message";
      ExpectWholeAndApart(pieces);
      DialogBox::HideLoadingScreen();
      overlay()->HideToast();
      Advance(0.6);
    }
    {
      SCOPED_TRACE("the ad card");
      GameObject* cardsObject = scene.canvas->Find("AdCards");
      ASSERT_NE(cardsObject, nullptr);
      auto* cards = cardsObject->GetComponent<AdCards>();
      ASSERT_NE(cards, nullptr);
      AdCreative ad;
      ad.format = AdFormat::Interstitial;
      ad.title = "Four more rows";
      bool done = false;
      cards->ShowFullScreen(ad, {}, [&done](AdShowResult) { done = true; });
      Advance(cards->closeButtonDelay + 0.5);
      ASSERT_TRUE(cards->showingCard());
      EXPECT_GE(ExpectWholeAndApart(PiecesOf(cards->card.get())), 2) << "open and close";
      cards->PressClose();
      Step();
      EXPECT_TRUE(done);
    }
  }
}

}  // namespace
}  // namespace fourinarow::testing

// The version gate in the real play scene against a real fourinarow-server, whose redirect document
// the operator sets with `admin set-redirect`: the normal run, a suspended build with and without
// force (the forced dialog surviving the back key and other requests), and a failed download tried
// again at the next start of the scene.
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "services/GameRedirectSystem.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

class RedirectFlowTest : public MainSceneTest {
 protected:
  void SetUp() override {
    MainSceneTest::SetUp();
    ASSERT_TRUE(server.Start()) << server.LogText();
    url = "http://127.0.0.1:" + std::to_string(server.port());
  }

  void SetRedirect(const std::string& document) {
    ASSERT_EQ(RunServerAdmin(server.dbPath(), {"set-redirect", document}), 0);
  }

  // The play scene as it is after a login earlier in this run (straight to the game screen), with
  // the store opener recorded.
  void OpenGame() {
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    PlayerPreference::SetDidShowTutorial(true);
    OpenScene(url);
    PlayFabManager::instance->loggedInToCurrentSession = true;
    RecordStore();
  }
  void RecordStore() {
    ASSERT_NE(scene.redirect, nullptr);
    scene.redirect->screens.openURL = [this](const std::string& page) {
      opened.push_back(page);
      return true;
    };
  }
  // Until the gate has its answer (or has given up), and the loading layer is gone.
  bool WaitForGate() {
    bool asked = RunUntil([&] { return scene.redirect && scene.redirect->fetching(); }, 1, true);
    return RunUntil([&] { return !scene.redirect->fetching() && !DialogBox::showingLoadingScreen(); }, 10, true) &&
           (asked || GameRedirectSystem::downloadedConfig);
  }

  ServerProcess server;
  std::string url;
  std::vector<std::string> opened;
};

TEST_F(RedirectFlowTest, TheDefaultDocumentSuspendsNothing) {
  OpenGame();
  ASSERT_TRUE(WaitForGate());
  EXPECT_TRUE(GameRedirectSystem::downloadedConfig);
  EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_FALSE(scene.redirect->suspended);
}

TEST_F(RedirectFlowTest, AForcedUpdateKeepsItsDialogForGood) {
  SetRedirect(R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":true,)"
              R"("message":"This game has moved"})");
  OpenGame();
  ASSERT_TRUE(WaitForGate());
  ASSERT_TRUE(RunUntil([&] { return DialogBox::showingDialog(); }, 2));
  EXPECT_EQ(DialogTitle(), "UPDATE GAME");
  EXPECT_EQ(DialogBody(), "This game has moved");
  EXPECT_EQ(overlay()->okButtonText->text, "Download");

  AnswerDialog(true);
  AnswerDialog(true);
  EXPECT_EQ(opened, std::vector<std::string>(2, "https://play.google.com/store/apps/details?id=com.example.next"));

  // The back key, a cancel, another dialog, the quit question and a loading layer leave it there.
  PressKey(KeyCode::Escape);
  Advance(1);
  DialogBox::CloseDialogWithCancelCallback();
  DialogBox::Show("Alert", "Something else", "OK", nullptr);
  controller->QuitGameDialog();
  DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...");
  Advance(3);
  EXPECT_TRUE(DialogBox::showingDialog());
  EXPECT_EQ(DialogTitle(), "UPDATE GAME");
  EXPECT_TRUE(GameRedirectSystem::showingRedirectDilaog);
  EXPECT_FALSE(scene.redirect->TryLaunchApplication("com.example.next"));
}

TEST_F(RedirectFlowTest, AnOptionalUpdateLetsThePlayerGoOn) {
  SetRedirect(R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":false,"message":"New!"})");
  struct Case {
    const char* name;
    bool download;
    bool opensStore;
  };
  for (const Case& c : {Case{"Later", false, false}, Case{"Download", true, true}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    OpenGame();
    ASSERT_TRUE(WaitForGate());
    ASSERT_TRUE(RunUntil([&] { return DialogBox::showingDialog(); }, 2));
    EXPECT_EQ(DialogTitle(), "UPDATE GAME");
    EXPECT_EQ(overlay()->yesButtonText->text, "Download");
    EXPECT_EQ(overlay()->noButtonText->text, "Later");
    // The quit question is not offered over it.
    controller->QuitGameDialog();
    EXPECT_EQ(DialogTitle(), "UPDATE GAME");

    AnswerDialog(c.download);
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
    EXPECT_EQ(opened.size(), c.opensStore ? 1u : 0u);
    // The game goes on: the back key asks the quit question again.
    ASSERT_TRUE(RunUntil([&] { return ScreenShown(UIScreens::GamePlayScreen) && !Game::tweeningUI; }, 20, true));
    Advance(1);
    PressKey(KeyCode::Escape);
    Advance(0.6);
    EXPECT_EQ(DialogTitle(), "QUIT GAME");
  }
}

TEST_F(RedirectFlowTest, TheBackKeyCancelsTheOptionalDialog) {
  SetRedirect(R"({"targetplaystoreid":"com.example.next","suspended":true})");
  OpenGame();
  ASSERT_TRUE(WaitForGate());
  ASSERT_TRUE(RunUntil([&] { return DialogBox::showingDialog(); }, 2));
  ASSERT_TRUE(RunUntil([&] { return ScreenShown(UIScreens::GamePlayScreen) && !Game::tweeningUI; }, 20, true));
  Advance(1);
  ASSERT_EQ(DialogTitle(), "UPDATE GAME");
  PressKey(KeyCode::Escape);
  Advance(1);
  EXPECT_FALSE(DialogBox::showingDialog()) << DialogTitle();  // closed as cancelled, and no quit question in its place
  EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
  EXPECT_TRUE(opened.empty());
}

TEST_F(RedirectFlowTest, AFailedDownloadIsTriedAgainAtTheNextSceneStartAndASuccessIsNot) {
  SetRedirect(R"({"targetplaystoreid":"com.example.next","suspended":true,"forceupdate":true})");
  ASSERT_EQ(server.Stop(), 0);
  OpenGame();
  ASSERT_TRUE(WaitForGate());
  EXPECT_FALSE(GameRedirectSystem::downloadedConfig);
  EXPECT_FALSE(DialogBox::showingDialog());

  // The server is back (on a new port); the play scene starts again in the same run of the app.
  ASSERT_TRUE(server.Start()) << server.LogText();
  engine->LoadScene(1);  // outside a frame: built at once, started in the next frame
  scene.redirect->jsonDownloadURL = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/redirect";
  RecordStore();
  ASSERT_TRUE(WaitForGate());
  EXPECT_TRUE(GameRedirectSystem::downloadedConfig);
  ASSERT_TRUE(RunUntil([&] { return DialogBox::showingDialog(); }, 2));
  EXPECT_EQ(DialogTitle(), "UPDATE GAME");

  // Fetched once per run: a further start of the scene asks nothing.
  engine->LoadScene(1);
  Step();
  Step();
  EXPECT_FALSE(scene.redirect->fetching());
}

}  // namespace
}  // namespace fourinarow::testing

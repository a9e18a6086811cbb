// The start-up paths of the play scene against a real fourinarow-server, on the virtual clock: a
// first launch through the guest login window, a returning player, and both kinds of device with
// the server down. Each run of the app is a new engine over the same preferences and device id.
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

class StartupTest : public MainSceneTest {
 protected:
  void SetUp() override {
    MainSceneTest::SetUp();
    ASSERT_TRUE(server.Start()) << server.LogText();
    url = "http://127.0.0.1:" + std::to_string(server.port());
  }

  // Runs until the game screen is up, recording every text the splash's status line shows.
  bool RunToGameScreen(double gameSeconds = 30) {
    return RunUntil(
        [&] {
          RecordSplashStatus();
          return ScreenShown(UIScreens::GamePlayScreen);
        },
        gameSeconds, true);
  }
  void RecordSplashStatus() {
    const std::string& status = controller->splashScreenStatusLabel->text;
    if (!status.empty() && (splashStatuses.empty() || splashStatuses.back() != status)) splashStatuses.push_back(status);
  }

  // The guest login window's own controls: an avatar, the name field, the submit button.
  void LogInAsGuest(int avatar, const std::string& name) {
    ASSERT_TRUE(RunUntil([&] { return WindowOpen(UIWindows::GuestLoginWindow); }, 10));
    Advance(1.2);  // the window's fade and the strip's scroll hint
    Tap(controller->guestAvatars[static_cast<size_t>(avatar)]->gameObject());
    Tap(controller->guestNameInputField->gameObject());
    ASSERT_TRUE(controller->guestNameInputField->isFocused());
    EventSystem::current->TextInput(name);
    Tap(controller->GetWindow(UIWindows::GuestLoginWindow)->gameObject()->Find("Panel/Submit"));
  }

  // The server again after a stop (on a new port, over the same database).
  void RestartServer() {
    ASSERT_TRUE(server.Start()) << server.LogText();
    url = "http://127.0.0.1:" + std::to_string(server.port());
  }

  // A win of the local player as the match controller counts it, and the restart after it.
  void WinAMatch() {
    ASSERT_TRUE(RunUntil([&] { return game()->localPlayer() && !game()->gameOver; }, 5));
    game()->onGameOver(game()->localPlayer()->id, false);
    ASSERT_TRUE(RunUntil([&] { return !game()->gameOver; }, 5));
  }

  // Waits until the back end has answered every request sent so far (they are answered in order).
  bool WaitForBackEnd() {
    bool answered = false;
    PlayFabManager::instance->GetPlayerStatistic("Score", [&](bool, int) { answered = true; });
    return RunUntil([&] { return answered; }, 5, true);
  }

  // "Score" as the server holds it for this device (-1 when it has none).
  int ServerScore() {
    JsonReply reply = PostJson(server.port(), "/v1/login/custom-id",
                               {{"titleId", "4INAROW"}, {"customId", Device::uniqueIdentifier()}, {"createAccount", false}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    for (const auto& statistic : reply.body["info"]["statistics"])
      if (statistic["name"] == "Score") return statistic["value"].get<int>();
    ADD_FAILURE() << reply.text;
    return -1;
  }

  ServerProcess server;
  std::string url;
  std::vector<std::string> splashStatuses;
};

TEST_F(StartupTest, FirstLaunchThenReturningPlayer) {
  // --- First launch: splash, guest login, then the game screen with a match against the computer.
  OpenScene(url);
  LogInAsGuest(3, "Annie Lee");
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  double gameScreenAt = Time::time();
  EXPECT_EQ(splashStatuses, (std::vector<std::string>{"Logging in...", "Fetching game progress data"}));
  EXPECT_TRUE(PlayFabManager::instance->loggedInToCurrentSession);
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);

  ASSERT_TRUE(RunUntil([&] { return WindowOpen(UIWindows::TutorialWindow); }, 3));
  EXPECT_NEAR(Time::time() - gameScreenAt, 1.5, 0.1);
  EXPECT_EQ(controller->localPlayerNameLabel->text, "Annie");
  EXPECT_EQ(controller->localPlayerAvatarImage->sprite, game()->gameData().avatars[3]);
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "0");
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  EXPECT_EQ(game()->players.size(), 2u);
  EXPECT_EQ(controller->opponentNameLabel->text, "AI");
  EXPECT_FALSE(scene.board->cells.empty());

  // --- The same device again: straight from the splash to the game screen, no tutorial.
  splashStatuses.clear();
  OpenScene(url);
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  EXPECT_EQ(splashStatuses, (std::vector<std::string>{"Logging in...", "Fetching game progress data"}));
  EXPECT_TRUE(PlayFabManager::instance->loggedInToCurrentSession);
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  Advance(3);
  EXPECT_FALSE(WindowOpen(UIWindows::TutorialWindow));
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_EQ(controller->localPlayerNameLabel->text, "Annie");
  EXPECT_EQ(controller->localPlayerAvatarImage->sprite, game()->gameData().avatars[3]);
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
}

TEST_F(StartupTest, ReturningPlayerWithTheServerDownPlaysOffline) {
  OpenScene(url);
  LogInAsGuest(1, "Robin");
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  ASSERT_TRUE(RunUntil([&] { return game()->players.size() == 2; }, 3));
  for (int i = 0; i < 4; ++i) WinAMatch();
  ASSERT_TRUE(WaitForBackEnd()) << server.LogText();
  ASSERT_EQ(ServerScore(), 4);
  server.Stop();

  OpenScene(url);
  ASSERT_TRUE(RunToGameScreen()) << "the failed login should still lead to the game screen";
  EXPECT_FALSE(PlayFabManager::instance->loggedInToCurrentSession);
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_FALSE(DialogBox::showingDialog());
  ASSERT_TRUE(RunUntil([&] { return game()->players.size() == 2; }, 3));
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  EXPECT_EQ(PlayerPreference::playerName(), "Robin");
  // The game screen shows the player this device knows, not a nameless newcomer.
  EXPECT_EQ(controller->localPlayerNameLabel->text, "Robin");
  EXPECT_EQ(controller->localPlayerAvatarImage->sprite, game()->gameData().avatars[1]);
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "4");
  // The match is playable: the local player's drop lands.
  ASSERT_TRUE(RunUntil([&] { return controller->LocalHumanMayMove(); }, 3));
  PressKey(KeyCode::Down);
  EXPECT_EQ(scene.board->GetAllEmptyCells().size(), scene.board->cells.size() - 1);
}

TEST_F(StartupTest, AWinWhileTheServerIsDownReachesItOnceItIsBack) {
  OpenScene(url);
  LogInAsGuest(2, "Robin");
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  ASSERT_TRUE(RunUntil([&] { return game()->players.size() == 2; }, 3));
  for (int i = 0; i < 4; ++i) WinAMatch();
  ASSERT_TRUE(WaitForBackEnd()) << server.LogText();
  ASSERT_EQ(ServerScore(), 4);
  server.Stop();

  // Server down: the returning player plays on and wins once more.
  OpenScene(url);
  ASSERT_TRUE(RunToGameScreen());
  ASSERT_FALSE(PlayFabManager::instance->loggedInToCurrentSession);
  ASSERT_TRUE(RunUntil([&] { return game()->players.size() == 2; }, 3));
  WinAMatch();
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "5");

  // Server up again: the next launch logs in, keeps the win and hands it to the server.
  RestartServer();
  OpenScene(url);
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  ASSERT_TRUE(PlayFabManager::instance->loggedInToCurrentSession);
  EXPECT_EQ(PlayFabManager::instance->winCount, 5);
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "5");
  ASSERT_TRUE(WaitForBackEnd()) << server.LogText();
  EXPECT_EQ(ServerScore(), 5);
  EXPECT_EQ(PlayerPreference::pendingWins(), 0);

  // And the launch after that reads 5 back from the server.
  OpenScene(url);
  ASSERT_TRUE(RunToGameScreen()) << server.LogText();
  EXPECT_EQ(PlayFabManager::instance->winCount, 5);
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "5");
}

TEST_F(StartupTest, FreshDeviceWithTheServerDownOffersTheLoginAgain) {
  server.Stop();
  OpenScene(url);
  LogInAsGuest(0, "Sasha");
  ASSERT_TRUE(RunUntil([] { return DialogBox::showingDialog(); }, 10, true));
  EXPECT_EQ(DialogTitle(), "ALERT");
  EXPECT_EQ(DialogBody(), "Could not connect to game server. \nCheck your Internet connection");
  Advance(0.4);  // the submitted window has faded out behind the dialog
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_FALSE(PlayerPreference::isLoggedIn());
  AnswerDialog(true);
  Advance(0.4);
  EXPECT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_FALSE(ScreenShown(UIScreens::GamePlayScreen));
}

}  // namespace
}  // namespace fourinarow::testing

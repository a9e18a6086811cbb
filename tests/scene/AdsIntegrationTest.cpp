// Advertising in the real play scene against a real fourinarow-server whose house ads the operator
// adds with `admin add-ad`: an interstitial card with its close button and its link, the banner strip
// in room the main screens give up, the rewarded countdown and its early close, nothing in the middle
// of a match, and no ad and no dialog without inventory or without a server.
#include <sstream>
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "app/AdCards.h"
#include "services/AdsManager.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

// Fixture for the ad tests: a server process and its database, the ad cards of the open scene and
// a record of followed links. A test adds inventory with AddAd, then calls OpenGame, then waits
// for AdsManager to report a loaded ad before showing it. An ad added after OpenGame misses the
// loading done at the start.
class AdsFlowTest : public MainSceneTest {
 protected:
  // The address needs the port of the running server, so it is built after Start. A fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    MainSceneTest::SetUp();
    ASSERT_TRUE(server.Start()) << server.LogText();
    url = "http://127.0.0.1:" + std::to_string(server.port());
  }
  // The arguments follow the admin command's order: kind, image, title, link. The command works on
  // the database file of the server that is already running.
  void AddAd(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"add-ad"};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_EQ(RunServerAdmin(server.dbPath(), command), 0);
  }
  // The game screen after a login earlier in this run, with the links the ads open recorded.
  void OpenGame(const std::string& serverUrl) {
    // The app-open test sets its launch count before calling OpenGame, so it relies on this call
    // leaving an existing count alone.
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    PlayerPreference::SetDidShowTutorial(true);
    OpenScene(serverUrl);
    PlayFabManager::instance->loggedInToCurrentSession = true;
    // Looked up again at every call, because the cards belong to the scene just opened. A pointer
    // kept from an earlier OpenGame must not be used.
    cards = scene.canvas->Find("AdCards")->GetComponent<AdCards>();
    ASSERT_NE(cards, nullptr);
    // Stands in for the real link opener and reports success, so a tap leaves an entry in the list
    // instead of leaving the game.
    cards->openURL = [this](const std::string& link) {
      opened.push_back(link);
      return true;
    };
    ASSERT_TRUE(RunUntil([&] { return ScreenShown(UIScreens::GamePlayScreen) && !Game::tweeningUI; }, 20, true));
  }
  // Asks for visibility in the hierarchy, so a button under a hidden parent counts as hidden too.
  bool CloseVisible() const { return cards->closeButton && cards->closeButton->gameObject()->activeInHierarchy(); }
  // The command prints one JSON object per line. EXPECT is used since ASSERT cannot return from a
  // function with a result.
  std::vector<nlohmann::json> Ads() {
    std::string out;
    EXPECT_EQ(RunServerAdmin(server.dbPath(), {"list-ads"}, &out), 0);
    std::vector<nlohmann::json> ads;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) ads.push_back(nlohmann::json::parse(line));
    return ads;
  }
  // The lowest point of an object in canvas units.
  static float Bottom(GameObject* object) {
    Rect local = Layout::LocalRect(object);
    return Layout::LocalToWorldPoint(object, {local.x, local.y}).y;
  }

  ServerProcess server;
  std::string url;
  // Null until OpenGame has run.
  AdCards* cards = nullptr;
  std::vector<std::string> opened;
};

TEST_F(AdsFlowTest, AnInterstitialIsACardWithALinkAndACloseButtonThatComesWithinThreeSeconds) {
  AddAd({"interstitial", "logo", "Play Next", "https://example.com/next"});
  OpenGame(url);
  ASSERT_TRUE(RunUntil([&] { return AdsManager::instance->interstitialAdReady(); }, 10, true));
  EXPECT_FALSE(cards->showingBanner()) << "no banner inventory: the screen as it always was";
  EXPECT_EQ(controller->gameObject()->rect().sizeDelta.y, 0);

  AdsManager::instance->ShowInterstitial(false);
  ASSERT_TRUE(cards->showingCard());
  EXPECT_EQ(cards->cardTitle->text, "Play Next");
  EXPECT_FALSE(CloseVisible());
  EXPECT_TRUE(opened.empty()) << "nothing opens without a press";
  Advance(3.0);
  EXPECT_TRUE(CloseVisible());

  Tap(cards->openButton->gameObject());
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/next"});
  Tap(cards->closeButton->gameObject());
  EXPECT_FALSE(cards->showingCard());
  EXPECT_FALSE(DialogBox::showingDialog());

  // The counts reach the server some time after the taps, so the list is polled. The size is
  // tested first, which keeps ads[0] from being read on an empty list.
  ASSERT_TRUE(RunUntil(
      [&] {
        std::vector<nlohmann::json> ads = Ads();
        return ads.size() == 1 && ads[0]["impressions"] == 1 && ads[0]["clicks"] == 1;
      },
      5, true));
}

TEST_F(AdsFlowTest, AnAdAddedWhileTheGameRunsIsFetchedByTheNextInterstitialRequest) {
  OpenGame(url);
  // Lets the request made at the start come back empty before the ad exists. Without the pause
  // that request could already find it.
  Advance(1);
  AddAd({"interstitial", "logo", "Fresh", "https://example.com/fresh"});
  AdsManager::instance->ShowInterstitial(false);  // nothing was loaded at the start: it asks again
  // The call that triggers loading does not show the ad later by itself; a second call is needed
  // once it is ready.
  EXPECT_FALSE(cards->showingCard());
  ASSERT_TRUE(RunUntil([&] { return AdsManager::instance->interstitialAdReady(); }, 10, true));
  AdsManager::instance->ShowInterstitial(false);
  ASSERT_TRUE(cards->showingCard());
  EXPECT_EQ(cards->cardTitle->text, "Fresh");
}

TEST_F(AdsFlowTest, TheBannerTakesRoomBelowTheBoardAndTheModeButtons) {
  AddAd({"banner", "logo", "Strip", "https://example.com/strip"});
  OpenGame(url);
  ASSERT_TRUE(RunUntil([&] { return cards->showingBanner(); }, 10, true));
  EXPECT_EQ(cards->bannerTitle->text, "Strip");
  Advance(0.5);
  GameObject* strip = cards->banner.get();
  // Y grows upwards, so the strip's top is its bottom plus its height. The comparisons below allow
  // 0.001 for float rounding.
  const float stripTop = Bottom(strip) + Layout::Size(strip).y;
  GameObject* modes = controller->GetScreen(UIScreens::GamePlayScreen)->gameObject()->Find("ModeButtons");
  EXPECT_GE(Bottom(modes) + 1e-3f, stripTop);
  EXPECT_GE(Bottom(scene.board->gridUICellRoot.get()) + 1e-3f, stripTop);
  // The layout above the strip is the whole layout, evenly smaller, not a squeezed one.
  const Vec2 scale = controller->gameObject()->rect().localScale;
  EXPECT_EQ(scale.x, scale.y);
  EXPECT_LT(scale.y, 1.0f);
  EXPECT_EQ(controller->gameObject()->rect().sizeDelta.y, 0);

  Tap(strip);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/strip"});
  AdsManager::instance->HideBanner();
  EXPECT_FALSE(cards->showingBanner());
  // Hiding gives the room back at once: no frame runs between the call and this check.
  EXPECT_EQ(controller->gameObject()->rect().localScale, Vec2(1, 1));
}

TEST_F(AdsFlowTest, ARewardedCardCountsDownAndAnEarlyCloseIsNotCompleted) {
  AddAd({"rewarded", "logo", "Coins", "https://example.com/coins"});
  OpenGame(url);
  ASSERT_TRUE(RunUntil([&] { return AdsManager::instance->rewardVideoReady(); }, 10, true));
  std::vector<std::pair<bool, int>> paid;
  auto record = [&](bool completed, int amount) { paid.push_back({completed, amount}); };

  AdsManager::instance->ShowRewardVideo(record);
  ASSERT_TRUE(cards->showingCard());
  EXPECT_EQ(cards->countdownLabel->text, "Reward in 5");
  Advance(2.0);
  // Five seconds less the two that passed leaves 3.
  EXPECT_EQ(cards->countdownLabel->text, "Reward in 3");
  Tap(cards->closeButton->gameObject());
  // The result is read after a little more time, so the callback need not run inside the tap.
  Advance(0.1);
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{false, 0}}));

  // The closed card used up its ad, so the next one has to load first.
  ASSERT_TRUE(RunUntil([&] { return AdsManager::instance->rewardVideoReady(); }, 10, true));
  AdsManager::instance->ShowRewardVideo(record);
  // Slightly more than the five seconds, so rounding in the summed frame times cannot leave the
  // countdown unfinished.
  Advance(5.1);
  EXPECT_EQ(cards->countdownLabel->text, "Reward earned");
  Tap(cards->closeButton->gameObject());
  Advance(0.1);
  // The list still holds the first result, so this also shows that neither card reported twice.
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 50}}));
}

TEST_F(AdsFlowTest, TheAppOpenAdComesAtLaunchFromTheSecondCountedLoginOnOncePerRun) {
  AddAd({"app-open", "logo", "Welcome back", "https://example.com/back"});
  struct Case {
    int launchCount;
    bool shown;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.launchCount);
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    PlayerPreference::SetLaunchCount(c.launchCount);
    OpenGame(url);
    // The flag is awaited for launch count 1 as well, where no card appears. It therefore says
    // that the launch step is over, not that an ad was shown.
    ASSERT_TRUE(RunUntil([&] { return AdsManager::_showedInterstitialAdOnlaunch; }, 10, true));
    Step();
    EXPECT_EQ(cards->showingCard(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(cards->cardTitle->text, "Welcome back");
    Advance(2.5);
    Tap(cards->closeButton->gameObject());
    EXPECT_FALSE(cards->showingCard());
  }
}

TEST_F(AdsFlowTest, NothingInTheMiddleOfAMatch) {
  AddAd({"interstitial", "logo", "Play Next", "https://example.com/next"});
  OpenGame(url);
  ASSERT_TRUE(RunUntil([&] { return AdsManager::instance->interstitialAdReady(); }, 10, true));
  // The board's cells are filled in after the scene opens, and the test needs one to colour.
  ASSERT_TRUE(RunUntil([&] { return game()->players.size() == 2 && !scene.board->cells.empty(); }, 5));
  FourInARow::Cell* cell = nullptr;
  for (const auto& c : scene.board->cells)
    if (c && !cell) cell = c.get();
  ASSERT_NE(cell, nullptr);
  // The colour is set directly, without a drop, so no turn is played and the match state stays as
  // it was.
  cell->cellColor = ChipColor::Chip1;  // a chip is down and the match goes on
  AdsManager::instance->ShowInterstitial(false);
  EXPECT_FALSE(cards->showingCard());
  // The chip stays on the board, so the end of the match alone lifts the block. The ad refused
  // above is still loaded and can show at once.
  game()->gameOver = true;  // between matches
  AdsManager::instance->ShowInterstitial(false);
  EXPECT_TRUE(cards->showingCard());
}

TEST_F(AdsFlowTest, WithoutInventoryOrWithoutAServerThereIsNoAdAndNoError) {
  for (bool serverUp : {true, false}) {
    SCOPED_TRACE(serverUp ? "empty inventory" : "no server");
    OpenGame(serverUp ? url : CLOSED_SERVER);
    // Time for the requests to come back empty or to fail, so that a late error dialog would be
    // caught below.
    Advance(3);
    AdsManager::instance->ShowInterstitial(false);
    AdsManager::instance->ShowRewardVideo([](bool, int) {});
    AdsManager::instance->ShowBanner();
    Step();
    EXPECT_FALSE(cards->showingCard());
    EXPECT_FALSE(cards->showingBanner());
    EXPECT_FALSE(DialogBox::showingDialog());
  }
}

}  // namespace
}  // namespace fourinarow::testing

// AdsManager's decisions over scripted ad networks, on a bare engine: which network shows the
// interstitial, the rewarded video and the banner for each priority and load state; the banner size
// rule; the launch rule; the reward callback paid once, a late close ignored, a pending callback paid
// by the next completed ad; requests ignored after DestoyAllAds; and the start-up order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/store/KeyValueStore.h"
#include "services/AdsManager.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

// The three scripted networks and their ads write to this one list, so a test can compare the
// order of calls across networks. Calls that act leave a line; the queries CanShow, initialized
// and IsLoaded leave none.
std::vector<std::string> journal;  // every network call, in order

// A one-shot ad. Show marks it used and keeps both callbacks without running them, so the test
// decides when the reward and the close arrive, in which order, and whether they arrive after the
// manager has moved on.
class ScriptedFullScreen : public UnitFullScreenAd {
 public:
  explicit ScriptedFullScreen(std::string name) : name(std::move(name)) {}
  bool CanShow() const override { return !shown; }
  void Show(std::function<void()> closed, std::function<void(int)> reward) override {
    shown = true;
    journal.push_back("first shows " + name);
    onClosed = std::move(closed);
    onReward = std::move(reward);
  }
  std::string name;
  bool shown = false;
  std::function<void()> onClosed;
  std::function<void(int)> onReward;
};

// Answers a load inside the call itself, from the inventory as it stands at that moment. A test
// therefore fills inventory and hasBanner before Create if the start-up loads are to succeed.
class ScriptedUnitNetwork : public UnitAdNetwork {
 public:
  void Start(std::function<void(const std::string&)> done) override {
    journal.push_back("first start");
    done("ok");
  }
  void LoadBanner(const std::string& unit, BannerSize size, std::function<void(bool, const std::string&)> done) override {
    journal.push_back("first banner " + unit);
    bannerSize = size;
    done(hasBanner, "");
  }
  void ShowBanner() override { journal.push_back("first banner show"); }
  void HideBanner() override { journal.push_back("first banner hide"); }
  void Load(AdFormat format, const std::string& unit,
            std::function<void(std::shared_ptr<UnitFullScreenAd>, const std::string&)> done) override {
    journal.push_back(std::string("first load ") + AdFormatName(format) + " " + unit);
    // A miss is reported as a null ad with an empty message. A hit does not use up the inventory,
    // so a reload after a show gets a new ad whose CanShow is true again.
    if (!inventory.count(format)) return done(nullptr, "");
    auto ad = std::make_shared<ScriptedFullScreen>(AdFormatName(format));
    // Holds the newest ad of each format. A reload replaces the entry, so a test that still needs
    // the older ad must copy the pointer before it triggers the reload.
    last[format] = ad;
    done(ad, "");
  }
  bool hasBanner = false;
  BannerSize bannerSize;
  std::set<AdFormat> inventory;
  std::map<AdFormat, std::shared_ptr<ScriptedFullScreen>> last;
};

// The inventory set stands for both "will load" and "is loaded", and showing a placement does not
// remove it. Whether an ad counts as spent after a show is thus left to the manager's own record.
class ScriptedPlacementNetwork : public PlacementAdNetwork {
 public:
  void Start(const std::string& gameId, bool testMode, std::function<void(bool, const std::string&)> done) override {
    journal.push_back("second start " + gameId + (testMode ? " test" : ""));
    // Set before the answer goes out, so that initialized() is already true for whatever the
    // manager does inside the callback.
    started = true;
    done(true, "");
  }
  bool initialized() const override { return started; }
  void Load(const std::string& placement, std::function<void(bool, const std::string&)> done) override {
    journal.push_back("second load " + placement);
    done(inventory.count(placement) > 0, "");
  }
  bool IsLoaded(const std::string& placement) const override { return inventory.count(placement) > 0; }
  void ShowBanner(const std::string& placement) override { journal.push_back("second banner show " + placement); }
  void HideBanner() override { journal.push_back("second banner hide"); }
  void Show(const std::string& placement, std::function<void(AdShowResult, const std::string&)> done) override {
    journal.push_back("second shows " + placement);
    // Keeps the callback of the newest show. The test calls it with Completed, Skipped or Failed
    // to play the end of the ad.
    onShown = std::move(done);
  }
  bool started = false;
  std::set<std::string> inventory;
  std::function<void(AdShowResult, const std::string&)> onShown;
};

class ScriptedBannerNetwork : public BannerAdNetwork {
 public:
  void Start(const std::string& key, const std::vector<std::string>& devices,
             std::function<void(const std::string&)> started) override {
    // The number of devices is written instead of their ids, which is enough to tell test mode (2)
    // from real ids (0).
    journal.push_back("banner network start " + key + " devices " + std::to_string(devices.size()));
    started("NL");
  }
  void CreateBanner(const std::string& unit, std::function<void(bool, const std::string&)> done) override {
    journal.push_back("banner network create " + unit);
    done(hasBanner, "");
  }
  void ShowBanner(const std::string& unit) override { journal.push_back("banner network show " + unit); }
  void HideBanner(const std::string& unit) override { journal.push_back("banner network hide " + unit); }
  bool hasBanner = false;
};

// The engine is the one member that Restart rebuilds. The store, the scripted inventories and the
// journal carry over from one table row to the next, so each row must set what it depends on.
class AdsManagerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The journal is a global and would otherwise still hold the lines of the test before.
    journal.clear();
    // A fresh in-memory store for each test, so values saved in it end with the test.
    KeyValueStore::SetShared(&store);
    Device::SetScreen(1080, 1920, 480);
  }
  // Creates the manager over the networks; `frames` lets the queued answers run.
  AdsManager& Create(bool testAds = false) {
    AdsConfig config;
    config._androidBannerID = "unit-banner";
    config._androidInterstitialID = "unit-interstitial";
    config._androidRewardID = "unit-reward";
    config._androidAppOpenAdID = "unit-app-open";
    config._secondNetworkAppIDAndroid = "game-7";
    config._appLovinSDKKey = "sdk-key";
    config._appLovinBannerIDAndroid = "lovin-banner";
    config._rewardAdCoins = 25;
    config._useTestAds = testAds;
    // Filled before the component is added, because start-up takes the networks and ids from this
    // static. The last entry reads matchInProgress at each call, so a test can flip the flag after
    // Create and the manager sees the change.
    AdsManager::platform = {&first, &second, &banner, config, false, [this] { return !matchInProgress; }};
    GameObject::Create("Ads")->AddComponent<AdsManager>();
    // One virtual second, about 60 frames, carries the start-up loads through. Tests rely on these
    // being over when Create returns, and clear the journal afterwards to look at their own
    // requests alone.
    engine->Advance(1.0, 1.0f / 60);
    return *AdsManager::instance;
  }
  void Frames(int n = 3) {
    for (int i = 0; i < n; ++i) engine->Step(1.0f / 60);
  }
  // Keeps the journal lines that contain "show", which covers "first shows video"-style lines as
  // well as "first banner show". Starts, loads, creates and hides drop out.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const std::string& line : journal)
      if (line.find("show") != std::string::npos) out.push_back(line);
    return out;
  }

  // A new run of the app: the old manager and its state go.
  void Restart() {
    // Assigning the new engine directly would construct it while the old one was still alive. The
    // reset first makes sure that two engines never exist at once.
    engine.reset();
    engine = std::make_unique<Engine>();
  }

  KeyValueStore store = KeyValueStore::InMemory();
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  ScriptedUnitNetwork first;
  ScriptedPlacementNetwork second;
  ScriptedBannerNetwork banner;
  bool matchInProgress = false;
};

// Runs start-up once with real ids and once in test mode. The order must be the same in both; what
// differs is the unit ids, the second network's test flag and the number of test devices.
TEST_F(AdsManagerTest, StartUpOrderAndTheTestUnitIds) {
  for (bool testAds : {false, true}) {
    SCOPED_TRACE(testAds ? "test mode" : "real ids");
    journal.clear();
    Restart();
    Create(testAds);
    const std::string banner = testAds ? AdsManager::ANDROIDBANNERIDTEST : "unit-banner";
    const std::string interstitial = testAds ? AdsManager::ANDROIDINTERSTITIALIDTEST : "unit-interstitial";
    const std::string reward = testAds ? AdsManager::ANDROIDREWARDIDTEST : "unit-reward";
    const std::string appOpen = testAds ? AdsManager::ANDROIDAPPOPENTEST : "unit-app-open";
    // The inventories are empty, so each of these loads goes unfilled. The second network's banner
    // placement therefore appears twice: among its three early loads, and again after the banner
    // network's banner has failed.
    std::vector<std::string> expected = {
        "first start", std::string("second start game-7") + (testAds ? " test" : ""), "second load banner",
        "second load video", "second load rewardedVideo", "first load app-open " + appOpen, "first banner " + banner,
        "first load interstitial " + interstitial, "first load rewarded " + reward,
        "banner network start sdk-key devices " + std::string(testAds ? "2" : "0"), "banner network create lovin-banner",
        "second load banner"};
    // Stops the test if the journal is too short, since the range below would then run past its
    // end. Twelve entries are compared; lines after them are allowed.
    ASSERT_GE(journal.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + static_cast<long>(expected.size())), expected);
  }
}

// Priority 0 prefers the second network and priority 1 the first, each falling back to the other
// when its choice has no ad. Force puts the second network in front whatever the priority: with
// priority 1 and both loaded, force shows the video, but without a video the first network still
// shows.
TEST_F(AdsManagerTest, InterstitialChoice) {
  struct Case {
    int priority;
    bool force, firstLoaded, videoLoaded;
    const char* shown;  // "" for nothing
  };
  const Case cases[] = {
      {0, false, true, true, "second shows video"},   {0, false, true, false, "first shows interstitial"},
      {1, false, true, true, "first shows interstitial"}, {1, false, false, true, "second shows video"},
      {1, true, true, true, "second shows video"},    {1, true, true, false, "first shows interstitial"},
      {0, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "priority " << c.priority << " force " << c.force << " first " << c.firstLoaded
                                    << " video " << c.videoLoaded);
    Restart();
    PlayerPreference::SetAdmobPriority(c.priority);
    // Inventories and priority are set between Restart and Create, because the manager loads its
    // ads during start-up. Changed after Create, they would not affect the ads already asked for.
    first.inventory = c.firstLoaded ? std::set<AdFormat>{AdFormat::Interstitial} : std::set<AdFormat>{};
    second.inventory = c.videoLoaded ? std::set<std::string>{"video"} : std::set<std::string>{};
    AdsManager& ads = Create();
    journal.clear();
    ads.ShowInterstitial(c.force);
    EXPECT_EQ(Shown(), std::string(c.shown).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
  }
}

// An interstitial the inventory could not fill is asked for again after a while, so that an ad the
// operator adds meanwhile is the one the next show brings; a loaded ad stops the asking.
TEST_F(AdsManagerTest, AnUnfilledInterstitialIsAskedForAgainUntilOneLoads) {
  // Counts the exact journal line, so loads of other formats do not disturb the number.
  auto loads = [] {
    return std::count(journal.begin(), journal.end(), "first load interstitial unit-interstitial");
  };
  AdsManager& ads = Create();
  // Drops the unfilled start-up request, so that the counts below start from 0.
  journal.clear();
  // The extra second leaves room for the retry to fall due without reaching the next one. A retry
  // on each frame would give a count in the hundreds or more.
  engine->Advance(AdsManager::INTERSTITIAL_RETRY_DELAY + 1.0, 1.0f / 60);
  EXPECT_EQ(loads(), 1) << "one more ask after the delay, not one a frame";
  first.inventory = {AdFormat::Interstitial};  // the operator adds an ad
  engine->Advance(AdsManager::INTERSTITIAL_RETRY_DELAY, 1.0f / 60);
  EXPECT_EQ(loads(), 2);
  // Three more delays would be time enough for further requests if loading had not stopped them.
  engine->Advance(3 * AdsManager::INTERSTITIAL_RETRY_DELAY, 1.0f / 60);
  EXPECT_EQ(loads(), 2) << "a loaded ad is kept, not asked for again";
  ads.ShowInterstitial(false);
  EXPECT_EQ(Shown(), std::vector<std::string>{"first shows interstitial"});
}

// Two separate refusals: the match check blocks full-screen ads for as long as a match runs, while
// DestoyAllAds blocks full-screen ads and banners until StartAdManager. Ads are loaded throughout,
// so an empty list means the request was refused and not that there was nothing to show.
TEST_F(AdsManagerTest, NothingFullScreenInTheMiddleOfAMatchOrAfterDestoyAllAds) {
  first.inventory = {AdFormat::Interstitial, AdFormat::Rewarded};
  second.inventory = {"video", "rewardedVideo", "banner"};
  AdsManager& ads = Create();
  journal.clear();
  matchInProgress = true;
  ads.ShowInterstitial(false);
  ads.ShowRewardVideo([](bool, int) {});
  EXPECT_TRUE(Shown().empty());
  matchInProgress = false;
  ads.DestoyAllAds();
  journal.clear();
  ads.ShowInterstitial(false);
  ads.ShowBanner();
  ads.ShowRewardVideo([](bool, int) {});
  EXPECT_TRUE(Shown().empty());
  ads.StartAdManager();  // only enables the requests again
  ads.ShowInterstitial(false);
  // The refused requests did not use up the loaded video, so it can show now. No priority was
  // saved in this test's store, and with both networks loaded the second one is chosen, as with
  // priority 0.
  EXPECT_EQ(Shown(), std::vector<std::string>{"second shows video"});
}

// Priority 0 tries the second network, then the first, then the banner network. Priority 1 tries
// the first, then the second, and stops there: its last row shows nothing although the banner
// network has a banner.
TEST_F(AdsManagerTest, BannerPriorities) {
  struct Case {
    int priority;
    bool firstLoaded, secondLoaded, bannerNetworkLoaded;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {0, true, true, true, {"second banner show banner"}},
      {0, true, false, true, {"first banner show"}},
      {0, false, false, true, {"banner network show lovin-banner"}},
      {0, false, false, false, {}},
      {1, true, true, true, {"first banner show"}},
      {1, false, true, true, {"second banner show banner"}},
      {1, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "priority " << c.priority << " first " << c.firstLoaded << " second "
                                    << c.secondLoaded << " banner network " << c.bannerNetworkLoaded);
    Restart();
    PlayerPreference::SetAdmobBannerPriority(c.priority);
    first.hasBanner = c.firstLoaded;
    second.inventory = c.secondLoaded ? std::set<std::string>{"banner"} : std::set<std::string>{};
    banner.hasBanner = c.bannerNetworkLoaded;
    AdsManager& ads = Create();
    journal.clear();
    ads.ShowBanner();
    EXPECT_EQ(Shown(), c.shown);
    // True even in the rows where no network had a banner. The flag tells that a banner is wanted,
    // not that one is on the screen, and HideBanner takes the wish back.
    EXPECT_TRUE(ads.showingBannerAd());
    ads.HideBanner();
    EXPECT_FALSE(ads.showingBannerAd());
  }
}

// The inches are screen diagonals: 1344 by 840 pixels has a diagonal of about 1585, and 1585 / 226
// is 7.0. A large landscape screen gets the full banner and a small one the standard banner, while
// portrait gets an adaptive banner as wide as the screen in density-independent units.
TEST_F(AdsManagerTest, BannerSizeRule) {
  struct Case {
    int width, height;
    float dpi;
    int safeWidth;
    BannerSize expected;
  };
  // Adaptive widths are cut down, not rounded: 840 / (226 / 160) is 594.7 and gives 594. A safe
  // width of 0 means the full width is used. The last row has one, so 1000 / (480 / 160) gives
  // 333, where the full 1080 would give 360.
  const Case cases[] = {
      {1344, 840, 226, 0, BannerSize::FullBanner()},  // 7 inches, landscape
      {840, 1344, 226, 0, BannerSize::Adaptive(594)},  // 7 inches, portrait: 840 / (226 / 160)
      {960, 540, 160, 0, BannerSize::FullBanner()},    // 6.9 inches, landscape
      {640, 360, 160, 0, BannerSize::Standard()},      // 4.6 inches, landscape
      {800, 480, 240, 0, BannerSize::Standard()},      // 3.9 inches, landscape
      {1080, 1920, 480, 1000, BannerSize::Adaptive(333)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.dpi);
    BannerSize size = AdsManager::ChooseBannerSize(c.width, c.height, c.dpi, c.safeWidth);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
    EXPECT_EQ(size.adaptive, c.expected.adaptive);
  }
}

// The rows with an ad due have a launch count of at least 2 that is a multiple of the frequency: 3
// and 6 with frequency 3, but not 4. Count 1 with frequency 1 is a multiple too, yet the first
// launch stays free of ads. Frequency 0 must give false without a division by zero.
TEST_F(AdsManagerTest, LaunchRule) {
  struct Case {
    bool alreadyRun, showOnLaunch;
    int launchCount, frequency;
    bool useAds, due;
  };
  const Case cases[] = {
      {false, true, 1, 1, true, false}, {false, true, 2, 1, true, true},  {false, true, 3, 3, true, true},
      {false, true, 6, 3, true, true},  {false, true, 4, 3, true, false}, {false, true, 5, 0, true, false},
      {true, true, 2, 1, true, false},  {false, false, 2, 1, true, false}, {false, true, 2, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.launchCount << " frequency " << c.frequency);
    EXPECT_EQ(AdsManager::LaunchAdDue(c.alreadyRun, c.showOnLaunch, c.launchCount, c.frequency, c.useAds), c.due);
  }
  // In a run: shown once when the load finishes with the count at 2, never again.
  first.inventory = {AdFormat::AppOpen};
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  // Both launches are counted before Create, because the rule is applied during start-up when the
  // app-open ad has loaded.
  for (int i = 0; i < 2; ++i) PlayerPreference::SetLaunchCount(PlayerPreference::launchCount() + 1);
  Create();
  // The journal is not cleared after Create here, since the show belongs to start-up. The exact
  // comparison also proves that nothing else was shown in that first second.
  EXPECT_EQ(Shown(), std::vector<std::string>{"first shows app-open"});
  EXPECT_TRUE(AdsManager::_showedInterstitialAdOnlaunch);
}

// A reward request ends in one answer to its caller. The first event of the ad settles it, and
// later events of the same ad must find nothing left to pay.
TEST_F(AdsManagerTest, TheRewardIsPaidOnceAndALateCloseChangesNothing) {
  first.inventory = {AdFormat::Rewarded};
  PlayerPreference::SetAdmobPriority(1);
  AdsManager& ads = Create();
  std::vector<std::pair<bool, int>> paid;
  auto record = [&](bool completed, int amount) { paid.push_back({completed, amount}); };

  ads.ShowRewardVideo(record);  // watched to the end, then closed
  // The network grants 10, but the caller must receive the 25 of _rewardAdCoins. The close that
  // follows must not add a second answer of false and 0.
  first.last[AdFormat::Rewarded]->onReward(10);
  first.last[AdFormat::Rewarded]->onClosed();
  Frames();
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{true, 25}})) << "the configured coins, not the network's";

  paid.clear();
  ads.ShowRewardVideo(record);  // closed early: the reloaded ad
  // Holds on to the ad being shown. Its close makes the manager load another, which replaces the
  // entry in last, and the late events below have to come from the old ad.
  std::shared_ptr<ScriptedFullScreen> early = first.last[AdFormat::Rewarded];
  early->onClosed();
  Frames();
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{false, 0}}));
  early->onReward(10);  // a grant or a close that comes late pays nothing more
  early->onClosed();
  Frames();
  EXPECT_EQ(paid.size(), 1u);
}

TEST_F(AdsManagerTest, APendingCallbackIsPaidByTheNextCompletedSecondNetworkAd) {
  AdsManager& ads = Create();
  std::vector<bool> told;
  auto subscription = AdsManager::onRewardAdLoadedEvent.Subscribe([&](bool ready) { told.push_back(ready); });
  std::vector<std::pair<bool, int>> paid;
  // No network has a rewarded ad. The listeners hear false at once, but the caller gets no answer:
  // its callback is kept for a later ad.
  ads.ShowRewardVideo([&](bool completed, int amount) { paid.push_back({completed, amount}); });
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_TRUE(paid.empty());

  // The interstitial video, watched to the end, pays the pending caller.
  second.inventory = {"video"};
  Restart();
  AdsManager& again = Create();
  // The pending state is written straight into the static here, not produced by a refused request.
  AdsManager::_rewardAdCallback = [&](bool completed, int amount) { paid.push_back({completed, amount}); };
  again.ShowInterstitial(false);
  // Calling an empty std::function would throw, so the test stops here if the video was never
  // shown.
  ASSERT_TRUE(second.onShown);
  second.onShown(AdShowResult::Completed, "");
  Frames();
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{true, 25}}));
  EXPECT_NE(std::find(journal.rbegin(), journal.rend(), "second load rewardedVideo"), journal.rend());

  // The scripted inventory still contains "video", so this false comes from the manager's own
  // record of the spent ad.
  EXPECT_FALSE(again.interstitialAdReady()) << "one show per load; \"video\" is not loaded again";

  // A skipped rewarded video reports "not completed"; it is loaded again after every show, and a
  // show failure clears it.
  second.inventory = {"rewardedVideo"};
  Restart();
  AdsManager& third = Create();
  paid.clear();
  third.ShowRewardVideo([&](bool completed, int amount) { paid.push_back({completed, amount}); });
  // A skip does answer the caller, with false and 0. A failure, further down, does not answer at
  // all.
  second.onShown(AdShowResult::Skipped, "");
  Frames();
  EXPECT_EQ(paid, (std::vector<std::pair<bool, int>>{{false, 0}}));
  EXPECT_TRUE(third.rewardVideoReady());
  third.ShowRewardVideo([&](bool completed, int amount) { paid.push_back({completed, amount}); });
  second.onShown(AdShowResult::Failed, "gone");
  EXPECT_FALSE(third.rewardVideoReady());
  EXPECT_EQ(paid.size(), 1u) << "a failed show pays nothing; the caller stays pending";
}

TEST_F(AdsManagerTest, TheRewardedCheckRunsEveryFiveSecondsForItsListeners) {
  second.inventory = {"rewardedVideo"};
  Create();
  std::vector<bool> told;
  auto subscription = AdsManager::onRewardAdLoadedEvent.Subscribe([&](bool ready) { told.push_back(ready); });
  // Create has already used one second, so this window runs from about 1 to 11 seconds and has
  // room for two checks five seconds apart. The loaded placement makes both report true.
  engine->Advance(10.05, 1.0f / 60);
  EXPECT_EQ(told, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace fourinarow

// The desktop's ad networks against a real fourinarow-server: what each network gets with an
// inventory the operator filled with `admin add-ad`, with an empty one and with no server at all,
// and that impressions and clicks arrive at the server's counts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/ads/HouseAds.h"
#include "support/ServerProcess.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::RunServerAdmin;
using testing::ServerProcess;

// Records what would be drawn; the test plays the player.
class RecordingSurface : public AdSurface {
 public:
  // Banners are kept by owner, so a second one from the same owner replaces the first. Only the
  // latest click handler is kept, whoever owns it.
  void ShowBanner(const std::string& owner, const AdCreative& ad, std::function<void()> onClick) override {
    banners[owner] = ad.title;
    bannerClick = std::move(onClick);
  }
  void HideBanner(const std::string& owner) override { banners.erase(owner); }
  // Nothing is called back here. The card stays open until the test calls close with the result it
  // wants, and a click happens only when the test calls cardClick.
  void ShowFullScreen(const AdCreative& ad, std::function<void()> onClick,
                      std::function<void(AdShowResult)> done) override {
    card = ad.title;
    cardClick = std::move(onClick);
    close = std::move(done);
  }
  std::map<std::string, std::string> banners;
  std::string card;
  std::function<void()> bannerClick, cardClick;
  std::function<void(AdShowResult)> close;
};

// Waits for a condition while running the main thread's queued callbacks, which would otherwise
// have no one to run them in a test. The condition is checked before the deadline, so one that is
// already true succeeds at once; false means that time ran out.
bool Pump(const std::function<bool()>& done, double seconds = 8) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MainThreadQueue::RunPending();
    // The short sleep gives the server and the client's requests time to progress without a busy
    // loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads the inventory through the admin command, which prints one JSON object per line. A failed
// command is reported as a test failure but does not stop the caller, and a line that is not JSON
// makes parse throw.
std::vector<json> ListAds(const std::string& dbPath) {
  std::string out;
  EXPECT_EQ(RunServerAdmin(dbPath, {"list-ads"}, &out), 0);
  std::vector<json> ads;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) ads.push_back(json::parse(line));
  return ads;
}

class HouseAdsTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running without a server; the server's log
  // is printed as the reason.
  void SetUp() override { ASSERT_TRUE(server.Start()) << server.LogText(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  ServerProcess server;
  RecordingSurface surface;
};

TEST_F(HouseAdsTest, EachNetworkGetsTheAdsOfItsFormatAndKeysAndTheServerCountsThem) {
  // Added without --unit, so it is offered for any interstitial unit; the two ads below are each
  // tied to one key.
  ASSERT_EQ(RunServerAdmin(server.dbPath(), {"add-ad", "interstitial", "promo_next", "Play Next", "https://example.com/next"}), 0);
  ASSERT_EQ(RunServerAdmin(server.dbPath(), {"add-ad", "rewarded", "promo_coins", "Coins Galore", "https://example.com/coins",
                                             "--unit", "rewardedVideo"}),
            0);
  ASSERT_EQ(RunServerAdmin(server.dbPath(), {"add-ad", "banner", "promo_strip", "Strip", "https://example.com/strip",
                                             "--unit", "unit-banner"}),
            0);
  HouseAdClient client(Url());
  HouseUnitNetwork unit(client, surface);
  HousePlacementNetwork placements(client, surface);
  HouseBannerNetwork bannerNetwork(client, surface);

  // Unit network: its interstitial (an ad for every unit) and its banner (for its unit id only).
  std::shared_ptr<UnitFullScreenAd> interstitial;
  bool answered = false;
  unit.Load(AdFormat::Interstitial, "unit-interstitial", [&](std::shared_ptr<UnitFullScreenAd> ad, const std::string&) {
    interstitial = ad;
    answered = true;
  });
  // An empty optional means no answer yet, which a plain bool could not tell from an answer of
  // false.
  std::optional<bool> bannerLoaded, otherBanner, rewardedForUnit;
  unit.LoadBanner("unit-banner", BannerSize::Standard(), [&](bool loaded, const std::string&) { bannerLoaded = loaded; });
  bannerNetwork.CreateBanner("other-banner", [&](bool loaded, const std::string&) { otherBanner = loaded; });
  unit.Load(AdFormat::Rewarded, "unit-reward",
            [&](std::shared_ptr<UnitFullScreenAd> ad, const std::string&) { rewardedForUnit = ad != nullptr; });
  // The requests may be answered in any order, so the test waits for all four before reading a
  // result.
  ASSERT_TRUE(Pump([&] { return answered && bannerLoaded && otherBanner && rewardedForUnit; }));
  ASSERT_NE(interstitial, nullptr);
  EXPECT_TRUE(*bannerLoaded);
  EXPECT_FALSE(*otherBanner) << "the banner was added for one unit id only";
  EXPECT_FALSE(*rewardedForUnit) << "the rewarded ad was added for the placement only";

  // Shown, pressed, closed: one impression and one click.
  bool closed = false;
  interstitial->Show([&] { closed = true; }, nullptr);
  EXPECT_EQ(surface.card, "Play Next");
  // Showing uses up the loaded ad, even while its card is still open.
  EXPECT_FALSE(interstitial->CanShow());
  surface.cardClick();
  surface.close(AdShowResult::Completed);
  EXPECT_TRUE(closed);
  // Only the showing counts as an impression: the banner has been loaded since the wait above, and
  // it is shown this once.
  unit.ShowBanner();
  EXPECT_EQ(surface.banners["unit"], "Strip");

  // Placement network: the rewarded video under its placement name, its reward only after the end.
  std::optional<bool> rewardedLoaded;
  placements.Start("game-7", false, nullptr);
  placements.Load(PlacementAdNetwork::REWARDED_VIDEO, [&](bool loaded, const std::string&) { rewardedLoaded = loaded; });
  ASSERT_TRUE(Pump([&] { return rewardedLoaded.has_value(); }));
  ASSERT_TRUE(*rewardedLoaded);
  std::optional<AdShowResult> result;
  placements.Show(PlacementAdNetwork::REWARDED_VIDEO, [&](AdShowResult r, const std::string&) { result = r; });
  EXPECT_EQ(surface.card, "Coins Galore");
  // Skipping must reach the caller as Skipped rather than Completed, so that no reward is given
  // for a video cut short.
  surface.close(AdShowResult::Skipped);
  EXPECT_EQ(result, AdShowResult::Skipped);
  EXPECT_FALSE(placements.IsLoaded(PlacementAdNetwork::REWARDED_VIDEO)) << "one show per load";

  // Maps each title to its impressions and clicks. The titles are distinct, so no ad overwrites
  // another.
  auto counted = [&] {
    std::map<std::string, std::pair<int, int>> counts;
    for (const json& ad : ListAds(server.dbPath()))
      counts[ad["title"]] = {ad["impressions"].get<int>(), ad["clicks"].get<int>()};
    return counts;
  };
  // Only the interstitial's card was clicked. The skipped video still counts as an impression,
  // with no click.
  std::map<std::string, std::pair<int, int>> expected = {
      {"Play Next", {1, 1}}, {"Coins Galore", {1, 0}}, {"Strip", {1, 0}}};
  // The counts reach the server some time after the calls return, so the list is read again until
  // it matches or 5 seconds pass.
  ASSERT_TRUE(Pump([&] { return counted() == expected; }, 5)) << json(counted()).dump();
}

TEST_F(HouseAdsTest, AnEmptyInventoryOrNoServerMeansNoAdAndNothingShown) {
  // The running server has to come first, because Kill is not undone for a later round.
  for (bool serverUp : {true, false}) {
    SCOPED_TRACE(serverUp ? "empty inventory" : "server down");
    if (!serverUp) server.Kill();
    // Half a second per timeout lets the failing requests give up well within the 8 seconds that
    // Pump waits.
    HouseAdClient client(Url(), {.connectTimeoutMs = 500, .requestTimeoutMs = 500});
    HouseUnitNetwork unit(client, surface);
    HousePlacementNetwork placements(client, surface);
    placements.Start("game-7", false, nullptr);
    // Being optional, it separates an answer with an empty error, expected from the empty
    // inventory, from no answer at all.
    std::optional<std::string> interstitialError;
    std::optional<bool> videoLoaded, bannerLoaded;
    unit.Load(AdFormat::Interstitial, "unit-interstitial", [&](std::shared_ptr<UnitFullScreenAd> ad, const std::string& e) {
      EXPECT_EQ(ad, nullptr);
      interstitialError = e;
    });
    placements.Load(PlacementAdNetwork::VIDEO, [&](bool loaded, const std::string&) { videoLoaded = loaded; });
    unit.LoadBanner("unit-banner", BannerSize::Standard(), [&](bool loaded, const std::string&) { bannerLoaded = loaded; });
    ASSERT_TRUE(Pump([&] { return interstitialError && videoLoaded && bannerLoaded; }));
    EXPECT_EQ(interstitialError->empty(), serverUp) << "no fill is no error; a server that is down is one, for the log";
    EXPECT_FALSE(*videoLoaded);
    EXPECT_FALSE(*bannerLoaded);
    unit.ShowBanner();
    std::optional<AdShowResult> result;
    // Nothing was loaded, so Show has to report Failed through its callback at once; no Pump runs
    // before the check.
    placements.Show(PlacementAdNetwork::VIDEO, [&](AdShowResult r, const std::string&) { result = r; });
    EXPECT_EQ(result, AdShowResult::Failed);
    // The surface is shared by both rounds and never reset, so the second round also confirms that
    // the first drew nothing.
    EXPECT_TRUE(surface.banners.empty());
    EXPECT_TRUE(surface.card.empty());
  }
}

}  // namespace
}  // namespace fourinarow

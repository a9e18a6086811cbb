// The local preferences: first-launch preparation, defaults, value kinds, the coin event and the
// saves on pause, resume and quit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ServerProcess.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/store/KeyValueStore.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

// Runs PlayerPreference over an in-memory store, and once over a file, to check what a first
// launch writes, how stored values are read back and when they are saved. Launch adds the
// component and lets a little time pass, after which the key "1" marks the store as prepared. A
// launch that finds no marker wipes the store and fills in the first values; one that finds it
// changes nothing. The static accessors work on the store given to SetShared, so a test can write
// on one side and check on the other.
class PlayerPreferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { KeyValueStore::SetShared(&store); }
  void TearDown() override { engine.DestroyAll(); }
  void Launch() {
    GameObject::Create("PlayerPreference")->AddComponent<PlayerPreference>();
    engine.Advance(0.05);
  }

  Engine engine;
  KeyValueStore store = KeyValueStore::InMemory();
};

TEST_F(PlayerPreferenceTest, FreshInstallReadsTheFirstLaunchValuesAndDefaults) {
  Launch();
  EXPECT_EQ(store.GetInt("1", 0), 1);
  struct Case {
    const char* name;
    // Returns text so that numbers, booleans and names fit into one table and are compared in the
    // same way.
    std::function<std::string()> read;
    std::string expected;
  };
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  const Case cases[] = {
      {"coins", [] { return std::to_string(PlayerPreference::coins()); }, "1000"},
      {"vibrationEnabled", [&] { return b(PlayerPreference::vibrationEnabled()); }, "true"},
      {"isSFXEnabled", [&] { return b(PlayerPreference::isSFXEnabled()); }, "true"},
      {"isMusicEnabled", [&] { return b(PlayerPreference::isMusicEnabled()); }, "true"},
      {"avatarIndex", [] { return std::to_string(PlayerPreference::avatarIndex()); }, "0"},
      {"playerName", [] { return PlayerPreference::playerName(); }, "Player"},
      {"playfabID", [] { return PlayerPreference::playfabID(); }, ""},
      {"launchCount", [] { return std::to_string(PlayerPreference::launchCount()); }, "0"},
      {"didRate", [&] { return b(PlayerPreference::didRate()); }, "false"},
      {"didShowTutorial", [&] { return b(PlayerPreference::didShowTutorial()); }, "false"},
      {"isLoggedIn", [&] { return b(PlayerPreference::isLoggedIn()); }, "false"},
      {"loginType", [] { return std::string(LoginTypeName(PlayerPreference::loginType())); }, "None"},
      {"playerXP", [] { return std::to_string(PlayerPreference::playerXP()); }, "0"},
      {"winCount", [] { return std::to_string(PlayerPreference::winCount()); }, "0"},
      {"pendingWins", [] { return std::to_string(PlayerPreference::pendingWins()); }, "0"},
      {"admobBannerPriority", [] { return std::to_string(PlayerPreference::admobBannerPriority()); }, "0"},
      {"admobPriority", [] { return std::to_string(PlayerPreference::admobPriority()); }, "0"},
      {"showInterstitialOnLaunch", [&] { return b(PlayerPreference::showInterstitialOnLaunch()); }, "true"},
      {"interstitialLaunchFrequncy", [] { return std::to_string(PlayerPreference::interstitialLaunchFrequncy()); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading must not store the default: after all 19 reads the store still holds just the 6 keys
    // counted below, the marker among them.
    EXPECT_EQ(c.read(), c.expected);
  }
  // Only the first-launch values are stored; everything else reads its default.
  EXPECT_EQ(store.Size(), 6u);
}

TEST_F(PlayerPreferenceTest, AStoreWithoutTheMarkerIsWipedFirst) {
  // These go straight into the store, without the key "1", so the launch takes it for unprepared.
  // The 5 coins are then not kept but replaced by the first-launch 1000.
  store.SetString("playerName", "Ann");
  store.SetInt("coins", 5);
  store.SetInt("didRate", 1);
  Launch();
  EXPECT_FALSE(store.HasKey("playerName"));
  EXPECT_EQ(PlayerPreference::playerName(), "Player");
  EXPECT_EQ(PlayerPreference::coins(), 1000);
  EXPECT_FALSE(PlayerPreference::didRate());
}

TEST_F(PlayerPreferenceTest, ASecondLaunchChangesNothing) {
  Launch();
  // All three values differ from what a fresh store reads (true, 1000 and "Player"), so a second
  // preparation would show.
  PlayerPreference::SetIsMusicEnabled(false);
  PlayerPreference::SetCoins(40);
  PlayerPreference::SetPlayerName("Ann");
  // Removes the first component but not the store, which belongs to the fixture. Together with the
  // next Launch this stands for closing and reopening the game.
  engine.DestroyAll();
  Launch();
  EXPECT_FALSE(PlayerPreference::isMusicEnabled());
  EXPECT_EQ(PlayerPreference::coins(), 40);
  EXPECT_EQ(PlayerPreference::playerName(), "Ann");
}

TEST_F(PlayerPreferenceTest, TheCoinEventCarriesThePreviousAndNewValueOnEveryWrite) {
  std::vector<std::pair<int, int>> raised;
  // Subscribed before Launch, because the first launch's own write raises the event too. There was
  // no coin value before it, so its previous value is 0.
  Subscription subscription = PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.Subscribe(
      [&](int previous, int current) { raised.emplace_back(previous, current); });
  Launch();  // the first launch stores 1000 over nothing
  // Writes the value already stored: the event still comes, as the pair 1000 and 1000.
  PlayerPreference::SetCoins(1000);
  PlayerPreference::SetCoins(250);
  EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{0, 1000}, {1000, 1000}, {1000, 250}}));
}

TEST_F(PlayerPreferenceTest, BooleansReadTrueOnlyForTheInteger1) {
  struct Case {
    const char* what;
    std::function<void()> store;
    bool expected;
  };
  const Case cases[] = {
      {"1", [&] { store.SetInt("didRate", 1); }, true},
      {"0", [&] { store.SetInt("didRate", 0); }, false},
      {"2", [&] { store.SetInt("didRate", 2); }, false},
      {"-1", [&] { store.SetInt("didRate", -1); }, false},
      {"the text 1", [&] { store.SetString("didRate", "1"); }, false},
      {"absent", [&] { store.DeleteKey("didRate"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row replaces what the previous one left under the same key, which is why the absent
    // case has to delete it.
    c.store();
    EXPECT_EQ(PlayerPreference::didRate(), c.expected);
  }
  // A default of true holds for an absent key, not for a stored 0 or 2.
  EXPECT_TRUE(PlayerPreference::showInterstitialOnLaunch());
  // The default of true covers only a missing key. The stored 2 is present but is not 1, so it
  // reads false.
  store.SetInt("showInterstitialOnLaunch", 2);
  EXPECT_FALSE(PlayerPreference::showInterstitialOnLaunch());
}

TEST_F(PlayerPreferenceTest, LoginTypeIsStoredByMemberName) {
  PlayerPreference::SetLoginType(LoginType::Guest);
  EXPECT_EQ(store.GetString("loginType"), "Guest");
  EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);
  // Only the exact member name is accepted. Another case, a trailing space, a number or an empty
  // text reads as None, not as an error.
  for (const char* text : {"guest", "Guest ", "1", ""}) {
    SCOPED_TRACE(text);
    store.SetString("loginType", text);
    EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);
  }
}

TEST(PlayerPreferenceSaveTest, PauseResumeAndQuitEachWriteTheStoreToDisk) {
  testing::TempDir dir;
  const std::string file = dir.File("preferences.json");
  KeyValueStore store = KeyValueStore::Open(file);
  KeyValueStore::SetShared(&store);
  {
    Engine engine;
    GameObject::Create("PlayerPreference")->AddComponent<PlayerPreference>();
    engine.Advance(0.05);
    struct Step {
      const char* what;
      std::function<void()> act;
    };
    // Raised before each save, so the steps write 11, 12 and 13. A step that saved nothing would
    // leave the previous number in the file.
    int coins = 10;
    // The order matters: resume follows pause so that it is a real change of state, and quit comes
    // last.
    const Step steps[] = {{"pause", [&] { engine.SetApplicationPaused(true); }},
                          {"resume", [&] { engine.SetApplicationPaused(false); }},
                          {"quit", [&] { engine.Quit(); }}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      PlayerPreference::SetCoins(++coins);
      // Makes sure there is something to save; with no pending change the check after the action
      // would pass even if nothing was written.
      ASSERT_TRUE(store.HasUnsavedChanges());
      step.act();
      EXPECT_FALSE(store.HasUnsavedChanges());
      // Opens the file as a separate store, so the number comes from disk and not from the memory
      // of the store under test.
      EXPECT_EQ(KeyValueStore::Open(file).GetInt("coins"), coins);
    }
    engine.DestroyAll();
  }
  // The shared store is a local of this test, so it is detached before it goes out of scope, once
  // the engine is gone.
  KeyValueStore::SetShared(nullptr);
}

}  // namespace
}  // namespace fourinarow

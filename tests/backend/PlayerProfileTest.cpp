// The local player's profile: coins online and offline, XP, name and id with their offline homes,
// and the public profile's JSON form.
#include <gtest/gtest.h>

#include "BackendFixture.h"
#include "backend/Currency.h"
#include "backend/PlayerProfileCC.h"

namespace fourinarow::testing {
namespace {

// Checks the static PlayerProfile against the fixture's recorded backend calls and the stored
// PlayerPreference values. SetUp builds the objects and then listens for coin changes, so each
// test sees the balance, the events and the backend calls that one change causes. Tests switch
// between online and offline or log in first, because those states decide where a value is read
// and written. The last tests turn the profile into JSON and back without a login.
class PlayerProfileTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    Build();
    coinEvents.clear();
    // Subscribed after Build, so coin events raised while the objects are built are not recorded.
    _coins = Currency::OnPlayerCoinsUpdatedEvent.Subscribe(
        [this](int previous, int current) { coinEvents.emplace_back(previous, current); });
  }
  std::vector<std::pair<int, int>> coinEvents;

 private:
  // Declared after coinEvents and so destroyed before it, while the vector its handler writes to
  // still exists.
  Subscription _coins;
};

// Each case starts from 10. Adding -25 would give -15, so the balance stops at 0, yet the backend
// is still sent -25.
TEST_F(PlayerProfileTest, OnlineCoinChangesStopAtZeroButSendTheAmountUnchanged) {
  struct Case {
    const char* what;
    bool add;
    int amount;
    int balance;
    const char* operation;
  };
  const Case cases[] = {
      {"add 15", true, 15, 25, "AddCurrency"},
      {"add -25", true, -25, 0, "AddCurrency"},
      {"subtract 4", false, 4, 6, "SubtractCurrency"},
      {"subtract 25", false, 25, 0, "SubtractCurrency"},
  };
  LogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerProfile::InitCurrency(10);
    // Cleared after InitCurrency, which raises a coin event itself; otherwise the single expected
    // pair would have another before it.
    backend.ClearCalls();
    coinEvents.clear();
    c.add ? PlayerProfile::AddCoins(c.amount) : PlayerProfile::SubtractCoins(c.amount);
    EXPECT_EQ(PlayerProfile::totalCoins(), c.balance);
    EXPECT_EQ(PlayerPreference::coins(), c.balance);
    EXPECT_EQ(coinEvents, (std::vector<std::pair<int, int>>{{10, c.balance}}));
    // An assertion that ends the test, because the next line indexes the first recorded call.
    ASSERT_EQ(backend.Count(c.operation), 1);
    EXPECT_EQ(backend.ArgsOf(c.operation)[0], (nlohmann::json{{"currency", "CN"}, {"amount", c.amount}}));
  }
}

TEST_F(PlayerProfileTest, ANewCurrencyStartsAtZeroForANegativeBalanceAndMirrorsThePreference) {
  PlayerProfile::InitCurrency(-5);
  EXPECT_EQ(PlayerProfile::totalCoins(), 0);
  // The event is raised even when the balance stays the same: -5 becomes 0, reported as 0 to 0.
  EXPECT_EQ(coinEvents, (std::vector<std::pair<int, int>>{{0, 0}}));
  PlayerProfile::InitCurrency(700);
  EXPECT_EQ(PlayerProfile::totalCoins(), 700);
  EXPECT_EQ(PlayerPreference::coins(), 700);
}

TEST_F(PlayerProfileTest, OfflineCoinsNeverGoBelowZero) {
  SetOnline(false);
  struct Case {
    const char* what;
    bool add;
    int amount;
    int balance;
  };
  const Case cases[] = {
      {"subtract 25 from 10", false, 25, 0},
      {"subtract 10 from 10", false, 10, 0},
      {"subtract 3 from 10", false, 3, 7},
      {"add -25 to 10", true, -25, 0},
      {"add 5 to 10", true, 5, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Offline the balance is read from the preference, so setting it there gives every case its
    // start of 10.
    PlayerPreference::SetCoins(10);
    c.add ? PlayerProfile::AddCoins(c.amount) : PlayerProfile::SubtractCoins(c.amount);
    EXPECT_EQ(PlayerPreference::coins(), c.balance);
    EXPECT_EQ(PlayerProfile::totalCoins(), c.balance);
  }
  // The calls are not cleared between cases, so this covers all five changes together.
  EXPECT_EQ(backend.Count("AddCurrency") + backend.Count("SubtractCurrency"), 0);
}

// Without a login the total falls back to the preference: 300 stays 300, and the 50 is neither
// added nor sent.
TEST_F(PlayerProfileTest, OnlineBeforeAnyLoginACoinChangeHasNoBalanceToActOn) {
  PlayerPreference::SetCoins(300);
  PlayerProfile::AddCoins(50);
  EXPECT_EQ(PlayerProfile::totalCoins(), 300);
  EXPECT_EQ(backend.Count("AddCurrency"), 0);
}

TEST_F(PlayerProfileTest, XpIsNeverNegativeAndLivesInItsOnlineOrOfflineHome) {
  std::vector<int> raised;
  Subscription xp = PlayerProfile::onPlayerXPModifiedEvent.Subscribe([&](int value) { raised.push_back(value); });
  LogIn();
  backend.ClearCalls();
  PlayerProfile::SetPlayerXP(-7);
  EXPECT_EQ(PlayerProfile::playerXP(), 0);
  PlayerProfile::SetPlayerXP(20);
  // A false second argument subtracts: 20 - 30 would be -10 and is held at 0.
  PlayerProfile::UpdatePlayerXP(30, false);
  EXPECT_EQ(PlayerProfile::playerXP(), 0);
  EXPECT_EQ(raised, (std::vector<int>{0, 20, 0}));
  EXPECT_EQ(backend.DataWritesOf("playerXP"), (std::vector<std::string>{"0", "20", "0"}));
  EXPECT_EQ(backend.Count("UpdatePlayerData"), 3) << "a decrease counts no achievement";
  PlayerProfile::SetPlayerXP(33);
  EXPECT_EQ(PlayerPreference::playerXP(), 33) << "online points are mirrored for offline runs";
  // Drops the online writes so that the zero count below speaks only for the offline change.
  backend.ClearCalls();

  SetOnline(false);
  PlayerProfile::SetPlayerXP(45);
  EXPECT_EQ(PlayerPreference::playerXP(), 45);
  EXPECT_EQ(PlayerProfile::playerXP(), 45);
  EXPECT_EQ(backend.Count("UpdatePlayerData"), 0);
  SetOnline(true);
  // The online value was 33 before the offline run, so reading 45 here proves that the offline
  // call changed both homes.
  EXPECT_EQ(PlayerProfile::playerXP(), 45) << "the run's value was set as well";
}

TEST_F(PlayerProfileTest, GainedXpCountsTheThreeXpAchievements) {
  LogIn();
  PlayerProfile::UpdatePlayerXP(120, true);
  PlayerProfile::UpdatePlayerXP(30, true);
  EXPECT_EQ(PlayerProfile::playerXP(), 150);
  for (const char* id : {"score2000xp", "score5000xp", "score10000xp"}) {
    SCOPED_TRACE(id);
    // Stays at -1 if no record has this id, so a missing achievement fails visibly instead of
    // looking like zero steps.
    int steps = -1;
    for (const AchievementData& record : manager->achievements->achievementsData->achievements)
      if (record.achievementID == id) steps = record.completedSteps;
    EXPECT_EQ(steps, 150);
  }
}

TEST_F(PlayerProfileTest, NameAndIdFallBackToThePreferences) {
  EXPECT_EQ(PlayerProfile::playerName(), "Player");
  SetOnline(false);
  EXPECT_EQ(PlayerProfile::playerName(), "Player");
  PlayerPreference::SetPlayerName("Ann");
  EXPECT_EQ(PlayerProfile::playerName(), "Ann");
  PlayerProfile::SetPlayerName("Bo");
  EXPECT_EQ(PlayerPreference::playerName(), "Bo");
  SetOnline(true);
  EXPECT_EQ(PlayerProfile::playerName(), "Player") << "an offline write does not touch the run's name";

  // Written straight to the store, as an id left by an earlier run; it is returned because this
  // run has set none.
  store.SetString("playfabID", "FROM-EARLIER");
  EXPECT_EQ(PlayerProfile::playFabID(), "FROM-EARLIER");
  PlayerProfile::SetPlayFabID("NOW");
  EXPECT_EQ(PlayerProfile::playFabID(), "NOW");
  EXPECT_EQ(PlayerPreference::playfabID(), "NOW");
}

// The whole text is compared, so a space or a changed member order fails the test.
TEST_F(PlayerProfileTest, ProfileJsonIsCompactWithTheSixMembersInOrder) {
  PlayerProfile::SetPlayerName("Ann");
  PlayerProfile::SetPlayFabID("X1");
  manager->guestAvatarIndex = 3;
  manager->winCount = 4;
  PlayerPreference::SetCoins(1000);
  EXPECT_EQ(PlayerProfile::GetProfileCCJSON(),
            R"({"_playerName":"Ann","_playFabID":"X1","_avatarID":3,"_avatarURL":"","_totalCoins":1000,"_winCount":4})");
}

TEST_F(PlayerProfileTest, ParsingAProfileTakesAnyOrderIgnoresOthersAndRefusesBadText) {
  struct Case {
    const char* json;
    std::optional<PlayerProfileCC> expected;
  };
  // Absent members keep their defaults, an empty string or 0, and unknown ones are skipped. A
  // member of the wrong type refuses the whole text: "3" is a string, and 1e3 is refused although
  // it equals 1000.
  const Case cases[] = {
      {R"({"_winCount":4,"_totalCoins":9,"_avatarURL":"u","_avatarID":2,"_playFabID":"X","_playerName":"Ann"})",
       PlayerProfileCC("Ann", "X", 2, "u", 9, 4)},
      {R"({"_playerName":"Ann","level":12,"extra":{"a":[1]}})", PlayerProfileCC("Ann", "", 0, "", 0, 0)},
      {R"({})", PlayerProfileCC()},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["_playerName"])", std::nullopt},
      {R"({"_avatarID":"3"})", std::nullopt},
      {R"({"_totalCoins":1e3})", std::nullopt},
  };
  CaptureLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Emptied for each case so that the count below holds only that case's lines.
    logLines.clear();
    std::optional<PlayerProfileCC> parsed = PlayerProfile::ParseProfileCCJSON(c.json);
    EXPECT_EQ(parsed, c.expected);
    if (!c.expected) {
      EXPECT_EQ(logLines.size(), 1u) << "one error line says why";
    }
  }
  // Parsed again because the loop has since cleared the line logged for the empty text.
  EXPECT_FALSE(PlayerProfile::ParseProfileCCJSON("").has_value());
  EXPECT_TRUE(Logged("ParseProfileCCJSON parsing error : json is IsNullOrEmpty"));
}

// The name needs escaping for its quotes and has a non-ASCII letter, and the coins are the largest
// 32-bit signed value.
TEST_F(PlayerProfileTest, ARoundTripKeepsEveryValue) {
  PlayerProfileCC profile("Zoë \"Z\" O'Neil", "AB12", 11, "https://a.example/p.png", 2147483647, 0);
  EXPECT_EQ(PlayerProfile::ParseProfileCCJSON(profile.ToJSON()), profile);
}

}  // namespace
}  // namespace fourinarow::testing

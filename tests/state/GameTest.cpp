// Shared state: levels from experience points (with the "not known yet" level 0), the online test,
// the screen state and its event, and the screen's orientation.
#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/Log.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// Every test starts from the state's defaults (the test main resets the process state).
class GameTest : public ::testing::Test {};

TEST_F(GameTest, LevelsAndTheirRanges) {
  struct Case {
    int xp, level, levelMin, nextLevelMax;
  };
  // Each level is 25 points wider than the one before: 50, 75, 100 and so on, giving starts at 50,
  // 125, 225 and 350. A start belongs to its own level, so 49 is level 0 and 50 is level 1.
  // Negative points count as level 0 with the range 0 to 50.
  for (Case c : {Case{-20, 0, 0, 50}, Case{0, 0, 0, 50}, Case{1, 0, 0, 50}, Case{49, 0, 0, 50}, Case{50, 1, 50, 125},
                 Case{124, 1, 50, 125}, Case{125, 2, 125, 225}, Case{224, 2, 125, 225}, Case{225, 3, 225, 350},
                 Case{350, 4, 350, 500}, Case{874, 6, 675, 875}, Case{875, 7, 875, 1100}, Case{1000, 7, 875, 1100},
                 Case{5000, 18, 4725, 5225}}) {
    SCOPED_TRACE(c.xp);
    // No row expects -1, so an output the function leaves unwritten fails the checks.
    int levelMin = -1, nextLevelMax = -1;
    EXPECT_EQ(Game::FindMyLevel(c.xp, levelMin, nextLevelMax), c.level);
    EXPECT_EQ(levelMin, c.levelMin);
    EXPECT_EQ(nextLevelMax, c.nextLevelMax);
  }
  // The largest experience points still give a level, with the next total held at the int range.
  int levelMin = 0, nextLevelMax = 0;
  // By the table's pattern, level 13105 starts at 2147254250 and the next one at 2147581925. That
  // is more than an int can hold (2147483647), so the upper end is held at INT_MAX instead of
  // wrapping to a negative number.
  int level = Game::FindMyLevel(INT_MAX, levelMin, nextLevelMax);
  EXPECT_GT(level, 13000);
  EXPECT_LE(levelMin, INT_MAX);
  EXPECT_EQ(nextLevelMax, INT_MAX);
}

// One call in a sequence: the points fed in, what the callback must report, and prevLevel
// afterwards. In these sequences prevLevel is the highest level seen so far, with 0 for none known
// yet.
struct LevelCall {
  int xp;
  int level;
  bool didLevelup;
  int prevLevelAfter;
};

TEST_F(GameTest, LevelUpsAreMeasuredFromTheFirstKnownLevel) {
  const std::vector<std::pair<const char*, std::vector<LevelCall>>> sequences = {
      {"the first call sets the known level without a level-up", {{130, 2, false, 2}, {230, 3, true, 3}}},
      {"a lower level is no level-up and keeps the known level", {{130, 2, false, 2}, {60, 1, false, 2}, {130, 2, false, 2}}},
      {"level 0 stays unknown, so the step to 1 is not reported",
       {{10, 0, false, 0}, {60, 1, false, 1}, {130, 2, true, 2}}},
      {"two levels at once are one level-up", {{60, 1, false, 1}, {240, 3, true, 3}, {240, 3, false, 3}}},
  };
  for (const auto& [name, calls] : sequences) {
    SCOPED_TRACE(name);
    // The levels are static and would carry over. The first sequence ends at level 3, so without
    // the reset the second would start from 3 instead of from unknown.
    Game::ResetState();
    for (const LevelCall& call : calls) {
      SCOPED_TRACE(call.xp);
      // No row expects level -1, so the checks also show that the callback ran before
      // GetPlayerLevel returned.
      int level = -1;
      float progress = -1;
      bool levelup = true;
      Game::playerXPSource = [&] { return call.xp; };
      Game::GetPlayerLevel([&](int l, float p, bool up) {
        level = l;
        progress = p;
        levelup = up;
      });
      EXPECT_EQ(level, call.level);
      EXPECT_EQ(levelup, call.didLevelup);
      EXPECT_EQ(Game::curLevel, call.level);
      EXPECT_EQ(Game::prevLevel, call.prevLevelAfter);
      EXPECT_FLOAT_EQ(progress, Game::normalizedXP);
    }
  }
}

TEST_F(GameTest, ProgressWithinTheLevel) {
  Game::GetPlayerLevel(60, nullptr);
  // 60 points lie in level 1, which runs from 50 to 125: 60 - 50 = 10 points out of 125 - 50 = 75.
  EXPECT_FLOAT_EQ(Game::normalizedXP, 10.0f / 75.0f);
  Game::GetPlayerLevel(125, nullptr);
  // 125 opens level 2, so progress starts over at 0 instead of reading as a full level 1.
  EXPECT_FLOAT_EQ(Game::normalizedXP, 0.0f);
  // Without a profile the points read as 0.
  Game::playerXPSource = nullptr;
  // The callback may be null. The level stood at 2 after the previous call, so a 0 here was really
  // computed from the missing source.
  Game::GetPlayerLevel(nullptr);
  EXPECT_EQ(Game::curLevel, 0);
}

TEST_F(GameTest, OnlineModesAreTheThreeOnlineOnes) {
  struct Case {
    GameModes mode;
    bool online;
  };
  for (Case c : {Case{GameModes::None, false}, Case{GameModes::PlayerVsPlayer, false}, Case{GameModes::PlayerVsAI, false},
                 Case{GameModes::OnlineRandom, true}, Case{GameModes::OnlinePrivate, true},
                 Case{GameModes::OnlineTournament, true}}) {
    SCOPED_TRACE(std::string(GameModesName(c.mode)));
    Game::gameMode = c.mode;
    EXPECT_EQ(Game::isOnlineGame(), c.online);
    EXPECT_EQ(ParseGameModes(GameModesName(c.mode)), c.mode);
  }
  // The shared beginning of the three online members is not a mode: parsing needs a whole name and
  // otherwise gives nullopt.
  EXPECT_EQ(ParseGameModes("Online"), std::nullopt);
}

TEST_F(GameTest, SetUIStateRemembersThePreviousScreenAndTellsListeners) {
  std::vector<UIScreens> told;
  Subscription listener = Game::onUIStateChangedEvent.Subscribe([&](UIScreens s) { told.push_back(s); });
  Game::SetUIState(UIScreens::GamePlayScreen);
  Game::SetUIState(UIScreens::MainMenu);
  EXPECT_EQ(Game::uiScreen, UIScreens::MainMenu);
  EXPECT_EQ(Game::prevUIScreen, UIScreens::GamePlayScreen);
  EXPECT_EQ(told, (std::vector<UIScreens>{UIScreens::GamePlayScreen, UIScreens::MainMenu}));
  // Ends the subscription, so the change below reaches no handler while the previous screen is
  // still recorded.
  listener.Reset();
  Game::SetUIState(UIScreens::SplashScreen);  // nobody listens: nothing happens but the state
  EXPECT_EQ(Game::prevUIScreen, UIScreens::MainMenu);
}

TEST_F(GameTest, PortraitWhenTallerThanWideAndNeverWithoutACamera) {
  struct Case {
    int width, height;
    bool portrait;
  };
  // Only a height strictly above the width is portrait: 800x800 is not, 799x800 is.
  for (Case c : {Case{540, 960, true}, Case{960, 540, false}, Case{800, 800, false}, Case{799, 800, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Device::SetScreen(c.width, c.height);
    EXPECT_EQ(Game::isPortrait(), c.portrait);
  }
  // At this size the answer would be true with a camera, so the false below comes from the missing
  // camera alone.
  Device::SetScreen(540, 960);
  Device::SetHasMainCamera(false);
  std::vector<std::string> errors;
  Log::SetLevel(LogLevel::Info);
  Log::SetSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  EXPECT_FALSE(Game::isPortrait());
  // The sink writes to the local `errors` by reference, so it is removed before that vector goes
  // out of scope.
  Log::SetSink({});
  EXPECT_EQ(errors, (std::vector<std::string>{"Set at least one camera tag as main camera in every scene"}));
}

TEST_F(GameTest, TheConnectionFollowsThePlatformsReachability) {
  // Both answers are forced, so the result does not depend on the network of the machine running
  // the test.
  Device::SetReachabilityOverride(false);
  EXPECT_FALSE(Game::isConnectedToInternet());
  Device::SetReachabilityOverride(true);
  EXPECT_TRUE(Game::isConnectedToInternet());
}

}  // namespace
}  // namespace fourinarow

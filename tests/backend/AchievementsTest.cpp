// Achievements: the record list at login, counting, completion when the count reaches or passes the
// steps, the reward, and progress that survives the app going to the background or quitting.
#include <gtest/gtest.h>

#include "BackendFixture.h"

namespace fourinarow::testing {
namespace {

class AchievementsTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    Build();
  }
  AchievementsHandler& handler() { return *manager->achievements; }
  const AchievementData& Record(const std::string& id) {
    for (const AchievementData& record : handler().achievementsData->achievements)
      if (record.achievementID == id) return record;
    ADD_FAILURE() << "no record " << id;
    static AchievementData none;
    return none;
  }
  // The last achievements text written to the back end, parsed.
  AchievementsData LastSaved() {
    std::vector<std::string> saves = backend.DataWritesOf("achievements");
    if (saves.empty()) {
      ADD_FAILURE() << "nothing saved";
      return {};
    }
    Result<AchievementsData> data = FromJsonText<AchievementsData>(saves.back());
    EXPECT_TRUE(data.ok()) << saves.back();
    return data.ok() ? *data : AchievementsData{};
  }
  void LogInWithStored(const std::string& text) {
    backend.loginResult.info.playerData["achievements"] = {text, DataVisibility::Private};
    LogIn();
    backend.ClearCalls();
  }
  static std::string Stored(const std::string& id, int steps, int total, bool completed = false) {
    return R"({"achievements":[{"achievementID":")" + id + R"(","completedSteps":)" + std::to_string(steps) +
           R"(,"stepsToComplete":)" + std::to_string(total) + R"(,"completed":)" + (completed ? "true" : "false") +
           "}]}";
  }
};

TEST_F(AchievementsTest, ANewAccountGetsOneRecordPerDefinitionSavedAtOnce) {
  LogIn();
  ASSERT_TRUE(handler().achievementsData);
  ASSERT_EQ(handler().achievementsData->achievements.size(), TestAchievements().size());
  for (const Achievement& definition : TestAchievements()) {
    SCOPED_TRACE(definition.achievementID);
    EXPECT_EQ(Record(definition.achievementID), AchievementData(definition.achievementID, 0, definition.stepsToComplete));
  }
  std::vector<std::string> saves = backend.DataWritesOf("achievements");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].starts_with(
      R"({"achievements":[{"achievementID":"add1friend","completedSteps":0,"stepsToComplete":1,"completed":false},)"))
      << saves[0];
}

TEST_F(AchievementsTest, StoredTextWithoutRecordsMakesANewList) {
  for (const char* text : {R"({"achievements":[]})", R"({})", "not json at all"}) {
    SCOPED_TRACE(text);
    handler().achievementsData.reset();
    backend.ClearCalls();
    manager->loggedInToCurrentSession = true;
    handler().LoadAchievementsData(text);
    ASSERT_TRUE(handler().achievementsData);
    EXPECT_EQ(handler().achievementsData->achievements.size(), TestAchievements().size());
    EXPECT_EQ(backend.DataWritesOf("achievements").size(), 1u);
  }
}

TEST_F(AchievementsTest, StoredRecordsAreTakenAsTheyAre) {
  LogInWithStored(R"({"achievements":[{"achievementID":"add10friends","completedSteps":3,"stepsToComplete":10,)"
                  R"("completed":false},{"achievementID":"retired","completedSteps":1,"stepsToComplete":2,"completed":false}]})");
  ASSERT_EQ(handler().achievementsData->achievements.size(), 2u);
  EXPECT_EQ(Record("add10friends").completedSteps, 3);
  EXPECT_EQ(Record("retired").stepsToComplete, 2);
  EXPECT_TRUE(backend.DataWritesOf("achievements").empty());
}

TEST_F(AchievementsTest, ReachingOrPassingTheStepsCompletesOncePaysAndSaves) {
  struct Case {
    const char* what;
    int start;
    int increment;
    bool completes;
  };
  const Case cases[] = {
      {"9 of 10, plus 1", 9, 1, true},
      {"5 of 10, plus 7", 5, 7, true},
      {"3 of 10, plus 1", 3, 1, false},
      {"0 of 10, plus 0", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.DestroyAll();
    MainThreadQueue::Clear();
    PlayerProfile::ResetForNewRun();
    backend = FakeBackend();
    backend.loginResult.playerId = "LOCAL";
    backend.loginResult.info.currencies = {{"CN", 100}};
    Build();
    std::vector<std::string> completed;
    AchievementsHandler::onAchievementComplete = [&](const Achievement& a) { completed.push_back(a.achievementID); };
    LogInWithStored(Stored("add10friends", c.start, 10));

    handler().IncrementAchievement("add10friends", c.increment);
    EXPECT_EQ(Record("add10friends").completedSteps, c.start + c.increment);
    EXPECT_EQ(Record("add10friends").completed, c.completes);
    EXPECT_EQ(PlayerProfile::totalCoins(), c.completes ? 100 + 250 : 100);
    EXPECT_EQ(completed, c.completes ? std::vector<std::string>{"add10friends"} : std::vector<std::string>{});
    EXPECT_EQ(backend.DataWritesOf("achievements").size(), c.completes ? 1u : 0u);
    if (c.completes) {
      EXPECT_TRUE(LastSaved().achievements.at(0).completed);
      EXPECT_EQ(backend.ArgsOf("AddCurrency").at(0)["amount"], 250);
      // Later increments change nothing and pay nothing.
      handler().IncrementAchievement("add10friends", 1);
      EXPECT_EQ(Record("add10friends").completedSteps, c.start + c.increment);
      EXPECT_EQ(PlayerProfile::totalCoins(), 350);
      EXPECT_EQ(completed.size(), 1u);
    }
  }
}

TEST_F(AchievementsTest, AddingFriendsCountsAllThreeFriendAchievements) {
  LogIn();
  manager->AddFriend("F1", nullptr);
  Settle();
  EXPECT_TRUE(Record("add1friend").completed);
  EXPECT_EQ(Record("add10friends").completedSteps, 1);
  EXPECT_EQ(Record("add25friends").completedSteps, 1);
  EXPECT_EQ(PlayerProfile::totalCoins(), 1000 + 50);
}

TEST_F(AchievementsTest, IncrementsOfflineBeforeLoginOrOfUnknownIdsChangeNothing) {
  handler().IncrementAchievement("add1friend", 1);  // before the login: no records yet
  EXPECT_FALSE(handler().achievementsData);
  LogIn();
  SetOnline(false);
  handler().IncrementAchievement("add10friends", 5);
  handler().MarkAchievementAsCompleted("rateus");
  EXPECT_EQ(Record("add10friends").completedSteps, 0);
  EXPECT_FALSE(Record("rateus").completed);
  SetOnline(true);
  CaptureLog();
  handler().IncrementAchievement("Add10Friends", 5);
  EXPECT_TRUE(Logged("Add10Friends not found"));
  EXPECT_EQ(Record("add10friends").completedSteps, 0);
  EXPECT_FALSE(handler().hasUnsavedProgress());
}

TEST_F(AchievementsTest, MarkingCompletesAtTheFullCountAndPaysOnce) {
  LogIn();
  handler().MarkAchievementAsCompleted("rateus");
  handler().MarkAchievementAsCompleted("rateus");
  handler().MarkAchievementAsCompleted("no-such-id");
  EXPECT_TRUE(Record("rateus").completed);
  EXPECT_EQ(Record("rateus").completedSteps, 1);
  EXPECT_EQ(PlayerProfile::totalCoins(), 1000 + 100);
}

TEST_F(AchievementsTest, CountedStepsAreSavedWhenTheAppIsPausedOrQuits) {
  struct Case {
    const char* what;
    std::function<void(Engine&)> leave;
  };
  const Case cases[] = {{"pause", [](Engine& e) { e.SetApplicationPaused(true); }},
                        {"quit", [](Engine& e) { e.Quit(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handler().achievementsData.reset();
    LogInWithStored(Stored("add10friends", 3, 10));
    handler().IncrementAchievement("add10friends", 2);
    EXPECT_TRUE(backend.DataWritesOf("achievements").empty()) << "counting alone does not save";
    c.leave(engine);
    ASSERT_EQ(backend.DataWritesOf("achievements").size(), 1u);
    EXPECT_EQ(LastSaved().achievements.at(0).completedSteps, 5);
    // Nothing new to save: a second pause or quit sends nothing.
    c.leave(engine);
    EXPECT_EQ(backend.DataWritesOf("achievements").size(), 1u);
    engine.SetApplicationPaused(false);
  }
}

TEST_F(AchievementsTest, CountedStepsAreSavedSoonAfterwardsWithoutAPause) {
  LogInWithStored(Stored("add10friends", 3, 10));
  handler().IncrementAchievement("add10friends", 1);
  engine.Advance(AchievementsHandler::AUTOSAVE_DELAY / 2);
  handler().IncrementAchievement("add10friends", 1);
  engine.Advance(AchievementsHandler::AUTOSAVE_DELAY / 2 - 0.1);
  EXPECT_TRUE(backend.DataWritesOf("achievements").empty());
  engine.Advance(0.2);
  ASSERT_EQ(backend.DataWritesOf("achievements").size(), 1u) << "one save for both increments";
  EXPECT_EQ(LastSaved().achievements.at(0).completedSteps, 5);
  engine.Advance(AchievementsHandler::AUTOSAVE_DELAY * 3);
  EXPECT_EQ(backend.DataWritesOf("achievements").size(), 1u) << "nothing new, nothing sent";
  handler().IncrementAchievement("add10friends", 1);
  engine.Advance(AchievementsHandler::AUTOSAVE_DELAY + 0.1);
  EXPECT_EQ(backend.DataWritesOf("achievements").size(), 2u);
}

}  // namespace
}  // namespace fourinarow::testing

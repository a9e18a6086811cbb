// The back-end session against the real fourinarow-server on a free loopback port: the first login's
// player data, progress read back by a second launch, the disguise profiles, and a player-data write
// that the server keeps refusing. Every case runs with the server on each storage (SQLite, PostgreSQL).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ServerProcess.h"
#include "StorageParam.h"
#include "backend/AchievementsHandler.h"
#include "backend/BackendKeys.h"
#include "backend/BackendObjects.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/MainThreadQueue.h"
#include "platform/store/KeyValueStore.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"

namespace fourinarow::testing {
namespace {

using nlohmann::json;

std::string AssetDir() {
  const char* dir = std::getenv("FOURINAROW_ASSET_DIR");
  return dir ? dir : "assets";
}

class BackendIntegrationTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  void SetUp() override {
    FOURINAROW_REQUIRE_STORAGE(GetParam());
    ASSERT_TRUE(server.Start()) << server.LogText();
    KeyValueStore::SetShared(&store);
    Device::SetReachabilityOverride(true);
    Device::SetUniqueIdentifier("integration-device");
    LoadSceneData();
  }

  // The back end's objects as the scene describes them, pointed at the server's current port.
  void LoadSceneData() {
    Result<BackendSceneData> data =
        LoadBackendSceneData(AssetDir() + "/scenes/GameScene.json", "http://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(data.ok()) << data.status().message();
    sceneData = *data;
  }

  void TearDown() override { EndRun(); }

  // A launch of the app: fresh run state (a new engine), the back end's objects, and a guest login
  // that has brought the disguise profiles (the last request of the login, so every earlier one has
  // been answered).
  void Launch() {
    engine = std::make_unique<Engine>();
    manager = BuildBackendObjects(sceneData);
    manager->screens = PlayFabManager::Screens{};
    _setup = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool ok) { setupEvents.push_back(ok); });
    engine->Step(1.0f / 60);
    manager->Login(LoginType::Guest);
    ASSERT_TRUE(PumpUntil([&] { return manager->fakeProfiles.has_value(); })) << server.LogText();
  }

  // A launch while the server is down: the login fails and the run goes on without a session.
  void LaunchWithoutServer() {
    engine = std::make_unique<Engine>();
    manager = BuildBackendObjects(sceneData);
    manager->screens = PlayFabManager::Screens{};
    _setup = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool ok) { setupEvents.push_back(ok); });
    engine->Step(1.0f / 60);
    setupEvents.clear();
    manager->Login(LoginType::Guest);
    ASSERT_TRUE(PumpUntil([&] { return !setupEvents.empty(); }));
    ASSERT_EQ(setupEvents.back(), false);
    setupEvents.clear();
  }

  void EndRun() {
    if (!engine) return;
    engine->DestroyAll();
    engine.reset();  // stops the client's worker; drops the answers still queued
    _setup.Reset();
  }

  // Runs frames until `done` or until `seconds` of real time pass: the answers come from another
  // process, so the wait is on the wall clock.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      engine->Step(1.0f / 60);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // Runs frames for `seconds` of real time.
  void Pump(double seconds) { PumpUntil([] { return false; }, seconds); }

  // What the server holds for this device, read through a login of its own.
  json ServerInfo(const std::string& customId = "integration-device") {
    JsonReply reply = PostJson(server.port(), "/v1/login/custom-id",
                               {{"titleId", "4INAROW"}, {"customId", customId}, {"createAccount", false}});
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.body["info"];
  }

  int CountLogLines(const std::string& prefix) {
    std::string log = server.LogText();
    int count = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++count;
    return count;
  }

  ServerProcess server{{.dbPath = {}, .extraArgs = {}, .storage = GetParam()}};
  KeyValueStore store = KeyValueStore::InMemory();
  BackendSceneData sceneData;
  std::unique_ptr<Engine> engine;
  PlayFabManager* manager = nullptr;
  std::vector<bool> setupEvents;

 private:
  Subscription _setup;
};

TEST_P(BackendIntegrationTest, TheFirstLoginWritesTheStartingPlayerDataAndMirrorsCoinsAndXp) {
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  PlayerPreference::SetPlayerName("Ann Lee");  // typed in the guest-login window
  Launch();
  EXPECT_EQ(setupEvents, (std::vector<bool>{true}));
  EXPECT_TRUE(manager->isNewAccount);

  json info = ServerInfo();
  json data = info["playerData"];
  std::vector<std::string> keys;
  for (const auto& [key, record] : data.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"achievements", "adsRemoved", "guestAvatarID", "playerXP"}));
  EXPECT_EQ(data["adsRemoved"]["value"], "false");
  EXPECT_EQ(data["adsRemoved"]["visibility"], "private");
  EXPECT_EQ(data["guestAvatarID"]["value"], "0");
  EXPECT_EQ(data["guestAvatarID"]["visibility"], "public");
  EXPECT_EQ(data["playerXP"]["value"], "0");
  EXPECT_EQ(data["playerXP"]["visibility"], "private");
  EXPECT_EQ(data["achievements"]["visibility"], "private");
  Result<AchievementsData> achievements = FromJsonText<AchievementsData>(data["achievements"]["value"].get<std::string>());
  ASSERT_TRUE(achievements.ok());
  EXPECT_EQ(achievements->achievements.size(), sceneData.achievements.size());

  std::map<std::string, int> statistics;
  for (const json& statistic : info["statistics"]) statistics[statistic["name"]] = statistic["value"];
  ASSERT_EQ(statistics.count("Score"), 1u);
  EXPECT_EQ(statistics["Score"], 0);
  EXPECT_GE(statistics["HighScore"], 1);
  EXPECT_LE(statistics["HighScore"], 99998);
  EXPECT_EQ(manager->winCount, 0);
  EXPECT_EQ(info["profile"]["displayName"], "Ann");
  EXPECT_EQ(PlayerProfile::playerName(), "Ann");

  EXPECT_EQ(PlayerProfile::totalCoins(), 1000);
  EXPECT_EQ(PlayerPreference::coins(), 1000);
  EXPECT_EQ(PlayerPreference::playerXP(), 0);
  EXPECT_EQ(PlayerPreference::playfabID(), manager->backend()->PlayerId());
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(Game::photonRemoteGameVersion, 1);
}

TEST_P(BackendIntegrationTest, ASecondLaunchReadsBackCoinsXpWinsAndSavedAchievementSteps) {
  Launch();
  PlayerProfile::AddCoins(75);
  PlayerProfile::UpdatePlayerXP(120, true);
  manager->winCount = 3;
  manager->SubmitStatistic(BackendKeys::STATS_SCORE, manager->winCount);
  engine->SetApplicationPaused(true);  // the counted XP achievement steps are saved now
  manager->LogEvent(GameEvents::PlayPVP, EventBody("PlayPVP", "true"));
  bool answered = false;
  manager->GetPlayerStatistic(BackendKeys::STATS_SCORE, [&](bool, int) { answered = true; });
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  EndRun();

  PlayerPreference::SetCoins(5);  // an older offline balance; the back end's wins at login
  Launch();
  EXPECT_FALSE(manager->isNewAccount);
  EXPECT_EQ(PlayerProfile::totalCoins(), 1075);
  EXPECT_EQ(PlayerPreference::coins(), 1075);
  EXPECT_EQ(PlayerProfile::playerXP(), 120);
  EXPECT_EQ(PlayerPreference::playerXP(), 120);
  EXPECT_EQ(manager->winCount, 3);
  EXPECT_EQ(PlayerPreference::launchCount(), 2);
  ASSERT_TRUE(manager->achievements->achievementsData);
  for (const AchievementData& record : manager->achievements->achievementsData->achievements) {
    if (record.achievementID.starts_with("score")) {
      EXPECT_EQ(record.completedSteps, 120) << record.achievementID;
    }
  }
  std::string events;
  RunServerAdmin(server.dbPath(), {"events"}, &events);
  EXPECT_NE(events.find("\"PlayPVP\""), std::string::npos) << events;
}

TEST_P(BackendIntegrationTest, DisguiseProfilesAreOtherPlayersAroundTheLocalOneOnHighScore) {
  std::vector<std::string> others;
  for (int i = 0; i < 5; ++i) {
    JsonReply login = PostJson(server.port(), "/v1/login/custom-id",
                               {{"titleId", "4INAROW"}, {"customId", "other-" + std::to_string(i)}});
    ASSERT_EQ(login.status, 200) << login.text;
    std::string ticket = login.body["sessionTicket"];
    others.push_back(login.body["playerId"]);
    PostJson(server.port(), "/v1/account/display-name", {{"displayName", "Other" + std::to_string(i)}}, ticket);
    PostJson(server.port(), "/v1/statistics/update",
             {{"statistics", json::array({{{"name", "HighScore"}, {"value", 1000 * (i + 1)}}})}}, ticket);
    if (i == 2) {
      JsonReply avatar = PostJson(server.port(), "/v1/player-data/update",
                                  {{"data", {{"guestAvatarID", "7"}}}, {"visibility", "public"}}, ticket);
      ASSERT_EQ(avatar.status, 200) << avatar.text;
    }
  }
  Launch();
  ASSERT_EQ(manager->fakeProfiles->size(), others.size());
  // The avatar look-ups are answered after the leaderboard.
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& profile : *manager->fakeProfiles)
      if (profile->playfabID == others[2]) return profile->guestAvatarID == 7;
    return false;
  }));
  for (const auto& profile : *manager->fakeProfiles) {
    EXPECT_NE(profile->playfabID, PlayerProfile::playFabID());
    EXPECT_NE(std::find(others.begin(), others.end(), profile->playfabID), others.end());
    EXPECT_TRUE(profile->playerName.starts_with("Other")) << profile->playerName;
    if (profile->playfabID != others[2]) {
      EXPECT_EQ(profile->guestAvatarID, 0);
    }
  }
}

TEST_P(BackendIntegrationTest, APlayerDataWriteTheServerRefusesIsSentSixTimesThenGivenUp) {
  Launch();
  const std::string refused = "POST /v1/player-data/update 400 code=1000";
  ASSERT_EQ(CountLogLines(refused), 0);
  manager->UpdateUserData("playerXP", std::string(17 * 1024, '9'), true);  // over the server's 16 KiB
  ASSERT_TRUE(PumpUntil([&] { return CountLogLines(refused) >= 6; })) << server.LogText();
  Pump(0.5);
  EXPECT_EQ(CountLogLines(refused), 6);
  EXPECT_EQ(ServerInfo()["playerData"]["playerXP"]["value"], "0") << "the stored value is untouched";
}

// Wins made while the server is down are kept on the device and handed over at the next login, in
// writes the server's policy accepts ("Score" rises by at most 10 in one write).
TEST_P(BackendIntegrationTest, WinsMadeWhileTheServerIsDownReachItAtTheNextLogin) {
  struct Case {
    int offlineWins;
  };
  const Case cases[] = {{1}, {14}};
  for (const Case& c : cases) {
    SCOPED_TRACE("offline wins " + std::to_string(c.offlineWins));
    std::string deviceId = "integration-offline-" + std::to_string(c.offlineWins);
    Device::SetUniqueIdentifier(deviceId);
    store.DeleteAll();
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    Launch();
    for (int i = 0; i < 4; ++i) manager->SubmitStatistic(BackendKeys::STATS_SCORE, ++manager->winCount);
    bool answered = false;  // the answers come in order: the writes are done with this one
    manager->GetPlayerStatistic(BackendKeys::STATS_SCORE, [&](bool, int) { answered = true; });
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EndRun();

    server.Stop();
    LaunchWithoutServer();
    EXPECT_EQ(manager->winCount, 4) << "the run without the server starts from the wins last known";
    for (int i = 0; i < c.offlineWins; ++i) manager->SubmitStatistic(BackendKeys::STATS_SCORE, ++manager->winCount);
    EXPECT_EQ(PlayerPreference::winCount(), 4 + c.offlineWins);
    EXPECT_EQ(PlayerPreference::pendingWins(), c.offlineWins);
    EndRun();

    ASSERT_TRUE(server.Start()) << server.LogText();
    LoadSceneData();
    Launch();
    EXPECT_EQ(manager->winCount, 4 + c.offlineWins) << "the server's older count does not replace the newer one";
    ASSERT_TRUE(PumpUntil([&] { return PlayerPreference::pendingWins() == 0; })) << server.LogText();
    json info = ServerInfo(deviceId);
    std::map<std::string, int> statistics;
    for (const json& statistic : info["statistics"]) statistics[statistic["name"]] = statistic["value"];
    EXPECT_EQ(statistics["Score"], 4 + c.offlineWins) << info["statistics"].dump();
    EndRun();

    Launch();
    EXPECT_EQ(manager->winCount, 4 + c.offlineWins);
    EndRun();
  }
  EXPECT_EQ(CountLogLines("/v1/statistics/update 4"), 0) << "no write was refused\n" << server.LogText();
}

INSTANTIATE_TEST_SUITE_P(Storages, BackendIntegrationTest, FOURINAROW_ALL_STORAGES);

}  // namespace
}  // namespace fourinarow::testing

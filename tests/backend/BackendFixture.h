// The fixture of the back end's unit tests: a headless engine, an in-memory preference store, a
// reachable network, a fake back end, and the screens replaced by recorders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeBackend.h"
#include "backend/AchievementsHandler.h"
#include "backend/BackendObjects.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/Random.h"
#include "platform/store/KeyValueStore.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"

namespace fourinarow::testing {

struct ShownDialog {
  std::string title, body, button;
  std::function<void()> onClose;
};

// Achievement definitions small enough to reach in a test.
inline std::vector<Achievement> TestAchievements() {
  return {{"add1friend", "First Friend", 1, 50, ""},      {"add10friends", "Ten Friends", 10, 250, ""},
          {"add25friends", "Many Friends", 25, 500, ""},  {"rateus", "Rated", 1, 100, ""},
          {"score2000xp", "2000 XP", 2000, 200, ""},      {"score5000xp", "5000 XP", 5000, 500, ""},
          {"score10000xp", "10000 XP", 10000, 1000, ""}};
}

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyValueStore::SetShared(&store);
    Device::SetReachabilityOverride(true);
    Device::SetUniqueIdentifier("device-1");
    Random::InitState(7);
    backend.loginResult.playerId = "LOCAL";
    backend.loginResult.newlyCreated = true;
    backend.loginResult.info.currencies = {{"CN", 1000}};
  }

  void TearDown() override { engine.DestroyAll(); }

  // The back end's objects over the fake, started, with the screens recorded.
  PlayFabManager* Build(std::vector<Achievement> achievements = TestAchievements()) {
    BackendSceneData data;
    data.settings.titleId = "TEST";
    data.achievements = std::move(achievements);
    manager = BuildBackendObjects(data, &backend);
    manager->screens.showDialog = [this](const std::string& title, const std::string& body,
                                         const std::string& button, std::function<void()> onClose) {
      dialogs.push_back({title, body, button, std::move(onClose)});
    };
    manager->screens.isLoadingScreenShown = [] { return false; };
    manager->screens.hideLoadingScreen = [] {};
    manager->screens.setSplashStatus = [this](const std::string& status) { splashStatuses.push_back(status); };
    manager->screens.setLocalPlayerName = [this](const std::string& name) { nameLabel = name; };
    manager->screens.showGuestLoginWindow = [this] { ++guestLoginShown; };
    manager->screens.quitApp = [this] { ++quits; };
    engine.Advance(0.05);
    return manager;
  }

  // A successful guest login, its answers all delivered.
  void LogIn() {
    manager->Login(LoginType::Guest);
    Settle();
  }

  void Settle() { engine.Advance(0.25); }

  void SetOnline(bool online) { Device::SetReachabilityOverride(online); }

  // Every log line written from now on.
  std::vector<std::string>& CaptureLog() {
    Log::SetSink([this](LogLevel, std::string_view line) { logLines.emplace_back(line); });
    return logLines;
  }
  bool Logged(std::string_view line) const {
    for (const std::string& l : logLines)
      if (l == line) return true;
    return false;
  }

  Engine engine;
  KeyValueStore store = KeyValueStore::InMemory();
  FakeBackend backend;
  PlayFabManager* manager = nullptr;

  std::vector<ShownDialog> dialogs;
  std::vector<std::string> splashStatuses;
  std::string nameLabel;
  int guestLoginShown = 0;
  int quits = 0;
  std::vector<std::string> logLines;
};

}  // namespace fourinarow::testing

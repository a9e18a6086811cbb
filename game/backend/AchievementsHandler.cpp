// AchievementsHandler: counting, completion, rewards and the stored JSON form.
#include "backend/AchievementsHandler.h"

#include <nlohmann/json.hpp>

#include "backend/BackendGuards.h"
#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "platform/Log.h"

namespace fourinarow {

// Replaces the whole record list with one record per definition, each at zero steps and with the
// definition's total copied in, then tries to store it at once.
void AchievementsHandler::CreateNewAchievementsData() {
  Log::Info("AchievementsManager CreateNewAchievementsData");
  AchievementsData data;
  for (const Achievement& achievement : achievements) {
    data.achievements.emplace_back(achievement.achievementID, 0, achievement.stepsToComplete);
  }
  achievementsData = std::move(data);
  SaveAchievementsData();
}

void AchievementsHandler::LoadAchievementsData(std::string_view json) {
  Log::Info("AchievementsManager LoadAchievementsData");
  Result<AchievementsData> loaded = FromJsonText<AchievementsData>(json);
  if (!loaded.ok()) {
    Log::Error("AchievementsManager LoadAchievementsData: the stored text is unreadable (" +
               loaded.status().message() + "); starting a new record list");
    CreateNewAchievementsData();
    return;
  }
  // Text that parses but holds no records is treated like unreadable text, so past this point the
  // list has at least one record.
  if (loaded->achievements.empty()) {
    CreateNewAchievementsData();
    return;
  }
  achievementsData = std::move(*loaded);
  _unsavedProgress = false;
}

// Without a logged-in session it returns before the flag is cleared, so counted steps stay marked
// as unsaved and a later save can still write them.
void AchievementsHandler::SaveAchievementsData() {
  if (!PlayFabManager::instance || !PlayFabManager::instance->loggedInToCurrentSession) return;
  if (!achievementsData) return;
  std::string text = ToJsonText(*achievementsData);
  if (!text.empty()) PlayFabManager::instance->UpdateUserData(BackendKeys::PLAYERDATA_ACHIEVEMENTS, text, true);
  _unsavedProgress = false;
  Log::Info("SaveAchievementsData \n" + text);
}

// The pointer leads into the record list itself, so it must not be kept across a call that
// replaces achievementsData, such as a load.
AchievementData* AchievementsHandler::FindRecord(std::string_view achievementID) {
  if (!achievementsData) return nullptr;
  for (AchievementData& record : achievementsData->achievements) {
    if (record.achievementID == achievementID) return &record;
  }
  return nullptr;
}

const Achievement* AchievementsHandler::FindAchievement(std::string_view achievementID) const {
  for (const Achievement& achievement : achievements) {
    if (achievement.achievementID == achievementID) return &achievement;
  }
  return nullptr;
}

void AchievementsHandler::IncrementAchievement(std::string_view achievementName, int count) {
  if (!IsConnectedToInternet() || !achievementsData) return;
  AchievementData* record = FindRecord(achievementName);
  if (!record) {
    Log::Error(std::string(achievementName) + " not found");
    return;
  }
  if (record->completed) return;
  // The sum is not clamped: 8 of 10 steps plus a count of 5 is stored as 13 and completes, whereas
  // MarkAchievementAsCompleted stores exactly the total.
  record->completedSteps += count;
  MarkUnsaved();
  // A count that jumps past the total completes the achievement as well as one that lands on it.
  if (record->completedSteps < record->stepsToComplete) return;
  Log::Info("IncrementAchievement completed " + std::string(achievementName));
  Complete(*record);
}

void AchievementsHandler::MarkAchievementAsCompleted(std::string_view achievementName) {
  if (!IsConnectedToInternet() || !achievementsData) return;
  AchievementData* record = FindRecord(achievementName);
  if (!record || record->completed) return;
  record->completedSteps = record->stepsToComplete;
  MarkUnsaved();
  Log::Info("MarkAchievementAsCompleted " + std::string(achievementName));
  Complete(*record);
}

void AchievementsHandler::Complete(AchievementData& record) {
  // Set before the callback and the coins, so that a nested count for the same achievement stops
  // at the completed check and the reward is paid once.
  record.completed = true;
  const Achievement* achievement = FindAchievement(record.achievementID);
  // A record without a definition stays completed but earns nothing; the autosave its caller
  // scheduled is left to write it.
  if (!achievement) return;
  // NOTE: copy what is needed first: the callback or the coin event may change the definitions.
  Achievement completed = *achievement;
  if (onAchievementComplete) onAchievementComplete(completed);
  PlayerProfile::AddCoins(completed.completionReward);
  SaveAchievementsData();
}

// Gathers a burst of changes into one save: the first starts the delay and later ones do not
// extend it. When InvokeAfter returns 0 the flag stays false, so the next change tries again.
void AchievementsHandler::MarkUnsaved() {
  _unsavedProgress = true;
  if (_autosaveScheduled) return;
  _autosaveScheduled = InvokeAfter(AUTOSAVE_DELAY, [this] {
    _autosaveScheduled = false;
    // A completion or a pause may have saved in the meantime, which leaves nothing to write here.
    if (_unsavedProgress) SaveAchievementsData();
  }) != 0;
}

// Deactivation stops the component's routines, the pending save among them.
void AchievementsHandler::OnDisable() { _autosaveScheduled = false; }

// Steps counted since the last save are written before the app may be ended in the background.
void AchievementsHandler::OnApplicationPause(bool paused) {
  if (paused && _unsavedProgress) SaveAchievementsData();
}

void AchievementsHandler::OnApplicationQuit() {
  if (_unsavedProgress) SaveAchievementsData();
}

}  // namespace fourinarow

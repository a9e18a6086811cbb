// AchievementsHandler: counts the player's progress towards achievements, marks them complete, pays
// their coin reward and keeps the progress on the back end as one JSON text under the private player
// data key "achievements". Progress counts only while the device is online and after the login has
// processed the player data.
//
//   PlayFabManager::instance->achievements->IncrementAchievement("add1friend", 1);
//
// An achievement completes when its count reaches or passes its number of steps. Steps counted
// since the last save are written AUTOSAVE_DELAY seconds after they were counted, and at the latest
// when the app is paused or quits, so they are not lost when the app ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/Component.h"
#include "platform/ProcessState.h"
#include "platform/Status.h"
#include "platform/json/JsonRecord.h"

namespace fourinarow {

// One achievement as the designer defines it (the scene data's list).
struct Achievement {
  std::string achievementID;     // identifier used by the code and in the stored JSON
  std::string achievementTitle;  // title shown to the player
  int stepsToComplete = 1;       // number of steps that completes it
  int completionReward = 0;      // coins paid on completion
  std::string icon;              // name of the icon picture
};

// Progress of one achievement.
struct AchievementData {
  std::string achievementID;
  int completedSteps = 0;
  int stepsToComplete = 0;  // copied from the definition when the record was made
  bool completed = false;   // set once on completion; never cleared

  AchievementData() = default;
  AchievementData(std::string id, int steps, int toComplete)
      : achievementID(std::move(id)), completedSteps(steps), stepsToComplete(toComplete) {}
  bool operator==(const AchievementData&) const = default;

  static auto JsonFields() {
    return std::tuple{JsonField("achievementID", &AchievementData::achievementID),
                      JsonField("completedSteps", &AchievementData::completedSteps),
                      JsonField("stepsToComplete", &AchievementData::stepsToComplete),
                      JsonField("completed", &AchievementData::completed)};
  }
};

// The stored form: {"achievements":[{"achievementID":"add1friend","completedSteps":0,...}, ...]}.
struct AchievementsData {
  std::vector<AchievementData> achievements;

  static auto JsonFields() { return std::tuple{JsonField("achievements", &AchievementsData::achievements)}; }
};

class AchievementsHandler : public Component {
 public:
  // Seconds between counting steps and saving them (when nothing else saved them first).
  static constexpr float AUTOSAVE_DELAY = 10.0f;

  using OnAchievementComplete = std::function<void(const Achievement& achievement)>;
  // Called when an achievement completes; may be unset.
  static inline OnAchievementComplete onAchievementComplete;
  static inline const ProcessState::Registrar _processState{"AchievementsHandler", StateLayer::BACKEND, StateScope::Run,
                                                            [] { onAchievementComplete = nullptr; }};

  // The definitions, in the designer's order.
  std::vector<Achievement> achievements;
  // The player's progress; absent until the login has processed the player data.
  std::optional<AchievementsData> achievementsData;

  // A fresh record list (one record per definition, 0 steps), saved at once.
  void CreateNewAchievementsData();
  // The stored text's records as they are. A text without records (no "achievements" member, an empty
  // list) makes a new list instead; so does a text that cannot be read, after an error line.
  void LoadAchievementsData(std::string_view json);
  // Writes the records to the player data "achievements" (private) when a login has succeeded in this run.
  void SaveAchievementsData();
  // Adds `count` steps to the record (online, after login); completes it when the count reaches or
  // passes its steps: calls onAchievementComplete, pays the reward and saves.
  void IncrementAchievement(std::string_view achievementName, int count);
  // Sets the record's steps to its total and completes it as above; a missing record is ignored.
  void MarkAchievementAsCompleted(std::string_view achievementName);

  // The definition with this identifier, or null.
  const Achievement* FindAchievement(std::string_view achievementID) const;
  // True when steps were counted since the last save.
  bool hasUnsavedProgress() const { return _unsavedProgress; }

 protected:
  void OnDisable() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  AchievementData* FindRecord(std::string_view achievementID);
  void Complete(AchievementData& record);
  void MarkUnsaved();
  bool _unsavedProgress = false;
  bool _autosaveScheduled = false;
};

}  // namespace fourinarow

// PlayFabManager: statistics, leaderboards and the disguise profiles, friends, telemetry events and
// title news.
#include <algorithm>

#include "backend/AchievementsHandler.h"
#include "backend/BackendGuards.h"
#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "platform/Log.h"
#include "state/PlayerPreference.h"

namespace fourinarow {

// Sends statistic, leaderboard, friend, telemetry and news requests to the back end, and hands
// each answer to the caller's callback. Answers arrive later, so the lambdas that touch this
// object hold a Ref and test it first, while callbacks are copied in and run even if the object
// has gone. Most failures end in LogGameError, which goes through LogEvent to SendEvent. "Score"
// takes a longer path: it is recorded on the device first, then written directly or in a chain of
// small steps, and each acknowledgement lowers the pending wins.
void PlayFabManager::LogGameError(const std::string& operation, const std::string& message) {
  LogEvent(GameEvents::GameError, EventBody(operation, message));
}

// ---- Statistics ---------------------------------------------------------------------------------

void PlayFabManager::SubmitStatistic(const std::string& statisticName, int statisticValue) {
  bool isScore = statisticName == BackendKeys::STATS_SCORE;
  // Comes before the guard below, so a win made offline is still counted and left pending.
  if (isScore) RecordLocalScore(statisticValue);
  if (!CanUseBackend()) return;
  // With 20 on the server, 25 is written directly, but 35 is 15 ahead and goes through the chain
  // as 30, then 35. While a chain runs, a new score is not written here: SyncScore returns at once
  // and the running chain picks the value up from the preferences. An unknown server score (-1)
  // also takes the direct write.
  if (isScore && (_scoreSyncing || (_scoreOnServer >= 0 && statisticValue - _scoreOnServer > SCORE_STEP_MAX))) {
    SyncScore();
    return;
  }
  Log::Info("SubmitStats : " + std::to_string(statisticValue));
  Ref<PlayFabManager> self(this);
  _backend->UpdateStatistics(
      {{statisticName, statisticValue}},
      [self, statisticName, statisticValue, isScore] {
        Log::Info("SubmitStats Success " + statisticName);
        if (isScore && self) self->AcknowledgeScore(statisticValue);
      },
      [self, statisticName, statisticValue](const BackendError& error) {
        Log::Error("SubmitStatsError " + error.message);
        if (self) {
          self->LogGameError("SubmitStatsError",
                             error.message + "key " + statisticName + " value " + std::to_string(statisticValue));
        }
      });
}

void PlayFabManager::RecordLocalScore(int value) {
  // Must be read before the next line overwrites it, since the rise is measured against it.
  int previous = PlayerPreference::winCount();
  PlayerPreference::SetWinCount(value);
  // Only a rise adds to the pending wins: going from 12 to 15 with 2 pending gives 5. An equal or
  // lower value is stored but leaves the pending count alone, so submitting the same score twice
  // adds nothing.
  if (value > previous) PlayerPreference::SetPendingWins(PlayerPreference::pendingWins() + (value - previous));
}

void PlayFabManager::AcknowledgeScore(int value) {
  // The maximum keeps a late answer for a smaller value from moving the known score back. With 27
  // wins on the device, an acknowledged 25 leaves 2 pending, and a later answer for 22 changes
  // nothing.
  _scoreOnServer = std::max(_scoreOnServer, value);
  PlayerPreference::SetPendingWins(std::max(0, PlayerPreference::winCount() - _scoreOnServer));
}

// Starts the chain unless one is already running, so two chains never send steps side by side.
// SendScoreStep clears the flag when it stops, either with nothing more to send or on a refused
// write; without that, no later chain could start.
void PlayFabManager::SyncScore() {
  if (_scoreSyncing) return;
  _scoreSyncing = true;
  SendScoreStep();
}

// Sends one step, and its success handler calls it again for the next. From 8 on the server and 31
// on the device it writes 18, 28 and 31, then finds the target reached and ends the chain.
void PlayFabManager::SendScoreStep() {
  // Read afresh for every step, so wins recorded while the chain runs are included.
  int target = PlayerPreference::winCount();
  // Also stops a chain whose connection was lost between steps; the unsent wins remain pending.
  // Without a known server score there is no base to count a step from.
  if (!CanUseBackend() || _scoreOnServer < 0 || target <= _scoreOnServer) {
    _scoreSyncing = false;
    return;
  }
  int next = std::min(target, _scoreOnServer + SCORE_STEP_MAX);
  Log::Info("SubmitStats : " + std::to_string(next));
  Ref<PlayFabManager> self(this);
  _backend->UpdateStatistics(
      {{BackendKeys::STATS_SCORE, next}},
      [self, next] {
        Log::Info(std::string("SubmitStats Success ") + BackendKeys::STATS_SCORE);
        if (!self) return;
        // Must precede the next step, which counts from _scoreOnServer; in the other order the
        // same value would be sent again.
        self->AcknowledgeScore(next);
        self->SendScoreStep();
      },
      [self, next](const BackendError& error) {
        Log::Error("SubmitStatsError " + error.message);
        if (!self) return;
        // NOTE: the rest stays pending in the preferences; the next login tries again.
        self->_scoreSyncing = false;
        self->LogGameError("SubmitStatsError", error.message + "key " + std::string(BackendKeys::STATS_SCORE) +
                                                   " value " + std::to_string(next));
      });
}

// Answers before returning, from the list received at login, which the writes in this file do not
// update. A missing statistic gives false and -1.
void PlayFabManager::GetPlayerStatisticValue(const std::string& statisticName, StatisticValueCallback callback) const {
  for (const StatisticValue& statistic : completePlayerStatistics) {
    if (statistic.name == statisticName) {
      if (callback) callback(true, static_cast<float>(statistic.value));
      return;
    }
  }
  if (callback) callback(false, -1.0f);
}

void PlayFabManager::GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback) {
  if (!CanUseBackend()) return;
  _backend->GetStatistics(
      {statisticName},
      [callback](const std::vector<StatisticValue>& statistics) {
        if (!callback) return;
        // An empty answer means there is no value for this name, and the caller gets the same
        // false and -1 as for a failed request. One name was asked for, so the first entry is the
        // one wanted.
        if (statistics.empty()) {
          callback(false, -1);
        } else {
          callback(true, statistics.front().value);
        }
      },
      [callback](const BackendError& error) {
        Log::Info("GetStats Error " + error.message);
        if (callback) callback(false, -1);
      });
}

// ---- Leaderboards -------------------------------------------------------------------------------

void PlayFabManager::GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                     GetLeaderboard callback) {
  Log::Info("GetLeaderboardAroundCurrentUser");
  if (!CanUseBackend()) return;
  Ref<PlayFabManager> self(this);
  _backend->GetLeaderboardAroundPlayer(
      leaderboardName, maxResultsCount,
      [callback](const std::vector<LeaderboardEntry>& entries) {
        Log::Info("GetLeaderboardAroundCurrentUserSuccess count : " + std::to_string(entries.size()));
        // The pointer refers to the answer's own list, so a caller that needs the entries later
        // must copy them inside the callback.
        if (callback) callback(true, &entries);
      },
      [self, callback](const BackendError& error) {
        Log::Error("GetLeaderboardAroundCurrentUserSuccessFailed " + error.message);
        if (callback) callback(false, nullptr);
        if (self) self->LogGameError("GetLeaderboardAroundCurrentUserError", error.message);
      });
}

void PlayFabManager::GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                              GetLeaderboard callback) {
  if (!CanUseBackend()) return;
  Log::Info("GetTopPlayersLeaderboard " + leaderboardName);
  Ref<PlayFabManager> self(this);
  _backend->GetLeaderboard(
      leaderboardName, 0, maxResultsCount,
      [callback](const std::vector<LeaderboardEntry>& entries) {
        Log::Info(std::to_string(entries.size()));
        if (callback) callback(true, &entries);
      },
      [self, callback](const BackendError& error) {
        Log::Error("GetTopPlayersLeaderboardError " + error.message + " " + GenerateErrorReport(error));
        if (callback) callback(false, nullptr);
        if (self) self->LogGameError("GetTopPlayersLeaderboardError", error.message);
      });
}

void PlayFabManager::GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                            GetFriendsLeaderboard callback) {
  Log::Info("GetFriendsLeaderboardAroundCurrentUser");
  if (!CanUseBackend()) return;
  Ref<PlayFabManager> self(this);
  _backend->GetFriendsLeaderboardAroundPlayer(
      leaderboardName, maxResultsCount,
      [callback](const std::vector<LeaderboardEntry>& entries) {
        Log::Info(std::to_string(entries.size()));
        if (callback) callback(true, &entries);
      },
      [self, callback](const BackendError& error) {
        Log::Error(error.message);
        if (callback) callback(false, nullptr);
        if (self) self->LogGameError("GetFriendsLeaderboardAroundCurrentUserError", error.message);
      });
}

void PlayFabManager::GetLeaderboardForFakeMP() {
  // NOTE: a read may be asked for again at each random search; one answer at a time is enough.
  if (_fakeProfilesReading || !CanUseBackend()) return;
  _fakeProfilesReading = true;
  Ref<PlayFabManager> self(this);
  GetLeaderboardAroundCurrentUser(
      BackendKeys::STATS_HIGHSCORE, FAKE_PROFILE_COUNT, [self](bool success, const std::vector<LeaderboardEntry>* entries) {
        if (self) self->_fakeProfilesReading = false;
        if (!self || !success || !entries) return;
        std::string localId = PlayerProfile::playFabID();
        std::vector<std::shared_ptr<FakeProfile>> profiles;
        for (const LeaderboardEntry& entry : *entries) {
          if (entry.playerId == localId) continue;
          if (profiles.size() >= static_cast<size_t>(FAKE_PROFILE_COUNT)) break;
          profiles.push_back(FakeProfile::Create(self.get(), entry.displayName, entry.playerId));
        }
        self->fakeProfiles = std::move(profiles);
      });
}

// ---- Friends ------------------------------------------------------------------------------------

void PlayFabManager::GetFriendsList(GetFriends callback) {
  if (!CanUseBackend()) return;
  Log::Info("GetFriendsList");
  Ref<PlayFabManager> self(this);
  _backend->GetFriendsList(
      [self, callback](const std::vector<FriendInfo>& list) {
        Log::Info("GetFriendsList success " + std::to_string(list.size()));
        // Stored before the callback runs, so the callback already sees the new list in `friends`.
        if (self) self->friends = list;
        if (callback) callback(true, &list);
      },
      [self, callback](const BackendError& error) {
        if (callback) callback(false, nullptr);
        Log::Info("GetFriendsListError : " + error.message);
        if (self) self->LogGameError("GetFriendsListError", error.message);
      });
}

void PlayFabManager::AddFriend(const std::string& friendPlayfabID, FriendCallback callback) {
  if (!CanUseBackend()) return;
  Ref<PlayFabManager> self(this);
  _backend->AddFriend(
      friendPlayfabID,
      [self, callback] {
        Log::Info("Friend added successfully!");
        // Progress counts only once the back end has confirmed the friend. One new friend advances
        // all three goals by 1.
        if (self && self->achievements) {
          self->achievements->IncrementAchievement("add1friend", 1);
          self->achievements->IncrementAchievement("add10friends", 1);
          self->achievements->IncrementAchievement("add25friends", 1);
        }
        // The callback below does not wait for this refresh, so `friends` may not hold the new
        // friend yet when it runs.
        if (self) self->GetFriendsList();
        if (callback) callback(true, "success");
      },
      [self, callback](const BackendError& error) {
        if (callback) callback(false, error.message);
        Log::Info("Friend add failed!");
        if (self) self->LogGameError("AddFriendError", error.message);
      });
}

// Does not touch `friends`; call GetFriendsList afterwards to read the list without the removed
// player.
void PlayFabManager::RemoveFriend(const std::string& friendPlayfabID, FriendCallback callback) {
  if (!CanUseBackend()) return;
  Ref<PlayFabManager> self(this);
  _backend->RemoveFriend(
      friendPlayfabID,
      [callback] {
        Log::Info("Friend removed successfully!");
        if (callback) callback(true, "success");
      },
      [self, callback](const BackendError& error) {
        if (callback) callback(false, error.message);
        Log::Info("Friend remove failed!");
        if (self) self->LogGameError("RemoveFriendError", error.message);
      });
}

// ---- Telemetry and news -------------------------------------------------------------------------

void PlayFabManager::LogEvent(GameEvents eventName, const EventBody& body) { SendEvent(eventName, body); }
void PlayFabManager::LogEvent(GameEvents eventName) { SendEvent(eventName, std::nullopt); }

// An event without a body is sent with an empty map. A failed send is only logged: reporting it
// through LogGameError would come back here and could repeat for as long as sending fails.
void PlayFabManager::SendEvent(GameEvents eventName, const std::optional<EventBody>& body) {
  if (!loggedInToCurrentSession || !_backend) return;
  EventBodyMap map;
  std::string description;
  if (body) {
    map[body->key] = body->value;
    // Built now and copied into the success handler, because `body` is a reference that may no
    // longer be valid when the answer arrives.
    description = "\nkey : " + body->key + "\nvalue : " + body->ValueText();
  }
  _backend->WriteEvent(
      std::string(GameEventName(eventName)), map, [description] { Log::Info("LogEvent success :  " + description); },
      [](const BackendError& error) { Log::Info("LogEvent failed :  " + error.message); });
}

// Asks for a single news item. A missing back end, an empty answer and a failed request all give
// the callback false with empty texts, so a caller need not tell them apart.
void PlayFabManager::FetchTitleNews(GetTitleNews callback) {
  if (!_backend) {
    if (callback) callback(false, "", "");
    return;
  }
  _backend->GetTitleNews(
      1,
      [callback](const std::vector<TitleNewsItem>& items) {
        Log::Info("Got latest news! " + std::to_string(items.size()));
        if (!callback) return;
        if (items.empty()) {
          callback(false, "", "");
        } else {
          callback(true, items.front().title, items.front().body);
        }
      },
      [callback](const BackendError& error) {
        if (callback) callback(false, "", "");
        Log::Error(GenerateErrorReport(error));
      });
}

}  // namespace fourinarow

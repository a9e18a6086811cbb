// PlayFabManager: the app's session with the game back end (one live instance that survives scene
// changes): the guest login and the player data it brings, the set-up event the rest of the app waits
// for, display name, player data, statistics, leaderboards and the disguise profiles, friends,
// telemetry events and title news. Requests go through an IBackend; every answer runs on the main thread.
//
//   PlayFabManager::instance->Login(LoginType::Guest);
//   _setup = PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool ok) { ... });
//   PlayFabManager::instance->SubmitStatistic(BackendKeys::STATS_SCORE, ++PlayFabManager::instance->winCount);
//
// Guards: most operations do nothing, and call no callback, while the device has no internet
// connection (Game::isConnectedToInternet) or no login has succeeded in this run
// (loggedInToCurrentSession). Failures of back-end requests are also sent as the telemetry event
// GameError, whose body names the failed operation.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/EventBody.h"
#include "backend/FakeProfile.h"
#include "backend/GameEvents.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "platform/http/BackendTypes.h"
#include "platform/http/IBackend.h"
#include "state/Enums.h"

namespace fourinarow {

class AchievementsHandler;
struct Sprite;

class PlayFabManager : public Component {
 public:
  // Callback types.
  using LoginComplete = std::function<void(bool success, LoginType type, bool isNewAccount,
                                           const std::optional<BackendError>& error)>;
  using PlayfabSetupComplete = bool;  // the set-up event's argument: success
  using GetLeaderboard = std::function<void(bool success, const std::vector<LeaderboardEntry>* leaderboardAroundPlayer)>;
  using GetFriendsLeaderboard = GetLeaderboard;
  using GetFriends = std::function<void(bool success, const std::vector<FriendInfo>* friends)>;
  using GetTitleNews = std::function<void(bool success, const std::string& titleText, const std::string& bodyText)>;
  using PlayerTitleDataCallback = std::function<void(bool success, const std::optional<std::string>& value)>;
  using StatisticValueCallback = std::function<void(bool found, float value)>;
  using StatisticCallback = std::function<void(bool success, int value)>;
  using FriendCallback = std::function<void(bool success, const std::string& message)>;
  using ProfileImageCallback = std::function<void(const Sprite* avatar)>;

  // What the component asks of the screens; an empty hook is skipped. The composition root sets
  // them (app/BackendScreens.h: DialogBox, the main scene controller's splash status and local
  // player name labels, its guest-login window, and the engine's quit); tests set their own.
  struct Screens {
    std::function<void(const std::string& title, const std::string& body, const std::string& button,
                       std::function<void()> onClose)>
        showDialog;
    std::function<bool()> isLoadingScreenShown;
    std::function<void()> hideLoadingScreen;
    std::function<void(const std::string& status)> setSplashStatus;
    std::function<void(const std::string& name)> setLocalPlayerName;
    std::function<void()> showGuestLoginWindow;
    std::function<void()> quitApp;
  };

  static inline PlayFabManager* instance = nullptr;
  // Raised when a login attempt ends: (success, type, isNewAccount, error when it failed).
  static inline Event<bool, LoginType, bool, std::optional<BackendError>> onLoginEvent;
  // Raised when the app may go on after the login: true with a back-end session, false when a device
  // that logged in before continues without one.
  static inline Event<bool> onPlayfabSetupCompleteEvent;
  static inline const ProcessState::Registrar _processState{"PlayFabManager", StateLayer::BACKEND, StateScope::Run, [] {
    instance = nullptr;
    onLoginEvent.Clear();
    onPlayfabSetupCompleteEvent.Clear();
  }};

  static constexpr int FAKE_PROFILE_COUNT = 25;
  static constexpr int HIGHSCORE_MIN = 1;
  static constexpr int HIGHSCORE_MAX = 99998;
  // The most "Score" may rise in one write; the server refuses larger steps.
  static constexpr int SCORE_STEP_MAX = 10;

  PlayFabManager();

  // As received at login; empty before.
  PlayerDataMap completeUserData;
  std::map<std::string, std::string> completeTitleData;
  std::vector<StatisticValue> completePlayerStatistics;
  // The last friends list read.
  std::vector<FriendInfo> friends;
  bool loggedInToCurrentSession = false;
  int guestAvatarIndex = -1;  // -1: no avatar chosen yet
  std::string guestname;      // typed in the guest-login window
  std::string profileURL;     // carried in the public profile; nothing fills it
  AchievementsHandler* achievements = nullptr;
  bool isNewAccount = false;
  std::chrono::steady_clock::time_point startTime;
  std::string titleID;  // the game's identifier on the back end
  BackendSettings settings;  // where the back end is (titleId is taken from titleID at start)
  // Disguise profiles from the "HighScore" leaderboard; absent until the first answer arrives.
  std::optional<std::vector<std::shared_ptr<FakeProfile>>> fakeProfiles;
  // Where the realtime room service is ("HOST:PORT"), as the login answer names it; empty before
  // the login and when the server runs none.
  std::string realtimeAddress;
  // Where the chat and presence service is ("HOST:PORT"), as the login answer names it; empty
  // before the login and when the server runs none.
  std::string chatAddress;
  int winCount = 0;  // the player's wins: "Score" at login, raised by the match controller
  Screens screens;

  // The client the requests go through; BuildBackendObjects sets it (HTTP to `settings` unless told).
  void SetBackend(IBackend* backend);  // not owned
  void SetBackend(std::unique_ptr<IBackend> backend);
  IBackend* backend() const { return _backend; }

  // Login and set-up.
  void Login(LoginType loginType);
  void LoginAsGuest();
  void OnLoginEvent(bool success, LoginType type, bool isNewAccount, const std::optional<BackendError>& error);
  void ProcessPlayerDataPayLoad(const CombinedInfo& infoResultPayload);
  void OnPlayfabError(const BackendError& error);
  // A run that goes on without a back-end session starts from what this device last knew: the
  // stored name, avatar and wins.
  void ContinueWithoutSession();

  // Display name and player data.
  void UpdateUserTitleDisplayName(const std::string& name);
  void UpdateUserData(const std::string& key, const std::string& value, bool isPrivateUserData);
  const PlayerDataRecord* GetLcoalPlayerTitleDataValue(const std::string& key) const;
  std::string GetLocalPlayerTitleData(const std::string& key) const;
  void GetPlayerTitleData(const std::string& playfabId, const std::string& key, PlayerTitleDataCallback callback);
  void GetLocalPlayerProfileImage(ProfileImageCallback callback);
  void GetProfileImage(const std::string& playfabID, int avatarIndex, ProfileImageCallback callback);

  // Statistics, leaderboards, friends, telemetry, news.
  void SubmitStatistic(const std::string& statisticName, int statisticValue);
  // Looks in the statistics received at login; needs neither the network nor a login.
  void GetPlayerStatisticValue(const std::string& statisticName, StatisticValueCallback callback) const;
  void GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback);
  void GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount, GetLeaderboard callback);
  void GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount, GetLeaderboard callback);
  void GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                              GetFriendsLeaderboard callback);
  // Fills fakeProfiles from the "HighScore" leaderboard around the player; nothing when a read is
  // already waiting for its answer.
  void GetLeaderboardForFakeMP();
  void GetFriendsList(GetFriends callback = {});
  void AddFriend(const std::string& friendPlayfabID, FriendCallback callback);
  void RemoveFriend(const std::string& friendPlayfabID, FriendCallback callback);
  // Needs a login in this run, not the network test.
  void LogEvent(GameEvents eventName, const EventBody& body);
  void LogEvent(GameEvents eventName);
  // Not guarded by the connection or login tests.
  void FetchTitleNews(GetTitleNews callback);

  // Both guards: the device is online and a login has succeeded in this run.
  bool CanUseBackend() const;

 protected:
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  bool _fakeProfilesReading = false;  // a GetLeaderboardForFakeMP read waits for its answer
  void SendEvent(GameEvents eventName, const std::optional<EventBody>& body);
  void LogGameError(const std::string& operation, const std::string& message);
  double SecondsSinceStart() const;
  // "Score": the local count is kept in the preferences before any write, and the wins the back end
  // has not acknowledged stay pending there until it does.
  void RecordLocalScore(int value);
  void AcknowledgeScore(int value);
  // Brings "Score" on the back end up to the local count in steps the server accepts, one write
  // after the other; a refused step leaves the rest pending for a later login.
  void SyncScore();
  void SendScoreStep();

  IBackend* _backend = nullptr;
  std::unique_ptr<IBackend> _ownedBackend;
  Subscription _loginSubscription;
  int _scoreOnServer = -1;  // "Score" as the back end last reported or acknowledged it; -1 unknown
  bool _scoreSyncing = false;
};

// The text as an integer the way the stored values are read: optional white space around an optional
// sign and decimal digits that fit an int; anything else reads as 0.
int ParseIntOrZero(std::string_view text);
// The text up to the first white-space character (empty when it starts with white space).
std::string FirstWord(std::string_view text);
// A full description of a back-end error for the diagnostic log.
std::string GenerateErrorReport(const BackendError& error);

}  // namespace fourinarow

// PlayFabManager: the component's life, the guest login, the player data it brings, the display name
// and the player-data reads and writes. Statistics, leaderboards, friends and telemetry are in
// PlayFabManagerSocial.cpp.
#include "backend/PlayFabManager.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "backend/AchievementsHandler.h"
#include "backend/BackendGuards.h"
#include "backend/BackendKeys.h"
#include "backend/PlayerProfile.h"
#include "backend/UpdateUserData.h"
#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/SceneSingleton.h"
#include "protocol/ErrorCodes.h"
#include "state/PlayerPreference.h"

namespace fourinarow {

namespace ErrorCode = protocol::ErrorCode;

// Logs the guest in, spreads the answer over the profile, preferences and achievements, and then
// reads and writes single player data values. Login sends the request; its answer raises
// onLoginEvent, whose handler OnLoginEvent opens the session, and ProcessPlayerDataPayLoad then
// takes over the data and raises onPlayfabSetupCompleteEvent. Writes and look-ups go through
// CanUseBackend, so they do nothing before that handler has run. When login fails but an earlier
// one is on record, the game goes on with the stored preferences. Callbacks hold weak references,
// because an answer can arrive after its object is gone.
int ParseIntOrZero(std::string_view text) {
  // The cast is needed because isspace is undefined for negative char values, which bytes above
  // 127 can be.
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // from_chars does not accept a leading '+', so it is removed here: "+7" gives 7. The second test
  // keeps "+-7" from being read as -7.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text and fit an int, so "12x", "99999999999" and an empty text
  // all give 0. Callers cannot tell these from a real "0".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// Cuts at the first white space: "Ann Lee" gives "Ann", and a text that starts with a space gives
// an empty string.
std::string FirstWord(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  return std::string(text.substr(0, end));
}

// Puts the name, codes and message on one line, then adds a line per field with its messages
// joined by spaces, such as "Username: too short taken".
std::string GenerateErrorReport(const BackendError& error) {
  std::string report = std::string(protocol::ErrorCodeName(error.code)) + " (code " + std::to_string(error.code) +
                       ", HTTP " + std::to_string(error.httpStatus) + "): " + error.message;
  for (const auto& [field, messages] : error.details) {
    report += "\n" + field + ":";
    for (const std::string& message : messages) report += " " + message;
  }
  return report;
}

PlayFabManager::PlayFabManager() : startTime(std::chrono::steady_clock::now()) {}

// Borrows the client, so the caller keeps it alive. A client owned until now is destroyed first
// and must not be the one passed in.
void PlayFabManager::SetBackend(IBackend* backend) {
  _ownedBackend.reset();
  _backend = backend;
}

void PlayFabManager::SetBackend(std::unique_ptr<IBackend> backend) {
  _ownedBackend = std::move(backend);
  _backend = _ownedBackend.get();
}

// The session flag is part of the test, so the login request itself cannot use it and checks
// _backend alone.
bool PlayFabManager::CanUseBackend() const {
  return IsConnectedToInternet() && loggedInToCurrentSession && _backend != nullptr;
}

// Counts from the last reset of startTime, which happens at construction, at the start of Login
// and again when the login succeeds. The steady clock does not jump when the device's time is
// changed.
double PlayFabManager::SecondsSinceStart() const {
  return std::abs(std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count());
}

void PlayFabManager::Awake() {
  if (!SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Survive})) return;
  PlayerProfile::EnsureCreated();
}

void PlayFabManager::OnEnable() {
  // The handler captures a plain `this`, so the subscription has to end before the object does;
  // OnDisable resets it.
  _loginSubscription = onLoginEvent.Subscribe(
      [this](bool success, LoginType type, bool newAccount, const std::optional<BackendError>& error) {
        OnLoginEvent(success, type, newAccount, error);
      });
}

void PlayFabManager::Start() {
  if (instance != this) return;
  settings.titleId = titleID;
}

void PlayFabManager::OnDisable() { _loginSubscription.Reset(); }

void PlayFabManager::OnDestroy() { SceneSingleton::Release(instance, this); }

// ---- Login -------------------------------------------------------------------------------------

void PlayFabManager::Login(LoginType loginType) {
  startTime = std::chrono::steady_clock::now();
  // Offline, no request is made and no login event is raised. The quit function is copied into the
  // dialog's callback, so the button does not need this manager to be alive.
  if (!IsConnectedToInternet()) {
    if (screens.showDialog) {
      screens.showDialog("No Internet", "Check your Internet connection", "OK", [quit = screens.quitApp] {
        if (quit) quit();
      });
    }
    return;
  }
  // Other login types send nothing; they have only restarted the clock.
  if (loginType == LoginType::Guest) LoginAsGuest();
}

void PlayFabManager::LoginAsGuest() {
  if (screens.setSplashStatus) screens.setSplashStatus("Logging in...");
  if (!_backend) {
    Log::Error("PlayFabManager: no back-end client to log in with");
    return;
  }
  Ref<PlayFabManager> self(this);
  _backend->LoginWithCustomId(
      Device::uniqueIdentifier(), /*createAccount=*/true,
      [self](const LoginResult& result) {
        if (!self) return;
        PlayFabManager& manager = *self;
        PlayerProfile::SetPlayFabID(result.playerId);
        manager.realtimeAddress = result.realtimeAddress;
        manager.chatAddress = result.chatAddress;
        Log::Info("Got PlayFabID: " + result.playerId);
        // Has to come before the writes below: OnLoginEvent sets loggedInToCurrentSession in
        // answer to it, and until then CanUseBackend would make UpdateUserTitleDisplayName and
        // UpdateUserData return without sending.
        onLoginEvent.Raise(true, LoginType::Guest, result.newlyCreated, std::nullopt);
        PlayerPreference::SetLoginType(LoginType::Guest);
        manager.UpdateUserTitleDisplayName(PlayerPreference::playerName());
        // -1 means that no avatar has been picked in this run. One picked before the login
        // finished could not be sent then, so it is sent now, as public data that other players'
        // devices can read.
        if (manager.guestAvatarIndex != -1) {
          manager.UpdateUserData(BackendKeys::PLAYERDATA_GUESTAVATARID, std::to_string(manager.guestAvatarIndex), false);
        }
        manager.ProcessPlayerDataPayLoad(result.info);
      },
      [self](const BackendError& error) {
        if (!self) return;
        // The event goes first, so the session flag is cleared and the reason logged before
        // OnPlayfabError decides whether the game can go on.
        onLoginEvent.Raise(false, LoginType::None, false, error);
        self->OnPlayfabError(error);
        self->LogEvent(GameEvents::GameError, EventBody("ShowLoadingScreenError", error.message));
      });
}

void PlayFabManager::OnLoginEvent(bool success, LoginType type, bool newAccount,
                                  const std::optional<BackendError>& error) {
  Log::Info("OnLoginEvent : " + std::string(success ? "True" : "False") + " LoginType " +
            std::string(LoginTypeName(type)) + " isNewAccount " + (newAccount ? "True" : "False"));
  // Set before the calls below because CanUseBackend reads it. A failed login also closes a
  // session opened earlier.
  loggedInToCurrentSession = success;
  if (success) {
    PlayerPreference::SetLaunchCount(PlayerPreference::launchCount() + 1);
    LogEvent(GameEvents::Login, EventBody("loginType", std::string(LoginTypeName(type))));
    Log::Info("PF Login time " + std::to_string(SecondsSinceStart()));
    // Restarts the clock after the login time is logged, so the time logged at the end of
    // ProcessPlayerDataPayLoad covers only the work after the login.
    startTime = std::chrono::steady_clock::now();
    PlayerPreference::SetLoginType(type);
    PlayerPreference::SetIsLoggedIn(true);
    isNewAccount = newAccount;
    if (screens.setSplashStatus) screens.setSplashStatus("Fetching game progress data");
    // A new random place on the leaderboard the disguise profiles come from, at every login.
    SubmitStatistic(BackendKeys::STATS_HIGHSCORE, Random::Range(HIGHSCORE_MIN, HIGHSCORE_MAX + 1));
    return;
  }
  if (!error) return;
  if (error->message.find("Cannot resolve") != std::string::npos) Log::Info("Not able to connect to playfab");
  // Invalid parameters are told apart by the field named in the details, with the password looked
  // at first. If neither field is named, the switch below reports the error through its default
  // case.
  if (error->code == ErrorCode::InvalidParams) {
    if (error->details.count("Password")) {
      Log::Info("OnLoginError : Invalid Password");
      return;
    }
    if (error->details.count("Username")) {
      Log::Info("OnLoginError : Invalid Username");
      return;
    }
  }
  std::string reason;
  switch (error->code) {
    case ErrorCode::AccountNotFound:
      reason = "Account Not Found, you must have a linked PlayFab account. Start by registering a new account or "
               "using your device id";
      break;
    case ErrorCode::AccountBanned: reason = "Account Banned"; break;
    case ErrorCode::InvalidUsernameOrPassword: reason = "Invalid Username or Password"; break;
    case ErrorCode::InvalidUsername: reason = "Invalid Username"; break;
    default: reason = "Error " + std::to_string(error->httpStatus) + ": " + error->message; break;
  }
  Log::Info("OnLoginError : " + reason);
}

void PlayFabManager::OnPlayfabError(const BackendError& error) {
  // The preference is set by a successful login, so a player who has logged in before can play on
  // with stored values; listeners get false to show that there is no session. Otherwise only
  // ServiceUnavailable leads to the dialog, and other errors end here without one.
  if (PlayerPreference::isLoggedIn()) {
    Log::Info("Already logged in allow player to play the game");
    ContinueWithoutSession();
    onPlayfabSetupCompleteEvent.Raise(false);
    return;
  }
  if (error.code != ErrorCode::ServiceUnavailable) return;
  // Each screen function may be unset, so both are tested before either is called.
  if (screens.isLoadingScreenShown && screens.isLoadingScreenShown() && screens.hideLoadingScreen) {
    screens.hideLoadingScreen();
  }
  if (!screens.showDialog) return;
  screens.showDialog("Alert", "Could not connect to game server. \nCheck your Internet connection", "OK",
                     [showLogin = screens.showGuestLoginWindow] {
                       Log::Info("Show login screen again");
                       if (showLogin) showLogin();
                     });
}

// Fills in what the payload would have brought, from the preferences. An avatar already picked in
// this run stays; otherwise the stored one is used, with a negative value becoming 0.
void PlayFabManager::ContinueWithoutSession() {
  PlayerProfile::UseStoredPlayerName();
  if (guestAvatarIndex < 0) guestAvatarIndex = std::max(0, PlayerPreference::avatarIndex());
  winCount = PlayerPreference::winCount();
}

void PlayFabManager::ProcessPlayerDataPayLoad(const CombinedInfo& info) {
  // Coins.
  if (!info.currencies.empty()) {
    Log::Info("Virtual Currency Entry Found.");
    auto coins = info.currencies.find(BackendKeys::CURRENCY_COINS);
    // Currencies without the coin entry start the balance at 0. With no currencies at all, the
    // present currency object is left alone.
    int balance = coins != info.currencies.end() ? coins->second : 0;
    Log::Info("OnGetCombinedAccountInfoSuccess : virtualCoins = " + std::to_string(balance));
    PlayerProfile::InitCurrency(balance);
  } else {
    Log::Error("Virtual Currency Entry Not Found.");
  }

  // Name.
  if (!info.displayName.empty()) PlayerProfile::SetPlayerName(info.displayName);
  Log::Info("GetAccountInfo playerName " + PlayerProfile::playerName());
  // Neither the back end nor the profile has a name, so the stored one is sent; the profile takes
  // it when the back end accepts it.
  if (PlayerProfile::playerName().empty()) UpdateUserTitleDisplayName(PlayerPreference::playerName());

  // The copies must be made before the sections below, since GetLcoalPlayerTitleDataValue searches
  // completeUserData and would otherwise find the data of an earlier login or none.
  completeUserData = info.playerData;
  completeTitleData = info.titleData;
  completePlayerStatistics = info.statistics;

  // Wins. Wins made on this device that the back end has not acknowledged are newer than its count:
  // they are kept and carried over to it.
  bool hasScore = false;
  int serverScore = 0;
  // The lambda writes to local variables by reference and they are read right after the call, so
  // this relies on the callback running before the call returns.
  GetPlayerStatisticValue(BackendKeys::STATS_SCORE, [&](bool found, float value) {
    hasScore = found;
    if (found) serverScore = static_cast<int>(value);
  });
  // Both conditions are needed. With 10 on the back end, a local count of 12 with 2 pending is
  // kept; 12 with none pending is replaced by 10; and 9 with 2 pending is replaced too, which also
  // clears the pending wins.
  bool localIsNewer = PlayerPreference::pendingWins() > 0 && PlayerPreference::winCount() > serverScore;
  // -1 stands for no score on the back end. When local wins are to be carried over, it becomes 0
  // before SyncScore.
  _scoreOnServer = hasScore ? serverScore : -1;
  if (localIsNewer) {
    winCount = PlayerPreference::winCount();
    if (!hasScore) _scoreOnServer = 0;
    SyncScore();
  } else {
    winCount = serverScore;
    // Stored so that ContinueWithoutSession finds the same count in a later run without a session.
    PlayerPreference::SetWinCount(winCount);
    PlayerPreference::SetPendingWins(0);
    if (!hasScore) SubmitStatistic(BackendKeys::STATS_SCORE, 0);
  }

  // Achievements.
  if (achievements) {
    const PlayerDataRecord* stored = GetLcoalPlayerTitleDataValue(BackendKeys::PLAYERDATA_ACHIEVEMENTS);
    // An empty text counts as a missing record and gives a new list, so LoadAchievementsData gets
    // only text with something in it.
    if (stored && !stored->value.empty()) {
      achievements->LoadAchievementsData(stored->value);
    } else {
      achievements->CreateNewAchievementsData();
    }
  }

  // Written only when the record is missing, so a stored value is not reset by a login.
  if (!GetLcoalPlayerTitleDataValue(BackendKeys::PLAYERDATA_ADSREMOVED)) {
    UpdateUserData(BackendKeys::PLAYERDATA_ADSREMOVED, "false", true);
  }

  // Avatar: one picked in this run overrides the stored one.
  const PlayerDataRecord* avatar = GetLcoalPlayerTitleDataValue(BackendKeys::PLAYERDATA_GUESTAVATARID);
  // A stored "7" with nothing picked gives 7. With 3 picked, 3 stays and is written over the
  // stored value; with neither, 0 is written. A stored text that is negative or not a number
  // becomes 0.
  if (avatar && guestAvatarIndex == -1) {
    guestAvatarIndex = std::max(0, ParseIntOrZero(avatar->value));
  } else {
    guestAvatarIndex = std::max(0, guestAvatarIndex);
    UpdateUserData(BackendKeys::PLAYERDATA_GUESTAVATARID, std::to_string(guestAvatarIndex), false);
  }
  PlayerPreference::SetAvatarIndex(guestAvatarIndex);  // for a later run without the back end

  // Experience points.
  if (const PlayerDataRecord* xp = GetLcoalPlayerTitleDataValue(BackendKeys::PLAYERDATA_PLAYERXP)) {
    PlayerProfile::SetPlayerXP(ParseIntOrZero(xp->value));
    Log::Info("GetAccountInfo playerXP " + std::to_string(PlayerProfile::playerXP()));
  } else {
    // Creates the missing record with 0 and leaves the profile's points as they are.
    UpdateUserData(BackendKeys::PLAYERDATA_PLAYERXP, "0", true);
  }

  Log::Info("PF GetCombined time " + std::to_string(SecondsSinceStart()));

  auto version = completeTitleData.find(BackendKeys::PHOTONGAMEVERSION);
  // Title data without this key leaves the game's present value; a text that is not a number sets
  // it to 0.
  if (version != completeTitleData.end()) Game::photonRemoteGameVersion = ParseIntOrZero(version->second);

  // Raised after the coins, name, wins, achievements, avatar and points have been handled, so
  // listeners can read them at once.
  onPlayfabSetupCompleteEvent.Raise(true);
  GetLeaderboardForFakeMP();
}

// ---- Display name and player data ---------------------------------------------------------------

void PlayFabManager::UpdateUserTitleDisplayName(const std::string& name) {
  // Without a session the name is dropped, not kept for later; the login sends the stored name
  // again.
  if (!CanUseBackend()) return;
  std::string word = FirstWord(name);
  Log::Info("Updating User Display name : " + word);
  Ref<PlayFabManager> self(this);
  _backend->UpdateDisplayName(
      word,
      [self, word](const std::string& stored) {
        Log::Info("UpdateUserTitleDisplayNameCallBackSuccess : " + stored);
        // The profile takes the word that was sent; the text that came back is only logged.
        PlayerProfile::SetPlayerName(word);
        if (self && self->screens.setLocalPlayerName) self->screens.setLocalPlayerName(PlayerProfile::playerName());
      },
      [self, word](const BackendError& error) {
        Log::Error("UpdateUserTitleDisplayNameCallBackError : " + error.message + " request.DisplayName " + word);
        if (self) self->LogGameError("UpdateUserTitleDisplayNameError", error.message);
      });
}

// Hands the write to the class of the same name, which repeats it on failure. The leading :: is
// needed because the bare name means this method here.
void PlayFabManager::UpdateUserData(const std::string& key, const std::string& value, bool isPrivateUserData) {
  if (!CanUseBackend()) return;
  ::fourinarow::UpdateUserData::Start(this, key, value, isPrivateUserData);
}

// The pointer leads into completeUserData, so use it at once and do not keep it: the next login's
// payload replaces the map.
const PlayerDataRecord* PlayFabManager::GetLcoalPlayerTitleDataValue(const std::string& key) const {
  auto it = completeUserData.find(key);
  return it != completeUserData.end() ? &it->second : nullptr;
}

// A missing record and a record with an empty value both give an empty string; use
// GetLcoalPlayerTitleDataValue to tell them apart.
std::string PlayFabManager::GetLocalPlayerTitleData(const std::string& key) const {
  const PlayerDataRecord* record = GetLcoalPlayerTitleDataValue(key);
  return record ? record->value : std::string();
}

void PlayFabManager::GetPlayerTitleData(const std::string& playfabId, const std::string& key,
                                        PlayerTitleDataCallback callback) {
  // Without a session the callback is not called at all, so a caller must not wait for it.
  // Otherwise it gets true with the value, or false with nothing when the key is missing or the
  // request fails.
  if (!CanUseBackend()) return;
  Ref<PlayFabManager> self(this);
  _backend->GetPlayerData(
      playfabId, {key},
      [key, playfabId, callback](const PlayerDataMap& data) {
        auto it = data.find(key);
        if (it != data.end()) {
          if (callback) callback(true, it->second.value);
          return;
        }
        Log::Info("No user data available " + key + " playfabId " + playfabId);
        if (callback) callback(false, std::nullopt);
      },
      [self, callback](const BackendError& error) {
        Log::Info("Got error retrieving user data:" + error.message);
        if (callback) callback(false, std::nullopt);
        if (self) self->LogGameError("GetPlayerTitleDataError", error.message);
      });
}

void PlayFabManager::GetLocalPlayerProfileImage(ProfileImageCallback callback) {
  if (guestAvatarIndex >= 0) return;
  Ref<PlayFabManager> self(this);
  GetPlayerTitleData(PlayerProfile::playFabID(), BackendKeys::PLAYERDATA_GUESTAVATARID,
                     [self, callback](bool success, const std::optional<std::string>& value) {
                       if (success) {
                         if (self) self->guestAvatarIndex = ParseIntOrZero(value.value_or(""));
                       } else if (callback) {
                         callback(nullptr);
                       }
                     });
}

void PlayFabManager::GetProfileImage(const std::string& playfabID, int avatarIndex, ProfileImageCallback callback) {
  if (avatarIndex >= 0) return;
  GetPlayerTitleData(playfabID, BackendKeys::PLAYERDATA_GUESTAVATARID,
                     [callback](bool success, const std::optional<std::string>&) {
                       if (!success && callback) callback(nullptr);
                     });
}

// ---- The player-data writer ---------------------------------------------------------------------

UpdateUserData::UpdateUserData(PlayFabManager* manager, std::string k, std::string v, bool priv)
    : key(std::move(k)), value(std::move(v)), isPrivate(priv), _manager(manager) {}

void UpdateUserData::Start(PlayFabManager* manager, std::string key, std::string value, bool isPrivate) {
  std::shared_ptr<UpdateUserData> writer(
      new UpdateUserData(manager, std::move(key), std::move(value), isPrivate));
  // The writer must belong to a shared_ptr before this call, because Send uses shared_from_this.
  // When Start returns, the request's callbacks hold it, so it lives until they are released.
  writer->Send();
}

void UpdateUserData::Send() {
  PlayFabManager* manager = _manager.get();
  // Checked at every attempt, so repeating stops once the manager is gone.
  if (!manager || !manager->backend()) return;
  Log::Info("UpdateUserData key " + key + " value " + value);
  auto self = shared_from_this();
  manager->backend()->UpdatePlayerData(
      {{key, value}}, isPrivate ? DataVisibility::Private : DataVisibility::Public,
      [self] {
        // The write is done; the writer goes with the last reference to it.
      },
      [self](const BackendError& error) {
        Log::Info("Got error setting user data " + std::string(protocol::ErrorCodeName(error.code)));
        // A write that fails while the device is offline is given up instead of being repeated.
        if (!IsConnectedToInternet()) return;
        // The same write would be refused again: the title's policy refuses it, or the account is
        // over its rate of writes (sending again at once only spends more of it).
        if (error.code == ErrorCode::WriteRefused || error.code == ErrorCode::TooManyRequests) return;
        // Counts the repeats, which follow at once without a pause. If the count starts at 2,
        // failures take it to 1 and 0 with a new send each time, and the third failure takes it to
        // -1 and ends it: three sends in all.
        self->updateUserDataRetryCount -= 1;
        if (self->updateUserDataRetryCount >= 0) self->Send();
      });
}

// ---- Disguise profiles --------------------------------------------------------------------------

std::shared_ptr<FakeProfile> FakeProfile::Create(PlayFabManager* manager, std::string name, std::string id) {
  auto profile = std::make_shared<FakeProfile>(std::move(name), std::move(id));
  if (manager) {
    // The weak reference keeps the pending answer from holding a profile that the caller has
    // already dropped; such an answer is ignored. The profile is returned before the answer is
    // needed.
    std::weak_ptr<FakeProfile> weak = profile;
    manager->GetPlayerTitleData(profile->playfabID, BackendKeys::PLAYERDATA_GUESTAVATARID,
                                [weak](bool success, const std::optional<std::string>& value) {
                                  auto alive = weak.lock();
                                  if (alive && success) alive->guestAvatarID = ParseIntOrZero(value.value_or(""));
                                });
  }
  return profile;
}

}  // namespace fourinarow

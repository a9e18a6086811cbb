// PlayerProfile: the run's values while online, the preferences while offline.
#include "backend/PlayerProfile.h"

#include <algorithm>
#include <limits>

#include "backend/AchievementsHandler.h"
#include "backend/BackendGuards.h"
#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "platform/Log.h"
#include "services/SoundManager.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

void PlayCoinJingle() {
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::CoinJingle, 1.0f);
}

// The offline balance after a change; it never goes below 0.
int OfflineBalanceAfter(long long change) {
  // The sum is taken in 64 bits because two ints near their limits would overflow before the clamp
  // could act. With 30 coins, a change of -50 gives -20, which is stored as 0; a sum above the int
  // maximum stays at that maximum.
  long long balance = static_cast<long long>(PlayerPreference::coins()) + change;
  return static_cast<int>(std::clamp<long long>(balance, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void PlayerProfile::EnsureCreated() {
  if (_created) return;
  _created = true;
  Log::Info("PlayerProfile created");
  // The lambda calls playerXP() at each read instead of capturing a number, so the source follows
  // later XP writes and changes of the connection.
  Game::playerXPSource = [] { return PlayerProfile::playerXP(); };
}

// The preferences, the listeners and `_created` stay as they are, so playFabID() falls back to the
// stored id afterwards.
void PlayerProfile::ResetForNewRun() {
  _playerName = "Player";
  _playFabID.clear();
  _xp = 0;
  currency.reset();
}

std::string PlayerProfile::playerName() {
  EnsureCreated();
  return IsConnectedToInternet() ? _playerName : PlayerPreference::playerName();
}

void PlayerProfile::SetPlayerName(std::string_view value) {
  EnsureCreated();
  if (IsConnectedToInternet()) {
    // Only one home is written per call: a name set online does not reach the preference, so an
    // offline read still returns the stored one.
    _playerName = std::string(value);
  } else {
    PlayerPreference::SetPlayerName(value);
  }
  onPlayerNameUpdatedEvent.Raise(std::string(value));
}

void PlayerProfile::UseStoredPlayerName() {
  EnsureCreated();
  _playerName = PlayerPreference::playerName();
}

std::string PlayerProfile::playFabID() {
  EnsureCreated();
  // Unlike the name and the XP, the id is chosen by whether the run has one, not by the
  // connection.
  return _playFabID.empty() ? PlayerPreference::playfabID() : _playFabID;
}

void PlayerProfile::SetPlayFabID(std::string_view value) {
  EnsureCreated();
  _playFabID = std::string(value);
  PlayerPreference::SetPlayfabID(value);
}

int PlayerProfile::playerXP() {
  EnsureCreated();
  return IsConnectedToInternet() ? _xp : PlayerPreference::playerXP();
}

void PlayerProfile::SetPlayerXP(int value) {
  EnsureCreated();
  // Clamped before anything is stored or sent, so the log, the back end, the preference and the
  // event all carry the same number.
  _xp = std::max(0, value);
  Log::Info("Player XP Modified : " + std::to_string(_xp));
  if (IsConnectedToInternet() && PlayFabManager::instance) {
    PlayFabManager::instance->UpdateUserData(BackendKeys::PLAYERDATA_PLAYERXP, std::to_string(_xp), true);
  }
  // Mirrored to the preference online too, so that an offline run starts from the latest points.
  PlayerPreference::SetPlayerXP(_xp);
  // Raised last, so a listener that calls playerXP() reads the new value online and offline alike.
  onPlayerXPModifiedEvent.Raise(_xp);
}

int PlayerProfile::totalCoins() {
  EnsureCreated();
  if (IsConnectedToInternet() && currency) return currency->totalCoins();
  return PlayerPreference::coins();
}

void PlayerProfile::InitCurrency(int initialBalace) {
  EnsureCreated();
  // A repeated call destroys the previous Currency, so a raw pointer taken from `currency` must
  // not be kept across it.
  currency = std::make_unique<Currency>(initialBalace);
  PlayerPreference::SetCoins(initialBalace);
}

void PlayerProfile::UpdatePlayerXP(int amount, bool increase) {
  EnsureCreated();
  // The starting value comes from the home in use now. `amount` is widened before it is negated,
  // since the lowest int has no positive counterpart. From 100 XP, a decrease of 130 gives -30,
  // which the clamp turns into 0.
  long long xp = static_cast<long long>(playerXP()) + (increase ? amount : -static_cast<long long>(amount));
  SetPlayerXP(static_cast<int>(std::clamp<long long>(xp, 0, std::numeric_limits<int>::max())));
  if (!increase) return;
  if (PlayFabManager::instance && PlayFabManager::instance->achievements) {
    AchievementsHandler* achievements = PlayFabManager::instance->achievements;
    // The achievements count `amount` as given, even where the clamp above stored a smaller
    // change.
    achievements->IncrementAchievement("score2000xp", amount);
    achievements->IncrementAchievement("score5000xp", amount);
    achievements->IncrementAchievement("score10000xp", amount);
  }
}

// NOTE: online before the first login of the run there is no balance object; the change is not
// applied anywhere (the back end's balance arrives with the login and replaces the preference).
void PlayerProfile::AddCoins(int amount) {
  EnsureCreated();
  if (IsConnectedToInternet()) {
    if (currency) currency->AddCoins(amount);
    // Leaves before the preference is touched and before the jingle below, with or without a
    // currency.
    return;
  }
  PlayerPreference::SetCoins(OfflineBalanceAfter(amount));
  PlayCoinJingle();
}

void PlayerProfile::SubtractCoins(int amount) {
  EnsureCreated();
  if (IsConnectedToInternet()) {
    if (currency) currency->SubtractCoins(amount);
    return;
  }
  // A subtraction is a negative change, widened first as in UpdatePlayerXP: 40 coins less 100
  // gives -60, stored as 0.
  PlayerPreference::SetCoins(OfflineBalanceAfter(-static_cast<long long>(amount)));
  PlayCoinJingle();
}

void PlayerProfile::GetProfileImage(const std::string& playfabID, int avatarIndex, ProfileImageCallback callback) {
  EnsureCreated();
  // Without a manager the callback is dropped and never called, so a caller must not depend on an
  // answer.
  if (PlayFabManager::instance) PlayFabManager::instance->GetProfileImage(playfabID, avatarIndex, std::move(callback));
}

void PlayerProfile::GetLocalPlayerProfileImage(ProfileImageCallback callback) {
  EnsureCreated();
  if (!IsConnectedToInternet()) return;
  if (PlayFabManager::instance) PlayFabManager::instance->GetLocalPlayerProfileImage(std::move(callback));
}

PlayerProfileCC PlayerProfile::GetProfileCC() {
  EnsureCreated();
  PlayFabManager* manager = PlayFabManager::instance;
  // Without a manager the profile still gets its name, id and coins, with -1 as the avatar index,
  // an empty address and 0 wins.
  return PlayerProfileCC(playerName(), playFabID(), manager ? manager->guestAvatarIndex : -1,
                         manager ? manager->profileURL : std::string(), totalCoins(), manager ? manager->winCount : 0);
}

std::string PlayerProfile::GetProfileCCJSON() { return GetProfileCC().ToJSON(); }

std::optional<PlayerProfileCC> PlayerProfile::ParseProfileCCJSON(std::string_view json) {
  EnsureCreated();
  if (json.empty()) {
    Log::Error("ParseProfileCCJSON parsing error : json is IsNullOrEmpty");
    return std::nullopt;
  }
  Result<PlayerProfileCC> profile = PlayerProfileCC::FromJSON(json);
  if (!profile.ok()) {
    Log::Error("ParseProfileCCJSON parsing error : " + profile.status().message());
    return std::nullopt;
  }
  // Reached only after the ok() test, since a failed result holds no profile to move out.
  return std::move(*profile);
}

}  // namespace fourinarow

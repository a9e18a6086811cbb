// PlayerPreference: every property is one key of the shared key-value store; the key text is the
// property's name.
#include "state/PlayerPreference.h"

#include "platform/store/KeyValueStore.h"

namespace fourinarow {
namespace {

// Forwards each property to the shared key-value store and holds no copy, so a getter reads what
// the last setter wrote. Numbers and texts go straight through, booleans pass through GetBool and
// SetBool, and the login type travels as its member name. Plain setters ask for no disk write;
// that is left to Save, which runs on first-launch preparation, pause, resume and quit. Waking the
// component runs that preparation, which wipes a store without the marker, so values written
// earlier on a fresh store are lost.
KeyValueStore& Store() { return KeyValueStore::Shared(); }

// Absent keys (and keys of another kind) read as the default; a stored integer reads as true only
// when it is exactly 1.
bool GetBool(std::string_view key, bool defaultValue) { return Store().GetInt(key, defaultValue ? 1 : 0) == 1; }

// False is written as 0 instead of removing the key, because an absent key reads as the property's
// default, which is true for showInterstitialOnLaunch.
void SetBool(std::string_view key, bool value) { Store().SetInt(key, value ? 1 : 0); }

}  // namespace

void PlayerPreference::SetupGamePreferenceOnFirstLaunch() {
  // Only the marker's presence counts, not its value.
  if (Store().HasKey(FIRST_LAUNCH_KEY)) return;
  // Must come before the marker is written: wiping afterwards would remove it, and the next launch
  // would erase the player's settings again.
  Store().DeleteAll();
  Save();
  Store().SetInt(FIRST_LAUNCH_KEY, 1);
  // The getters of these three switches default to false, so without these writes a new player
  // would start with haptics, effects and music off.
  SetVibrationEnabled(true);
  SetIsSFXEnabled(true);
  SetIsMusicEnabled(true);
  // Goes through the ordinary setter, so listeners already attached are told (0, 1000), the old
  // balance having just been wiped.
  SetCoins(FIRST_LAUNCH_COINS);
  SetAvatarIndex(0);
  Save();
}

// The key text is repeated in getter and setter and must match in both; changing it would leave
// values already stored on devices unread.
std::string PlayerPreference::playerName() { return Store().GetString("playerName", "Player"); }
void PlayerPreference::SetPlayerName(std::string_view value) { Store().SetString("playerName", value); }
std::string PlayerPreference::playfabID() { return Store().GetString("playfabID", ""); }
void PlayerPreference::SetPlayfabID(std::string_view value) { Store().SetString("playfabID", value); }
std::string PlayerPreference::sampleString() { return Store().GetString("sampleString", ""); }
void PlayerPreference::SetSampleString(std::string_view value) { Store().SetString("sampleString", value); }

int PlayerPreference::aiLevel() { return Store().GetInt("aiLevel", 0); }
void PlayerPreference::SetAILevel(int value) { Store().SetInt("aiLevel", value); }
int PlayerPreference::avatarIndex() { return Store().GetInt("avatarIndex", 0); }
void PlayerPreference::SetAvatarIndex(int value) { Store().SetInt("avatarIndex", value); }

int PlayerPreference::coins() { return Store().GetInt("coins", 0); }
void PlayerPreference::SetCoins(int value) {
  // Read before the write, since the store keeps no earlier value. Going from 1000 to 1050 raises
  // (1000, 1050), and a listener that calls coins() gets 1050. The value is stored as given, with
  // no lower bound.
  int previous = coins();
  Store().SetInt("coins", value);
  if (OnPlayerOfflineCoinsUpdatedEvent.HasListeners()) OnPlayerOfflineCoinsUpdatedEvent.Raise(previous, value);
}

int PlayerPreference::playerXP() { return Store().GetInt("playerXP", 0); }
void PlayerPreference::SetPlayerXP(int value) { Store().SetInt("playerXP", value); }
int PlayerPreference::launchCount() { return Store().GetInt("launchCount", 0); }
void PlayerPreference::SetLaunchCount(int value) { Store().SetInt("launchCount", value); }
int PlayerPreference::winCount() { return Store().GetInt("winCount", 0); }
void PlayerPreference::SetWinCount(int value) { Store().SetInt("winCount", value); }
int PlayerPreference::pendingWins() { return Store().GetInt("pendingWins", 0); }
void PlayerPreference::SetPendingWins(int value) { Store().SetInt("pendingWins", value); }

bool PlayerPreference::didRate() { return GetBool("didRate", false); }
void PlayerPreference::SetDidRate(bool value) { SetBool("didRate", value); }
bool PlayerPreference::didShowTutorial() { return GetBool("didShowTutorial", false); }
void PlayerPreference::SetDidShowTutorial(bool value) { SetBool("didShowTutorial", value); }
bool PlayerPreference::vibrationEnabled() { return GetBool("vibrationEnabled", false); }
void PlayerPreference::SetVibrationEnabled(bool value) { SetBool("vibrationEnabled", value); }
bool PlayerPreference::isSFXEnabled() { return GetBool("isSFXEnabled", false); }
void PlayerPreference::SetIsSFXEnabled(bool value) { SetBool("isSFXEnabled", value); }
bool PlayerPreference::isMusicEnabled() { return GetBool("isMusicEnabled", false); }
void PlayerPreference::SetIsMusicEnabled(bool value) { SetBool("isMusicEnabled", value); }
bool PlayerPreference::isLoggedIn() { return GetBool("isLoggedIn", false); }
void PlayerPreference::SetIsLoggedIn(bool value) { SetBool("isLoggedIn", value); }

LoginType PlayerPreference::loginType() {
  std::string name = Store().GetString("loginType", "None");
  // Compares with the same function the setter writes with, so the spelling lives in one place. A
  // new LoginType needs a branch here and in LoginTypeName, or it is stored and read as None.
  if (name == LoginTypeName(LoginType::Guest)) return LoginType::Guest;
  return LoginType::None;
}
void PlayerPreference::SetLoginType(LoginType value) { Store().SetString("loginType", LoginTypeName(value)); }

int PlayerPreference::admobBannerPriority() { return Store().GetInt("admobBannerPriority", 0); }
void PlayerPreference::SetAdmobBannerPriority(int value) { Store().SetInt("admobBannerPriority", value); }
int PlayerPreference::admobPriority() { return Store().GetInt("admobPriority", 0); }
void PlayerPreference::SetAdmobPriority(int value) { Store().SetInt("admobPriority", value); }
bool PlayerPreference::showInterstitialOnLaunch() { return GetBool("showInterstitialOnLaunch", true); }
void PlayerPreference::SetShowInterstitialOnLaunch(bool value) { SetBool("showInterstitialOnLaunch", value); }
// The spelling of this key is part of the stored data and has to stay as it is.
int PlayerPreference::interstitialLaunchFrequncy() { return Store().GetInt("interstitialLaunchFrequncy", 1); }
void PlayerPreference::SetInterstitialLaunchFrequncy(int value) { Store().SetInt("interstitialLaunchFrequncy", value); }

// The result is dropped on purpose of the signature: callers cannot tell whether the write
// succeeded.
void PlayerPreference::Save() { (void)Store().Save(); }

// Runs on every wake; once the marker exists it returns at the first check.
void PlayerPreference::Awake() { SetupGamePreferenceOnFirstLaunch(); }

// NOTE: the flag is not looked at: going to the background and coming back both save.
void PlayerPreference::OnApplicationPause(bool) { Save(); }
void PlayerPreference::OnApplicationQuit() { Save(); }

}  // namespace fourinarow

// PlayerPreference: the settings and counters that survive between launches on this device, each one
// key of the persistent key-value store (KeyValueStore::Shared()), read and written at the moment of
// use. Nothing is cached, so every reader agrees with the store.
//
//   PlayerPreference::SetCoins(PlayerPreference::coins() + 50);   // raises OnPlayerOfflineCoinsUpdatedEvent
//   if (PlayerPreference::isMusicEnabled()) ...
//
// Booleans are stored as the integer 1 (true) or 0 (false) and read as true only for exactly 1.
// The component prepares the store on the very first launch (the marker key "1") and asks the store
// to write itself to disk when the app is paused, resumed or quits.
#pragma once

#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "state/Enums.h"

namespace fourinarow {

class PlayerPreference : public Component {
 public:
  // The first-launch marker: present (holding 1) once the store has been prepared.
  static constexpr const char* FIRST_LAUNCH_KEY = "1";
  static constexpr int FIRST_LAUNCH_COINS = 1000;

  // Raised by SetCoins after the new value is stored: (value stored before, new value), on every
  // write, also when both are equal.
  static inline Event<int, int> OnPlayerOfflineCoinsUpdatedEvent;
  static inline const ProcessState::Registrar _processState{"PlayerPreference", StateLayer::STATE, StateScope::Run,
                                                            [] { OnPlayerOfflineCoinsUpdatedEvent.Clear(); }};

  // Prepares the store when the marker is missing: wipes every key, then writes the marker, sound,
  // music and haptics on, 1000 coins and avatar 0, and saves. Does nothing when the marker exists.
  static void SetupGamePreferenceOnFirstLaunch();

  static std::string playerName();  // default "Player"
  static void SetPlayerName(std::string_view value);
  static std::string playfabID();  // default ""
  static void SetPlayfabID(std::string_view value);
  static std::string sampleString();  // default ""
  static void SetSampleString(std::string_view value);

  static int aiLevel();  // default 0 (Classic); the computer's level offline, a rules::Level number
  static void SetAILevel(int value);
  static int avatarIndex();  // default 0
  static void SetAvatarIndex(int value);
  static int coins();  // default 0; the offline coin balance
  static void SetCoins(int value);
  static int playerXP();  // default 0; the offline experience points
  static void SetPlayerXP(int value);
  static int launchCount();  // default 0; successful back-end logins on this device
  static void SetLaunchCount(int value);
  // The player's wins as last known on this device, those the back end has not acknowledged yet
  // included; what a run without a back-end session starts from.
  static int winCount();  // default 0
  static void SetWinCount(int value);
  // How many of winCount the back end has not acknowledged (won while it was unreachable, or a
  // write it refused); the next login carries them over.
  static int pendingWins();  // default 0
  static void SetPendingWins(int value);

  static bool didRate();  // default false
  static void SetDidRate(bool value);
  static bool didShowTutorial();  // default false
  static void SetDidShowTutorial(bool value);
  static bool vibrationEnabled();  // default false (true after the first launch)
  static void SetVibrationEnabled(bool value);
  static bool isSFXEnabled();  // default false (true after the first launch)
  static void SetIsSFXEnabled(bool value);
  static bool isMusicEnabled();  // default false (true after the first launch)
  static void SetIsMusicEnabled(bool value);
  static bool isLoggedIn();  // default false; a back-end login has succeeded here at least once
  static void SetIsLoggedIn(bool value);

  // Stored as the member name ("None", "Guest"); read back by member name, case-sensitively. A stored
  // text that names no member reads as None.
  static LoginType loginType();
  static void SetLoginType(LoginType value);

  static int admobBannerPriority();  // default 0
  static void SetAdmobBannerPriority(int value);
  static int admobPriority();  // default 0
  static void SetAdmobPriority(int value);
  static bool showInterstitialOnLaunch();  // default true
  static void SetShowInterstitialOnLaunch(bool value);
  static int interstitialLaunchFrequncy();  // default 1
  static void SetInterstitialLaunchFrequncy(int value);

  // Asks the store to write itself to disk (a failure is logged by the store).
  static void Save();

 protected:
  void Awake() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
};

}  // namespace fourinarow

// PlayerProfile: the local player's identity and progress for the whole run: display name, back-end
// id, experience points and coins. Each value has two homes: a value for the run, used while the
// device has an internet connection (Game::isConnectedToInternet, tested at every access), and the
// local preference, used while it has none.
//
//   PlayerProfile::UpdatePlayerXP(25, true);   // also counts the XP achievements
//   PlayerProfile::AddCoins(100);
//   std::string json = PlayerProfile::GetProfileCCJSON();
//
// All members are static; the class writes "PlayerProfile created" to the log when first used, and
// then installs itself as the source of the experience points that Game::GetPlayerLevel reads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/Currency.h"
#include "backend/PlayerProfileCC.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"

namespace fourinarow {

struct Sprite;

class PlayerProfile {
 public:
  // The online coin balance; created at login (InitCurrency), absent before.
  static inline std::unique_ptr<Currency> currency;

  static inline Event<std::string> onPlayerNameUpdatedEvent;  // after every name write
  static inline Event<int> onPlayerXPModifiedEvent;           // after every XP write

  // Online: the run's name ("Player" until set); offline: the preference `playerName`.
  static std::string playerName();
  // Online: the run's name; offline: the preference. Then raises onPlayerNameUpdatedEvent.
  static void SetPlayerName(std::string_view value);
  // The run's name becomes the stored preference (the name typed at the guest login), for a run that
  // goes on without a back-end session. Raises no event.
  static void UseStoredPlayerName();

  // The run's id when not empty, else the preference `playfabID` (known from an earlier login).
  static std::string playFabID();
  // Sets both the run's id and the preference.
  static void SetPlayFabID(std::string_view value);

  // Online: the run's XP; offline: the preference `playerXP`.
  static int playerXP();
  // Stores the value (0 when negative) for the run and in the preference `playerXP`; online it is also
  // written to the player data "playerXP" (private). Then raises onPlayerXPModifiedEvent with it.
  static void SetPlayerXP(int value);

  // Online with a currency: its balance; otherwise the preference `coins`.
  static int totalCoins();
  // Creates `currency` with the balance and sets the preference `coins` to the same number.
  static void InitCurrency(int initialBalace);

  // XP + amount (increase) or XP - amount, stored through SetPlayerXP. An increase also counts
  // `amount` on "score2000xp", "score5000xp" and "score10000xp", in that order.
  static void UpdatePlayerXP(int amount, bool increase);

  // Online: through `currency` (nothing when no login has created it yet in this run). Offline: the
  // preference `coins` changes by `amount`, never below 0, and the coin sound plays.
  static void AddCoins(int amount);
  static void SubtractCoins(int amount);

  // The avatar look-ups of the back-end manager. The callback never receives a picture (it is called
  // with null on a failed look-up); pictures come from the game data's avatar list by index.
  using ProfileImageCallback = std::function<void(const Sprite* avatar)>;
  static void GetProfileImage(const std::string& playfabID, int avatarIndex, ProfileImageCallback callback);
  // Online only; offline nothing happens.
  static void GetLocalPlayerProfileImage(ProfileImageCallback callback);

  // The local player's public profile, read now: name, id, avatar index, avatar address, coins, wins.
  static PlayerProfileCC GetProfileCC();
  static std::string GetProfileCCJSON();
  // An empty text logs "ParseProfileCCJSON parsing error : json is IsNullOrEmpty" and gives none; a
  // text that is no profile object logs the fault and gives none.
  static std::optional<PlayerProfileCC> ParseProfileCCJSON(std::string_view json);

  // Writes "PlayerProfile created" once and installs the XP source of Game::GetPlayerLevel. Every
  // member calls it; the back-end manager calls it when it wakes.
  static void EnsureCreated();

  // Forgets the run's values (name, id, XP, currency). For tests that simulate a new run.
  static void ResetForNewRun();

 private:
  static inline bool _created = false;
  static inline std::string _playerName = "Player";
  static inline std::string _playFabID;
  static inline int _xp = 0;
  // The run's values as ResetForNewRun leaves them, no listeners, and not yet created (so the next
  // use installs the XP source again, which the game's reset drops).
  static inline const ProcessState::Registrar _processState{"PlayerProfile", StateLayer::BACKEND, StateScope::Run, [] {
    ResetForNewRun();
    _created = false;
    onPlayerNameUpdatedEvent.Clear();
    onPlayerXPModifiedEvent.Clear();
  }};
};

}  // namespace fourinarow

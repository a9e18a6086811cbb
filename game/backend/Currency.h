// Currency: the local player's coin balance while the device is online. Every change is mirrored to
// the back end's currency "CN" and to the preference `coins`; the back end's answers are only logged,
// so the local balance is the one the app shows and sends in profiles. Never negative.
//
//   PlayerProfile::InitCurrency(balanceFromLogin);    // creates PlayerProfile::currency
//   PlayerProfile::currency->AddCoins(50);
#pragma once

#include "platform/Event.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class Currency {
 public:
  // Raised after every change with (previous balance, new balance); the constructor raises (0, start).
  static inline Event<int, int> OnPlayerCoinsUpdatedEvent;
  static inline const ProcessState::Registrar _processState{"Currency", StateLayer::BACKEND, StateScope::Run,
                                                            [] { OnPlayerCoinsUpdatedEvent.Clear(); }};

  // `initialCoins` below 0 starts at 0.
  explicit Currency(int initialCoins);

  int totalCoins() const { return _totalCoins; }
  // Stores `value`, or 0 when it is negative. Raises nothing and sends nothing.
  void SetTotalCoins(int value);

  // Adds `amount` (may be negative; the balance stops at 0), raises the event, plays the coin sound,
  // asks the back end to add the same `amount`, and stores the balance in the preference `coins`.
  void AddCoins(int amount);
  // Subtracts `amount` (the balance stops at 0), plays the coin sound, raises the event, asks the back
  // end to subtract the same `amount`, and stores the balance in the preference `coins`.
  void SubtractCoins(int amount);

 private:
  int _totalCoins = 0;
};

}  // namespace fourinarow

// Currency: the online coin balance, mirrored to the back end's "CN" and to the preference `coins`.
#include "backend/Currency.h"

#include <algorithm>
#include <limits>

#include "backend/BackendGuards.h"
#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "platform/Log.h"
#include "services/SoundManager.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {

// Changes the local balance first and then tells the others: listeners, the sound, the back end
// and the stored preference. AddCoins and SubtractCoins calculate in long long and clamp to 0 up
// to the largest int, while SendChange passes on the requested amount, not the clamped difference.
// Taking 80 from 50 leaves 0 here and still sends 80.
int ClampedBalance(long long balance) {
  return static_cast<int>(std::clamp<long long>(balance, 0, std::numeric_limits<int>::max()));
}

void PlayCoinJingle() {
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::CoinJingle, 1.0f);
}

// The back end's answers are only logged; the local balance stays as it is.
void SendChange(int amount, bool add) {
  // Without a manager or a client nothing is sent, and the local change stands. The callbacks
  // capture nothing, so a late answer does not depend on the Currency object.
  IBackend* backend = PlayFabManager::instance ? PlayFabManager::instance->backend() : nullptr;
  if (!backend) return;
  auto onSuccess = [](const CurrencyResult& result) {
    Log::Info("Coins Updated. Balance : " + std::to_string(result.balance));
  };
  auto onError = [](const BackendError& error) { Log::Info("Coins Updated Failed. Balance : " + error.message); };
  if (add) {
    backend->AddCurrency(BackendKeys::CURRENCY_COINS, amount, onSuccess, onError);
  } else {
    backend->SubtractCurrency(BackendKeys::CURRENCY_COINS, amount, onSuccess, onError);
  }
}

}  // namespace

Currency::Currency(int initialCoins) : _totalCoins(std::max(0, initialCoins)) {
  OnPlayerCoinsUpdatedEvent.Raise(0, _totalCoins);
}

void Currency::SetTotalCoins(int value) { _totalCoins = std::max(0, value); }

void Currency::AddCoins(int amount) {
  int previous = _totalCoins;
  // Widening before the addition matters: 2147483600 + 100 would overflow an int, but here it is
  // clamped to 2147483647.
  _totalCoins = ClampedBalance(static_cast<long long>(previous) + amount);
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  PlayCoinJingle();
  SendChange(amount, true);
  PlayerPreference::SetCoins(_totalCoins);
}

void Currency::SubtractCoins(int amount) {
  int previous = _totalCoins;
  _totalCoins = ClampedBalance(static_cast<long long>(previous) - amount);
  PlayCoinJingle();
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  SendChange(amount, false);
  PlayerPreference::SetCoins(_totalCoins);
}

}  // namespace fourinarow

// Game: shared state, queries and levels.
#include "state/Game.h"

#include <climits>

#include "platform/Device.h"
#include "platform/Log.h"

namespace fourinarow {
namespace {
// T(L): the experience points needed to reach level L from 0, held at INT_MAX when it does not fit.
int LevelTotal(long long level) {
  // Going from level n to n + 1 costs 50 + 25 n, and this is the sum of those costs: level 3 gives
  // 150 + 75 = 225. The long long arithmetic lets the comparison with INT_MAX happen before
  // narrowing.
  long long total = 50 * level + 25 * level * (level - 1) / 2;
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}
}  // namespace

bool Game::isOnlineMode(GameModes mode) {
  return mode == GameModes::OnlineRandom || mode == GameModes::OnlinePrivate || mode == GameModes::OnlineTournament;
}

bool Game::isOnlineGame() { return isOnlineMode(gameMode); }

bool Game::isConnectedToInternet() { return Device::IsNetworkReachable(); }

bool Game::isPortrait() {
  if (!Device::hasMainCamera()) {
    Log::Error("Set at least one camera tag as main camera in every scene");
    return false;
  }
  return Device::aspectRatio() < 1.0f;
}

void Game::SetUIState(UIScreens screen) {
  // Saved before the overwrite, and both fields are set before the event, so a listener already
  // sees the new pair.
  prevUIScreen = uiScreen;
  uiScreen = screen;
  if (onUIStateChangedEvent.HasListeners()) onUIStateChangedEvent.Raise(screen);
}

int Game::FindMyLevel(int xp, int& levelMin, int& nextLevelMax) {
  int level = 0;
  if (xp >= 1) {
    long long remaining = xp;
    do {
      // Pays for one level at a time: 130 points leave 80 (level 1), then 5 (level 2), then -95,
      // which ends the loop at level 2. Exactly 125 leaves 0 and also ends at level 2.
      remaining -= 50 + 25LL * level;
      if (remaining >= 0) ++level;
    } while (remaining > 0);
  }
  levelMin = LevelTotal(level);
  nextLevelMax = LevelTotal(level + 1LL);
  return level;
}

void Game::GetPlayerLevel(const OnPlayerXPUpdated& callback) {
  GetPlayerLevel(playerXPSource ? playerXPSource() : 0, callback);
}

void Game::GetPlayerLevel(int xp, const OnPlayerXPUpdated& callback) {
  int levelMin = 0, nextLevelMax = 0;
  curLevel = FindMyLevel(xp, levelMin, nextLevelMax);
  if (prevLevel == 0) prevLevel = curLevel;
  bool didLevelup = curLevel > prevLevel;
  // Only ever raised here, so a level lost and regained is not reported twice; a jump over several
  // levels is reported once.
  if (didLevelup) prevLevel = curLevel;
  // For 130 points the bounds are 125 and 225, so the progress is 5 / 100 = 0.05.
  long long span = static_cast<long long>(nextLevelMax) - levelMin;
  normalizedXP = span > 0 ? static_cast<float>(static_cast<double>(static_cast<long long>(xp) - levelMin) / span) : 0.0f;
  if (callback) callback(curLevel, normalizedXP, didLevelup);
}

void Game::ResetState() {
  gameMode = GameModes::None;
  uiScreen = UIScreens::None;
  prevUIScreen = UIScreens::None;
  roomName.clear();
  acceptingInvite = false;
  photonRemoteGameVersion = -1;
  tweeningUI = false;
  curLevel = 0;
  prevLevel = 0;
  normalizedXP = 0;
}

}  // namespace fourinarow

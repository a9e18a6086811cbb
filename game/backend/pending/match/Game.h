// Stand-in until the match library provides this header; added to the include path only while
// game/match/Game.h does not exist.
#pragma once
#include <functional>
#include "platform/Device.h"
namespace fourinarow {
class Game {
 public:
  static bool isConnectedToInternet() { return Device::IsNetworkReachable(); }
  static constexpr const char* STATS_SCORE = "Score";
  static constexpr const char* STATS_HIGHSCORE = "HighScore";
  static constexpr const char* PHOTONGAMEVERSION = "photongameversion";
  static constexpr const char* CURRENCY_COINS = "CN";
  static constexpr const char* PLAYERDATA_PLAYERXP = "playerXP";
  static constexpr const char* PLAYERDATA_ADSREMOVED = "adsRemoved";
  static constexpr const char* PLAYERDATA_GUESTAVATARID = "guestAvatarID";
  static constexpr const char* PLAYERDATA_ACHIEVEMENTS = "achievements";
  static constexpr const char* PLAYERDATA_PUSHID = "pushNotificationID";
  static inline int photonRemoteGameVersion = -1;
  static inline std::function<int()> playerXPSource;
};
}

// BackendKeys: the names the game's data has on the back end: statistics, the virtual currency, the
// player data keys and the title data key of the online protocol version.
//
//   backend->SubmitStatistic(BackendKeys::STATS_SCORE, backend->winCount);
#pragma once

namespace fourinarow {

struct BackendKeys {
  static constexpr const char* STATS_SCORE = "Score";
  static constexpr const char* STATS_HIGHSCORE = "HighScore";
  static constexpr const char* PHOTONGAMEVERSION = "photongameversion";
  static constexpr const char* CURRENCY_COINS = "CN";
  static constexpr const char* PLAYERDATA_PLAYERXP = "playerXP";
  static constexpr const char* PLAYERDATA_ADSREMOVED = "adsRemoved";
  static constexpr const char* PLAYERDATA_GUESTAVATARID = "guestAvatarID";
  static constexpr const char* PLAYERDATA_ACHIEVEMENTS = "achievements";
  static constexpr const char* PLAYERDATA_PUSHID = "pushNotificationID";
};

}  // namespace fourinarow

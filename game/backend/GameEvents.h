// GameEvents: the telemetry event names, sent by member name.
#pragma once

#include <string_view>

namespace fourinarow {

// Numbers the telemetry events from 0 to 24 without gaps, so that GameEventName can use an event's
// value directly as the index of its text. The enum and the table must therefore keep the same
// order and length.
enum class GameEvents {
  None = 0,
  ButtonClick = 1,
  LaunchGame = 2,
  Login = 3,
  OpenStore = 4,
  InviteFrindsFromMainMenu = 5,
  InviteFrindsFromGame = 6,
  MakePurchase = 7,
  PlayGameMode = 8,
  WonGame = 9,
  OpenDailyReward = 10,
  GameError = 11,
  GameCompleted = 12,
  RateUs = 13,
  ChangeLanguage = 14,
  LocalNotificationFired = 15,
  LocalNotificationTapped = 16,
  MAXCCUReaded = 17,
  AcceptedPrivateGameThroughPushNotification = 18,
  InvitedOfflinePlayers = 19,
  PlayOnlineRandom = 20,
  PlayOnlinePrivate = 21,
  PlayPVP = 22,
  PlayPlayerVsAI = 23,
  ShareGame = 24,
};

// Looks the text up by position: MakePurchase is 7 and names[7] is "MakePurchase". The returned
// view points to a string literal, so it stays valid after the local table is gone.
constexpr std::string_view GameEventName(GameEvents e) {
  constexpr std::string_view names[] = {"None",
                                        "ButtonClick",
                                        "LaunchGame",
                                        "Login",
                                        "OpenStore",
                                        "InviteFrindsFromMainMenu",
                                        "InviteFrindsFromGame",
                                        "MakePurchase",
                                        "PlayGameMode",
                                        "WonGame",
                                        "OpenDailyReward",
                                        "GameError",
                                        "GameCompleted",
                                        "RateUs",
                                        "ChangeLanguage",
                                        "LocalNotificationFired",
                                        "LocalNotificationTapped",
                                        "MAXCCUReaded",
                                        "AcceptedPrivateGameThroughPushNotification",
                                        "InvitedOfflinePlayers",
                                        "PlayOnlineRandom",
                                        "PlayOnlinePrivate",
                                        "PlayPVP",
                                        "PlayPlayerVsAI",
                                        "ShareGame"};
  int i = static_cast<int>(e);
  // The bound 24 is the last index of the table and is written by hand. A new event needs its
  // enumerator, its text at the same position and a higher bound; until the bound is raised, event
  // 25 gives an empty view. Values outside the range, such as -1, do so too.
  return i >= 0 && i <= 24 ? names[i] : std::string_view{};
}

}  // namespace fourinarow

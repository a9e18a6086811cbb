// The game's shared enumerations: chip colours, match modes, seat kinds, login kinds and screens,
// with the member names that cross the network and the preferences.
//
//   Game::gameMode = GameModes::PlayerVsAI;
//   std::string property(GameModesName(GameModes::OnlineRandom));   // "OnlineRandom"
#pragma once

#include <optional>
#include <string_view>

#include "rules/ChipColor.h"

namespace fourinarow {

// The way a match is played. OnlineTournament is accepted and has no behaviour.
enum class GameModes {
  None = 0,
  PlayerVsPlayer = 1,
  PlayerVsAI = 2,
  OnlineRandom = 3,
  OnlinePrivate = 4,
  OnlineTournament = 5,
};

enum class PlayerType { LocalPlayer = 0, Opponent = 1 };

enum class LoginType { None = 0, Guest = 1 };

enum class UIScreens { None = 0, SplashScreen = 1, MainMenu = 2, GamePlayScreen = 3, GameOverScreen = 4 };

constexpr std::string_view ChipColorName(ChipColor c) {
  switch (c) {
    case ChipColor::None: return "None";
    case ChipColor::Chip1: return "Chip1";
    case ChipColor::Chip2: return "Chip2";
  }
  return {};
}

// The member name, which is also the room property "GameMode" and the invitation's game mode.
constexpr std::string_view GameModesName(GameModes m) {
  switch (m) {
    case GameModes::None: return "None";
    case GameModes::PlayerVsPlayer: return "PlayerVsPlayer";
    case GameModes::PlayerVsAI: return "PlayerVsAI";
    case GameModes::OnlineRandom: return "OnlineRandom";
    case GameModes::OnlinePrivate: return "OnlinePrivate";
    case GameModes::OnlineTournament: return "OnlineTournament";
  }
  return {};
}

// The mode with that member name, or none for an unknown name.
constexpr std::optional<GameModes> ParseGameModes(std::string_view name) {
  for (int i = 0; i <= 5; ++i) {
    auto m = static_cast<GameModes>(i);
    if (GameModesName(m) == name) return m;
  }
  return std::nullopt;
}

constexpr std::string_view PlayerTypeName(PlayerType t) {
  return t == PlayerType::LocalPlayer ? "LocalPlayer" : "Opponent";
}

// Stored in the preferences by member name.
constexpr std::string_view LoginTypeName(LoginType t) { return t == LoginType::Guest ? "Guest" : "None"; }

constexpr std::string_view UIScreensName(UIScreens s) {
  switch (s) {
    case UIScreens::None: return "None";
    case UIScreens::SplashScreen: return "SplashScreen";
    case UIScreens::MainMenu: return "MainMenu";
    case UIScreens::GamePlayScreen: return "GamePlayScreen";
    case UIScreens::GameOverScreen: return "GameOverScreen";
  }
  return {};
}

}  // namespace fourinarow

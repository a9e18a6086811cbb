// Game: the state every part of the app shares for the whole run (the current mode and screen, the
// online room's name, remote settings), the game's constants, the application-wide events, and
// levels from experience points. The back end's key names are in backend/BackendKeys.h.
//
//   Game::gameMode = GameModes::PlayerVsAI;
//   if (Game::isOnlineGame()) ...
//   Game::GetPlayerLevel([](int level, float progress, bool didLevelup) { ... });
//
// All members are static and belong to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "state/Enums.h"

namespace fourinarow {

class Game {
 public:
  // --- State of the run --------------------------------------------------------------------
  static inline GameModes gameMode = GameModes::None;
  static inline UIScreens uiScreen = UIScreens::None;
  static inline UIScreens prevUIScreen = UIScreens::None;
  // The current online room's name (a private game's room code).
  static inline std::string roomName;
  // True while an accepted invitation to a private game is being joined; cleared on a board reset.
  static inline bool acceptingInvite = false;
  // The online protocol version from the back end's title data; -1 until it has been read.
  static inline int photonRemoteGameVersion = -1;
  // True while a screen transition animates.
  static inline bool tweeningUI = false;
  // The level of the last GetPlayerLevel, the level a level-up is measured against (0: not known
  // yet), and the progress within the current level (0 to 1).
  static inline int curLevel = 0;
  static inline int prevLevel = 0;
  static inline float normalizedXP = 0;

  // --- Constants ---------------------------------------------------------------------------
  static constexpr uint8_t MAXPLAYERS = 2;
  static constexpr float TURNTIME = 30.0f;  // seconds of one online turn
  static constexpr const char* GAMESCENENAME = "GameScene";
  static constexpr float SAMPLECONST = 10.0f;

  // --- Application-wide events ---------------------------------------------------------------
  using OnUIStateChanged = std::function<void(UIScreens screen)>;
  using OnGameNotification = std::function<void(const std::string& message)>;
  using OnMessageRecieved = std::function<void(const std::string& sender, const std::string& message)>;
  using OnRequest = std::function<void(const std::string& message)>;
  // The result of GetPlayerLevel (not an event).
  using OnPlayerXPUpdated = std::function<void(int curLevel, float normalizedXP, bool didLevelup)>;

  static inline Event<UIScreens> onUIStateChangedEvent;
  // Short notices for the player (a friend's answer to a request or challenge); shown as a toast.
  static inline Event<std::string> onGameNotificationEvent;
  static inline Event<std::string, std::string> onMessageRecievedEvent;  // (sender, message)
  static inline Event<std::string> onFriendRequestEvent;
  static inline Event<std::string> onGameRequestEvent;

  // --- Queries -----------------------------------------------------------------------------
  // True for OnlineRandom, OnlinePrivate and OnlineTournament.
  static bool isOnlineGame();
  static bool isOnlineMode(GameModes mode);
  // True unless the platform reports the network as not reachable.
  static bool isConnectedToInternet();
  // True when the main camera is taller than wide. Without a main camera it logs an error and
  // answers false.
  static bool isPortrait();

  // Remembers the screen shown before and raises onUIStateChangedEvent(screen).
  static void SetUIState(UIScreens screen);

  // --- Levels ------------------------------------------------------------------------------
  // The level for `xp`: the largest L whose total T(L) = 50 L + 25 L (L - 1) / 2 is at most xp
  // (levels start at 0). `levelMin` receives T(level) and `nextLevelMax` T(level + 1); totals that
  // do not fit an int are held at INT_MAX.
  static int FindMyLevel(int xp, int& levelMin, int& nextLevelMax);

  // The experience points GetPlayerLevel reads. The player profile installs itself here when it is
  // first used (it returns the profile's playerXP); unset, the points read as 0.
  static inline std::function<int()> playerXPSource;

  // Computes the level of the profile's experience points (playerXPSource), updates curLevel,
  // prevLevel and normalizedXP, and calls `callback` (which may be empty) with the level, the
  // progress and whether a level-up happened since the last known level.
  // NOTE: prevLevel 0 means "not known yet", so the step from level 0 to 1 is taken as the first
  // known level and not reported as a level-up.
  static void GetPlayerLevel(const OnPlayerXPUpdated& callback);
  // The same for a given number of experience points.
  static void GetPlayerLevel(int xp, const OnPlayerXPUpdated& callback);

  static float GetIOSVersion() { return 0.0f; }

  // Puts the run's state back to its defaults (a new run; tests). Listeners and the XP source stay.
  static void ResetState();

 private:
  // The run's state as ResetState puts it, and no listeners or XP source.
  static inline const ProcessState::Registrar _processState{"Game", StateLayer::STATE, StateScope::Run, [] {
    ResetState();
    playerXPSource = nullptr;
    onUIStateChangedEvent.Clear();
    onGameNotificationEvent.Clear();
    onMessageRecievedEvent.Clear();
    onFriendRequestEvent.Clear();
    onGameRequestEvent.Clear();
  }};
};

}  // namespace fourinarow

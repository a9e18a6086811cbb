// GameManager: the play scene's match controller (one instance, GameManager::instance). It sets up
// a match for each mode (pass and play, against the computer, online against a random opponent),
// keeps the seats and whose turn it is, hands the turn on after every drop, shows the status line,
// and ends matches: result text, win statistic, an interstitial every third offline match, and the
// restart two seconds later with the loser to move first. It also runs the online turn timeout.
//
//   gameManager->PlayPVP(true);                   // asks "Leave"/"Cancel" first
//   gameManager->SetPlayersTurn(1, lastCell);     // online: the multiplayer component hands turns on
//
// The developer switch `testingAIvsAI` lets the computer play both seats without delays and without
// restarts; nothing is opened at start then, and the match begins after the back-end set-up.
//
// The board asks it about the match through BoardMatch (board/BoardLinks.h); it drives the main
// screens through MatchScene (match/MatchScene.h), which the main scene controller implements.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/BoardLinks.h"
#include "match/GameData.h"
#include "match/MatchScene.h"
#include "match/Player.h"
#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"
#include "platform/tween/Tween.h"

namespace fourinarow {

class FourInARow;
class Image;
class Text;
class Vibrations;

class GameManager : public Component, public BoardMatch {
 public:
  static inline GameManager* instance = nullptr;
  static inline const ProcessState::Registrar _processState{"GameManager", StateLayer::MATCH, StateScope::Run, [] { instance = nullptr; }};

  // Scene references.
  Ref<Vibrations> vibrations;
  Ref<MatchScene> uiGameSceneController;  // the main scene controller
  Ref<FourInARow> fourInARow;
  Ref<Text> statusText;
  Ref<Image> winPatternOutline;

  // The match's seats, in the order they were added.
  std::vector<std::shared_ptr<Player>> players;
  int currentThemeIndex = 0;       // into gameData().gameThemes
  int localGameCount = 0;          // offline matches since the last interstitial, 0-2
  int currentPlayerIndex = -1;     // the seat whose turn it is; -1 while a match is set up
  uint8_t currentGameWinner = 0;   // the last winner as a byte (a draw's -1 is 255)
  bool gameOver = false;
  bool testingAIvsAI = false;
  Vec2 winPatternOutlineDefaultSize;
  // The looping pulse of the status line in online play; see TweenStatusText.
  TweenHandle playerTurnTween;

  const GameData& gameData() const { return _gameData; }
  void SetGameData(GameData data) { _gameData = std::move(data); }

  // First-match searches of `players`; null when there is none.
  Player* localPlayer() const;
  Player* opponentPlayer() const;
  Player* currentPlayer() const;
  uint8_t totalPlayers() const override { return static_cast<uint8_t>(players.size()); }
  // gameData().gameThemes[currentThemeIndex]; null when the index names no theme.
  const GameTheme* currentGameTheme() const override;

  // --- What the board asks (BoardMatch) ---------------------------------------------------------
  std::optional<BoardSeat> localSeat() const override { return SeatOf(localPlayer()); }
  std::optional<BoardSeat> opponentSeat() const override { return SeatOf(opponentPlayer()); }
  std::optional<BoardSeat> currentSeat() const override { return SeatOf(currentPlayer()); }
  int currentSeatIndex() const override { return currentPlayerIndex; }
  bool isGameOver() const override { return gameOver; }
  bool isTestingAIvsAI() const override { return testingAIvsAI; }
  Vibrations* boardHaptics() const override { return vibrations.get(); }
  Image* winLineOutline() const override { return winPatternOutline.get(); }
  BoardLineIndicator* boardLineIndicator() const override { return uiGameSceneController.get(); }
  // The computer-against-computer run: testingLevels per seat. Against the computer offline: the
  // level in the preferences. Otherwise (the disguised online opponent included) Classic.
  rules::Level aiLevel(int seatIndex) const override;
  const rules::OpeningBook* openingBook() const override { return openingBookData.get(); }

  // --- Levels ---------------------------------------------------------------------------------
  // The levels of seat 0 and seat 1 in the computer-against-computer run (Classic unless --levels).
  std::array<rules::Level, 2> testingLevels{rules::Level::Classic, rules::Level::Classic};
  // The solver's opening book (assets/solver/opening-book.txt); null plays without one.
  std::shared_ptr<const rules::OpeningBook> openingBookData;
  // The level against the computer offline, from the preferences.
  static rules::Level offlineAILevel();
  // Keeps `level` in the preferences and, in a match against the computer, shows it on the panel;
  // it plays from the computer's next move.
  void SetOfflineAILevel(rules::Level level);
  // The opponent panel's name against the computer: "AI", or "AI · Hard" above Classic.
  static std::string ComputerName(rules::Level level);

  // --- Starting matches ----------------------------------------------------------------------
  // Each asks "Are you sure \n you want to leave the game?" (Leave / Cancel) first when
  // `showLeaveGameDialog` is set; PlayPlayerVsAI only when `isFirstLaunch` is not.
  void PlayPVP(bool showLeaveGameDialog);
  void PlayPlayerVsAI(bool isFirstLaunch, bool showLeaveGameDialog);
  void PlayOnlineRandomGame(bool showLeaveGameDialog);
  // The computer against itself: seat 0 (local, Chip2) and seat 1 (opponent, Chip1).
  void PlayTestAIVsAI();
  void PlayOnlineTournament() {}

  // --- Driven by the multiplayer component -------------------------------------------------------
  void CreateOnlinePlayerEntity(std::shared_ptr<Player> player);
  void SetPlayersTurn(int currentPlayerIndex, int lastTappedCellIndex);
  // The end of a match (the board's game-over event and the network's); a second report is ignored.
  void onGameOver(int winner, bool isDraw);
  // Starts the next match with the same seats: the seat after `lastGameWinner` (as a byte) moves first.
  void RestartGame(int lastGameWinner);
  void ResetBoard();

  // --- Internal steps, public for the scene and the tests -----------------------------------------
  void ChangePlayerTurn(int lastTappedCellIndex);
  void onTurn(int turnIndex, int lastTappedCellIndex);
  void OnOnlineTurnTimer();
  void TweenStatusText();
  void StartLocalGame();
  void ResetPlayersList() { players.clear(); }
  void CreatePVPGame();
  void CreatePlayerVsAIGame(bool isFirstLaunch);
  void CreateOnlineRandomGame();
  void onPlayfabSetupCompleteEvent(bool success);
  void onGameNotification(const std::string& message);

  // The status line's text (empty without one).
  std::string statusLine() const;

 protected:
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  // Runs `createMatch` now, or after "Leave" in the confirmation (leaving an online room first).
  void LeaveGameThen(bool askFirst, bool closePauseWindow, std::function<void()> createMatch);
  void SetStatus(const std::string& text);
  static std::optional<BoardSeat> SeatOf(const Player* player);
  // "Player 1 Turn" / "Your Turn"... for the current seat in the current mode; "" when the mode has none.
  std::string TurnText(bool onlineFallback) const;

  GameData _gameData;
  Subscription _turnSubscription;
  Subscription _gameOverSubscription;
  Subscription _setupSubscription;
  Subscription _notificationSubscription;
};

}  // namespace fourinarow

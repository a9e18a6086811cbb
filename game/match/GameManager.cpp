// GameManager: match set-up, turns, the end of a match and the restart.
#include "match/GameManager.h"

#include <chrono>
#include <ctime>

#include "backend/BackendKeys.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "online/PhotonManager.h"
#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/SceneSingleton.h"
#include "platform/widgets/Widgets.h"
#include "services/AdsManager.h"
#include "state/PlayerPreference.h"
#include "services/ExtensionUtils.h"
#include "services/SoundManager.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// The scene's widgets are Refs: one destroyed with its panel is skipped.
void SetActive(const Ref<GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}

// Sends one event to the back end, with its own name as the key and "true" as the value. Without a
// PlayFabManager the event is dropped.
void LogTelemetry(GameEvents event) {
  if (PlayFabManager::instance) {
    std::string name(GameEventName(event));
    PlayFabManager::instance->LogEvent(event, EventBody(name, "true"));
  }
}

std::string LocalDateTime() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // localtime_r fills the caller's struct, so no static buffer is shared with other threads. The
  // formatted text takes 19 characters plus the terminator, which fits in the 32 bytes.
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// --- Seats ---------------------------------------------------------------------------------------

Player* GameManager::localPlayer() const {
  // The first player of this type wins, and null entries are skipped. The result is null while the
  // list has no local player, for example before the seats of an online match are added, so
  // callers check it.
  for (const auto& p : players)
    if (p && p->playerType == PlayerType::LocalPlayer) return p.get();
  return nullptr;
}

Player* GameManager::opponentPlayer() const {
  for (const auto& p : players)
    if (p && p->playerType == PlayerType::Opponent) return p.get();
  return nullptr;
}

// Matches on the player's id, not on the place in the list. An index of -1, set while a match is
// being created, finds nobody as long as ids start at 0.
Player* GameManager::currentPlayer() const {
  for (const auto& p : players)
    if (p && p->id == currentPlayerIndex) return p.get();
  return nullptr;
}

// Copies the player's seat data at the time of the call; the turn flag in the copy doesn't follow
// later turns. No player gives an empty optional.
std::optional<BoardSeat> GameManager::SeatOf(const Player* player) {
  if (!player) return std::nullopt;
  return BoardSeat{player->id, player->chipColor, player->isAI, player->isMyTurn()};
}

// Null for an index outside the theme list. GameData::GetChip relies on that to fall back to the
// first theme. The pointer goes into the theme vector, so it holds only while that vector is
// unchanged.
const GameTheme* GameManager::currentGameTheme() const {
  if (currentThemeIndex < 0 || static_cast<size_t>(currentThemeIndex) >= _gameData.gameThemes.size()) return nullptr;
  return &_gameData.gameThemes[static_cast<size_t>(currentThemeIndex)];
}

std::string GameManager::statusLine() const { return statusText ? statusText->text : std::string(); }

void GameManager::SetStatus(const std::string& text) {
  if (statusText) statusText->text = text;
}

// --- Life ------------------------------------------------------------------------------------------

void GameManager::Awake() {
  // A manager that fails to claim the instance stops here, before it touches the log level or the
  // screen setting.
  if (!SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Drop})) return;
  Log::SetLevel(LogLevel::Off);
  Device::SetKeepScreenOn(true);
}

void GameManager::OnDestroy() { SceneSingleton::Release(instance, this); }

// The handlers capture this directly, so the subscriptions must not outlast the component's active
// time; OnDisable resets all four.
void GameManager::OnEnable() {
  _turnSubscription = FourInARow::onTurnEvent.Subscribe([this](int turn, int cell) { onTurn(turn, cell); });
  _gameOverSubscription =
      FourInARow::onGameOverEvent.Subscribe([this](int winner, bool isDraw) { onGameOver(winner, isDraw); });
  _setupSubscription =
      PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool success) { onPlayfabSetupCompleteEvent(success); });
  _notificationSubscription =
      Game::onGameNotificationEvent.Subscribe([this](const std::string& message) { onGameNotification(message); });
}

void GameManager::OnDisable() {
  _turnSubscription.Reset();
  _gameOverSubscription.Reset();
  _setupSubscription.Reset();
  _notificationSubscription.Reset();
}

void GameManager::Start() {
  if (winPatternOutline) {
    // The scene's size is recorded before any match starts, because ResetBoard restores the
    // outline to it for each new match.
    winPatternOutlineDefaultSize = winPatternOutline->gameObject()->rect().sizeDelta;
    winPatternOutline->gameObject()->SetActive(false);
  }
  // The first match is against the computer and starts after a second. Passing true for the first
  // launch suppresses the leave question, since there is no match to leave yet. A test run starts
  // from the back-end set-up event instead.
  if (!testingAIvsAI) ExtensionUtils::InvokeDelayed(this, [this] { PlayPlayerVsAI(true, true); }, 1.0f);
}

// The result of the set-up isn't looked at: ads and online play are started after a failed set-up
// too, each only if its manager exists.
void GameManager::onPlayfabSetupCompleteEvent(bool) {
  if (testingAIvsAI) ExtensionUtils::InvokeDelayed(this, [this] { PlayTestAIVsAI(); }, 1.0f);
  if (AdsManager::instance) AdsManager::instance->StartAdManager();
  if (PhotonManager::instance) PhotonManager::instance->InitPhoton();
}

void GameManager::onGameNotification(const std::string& message) { DialogBox::ShowToastMessage(message, 3.0f); }

// --- Starting matches --------------------------------------------------------------------------------

void GameManager::LeaveGameThen(bool askFirst, bool closePauseWindow, std::function<void()> createMatch) {
  if (!askFirst) {
    createMatch();
    return;
  }
  Ref<GameManager> self(this);
  DialogBox::Show("Alert", "Are you sure \n you want to leave the game?", "Leave", "Cancel",
                  [self, closePauseWindow, createMatch](bool response, bool) {
                    // The dialog can outlive the manager. The Ref is tested before createMatch
                    // runs, because the callers' functions capture the manager as a plain pointer.
                    if (!response || !self) return;
                    if (closePauseWindow && self->uiGameSceneController) self->uiGameSceneController->ClosePauseWindow();
                    PhotonManager* photon = PhotonManager::instance;
                    // The mode still describes the old match here, as createMatch is what changes
                    // it. Leaving a room takes time, so the new match waits for LeaveGame's
                    // callback, and the manager is tested again by then.
                    if (photon && photon->isInRoom() && Game::isOnlineGame()) {
                      photon->LeaveGame([self, createMatch] {
                        if (self) createMatch();
                      });
                    } else {
                      createMatch();
                    }
                  });
}

void GameManager::PlayPVP(bool showLeaveGameDialog) {
  LeaveGameThen(showLeaveGameDialog, false, [this] { CreatePVPGame(); });
}

void GameManager::PlayPlayerVsAI(bool isFirstLaunch, bool showLeaveGameDialog) {
  if (uiGameSceneController) uiGameSceneController->HideChatWindow();
  Log::Info(std::string("PlayPlayerVsAI ") + (isFirstLaunch ? "True" : "False") + " " +
            (showLeaveGameDialog ? "True" : "False") + " " + (Game::acceptingInvite ? "True" : "False"));
  // The first launch overrides the request for a question: (true, true) starts the match directly,
  // while (false, true) asks first.
  LeaveGameThen(showLeaveGameDialog && !isFirstLaunch, false, [this, isFirstLaunch] { CreatePlayerVsAIGame(isFirstLaunch); });
}

void GameManager::PlayOnlineRandomGame(bool showLeaveGameDialog) {
  LeaveGameThen(showLeaveGameDialog, true, [this] { CreateOnlineRandomGame(); });
}

void GameManager::CreatePVPGame() {
  LogTelemetry(GameEvents::PlayPVP);
  if (uiGameSceneController) {
    uiGameSceneController->HideAllButtonSelectionStates();
    SetActive(uiGameSceneController->playerVsPlayerSelectedStateImage, true);
  }
  DialogBox::ShowToastMessage("Playing Pass And Play Game", 3.0f);
  ResetBoard();
  ResetPlayersList();
  if (uiGameSceneController) uiGameSceneController->ShowOfflineOpponentProfile("Player 2", 1);
  // StartLocalGame advances the turn by one, so -1 makes seat 0 the first to play.
  currentPlayerIndex = -1;
  players.push_back(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false));
  players.push_back(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, false));
  // The mode must be set before StartLocalGame, whose turn text depends on it.
  Game::gameMode = GameModes::PlayerVsPlayer;
  StartLocalGame();
}

void GameManager::CreatePlayerVsAIGame(bool isFirstLaunch) {
  LogTelemetry(GameEvents::PlayPlayerVsAI);
  if (uiGameSceneController) {
    uiGameSceneController->HideAllButtonSelectionStates();
    SetActive(uiGameSceneController->playerVsAISelectedStateImage, true);
  }
  DialogBox::ShowToastMessage("Playing Player Vs AI Game", isFirstLaunch ? 4.0f : 2.0f);
  ResetBoard();
  ResetPlayersList();
  // The name shows the saved level, the same one aiLevel returns for the opponent in this mode.
  if (uiGameSceneController) uiGameSceneController->ShowOfflineOpponentProfile(ComputerName(offlineAILevel()), 1);
  currentPlayerIndex = -1;
  players.push_back(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip1, 0, false, PlayerProfile::GetProfileCC()));
  // The fourth argument makes this seat a computer player; the same seat in pass and play gets
  // false. The ids 0 and 1 must match the values currentPlayerIndex runs through.
  players.push_back(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, true));
  Game::gameMode = GameModes::PlayerVsAI;
  StartLocalGame();
}

// Test matches take the level by seat from testingLevels, with Classic for a seat other than 0 or
// 1. The test check comes first because test matches also run in PlayerVsAI mode and would
// otherwise use the saved level.
rules::Level GameManager::aiLevel(int seatIndex) const {
  if (testingAIvsAI) return seatIndex == 0 || seatIndex == 1 ? testingLevels[static_cast<size_t>(seatIndex)] : rules::Level::Classic;
  if (Game::gameMode == GameModes::PlayerVsAI) return offlineAILevel();
  return rules::Level::Classic;
}

rules::Level GameManager::offlineAILevel() { return rules::LevelFromNumber(PlayerPreference::aiLevel()); }

void GameManager::SetOfflineAILevel(rules::Level level) {
  PlayerPreference::SetAILevel(static_cast<int>(level));
  // The name on screen is refreshed only while a normal computer match is the current mode.
  // aiLevel reads the preference on each call, so the new level applies from the next call, even
  // in mid-match.
  if (Game::gameMode == GameModes::PlayerVsAI && !testingAIvsAI && uiGameSceneController)
    uiGameSceneController->ShowOfflineOpponentProfile(ComputerName(level), 1);
}

std::string GameManager::ComputerName(rules::Level level) {
  return level == rules::Level::Classic ? "AI" : std::string("AI \u00B7 ") + rules::LevelName(level);
}

// Both seats are computer players and the mode is PlayerVsAI. Here seat 0 holds Chip2 and seat 1
// Chip1, the reverse of a normal match, so code must take the colour from the player and not from
// the seat number.
void GameManager::PlayTestAIVsAI() {
  ResetBoard();
  ResetPlayersList();
  if (uiGameSceneController) uiGameSceneController->ShowOfflineOpponentProfile("AI", 1);
  currentPlayerIndex = -1;
  players.push_back(std::make_shared<Player>(PlayerType::LocalPlayer, ChipColor::Chip2, 0, true, PlayerProfile::GetProfileCC()));
  players.push_back(std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip1, 1, true));
  Game::gameMode = GameModes::PlayerVsAI;
  StartLocalGame();
}

// Only prepares an online match: the board and seats are cleared and a room is requested. No
// player is added and no turn begins here; seats arrive through CreateOnlinePlayerEntity, and the
// loading screen stays up meanwhile.
void GameManager::CreateOnlineRandomGame() {
  LogTelemetry(GameEvents::PlayOnlineRandom);
  if (uiGameSceneController) {
    uiGameSceneController->HideAllButtonSelectionStates();
    SetActive(uiGameSceneController->onlineRandomSelectedStateImage, true);
  }
  DialogBox::ShowToastMessage("Playing Online Game", 3.0f);
  ResetBoard();
  ResetPlayersList();
  currentPlayerIndex = -1;
  Game::gameMode = GameModes::OnlineRandom;
  if (PhotonManager::instance) PhotonManager::instance->JoinRandomRoom();
  DialogBox::ShowLoadingScreen("Searching for opponent. Please wait...", false, false, true);
}

// Takes shared ownership of the player and ignores null. Turn order wraps at totalPlayers, and
// look-ups go by id.
void GameManager::CreateOnlinePlayerEntity(std::shared_ptr<Player> player) {
  if (player) players.push_back(std::move(player));
}

// The last step of each offline match's creation. Players, mode and an index of -1 must be in
// place, since the first turn is given out straight away.
void GameManager::StartLocalGame() {
  DialogBox::HideLoadingScreen();
  ChangePlayerTurn(-1);
  if (uiGameSceneController) {
    MatchScene& ui = *uiGameSceneController;
    ui.ClosePauseWindow();
    SetActive(ui.lineIndicator, true);
    if (ui.localPlayerChipImage) ui.localPlayerChipImage->sprite = _gameData.GetChip(ChipColor::Chip1);
    if (ui.opponentChipImage) ui.opponentChipImage->sprite = _gameData.GetChip(ChipColor::Chip2);
    // Offline turns have no time limit here, so no timeout callback is passed; the online paths
    // pass OnOnlineTurnTimer.
    ui.ChangeLineIndicatorIcon(nullptr);
    SetActive(ui.chatButton, false);
  }
  if (fourInARow && fourInARow->gridUICellRoot) fourInARow->gridUICellRoot->SetActive(true);
}

// Clears what the last match left behind but keeps the players, the mode and the turn index, which
// lets RestartGame choose the starting seat before calling it.
void GameManager::ResetBoard() {
  if (uiGameSceneController) uiGameSceneController->ResetTimer();
  Game::acceptingInvite = false;
  // onGameOver ignores events while this flag is set, so without the reset the next match could
  // never end.
  gameOver = false;
  if (winPatternOutline) {
    winPatternOutline->gameObject()->SetActive(false);
    winPatternOutline->gameObject()->rect().sizeDelta = winPatternOutlineDefaultSize;
  }
  if (uiGameSceneController) uiGameSceneController->HideAllTurnIndicators();
  if (fourInARow) {
    // Must come before ResetGrid: the sound plays only if chips lie on the board that is about to
    // be cleared.
    if (!fourInARow->uiChips.empty() && SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::Sparkle, 1.0f);
    fourInARow->ResetGrid();
  }
  if (uiGameSceneController) uiGameSceneController->HideChatWindow();
}

// --- Turns -----------------------------------------------------------------------------------------------

std::string GameManager::TurnText(bool onlineFallback) const {
  const bool seat0 = currentPlayerIndex == 0;
  if (Game::gameMode == GameModes::PlayerVsPlayer) return seat0 ? "Player 1 Turn" : "Player 2 Turn";
  if (Game::gameMode == GameModes::PlayerVsAI) return seat0 ? "Your Turn" : "AI's Turn";
  if (!onlineFallback) return {};
  Player* local = localPlayer();
  return local && local->isMyTurn() ? "Your Turn" : "Opponent's Turn";
}

void GameManager::onTurn(int, int lastTappedCellIndex) {
  // Marks the player who just moved, so it must run before ChangePlayerTurn moves the index on.
  // The mark also makes OnOnlineTurnTimer ignore a timeout for a turn already played.
  if (Player* current = currentPlayer()) current->playedCurrentTurn = true;
  // Online, the index isn't advanced here; SetPlayersTurn sets it to the seat it is given.
  if (!Game::isOnlineGame()) ChangePlayerTurn(lastTappedCellIndex);
}

void GameManager::ChangePlayerTurn(int lastTappedCellIndex) {
  ++currentPlayerIndex;
  // With two players the index runs 0, 1, 0; from the starting value of -1 the first step gives 0.
  if (currentPlayerIndex >= totalPlayers()) currentPlayerIndex = 0;
  if (Player* current = currentPlayer()) current->SetTurn(lastTappedCellIndex);
  if (std::string text = TurnText(false); !text.empty()) SetStatus(text);
  TweenStatusText();
}

// Sets the turn to a given seat instead of stepping to the next one. An index that matches no
// player is logged, and the rest still runs.
void GameManager::SetPlayersTurn(int currentPlayerIndex_, int lastTappedCellIndex) {
  currentPlayerIndex = currentPlayerIndex_;
  if (Player* current = currentPlayer()) {
    current->SetTurn(lastTappedCellIndex);
  } else {
    Log::Info("SetPlayersTurn currentPlayer is null ");
  }
  // After the end of a match the status line holds the result, which a late turn change must not
  // overwrite.
  if (!gameOver) {
    Player* local = localPlayer();
    SetStatus(local && local->isMyTurn() ? "Your Turn" : "Opponent's Turn");
  }
  TweenStatusText();
  Ref<GameManager> self(this);
  // The callback goes to the line indicator and may fire after the manager is gone, so it holds a
  // Ref and not a plain this.
  if (uiGameSceneController) uiGameSceneController->ChangeLineIndicatorIcon([self] {
    if (self) self->OnOnlineTurnTimer();
  });
}

// Makes the status text pulse during the local player's online turn and keeps it still otherwise.
// Call it after the turn has been given out, since it asks isMyTurn.
void GameManager::TweenStatusText() {
  Player* local = localPlayer();
  if (Game::isOnlineGame() && local && local->isMyTurn()) {
    // One looping tween is kept and resumed, so repeated turns don't stack several scalings on the
    // same text.
    if (playerTurnTween.IsActive()) {
      playerTurnTween.Resume();
    } else if (statusText) {
      playerTurnTween = Tween::Scale(statusText->gameObject(), Vec2(1.2f, 1.2f), 0.5f).SetFrom(Vec2(1, 1)).SetLoopPingPong();
    }
    return;
  }
  if (playerTurnTween.IsActive()) playerTurnTween.Pause();
  // Pausing stops the tween wherever it is, perhaps at 1.1 times the size, so the normal scale is
  // put back by hand.
  if (statusText) statusText->gameObject()->rect().localScale = Vec2(1, 1);
}

void GameManager::OnOnlineTurnTimer() {
  Player* current = currentPlayer();
  if (!current || current->playedCurrentTurn) return;
  // Nobody could have played on a connection known to be lost: the disconnection's flow ends the match.
  if (PhotonManager::instance && PhotonManager::instance->connectionLost()) return;
  current->playedCurrentTurn = true;
  DialogBox::ShowToastMessage("Oops. You did not play \nyour turn in time", 3.0f);
  ++currentPlayerIndex;
  if (currentPlayerIndex >= totalPlayers()) currentPlayerIndex = 0;
  if (PhotonManager::instance) PhotonManager::instance->SurrenderGame(currentPlayerIndex);
}

// --- The end of a match and the next one -----------------------------------------------------------------

void GameManager::onGameOver(int winner, bool isDraw) {
  // Only the first end of a match counts; a repeat would schedule a second restart and could add a
  // second win. The flag is set on the last line and cleared by ResetBoard.
  if (gameOver) return;
  if (playerTurnTween.IsActive()) playerTurnTween.Pause();
  if (uiGameSceneController) uiGameSceneController->ResetTimer();
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::FourMatched, 1.0f);
  Log::Info("onGameOver " + std::to_string(winner) + " isDraw " + (isDraw ? "True" : "False") +
            " Game.isOnlineGame ? " + (Game::isOnlineGame() ? "True" : "False"));
  // The stored winner is a single byte, so a value of -1 would be kept as 255.
  currentGameWinner = static_cast<uint8_t>(winner);

  std::string result;
  if (isDraw) {
    result = "Game Draw";
  } else if (Game::gameMode == GameModes::PlayerVsPlayer) {
    result = winner == 0 ? "Player 1 won" : "Player 2 won";
  } else if (Game::gameMode == GameModes::PlayerVsAI) {
    result = winner == 0 ? "You won" : "AI won";
  } else if (Game::isOnlineGame()) {
    // Online, the winner's name comes from the profile of the player with that id. Without a
    // profile the text is just " won"; if no id matches, it stays empty.
    for (const auto& p : players)
      if (p && p->id == winner) {
        result = (p->playerProfile ? p->playerProfile->playerName() : std::string()) + " won";
        break;
      }
  }
  SetStatus(result);

  Ref<GameManager> self(this);
  const std::string loading = result + ". Starting new game...";
  if (Game::isOnlineGame()) {
    ExtensionUtils::InvokeDelayed(this, [loading] { DialogBox::ShowLoadingScreen(loading, false, false, false); }, 1.0f);
    // An online restart goes through the PhotonManager, one second after the loading screen
    // appears, while offline matches call RestartGame directly. Test matches schedule neither.
    ExtensionUtils::InvokeDelayed(this, [] {
      if (PhotonManager::instance) PhotonManager::instance->RestartGame();
    }, 2.0f);
  } else if (!testingAIvsAI) {
    // Counts finished offline matches: the third one shows an ad after 0.2 seconds, before the
    // loading screen at 1 second, and the count starts again at 0.
    if (++localGameCount >= 3) {
      ExtensionUtils::InvokeDelayed(this, [] {
        if (AdsManager::instance) AdsManager::instance->ShowInterstitial(false);
      }, 0.2f);
      localGameCount = 0;
    }
    ExtensionUtils::InvokeDelayed(this, [loading] { DialogBox::ShowLoadingScreen(loading, false, false, false); }, 1.0f);
    ExtensionUtils::InvokeDelayed(this, [this, winner] { RestartGame(winner); }, 2.0f);
  }

  Player* local = localPlayer();
  // Compares seats and not modes, so a win by seat 0 in pass and play also raises the count. The
  // new total is sent to the back end and shown in the label.
  if (local && local->id == winner) {
    if (PlayFabManager* backend = PlayFabManager::instance) {
      ++backend->winCount;
      backend->SubmitStatistic(BackendKeys::STATS_SCORE, backend->winCount);
      if (uiGameSceneController && uiGameSceneController->localPlayerStatsLabel)
        uiGameSceneController->localPlayerStatsLabel->text = std::to_string(backend->winCount);
    }
  }
  gameOver = true;
}

void GameManager::RestartGame(int lastGameWinner) {
  // The seat after the winner begins: winner 0 gives seat 1, and winner 1 gives 2, which wraps to
  // 0. The byte cast turns -1 into 255, so the sum is 256 and seat 0 begins.
  currentPlayerIndex = static_cast<int>(static_cast<uint8_t>(lastGameWinner)) + 1;
  if (currentPlayerIndex >= totalPlayers()) currentPlayerIndex = 0;
  Log::Info("RestartGame currentPlayerIndex " + std::to_string(currentPlayerIndex) + " time " + LocalDateTime());
  ResetBoard();
  // The board is cleared at once, but the turn is given out 2 seconds later, about 4 seconds after
  // an offline match ended. Until then the index already names the next player, who hasn't
  // received SetTurn yet.
  ExtensionUtils::InvokeDelayed(this, [this] {
    DialogBox::HideLoadingScreen();
    // SetTurn is called directly because the index is already right; ChangePlayerTurn would step
    // past the chosen seat.
    if (Player* current = currentPlayer()) current->SetTurn(-1);
    Ref<GameManager> self(this);
    if (uiGameSceneController) uiGameSceneController->ChangeLineIndicatorIcon([self] {
      if (self) self->OnOnlineTurnTimer();
    });
    // Asks for the online wording too, since this restart isn't limited to offline modes. It
    // follows SetTurn because that wording depends on whose turn it is.
    SetStatus(TurnText(true));
    TweenStatusText();
  }, 2.0f);
}

}  // namespace fourinarow

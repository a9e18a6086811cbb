// UIGameSceneController: start-up, mode buttons, pause window, quit question and back key; the guest
// login window and the keyboard are handed to their parts (GuestLogin, KeyboardAim).
#include "scene/UIGameSceneController.h"

#include <cctype>

#include <string>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "services/AdsManager.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"
#include "services/GameRedirectSystem.h"
#include "services/SoundManager.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

void SetActive(const Ref<GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and start-up

void UIGameSceneController::OnEnable() {
  // The base class is enabled first and disabled last, so the subscriptions exist only while it is
  // enabled.
  UIController::OnEnable();
  _gameStartSubscription = PhotonManager::onGameStartEvent.Subscribe([this](GameModes mode) { onGameStart(mode); });
  _friendsReadySubscription =
      PhotonManager::onPunFriendsReadyEvent.Subscribe([this](bool ready) { onPunFriendsReady(ready); });
  _turnSubscription = FourInARow::onTurnEvent.Subscribe([this](int turn, int cell) { onTurn(turn, cell); });
}

void UIGameSceneController::OnDisable() {
  // The handlers capture this, so the subscriptions must be dropped before the controller goes
  // away.
  _gameStartSubscription.Reset();
  _friendsReadySubscription.Reset();
  _turnSubscription.Reset();
  UIController::OnDisable();
}

void UIGameSceneController::InitApp() {
  HideAllScreens();
  HideAllWindows(true);
  // Subscribed before the splash screen starts, because the login that CloseSplashScreen may begin
  // reports back through this event, and the event is what then opens the game screen.
  _setupSubscription =
      PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool success) { OnPlayfabSetupComplete(success); });

  // A session that is already logged in needs neither the splash screen nor another login.
  if (PlayFabManager::instance && PlayFabManager::instance->loggedInToCurrentSession) {
    ContinueToGameScreen();
  } else {
    ShowScreen(UIScreens::SplashScreen, {}, [this] {
      // The display time is counted from this callback of ShowScreen, not from the call to
      // InitApp.
      ExtensionUtils::InvokeDelayed(this, [this] { CloseSplashScreen(); }, splashScreenDisplayDuration);
    });
  }

  SetActive(lineIndicator, false);
  SetActive(testAiVsAIButton, GameManager::instance && GameManager::instance->testingAIvsAI);
  // Both friends buttons start disabled. ShowPauseWindow enables friendsButton again once there is
  // a friends list with entries in it.
  if (friendsButtonHomeScreen) friendsButtonHomeScreen->interactable = false;
  if (friendsButton) friendsButton->interactable = false;
  HideChatBubble();
  SetActive(chatButton, false);
}

// There are four ways on from the splash screen. A live session goes to the game screen, a known
// player logs in again, a known player without a network plays the computer, and a new player gets
// the guest login window.
void UIGameSceneController::CloseSplashScreen() {
  PlayFabManager* backend = PlayFabManager::instance;
  // Checked again although InitApp did so, since the session may have come up while the splash
  // screen was showing.
  if (backend && backend->loggedInToCurrentSession) {
    HideScreen(UIScreens::SplashScreen);
    ContinueToGameScreen();
    return;
  }
  if (PlayerPreference::isLoggedIn()) {
    if (IsConnectedToInternet()) {
      // The game screen is not opened here: OnPlayfabSetupComplete does that when the backend
      // reports that its setup is done.
      if (backend) backend->Login(PlayerPreference::loginType());
    } else {
      // Offline: the "No Internet" dialog is up, and the game goes on against the computer.
      if (backend) backend->ContinueWithoutSession();
      ContinueToGameScreen();
      // The second argument is showLeaveGameDialog. It is false because no match is under way that
      // the player could be asked about leaving.
      if (GameManager::instance) GameManager::instance->PlayPlayerVsAI(true, false);
    }
    return;
  }
  // First launch: a guest account needs the network.
  if (IsConnectedToInternet(&UIGameSceneController::QuitApplication)) {
    // The tiles are made before the window opens, so the strip has its content when the scroll
    // hint runs.
    SetupGuestAvatars();
    ShowGuestLoginWindow();
  }
}

void UIGameSceneController::OnPlayfabSetupComplete(bool success) {
  Log::Info(std::string("OnPlayfabSetupComplete. Continue to game ") + (success ? "True" : "False"));
  // The event is used once. Without this reset a later setup event would open the game screen
  // again and schedule the rating and tutorial calls a second time.
  _setupSubscription.Reset();
  // Failure goes on to the game screen too: success is only logged.
  ContinueToGameScreen();
}

void UIGameSceneController::ContinueToGameScreen() {
  ExtensionUtils::InvokeDelayed(this, [this] { Rate(); }, RATE_DELAY);
  if (!PlayerPreference::didShowTutorial()) {
    // Delayed calls are tied to this controller and are scheduled before the screen is shown, so
    // their delays run from here and not from the end of the screen's opening.
    ExtensionUtils::InvokeDelayed(this, [this] { ShowTutorialWindow(); }, TUTORIAL_DELAY);
  }
  ShowScreen(UIScreens::GamePlayScreen, [this] { FillLocalPlayerPanel(); });
}

// Each widget is filled on its own, so a missing label, image or manager leaves the others
// correct. Without a backend the win count reads 0.
void UIGameSceneController::FillLocalPlayerPanel() {
  GameManager* gm = GameManager::instance;
  if (localPlayerNameLabel) localPlayerNameLabel->text = PlayerProfile::playerName();
  if (localPlayerAvatarImage && gm) {
    if (const Sprite* avatar = gm->gameData().GetLocalPlayerAvatar()) localPlayerAvatarImage->sprite = *avatar;
  }
  if (localPlayerChipImage && gm && gm->currentPlayer()) {
    localPlayerChipImage->sprite = gm->gameData().GetChip(gm->currentPlayer()->chipColor);
  }
  if (localPlayerStatsLabel) {
    localPlayerStatsLabel->text = std::to_string(PlayFabManager::instance ? PlayFabManager::instance->winCount : 0);
  }
}

void UIGameSceneController::ShowTutorialWindow() {
  ShowWindow(UIWindows::TutorialWindow);
  // The flag is set as the window opens, not when it closes, so a player who quits halfway through
  // is not shown the tutorial at the next start.
  PlayerPreference::SetDidShowTutorial(true);
}

void UIGameSceneController::HideTutorialWindow() { HideWindow(UIWindows::TutorialWindow); }

void UIGameSceneController::QuitApplication() {
  if (Engine* engine = Engine::instance()) engine->Quit();
}

// ---------------------------------------------------------------------------------------------
// Guest login

void UIGameSceneController::SetupGuestAvatars() { _guestLogin.SetupAvatars(); }

void UIGameSceneController::ShowGuestLoginWindow() { _guestLogin.Show(); }

void UIGameSceneController::SelectAvatar(const Ref<Image>& spriteBG, int index) {
  _guestLogin.SelectAvatar(spriteBG, index);
}

void UIGameSceneController::SubmitUserName() {
  // The connection is checked before the name, so without a network the typed text is not even
  // read.
  if (IsConnectedToInternet() && guestNameInputField) SubmitUserName(guestNameInputField->text);
}

void UIGameSceneController::SubmitUserName(const std::string& name) { _guestLogin.SubmitName(name); }

// ---------------------------------------------------------------------------------------------
// Modes

void UIGameSceneController::PlayPVP() {
  Log::Info("PlayPVP");
  if (GameManager::instance) GameManager::instance->PlayPVP(true);
}

void UIGameSceneController::PlayPlayerVsAI(bool showLeaveGameDialog) {
  Log::Info(std::string("PlayPVP showLeaveGameDialog ") + (showLeaveGameDialog ? "True" : "False"));
  // The first argument is false here, while the offline start in CloseSplashScreen passes true.
  // Only the question about leaving is left to the caller.
  if (GameManager::instance) GameManager::instance->PlayPlayerVsAI(false, showLeaveGameDialog);
}

void UIGameSceneController::PlayOnlineRandom() {
  // A true result ends the request here, before the connection is looked at and before any match
  // is started.
  if (PhotonManager::instance && PhotonManager::instance->CheckForNewVersion()) return;
  Log::Info("PlayPVP");
  if (Game::isConnectedToInternet()) {
    if (GameManager::instance) GameManager::instance->PlayOnlineRandomGame(true);
  } else {
    ShowNoInternetDialog();
  }
}

void UIGameSceneController::PlayOnlineTournament() {
  if (PhotonManager::instance && PhotonManager::instance->CheckForNewVersion()) return;
  if (GameManager::instance) GameManager::instance->PlayOnlineTournament();
}

// This only clears the marks. The caller has to switch on the one for the mode that was chosen.
void UIGameSceneController::HideAllButtonSelectionStates() {
  SetActive(playerVsAISelectedStateImage, false);
  SetActive(playerVsPlayerSelectedStateImage, false);
  SetActive(onlineRandomSelectedStateImage, false);
  SetActive(onlinePrivateSelectedStateImage, false);
}

void UIGameSceneController::ShowNoInternetDialog(DialogAnswer callback) {
  // The callback may be empty, and calling an empty std::function throws, so it is wrapped in a
  // check.
  DialogBox::Show("Alert", "Check your Internet connection", "OK", [callback](bool response, bool didCancel) {
    if (callback) callback(response, didCancel);
  });
}

// ---------------------------------------------------------------------------------------------
// Pause window and quit question

void UIGameSceneController::ShowPauseWindow() {
  Log::Info("ShowPauseWindow");
  // The window's contents are refreshed at each opening, because the connection, the friends list
  // and the settings can change between two openings.
  ShowWindow(UIWindows::PauseWindow, {}, [this](UIWindow*) {
    if (friendsButton) {
      PhotonManager* photon = PhotonManager::instance;
      friendsButton->interactable = Game::isConnectedToInternet() && photon && photon->playfabFriends &&
                                    !photon->playfabFriends->empty();
    }
    SetActive(toggleMusicTickMark, PlayerPreference::isMusicEnabled());
    SetActive(toggleSFXTickMark, PlayerPreference::isSFXEnabled());
    RefreshAILevelLabel();
  });
}

void UIGameSceneController::CycleAILevel() {
  // The modulo wraps the last level round to the first: LEVEL_COUNT - 1 plus 1 is LEVEL_COUNT,
  // which leaves 0.
  const int next = (static_cast<int>(GameManager::offlineAILevel()) + 1) % rules::LEVEL_COUNT;
  // Without a manager the level goes straight into the preferences, so the choice is still kept.
  if (GameManager::instance) GameManager::instance->SetOfflineAILevel(rules::LevelFromNumber(next));
  else PlayerPreference::SetAILevel(next);
  RefreshAILevelLabel();
}

void UIGameSceneController::RefreshAILevelLabel() {
  if (!aiLevelLabel) return;
  std::string name = rules::LevelName(GameManager::offlineAILevel());
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  aiLevelLabel->text = "AI LEVEL: " + name;
}

void UIGameSceneController::ClosePauseWindow() { HideWindow(UIWindows::PauseWindow); }

void UIGameSceneController::ToggleMusic() {
  if (SoundManager::instance) SoundManager::instance->ToggleMusic();
  // The tick is read back from the preference after the toggle instead of being flipped, so it
  // shows the stored setting even when there is no sound manager.
  SetActive(toggleMusicTickMark, PlayerPreference::isMusicEnabled());
}

void UIGameSceneController::ToggleSFX() {
  if (SoundManager::instance) SoundManager::instance->ToggleFX();
  SetActive(toggleSFXTickMark, PlayerPreference::isSFXEnabled());
}

void UIGameSceneController::QuitGameDialog() {
  if (GameRedirectSystem::showingRedirectDilaog) return;  // the version gate's question is up
  // The advertisement is scheduled before the question is asked and does not depend on the answer,
  // so it can come up while the dialog is still open or after Cancel.
  ExtensionUtils::InvokeDelayed(
      this,
      [] {
        if (AdsManager::instance) AdsManager::instance->ShowInterstitial(false);
      },
      QUIT_INTERSTITIAL_DELAY);
  // The dialog may outlive the controller, so its answer goes through a Ref that is tested first.
  Ref<UIGameSceneController> self(this);
  DialogBox::Show("Quit Game", "Are you sure you \nwant to quit the game?", "Quit", "Cancel",
                  [self](bool response, bool didCancel) {
                    // Only a plain "Quit" goes on. The loading screen then covers the wait of
                    // QUIT_DELAY before the engine is told to stop.
                    if (!response || didCancel || !self) return;
                    DialogBox::ShowLoadingScreen("Quitting game...");
                    ExtensionUtils::InvokeDelayed(self.get(), &UIGameSceneController::QuitApplication, QUIT_DELAY);
                  });
}

// ---------------------------------------------------------------------------------------------
// Back key

void UIGameSceneController::HandleBack() {
  auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
  Log::Info("HandleBack " + std::string(UIScreensName(Game::uiScreen)) + " DialogBox.showingLoadingScreen " +
            flag(DialogBox::showingLoadingScreen()) + " Game.tweeningUI " + flag(Game::tweeningUI) +
            " Game.isOnlineGame " + flag(Game::isOnlineGame()));
  // A press during a UI animation is dropped, not queued, so no window is closed while it is still
  // moving.
  if (Game::tweeningUI) return;

  if (DialogBox::showingLoadingScreen()) {
    // The back key can cancel only an online wait. An offline loading screen has to finish by
    // itself.
    if (!Game::isOnlineGame()) return;
    DialogBox::HideLoadingScreen();
    if (PhotonManager::instance) PhotonManager::instance->DisconnectFromPhoton();
    // The player lands in a game against the computer after the disconnect, without the question
    // about leaving, since pressing back was already the decision.
    PlayPlayerVsAI(false);
    HideAllWindows(true);
    DialogBox::ShowToastMessage("Cancelled Online Activity", 3.0f);
    return;
  }
  // A dialog lies over the windows, so it takes the key first, and its callback learns that it was
  // cancelled. One press closes one layer.
  if (DialogBox::showingDialog()) {
    DialogBox::CloseDialogWithCancelCallback();
    return;
  }
  auto isOpen = [this](UIWindows type) {
    UIWindow* window = GetWindow(type);
    return window && window->IsActive();
  };
  // These windows are tested before the general case because simply hiding them is not enough:
  // each has its own way out.
  if (isOpen(UIWindows::SharePrivateGameWindow)) {
    Log::Info("SharePrivateGameWindow is open");
    WaitInPrivateRoom();
  } else if (isOpen(UIWindows::GuestLoginWindow)) {
    Log::Info("GuestLoginWindow is open");
    // Guest login cannot be dismissed, as there is no game screen behind it yet, so back offers to
    // quit instead.
    QuitGameDialog();
  } else if (isOpen(UIWindows::JoinPrivateGameWindow)) {
    Log::Info("JoinPrivateGameWindow is open");
    ShowHideJoinPrivateGameWindow(false);
    PlayOnlinePrivate(false);
  } else if (!IsAnyWindowOpen()) {
    // With nothing left to close, back on the bare screen means leaving the game.
    QuitGameDialog();
  } else {
    HideAllWindows(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard: Left/Right aim the line indicator over the columns, Enter, Space or Down drop there.

void UIGameSceneController::Update() {
  _keyboardAim.Update();
  RefreshHintUndoButtons();
}

int UIGameSceneController::keyboardColumn() const { return _keyboardAim.Column(); }

// Who may aim depends on the mode. When two people share the device it is whoever is to move,
// while against the computer or online it is only the local player. A mode that is none of these
// gives false.
bool UIGameSceneController::LineIndicatorFollowsDrags() const {
  GameManager* gm = GameManager::instance;
  if (!gm) return false;
  Player* current = gm->currentPlayer();
  Player* local = gm->localPlayer();
  switch (Game::gameMode) {
    case GameModes::PlayerVsPlayer:
      return current && current->isMyTurn();
    case GameModes::PlayerVsAI:
      return local && local->isMyTurn();
    default:
      return Game::isOnlineGame() && local && local->isMyTurn();
  }
}

bool UIGameSceneController::LocalHumanMayMove() const {
  GameManager* gm = GameManager::instance;
  Player* current = gm ? gm->currentPlayer() : nullptr;
  // LineIndicatorFollowsDrags must stay first: it is false without a manager, which keeps
  // gm->gameOver from being read through a null pointer. The isAI test matters when a computer
  // player holds the turn, as then the keys must not move for it.
  return LineIndicatorFollowsDrags() && !gm->gameOver && current && !current->isAI;
}

}  // namespace fourinarow

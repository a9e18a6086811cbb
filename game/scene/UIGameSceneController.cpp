// UIGameSceneController: start-up, guest login, mode buttons, pause window, quit question, back key
// and the keyboard.
#include "scene/UIGameSceneController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "services/AdsManager.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"
#if __has_include("services/GameRedirectSystem.h")
#include "services/GameRedirectSystem.h"
#endif
#include "services/SoundManager.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Length in UTF-16 code units of UTF-8 text: characters beyond the Basic Multilingual Plane (four
// UTF-8 bytes) count two.
size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

void SetActive(GameObject* object, bool active) {
  if (object) object->SetActive(active);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and start-up

void UIGameSceneController::OnEnable() {
  UIController::OnEnable();
  _gameStartSubscription = PhotonManager::onGameStartEvent.Subscribe([this](GameModes mode) { onGameStart(mode); });
  _friendsReadySubscription =
      PhotonManager::onPunFriendsReadyEvent.Subscribe([this](bool ready) { onPunFriendsReady(ready); });
  _turnSubscription = FourInARow::onTurnEvent.Subscribe([this](int turn, int cell) { onTurn(turn, cell); });
}

void UIGameSceneController::OnDisable() {
  _gameStartSubscription.Reset();
  _friendsReadySubscription.Reset();
  _turnSubscription.Reset();
  UIController::OnDisable();
}

void UIGameSceneController::InitApp() {
  HideAllScreens();
  HideAllWindows(true);
  _setupSubscription =
      PlayFabManager::onPlayfabSetupCompleteEvent.Subscribe([this](bool success) { OnPlayfabSetupComplete(success); });

  if (PlayFabManager::instance && PlayFabManager::instance->loggedInToCurrentSession) {
    ContinueToGameScreen();
  } else {
    ShowScreen(UIScreens::SplashScreen, {}, [this] {
      ExtensionUtils::InvokeDelayed(this, [this] { CloseSplashScreen(); }, splashScreenDisplayDuration);
    });
  }

  SetActive(lineIndicator, false);
  SetActive(testAiVsAIButton, GameManager::instance && GameManager::instance->testingAIvsAI);
  if (friendsButtonHomeScreen) friendsButtonHomeScreen->interactable = false;
  if (friendsButton) friendsButton->interactable = false;
  HideChatBubble();
  SetActive(chatButton, false);
}

void UIGameSceneController::CloseSplashScreen() {
  PlayFabManager* backend = PlayFabManager::instance;
  if (backend && backend->loggedInToCurrentSession) {
    HideScreen(UIScreens::SplashScreen);
    ContinueToGameScreen();
    return;
  }
  if (PlayerPreference::isLoggedIn()) {
    if (IsConnectedToInternet()) {
      if (backend) backend->Login(PlayerPreference::loginType());
    } else {
      // Offline: the "No Internet" dialog is up, and the game goes on against the computer.
      ContinueToGameScreen();
      if (GameManager::instance) GameManager::instance->PlayPlayerVsAI(true, false);
    }
    return;
  }
  // First launch: a guest account needs the network.
  if (IsConnectedToInternet(&UIGameSceneController::QuitApplication)) {
    SetupGuestAvatars();
    ShowGuestLoginWindow();
  }
}

void UIGameSceneController::OnPlayfabSetupComplete(bool success) {
  Log::Info(std::string("OnPlayfabSetupComplete. Continue to game ") + (success ? "True" : "False"));
  _setupSubscription.Reset();
  ContinueToGameScreen();
}

void UIGameSceneController::ContinueToGameScreen() {
  ExtensionUtils::InvokeDelayed(this, [this] { Rate(); }, RATE_DELAY);
  if (!PlayerPreference::didShowTutorial()) {
    ExtensionUtils::InvokeDelayed(this, [this] { ShowTutorialWindow(); }, TUTORIAL_DELAY);
  }
  ShowScreen(UIScreens::GamePlayScreen, [this] { FillLocalPlayerPanel(); });
}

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
  PlayerPreference::SetDidShowTutorial(true);
}

void UIGameSceneController::HideTutorialWindow() { HideWindow(UIWindows::TutorialWindow); }

void UIGameSceneController::QuitApplication() {
  if (Engine* engine = Engine::instance()) engine->Quit();
}

// ---------------------------------------------------------------------------------------------
// Guest login

void UIGameSceneController::SetupGuestAvatars() {
  SetActive(guestAvatarTemplate, false);
  GameManager* gm = GameManager::instance;
  if (!gm || !guestAvatarFactory || !guestAvatarsScrollContent) return;
  const std::vector<Sprite>& avatars = gm->gameData().avatars;
  for (size_t i = 0; i < avatars.size(); ++i) {
    UIGuestAvatar* choice = guestAvatarFactory(guestAvatarsScrollContent);
    if (!choice) continue;
    choice->gameObject()->SetActive(true);
    if (choice->avatarSprite) choice->avatarSprite->sprite = avatars[i];
    choice->index = static_cast<int>(i);
    if (auto* button = choice->GetComponent<Button>()) {
      Image* background = choice->bgSprite;
      int index = choice->index;
      button->onClick.AddListener([this, background, index] { SelectAvatar(background, index); });
    }
    guestAvatars.push_back(choice);
  }
}

void UIGameSceneController::ShowGuestLoginWindow() {
  if (!IsConnectedToInternet(&UIGameSceneController::QuitApplication)) return;
  ShowWindow(
      UIWindows::GuestLoginWindow,
      [this](UIWindow*) {
        if (guestAvatarsScrollRect) guestAvatarsScrollRect->SetHorizontalNormalizedPosition(GUEST_SCROLL_FROM);
      },
      [this](UIWindow*) {
        if (!guestAvatarsScrollRect) return;
        ScrollRect* strip = guestAvatarsScrollRect;
        Tween::Value(strip->gameObject(), GUEST_SCROLL_FROM, GUEST_SCROLL_TO, GUEST_SCROLL_TIME)
            .SetEase(Ease::InOutCirc)
            .SetOnUpdate([strip](float position) { strip->SetHorizontalNormalizedPosition(position); });
      });
}

void UIGameSceneController::SelectAvatar(Image* spriteBG, int index) {
  for (UIGuestAvatar* choice : guestAvatars) {
    if (choice && choice->bgSprite) choice->bgSprite->color = guestAvatarDeselectedColor;
  }
  if (spriteBG) spriteBG->color = guestAvatarSelectedColor;
  if (PlayFabManager::instance) PlayFabManager::instance->guestAvatarIndex = index;
  PlayerPreference::SetAvatarIndex(index);
  Log::Info("SelectAvatar " + std::to_string(index));
}

void UIGameSceneController::SubmitUserName() {
  if (IsConnectedToInternet() && guestNameInputField) SubmitUserName(guestNameInputField->text);
}

void UIGameSceneController::SubmitUserName(const std::string& name) {
  PlayFabManager* backend = PlayFabManager::instance;
  int avatarIndex = backend ? backend->guestAvatarIndex : -1;
  Log::Info("SubmitUserName " + std::to_string(avatarIndex));
  if (avatarIndex == -1) {
    DialogBox::Show("Alert", "Choose a suitable Avatar", "OK", nullptr);
    return;
  }
  std::string firstName = FirstWord(name);
  if (!firstName.empty() && Utf16Length(firstName) >= MIN_GUEST_NAME_LENGTH) {
    if (backend) backend->guestname = firstName;
    PlayerProfile::SetPlayerName(firstName);
    PlayerPreference::SetPlayerName(firstName);
    if (backend) backend->Login(LoginType::Guest);
    HideWindow(UIWindows::GuestLoginWindow);
    return;
  }
  DialogBox::Show("Alert", "Player name should contain \n atleast 4 letters", "OK", [](bool, bool) {});
}

// ---------------------------------------------------------------------------------------------
// Modes

void UIGameSceneController::PlayPVP() {
  Log::Info("PlayPVP");
  if (GameManager::instance) GameManager::instance->PlayPVP(true);
}

void UIGameSceneController::PlayPlayerVsAI(bool showLeaveGameDialog) {
  Log::Info(std::string("PlayPVP showLeaveGameDialog ") + (showLeaveGameDialog ? "True" : "False"));
  if (GameManager::instance) GameManager::instance->PlayPlayerVsAI(false, showLeaveGameDialog);
}

void UIGameSceneController::PlayOnlineRandom() {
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

void UIGameSceneController::HideAllButtonSelectionStates() {
  SetActive(playerVsAISelectedStateImage, false);
  SetActive(playerVsPlayerSelectedStateImage, false);
  SetActive(onlineRandomSelectedStateImage, false);
  SetActive(onlinePrivateSelectedStateImage, false);
}

void UIGameSceneController::ShowNoInternetDialog(DialogAnswer callback) {
  DialogBox::Show("Alert", "Check your Internet connection", "OK", [callback](bool response, bool didCancel) {
    if (callback) callback(response, didCancel);
  });
}

// ---------------------------------------------------------------------------------------------
// Pause window and quit question

void UIGameSceneController::ShowPauseWindow() {
  Log::Info("ShowPauseWindow");
  ShowWindow(UIWindows::PauseWindow, {}, [this](UIWindow*) {
    if (friendsButton) {
      PhotonManager* photon = PhotonManager::instance;
      friendsButton->interactable = Game::isConnectedToInternet() && photon && photon->playfabFriends &&
                                    !photon->playfabFriends->empty();
    }
    SetActive(toggleMusicTickMark, PlayerPreference::isMusicEnabled());
    SetActive(toggleSFXTickMark, PlayerPreference::isSFXEnabled());
  });
}

void UIGameSceneController::ClosePauseWindow() { HideWindow(UIWindows::PauseWindow); }

void UIGameSceneController::ToggleMusic() {
  if (SoundManager::instance) SoundManager::instance->ToggleMusic();
  SetActive(toggleMusicTickMark, PlayerPreference::isMusicEnabled());
}

void UIGameSceneController::ToggleSFX() {
  if (SoundManager::instance) SoundManager::instance->ToggleFX();
  SetActive(toggleSFXTickMark, PlayerPreference::isSFXEnabled());
}

void UIGameSceneController::QuitGameDialog() {
#if __has_include("services/GameRedirectSystem.h")
  if (GameRedirectSystem::showingRedirectDilaog) return;  // the version gate's question is up
#endif
  ExtensionUtils::InvokeDelayed(
      this,
      [] {
        if (AdsManager::instance) AdsManager::instance->ShowInterstitial(false);
      },
      QUIT_INTERSTITIAL_DELAY);
  Ref<UIGameSceneController> self(this);
  DialogBox::Show("Quit Game", "Are you sure you \nwant to quit the game?", "Quit", "Cancel",
                  [self](bool response, bool didCancel) {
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
  if (Game::tweeningUI) return;

  if (DialogBox::showingLoadingScreen()) {
    if (!Game::isOnlineGame()) return;
    DialogBox::HideLoadingScreen();
    if (PhotonManager::instance) PhotonManager::instance->DisconnectFromPhoton();
    PlayPlayerVsAI(false);
    HideAllWindows(true);
    DialogBox::ShowToastMessage("Cancelled Online Activity", 3.0f);
    return;
  }
  if (DialogBox::showingDialog()) {
    DialogBox::CloseDialogWithCancelCallback();
    return;
  }
  auto isOpen = [this](UIWindows type) {
    UIWindow* window = GetWindow(type);
    return window && window->IsActive();
  };
  if (isOpen(UIWindows::SharePrivateGameWindow)) {
    Log::Info("SharePrivateGameWindow is open");
    WaitInPrivateRoom();
  } else if (isOpen(UIWindows::GuestLoginWindow)) {
    Log::Info("GuestLoginWindow is open");
    QuitGameDialog();
  } else if (isOpen(UIWindows::JoinPrivateGameWindow)) {
    Log::Info("JoinPrivateGameWindow is open");
    ShowHideJoinPrivateGameWindow(false);
    PlayOnlinePrivate(false);
  } else if (!IsAnyWindowOpen()) {
    QuitGameDialog();
  } else {
    HideAllWindows(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard: Left/Right aim the line indicator over the columns, Enter, Space or Down drop there.

void UIGameSceneController::Update() { HandleKeyboard(); }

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
  return LineIndicatorFollowsDrags() && !gm->gameOver && current && !current->isAI;
}

void UIGameSceneController::HandleKeyboard() {
  bool left = Input::GetKeyDown(KeyCode::Left);
  bool right = Input::GetKeyDown(KeyCode::Right);
  bool drop = Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space) ||
              Input::GetKeyDown(KeyCode::Down);
  if (!left && !right && !drop) return;
  // Keys belong to the board only on the bare game screen.
  if (!lineIndicator || !lineIndicator->activeInHierarchy() || IsAnyWindowOpen() || DialogBox::showingDialog() ||
      DialogBox::showingLoadingScreen() || !LocalHumanMayMove()) {
    return;
  }
  if (left) MoveKeyboardColumn(-1);
  if (right) MoveKeyboardColumn(+1);
  if (drop) DropAtKeyboardColumn();
}

int UIGameSceneController::keyboardColumn() const {
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  if (!board || !lineIndicator || board->cellSize <= 0 || board->columnCount() <= 0) return -1;
  float fromLeft = lineIndicator->rect().anchoredPosition.x + board->gridWidth() * 0.5f;
  int column = static_cast<int>(std::floor(fromLeft / static_cast<float>(board->cellSize)));
  return std::clamp(column, 0, board->columnCount() - 1);
}

void UIGameSceneController::MoveKeyboardColumn(int step) {
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  int column = keyboardColumn();
  if (!board || column < 0) return;
  column = std::clamp(column + step, 0, board->columnCount() - 1);
  // Aim at the column's bottom cell view, as a tap there would.
  FourInARow::Cell* cell = board->GetCell(Vec2(0.0f, static_cast<float>(column)));
  GameObject* view = cell ? board->GetCellRect(*cell) : nullptr;
  if (view) TweenLineIndicator(Layout::WorldPosition(view));
}

void UIGameSceneController::DropAtKeyboardColumn() {
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  int column = keyboardColumn();
  if (!board || column < 0) return;
  // The same call as a tap on the column's bottom cell; the board finds the landing cell and
  // refuses a full column itself.
  FourInARow::Cell* bottom = board->GetCell(Vec2(0.0f, static_cast<float>(column)));
  board->OnCellTap(bottom ? bottom->index : column, Vec2(static_cast<float>(column), 0.0f), false, false);
}

}  // namespace fourinarow

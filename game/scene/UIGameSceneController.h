// UIGameSceneController: the screen and window manager of the play scene. It runs the start-up flow
// (splash, returning login or the guest login window, then the game screen), the mode buttons, the
// pause window with its music and sound switches, the quit question and the back key, and the
// in-match display: the line indicator over the board's columns, the turn indicators with the online
// turn timer, the opponent's panel, the chat button and bubble. Desktop players also steer the line
// indicator with the keyboard (Left/Right, then Enter, Space or Down to drop).
//
//   GameManager::instance->uiGameSceneController->ChangeLineIndicatorIcon(nullptr);
//
// The match controller reaches it as a MatchScene (match/MatchScene.h), the board as that scene's
// BoardLineIndicator; the widgets the match sets are declared there.
//
// Split by concern: UIGameSceneController.cpp (start-up, modes, pause, back key),
// UIGameSceneControllerMatch.cpp (in-match display), UIGameSceneControllerPrivate.cpp (private games,
// sharing, rating and the friends window). Three parts with logic of their own are objects the
// controller owns and delegates to: GuestLogin (the guest login window), TurnIndicators (the turn
// rings and the online turn timer) and KeyboardAim (the keys over the board's columns).
// The scene builder sets the fields below; all delays belong to the controller and die with it.
// NOTE: the screens and windows are children of the controller's object, so their show and hide
// callbacks may capture `this`; anything else kept across frames is a Ref.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backend/PlayerProfileCC.h"
#include "match/MatchScene.h"
#include "online/UIFriendsPanel.h"
#include "online/UIGameRequestNotification.h"
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/ProcessState.h"
#include "platform/tween/Tween.h"
#include "platform/widgets/Widgets.h"
#include "scene/GuestLogin.h"
#include "scene/KeyboardAim.h"
#include "scene/TurnIndicators.h"
#include "state/Enums.h"
#include "ui/UIController.h"
#include "ui/UIGuestAvatar.h"

namespace fourinarow {

class UIGameSceneController : public UIController, public MatchScene {
 public:
  // Makes one avatar choice (the template's copy) under `parent`.
  using GuestAvatarFactory = std::function<UIGuestAvatar*(GameObject* parent)>;
  // The answer to a dialog: (response, didCancel).
  using DialogAnswer = std::function<void(bool response, bool didCancel)>;

  // The platform's share sheet (subject, text, title); set by the composition root.
  static inline std::function<void(const std::string& subject, const std::string& text, const std::string& title)>
      shareSheet;
  static inline const ProcessState::Registrar _processState{"UIGameSceneController", StateLayer::SCENE, StateScope::Run,
                                                            [] { shareSheet = nullptr; }};

  static constexpr float RATE_DELAY = 2.0f;
  static constexpr float TUTORIAL_DELAY = 1.5f;
  static constexpr float QUIT_INTERSTITIAL_DELAY = 0.7f;
  static constexpr float QUIT_DELAY = 0.5f;
  static constexpr float CHAT_BUBBLE_TIME = 2.0f;
  static constexpr float GUEST_SCROLL_FROM = 0.3f;
  static constexpr float GUEST_SCROLL_TO = -0.02f;
  static constexpr float GUEST_SCROLL_TIME = 1.0f;
  static constexpr int MIN_GUEST_NAME_LENGTH = 4;

  // --- Scene references and designer values, in declared order ---------------------------------
  // NOTE: the widgets are Refs: one destroyed with its panel reads as absent, so every use checks it.
  float splashScreenDisplayDuration = 2.0f;
  Ref<Text> splashScreenStatusLabel;
  Ref<GameObject> guestAvatarTemplate;
  GuestAvatarFactory guestAvatarFactory;
  Ref<GameObject> guestAvatarsScrollContent;
  Ref<ScrollRect> guestAvatarsScrollRect;
  Color guestAvatarSelectedColor = Color::Hex(0xFFD23F);
  Color guestAvatarDeselectedColor = Color::Hex(0x4A55C8);
  Ref<InputField> guestNameInputField;
  std::vector<Ref<UIGuestAvatar>> guestAvatars;  // made at run time
  // (lineIndicator, the selected states of the other modes and chatButton: see MatchScene)
  Ref<GameObject> onlinePrivateSelectedStateImage;
  Ref<GameObject> chatBubble;
  Ref<Text> chatText;
  Ref<Text> shareRoomCodeLabel;
  Ref<Image> lineIndicatorImage;
  Ref<GameObject> testAiVsAIButton;
  Ref<InputField> joinRoomInputField;
  Ref<GameObject> localPlayerAvatarRoot;
  Ref<Text> localPlayerNameLabel;
  // (localPlayerStatsLabel: see MatchScene)
  Ref<Image> localPlayerAvatarImage;
  // (localPlayerChipImage: see MatchScene)
  Ref<Image> localPlayerTurnIndicatorImage;
  Ref<GameObject> opponentAvatarRoot;
  Ref<Text> opponentNameLabel;
  Ref<Text> opponentStatsLabel;
  Ref<Image> opponentAvatarImage;
  Ref<Button> addFriendButton;
  // (opponentChipImage: see MatchScene)
  Ref<Image> opponentTurnIndicatorImage;
  Ref<Button> friendsButton;
  Ref<GameObject> toggleMusicTickMark;
  Ref<GameObject> toggleSFXTickMark;
  Ref<Text> aiLevelLabel;  // the pause window's level button: "AI LEVEL: HARD"
  std::vector<Ref<GameObject>> rateUsStars;
  Ref<Button> friendsButtonHomeScreen;
  // The hint and undo buttons of the game screen: hidden in online matches, greyed out whenever a
  // press would do nothing (the computer to move, a chip falling, nothing to take back, the match
  // over).
  Ref<Button> hintButton;
  Ref<Button> undoButton;
  Ref<GameObject> canvasRoot;
  TweenHandle turnTimer;  // the online turn timer (run by the turn indicators)
  // The friends window's list, the share window's invitation list and the incoming-challenge panel.
  Ref<UIFriendsPanel> friendsPanel;
  Ref<UIFriendsPanel> invitePanel;
  Ref<UIGameRequestNotification> gameRequestNotification;

  // --- Start-up -----------------------------------------------------------------------------
  void InitApp() override;
  void HandleBack() override;
  void ContinueToGameScreen();
  void CloseSplashScreen();
  void OnPlayfabSetupComplete(bool success);
  void ShowTutorialWindow();
  void HideTutorialWindow();

  // --- Guest login --------------------------------------------------------------------------
  void SetupGuestAvatars();
  void ShowGuestLoginWindow();
  // Tints `spriteBG` (the chosen tile; absent: none) and remembers avatar `index`.
  void SelectAvatar(const Ref<Image>& spriteBG, int index);
  // The window's submit button: the text of the name field.
  void SubmitUserName();
  // Keeps the first word of `name`; at least 4 characters (UTF-16 code units) log in as a guest.
  void SubmitUserName(const std::string& name);

  // --- Modes --------------------------------------------------------------------------------
  void PlayPVP();
  void PlayPlayerVsAI(bool showLeaveGameDialog = true);
  void PlayOnlineRandom();
  void PlayOnlineTournament();
  void HideAllButtonSelectionStates() override;

  // --- Pause window, dialogs ----------------------------------------------------------------
  void ShowPauseWindow();
  void ClosePauseWindow() override;
  void ToggleMusic();
  void ToggleSFX();
  // The computer's level against the computer offline: the next one, after Perfect Classic again.
  // Kept in the preferences; shown on the level button and, in a match against the computer, on the
  // opponent panel ("AI · Hard"); it plays from the computer's next move.
  void CycleAILevel();
  void RefreshAILevelLabel();
  void QuitGameDialog();
  void ShowNoInternetDialog(DialogAnswer callback = {});

  // --- Private games, sharing, rating, friends window -----------------------------------------
  void PlayOnlinePrivate(bool showLeaveGameDialog = true);
  void PlayOnlinePrivateGame();
  void CreateOnlinePrivateGame();
  void JoinOnlinePrivateGame();
  void JoinPrivateRoom();
  void JoinPrivateRoom(const std::string& roomName);
  void CancelJoinGame();
  void WaitInPrivateRoom();
  void ShowHideJoinPrivateGameWindow(bool show);
  void ShowHideSharePrivateGameWindow(bool show);
  void SharePrivateGameRoomCode();
  void AcceptPrivateGameChallenge(const std::string& roomName);
  void ShareGame();
  void Rate();
  void RateNow();
  void RateLater();
  void ShowFriendsWindow();
  void HideFriendsWindow();

  // --- In-match display ----------------------------------------------------------------------
  void onGameStart(GameModes mode);
  void onPunFriendsReady(bool ready);
  void onTurn(int turnIndex, int cellIndex);
  // Shows the current player's chip in the line indicator and its turn indicator, and in online
  // games runs the 30-second turn timer, which calls `onTimerCallback` when the local player's
  // turn runs out.
  void ChangeLineIndicatorIcon(std::function<void()> onTimerCallback = {}) override;
  void ShowPlayerTurnIndiator();
  void HideAllTurnIndicators() override;
  void StartOnlinePlayerTimer(std::function<void()> onTimerCallback);
  void ResetTimer() override;
  void AdjustLineIndicatorVerticalPos(float yPos) override;
  // Follows a drag over the board (screen pixels, y-up) while a human on this device is to move,
  // clamped to the board's columns.
  void TweenLineIndicator(Vec2 screenPos, bool dragging) override;
  // Puts the indicator over the column of a cell view's world position (a tap's landing cell).
  void TweenLineIndicator(Vec2 worldPos) override;
  // The same for a mouse hovering over a cell view, while a human on this device is to move.
  void HoverLineIndicator(Vec2 worldPos) override;
  Vec2 WorldToUISpace(Vec2 worldPos) const;
  void PopulateOpponentProfile(const PlayerProfileCC& opponenetProfile, ChipColor color);
  void ShowOfflineOpponentProfile(const std::string& name, int profileIndex) override;
  void HideOpponentProfile();
  void AddOpponentAsFriend();
  void ShowChatBubble(const std::string& message);
  void HideChatBubble();
  void ShowChatWindow();
  void HideChatWindow() override;

  // --- Keyboard -----------------------------------------------------------------------------
  // The column under the line indicator, where the keyboard aims and drops (0 = leftmost; -1
  // without a board or a line indicator).
  int keyboardColumn() const;
  // True while the line indicator follows drags: pass and play with a seat to move, or this device's
  // player to move against the computer or online.
  bool LineIndicatorFollowsDrags() const;
  // True when a person on this device may drop now: the drag rule, a match that is not over, and a
  // seat the computer does not play.
  bool LocalHumanMayMove() const;

  // --- Hint and undo (UIGameSceneControllerHints.cpp) -----------------------------------------------
  // Against the computer and in pass-and-play, while a person here is to move and no chip falls:
  // not online, not after the match has ended. Keys: H for the hint, U or Backspace for the undo.
  bool CanHint() const;
  bool CanUndo() const;
  // Finds the best column for the side to move (the solver, off the main thread) and marks it.
  void ShowHint();
  // Against the computer: takes back the player's last drop and the computer's reply; in
  // pass-and-play the last drop, and the turn goes back to whoever made it.
  void UndoMove();
  // Shows the hint and undo buttons only where they apply (not online) and makes each pressable
  // exactly while CanHint or CanUndo holds; run every frame.
  void RefreshHintUndoButtons();

  // Quits the app (the first launch cannot go on without a network).
  static void QuitApplication();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void FillLocalPlayerPanel();

  Subscription _setupSubscription;
  Subscription _gameStartSubscription;
  Subscription _friendsReadySubscription;
  Subscription _turnSubscription;

  // NOTE: declared after the fields above, which they are bound to; they read them at each call, so
  // the builder may set the fields after the controller is made.
  GuestLogin _guestLogin{*this};
  TurnIndicators _turnIndicators{localPlayerTurnIndicatorImage, opponentTurnIndicatorImage, turnTimer};
  KeyboardAim _keyboardAim{*this};
};

}  // namespace fourinarow

// The main scene controller in the real play scene, on the virtual clock: the guest name rules, the
// mode buttons with and without the leave question, the pause window's switches, the quit question
// and the back key's order, the line indicator's clamping and keyboard aiming, the turn indicators
// and the online turn timer, the opponent panel and the chat bubble's timing.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MainSceneFixture.h"
#include "app/MainScreensSceneData.h"
#include "online/PhotonManager.h"
#include "services/AdsManager.h"

namespace fourinarow::testing {
namespace {

using ControllerTest = MainSceneTest;

// --- Guest login --------------------------------------------------------------------------------

TEST_F(ControllerTest, FirstLaunchOpensTheGuestLoginWindowAfterTheSplash) {
  OpenScene();
  // At 0.3 s the fade has only just ended, so the window must still be closed. The next wait ends
  // at 0.4 s plus the display duration, 0.15 s after fade and hold together are over.
  Advance(0.3);
  EXPECT_TRUE(ScreenShown(UIScreens::SplashScreen));
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  // The splash fades in (0.25 s) and then holds for its display duration.
  Advance(controller->splashScreenDisplayDuration + 0.1);
  EXPECT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_TRUE(ScreenShown(UIScreens::SplashScreen));  // it stays behind the window
  // There is one choice for each avatar of the game data, in the same order. The index has to
  // match the position because the index is what gets stored as the player's avatar.
  ASSERT_EQ(controller->guestAvatars.size(), game()->gameData().avatars.size());
  for (size_t i = 0; i < controller->guestAvatars.size(); ++i) {
    EXPECT_EQ(controller->guestAvatars[i]->index, static_cast<int>(i));
    EXPECT_EQ(controller->guestAvatars[i]->avatarSprite->sprite, game()->gameData().avatars[i]);
  }
  // The scroll hint runs from 0.3 to -0.02 of the strip over a second once the window is in.
  Advance(1.2);
  // The end value lies slightly below the usual 0 to 1 range of a scroll position, so the scroll
  // rect has to keep it without clamping.
  EXPECT_NEAR(controller->guestAvatarsScrollRect->horizontalNormalizedPosition(), -0.02f, 1e-3f);
}

TEST_F(ControllerTest, ChoosingAnAvatarTintsItAndRemembersIt) {
  OpenScene();
  Advance(4);
  ASSERT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
  Tap(controller->guestAvatars[3]->gameObject());
  // Every choice is checked, not just the tapped one, so that a tint left on another choice would
  // show up.
  for (const Ref<UIGuestAvatar>& choice : controller->guestAvatars) {
    SCOPED_TRACE(choice->index);
    EXPECT_EQ(choice->bgSprite->color,
              choice->index == 3 ? controller->guestAvatarSelectedColor : controller->guestAvatarDeselectedColor);
  }
  // The choice goes to two places: the login manager, and the preferences that outlast the run.
  EXPECT_EQ(PlayFabManager::instance->guestAvatarIndex, 3);
  EXPECT_EQ(PlayerPreference::avatarIndex(), 3);
}

TEST_F(ControllerTest, GuestNameRules) {
  struct Case {
    const char* name;
    bool accepted;
    const char* kept;
  };
  // The name kept is the text before the first white space, and it needs at least four UTF-16 code
  // units. "Zoë" takes four bytes but only three units, so it is refused; adding "1" makes four.
  // Two emoji take two units each and pass. The literal ending in "1" is written in two pieces
  // because a hex escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"Ann", false, ""},
      {"Ann Lee", false, ""},        // the first word alone is too short
      {"Annie Lee", true, "Annie"},  // a surname is dropped
      {" Annie", false, ""},         // a leading space leaves an empty first word
      {"Bo\tAnnabel", false, ""},    // any white space ends the first word
      {"1234", true, "1234"},        // any characters count, not only letters
      {"Zo\xC3\xAB", false, ""},     // three characters, whatever their bytes
      {"Zo\xC3\xAB" "1", true, "Zo\xC3\xAB" "1"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},  // two emoji: 4 code units
      {"", false, ""},
  };
  OpenScene();
  Advance(4);
  ASSERT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
  // An avatar is chosen before the loop because submitting without one brings up the avatar
  // question, and the name rules would never be reached.
  controller->SelectAvatar(controller->guestAvatars[2]->bgSprite, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    // An accepted row leaves its name behind, which would make the emptiness check of a later
    // refused row fail.
    PlayFabManager::instance->guestname.clear();
    controller->guestNameInputField->SetTextWithoutNotify(c.name);
    Tap(controller->GetWindow(UIWindows::GuestLoginWindow)->gameObject()->Find("Panel/Submit"));
    Advance(0.6);
    // Both branches end with the dialog answered and the login window open, which is the state the
    // next row needs. An accepted name closes the window at first, and the failed login brings it
    // back. A refused name never closes it.
    if (c.accepted) {
      EXPECT_EQ(PlayFabManager::instance->guestname, c.kept);
      EXPECT_EQ(PlayerProfile::playerName(), c.kept);
      EXPECT_EQ(PlayerPreference::playerName(), c.kept);
      EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
      // The closed port refuses the login; a fresh device gets the retry dialog, then the window.
      ASSERT_TRUE(RunUntil([] { return DialogBox::showingDialog(); }, 5, true));
      EXPECT_EQ(DialogBody(), "Could not connect to game server. \nCheck your Internet connection");
      AnswerDialog(true);
      Advance(0.3);
      EXPECT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
    } else {
      ASSERT_TRUE(DialogBox::showingDialog());
      EXPECT_EQ(DialogTitle(), "ALERT");
      EXPECT_EQ(DialogBody(), "Player name should contain \n atleast 4 letters");
      EXPECT_TRUE(PlayFabManager::instance->guestname.empty());
      EXPECT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
      AnswerDialog(true);
    }
  }
}

TEST_F(ControllerTest, SubmittingBeforeChoosingAnAvatarAsksForOne) {
  OpenScene();
  Advance(4);
  // One name would be accepted and the other is too short, yet both get the avatar question: the
  // avatar is checked before the name.
  for (const char* name : {"Annie", "x"}) {
    SCOPED_TRACE(name);
    controller->SubmitUserName(name);
    Advance(0.6);
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(DialogBody(), "Choose a suitable Avatar");
    EXPECT_TRUE(PlayFabManager::instance->guestname.empty());
    AnswerDialog(true);
  }
  EXPECT_TRUE(WindowOpen(UIWindows::GuestLoginWindow));
}

// --- Start-up without a network ------------------------------------------------------------------

TEST_F(ControllerTest, FirstLaunchWithoutANetworkQuitsAfterTheNoInternetDialog) {
  // Set before the scene opens, because the network is looked at during start-up.
  Device::SetReachabilityOverride(false);
  OpenScene();
  ASSERT_TRUE(RunUntil([] { return DialogBox::showingDialog(); }, 5));
  EXPECT_EQ(DialogTitle(), "NO INTERNET");
  EXPECT_EQ(DialogBody(), "Please enable Internet \nconnection and try again");
  EXPECT_FALSE(WindowOpen(UIWindows::GuestLoginWindow));
  // Five idle seconds show that the dialog has no time limit of its own.
  Advance(5);
  EXPECT_FALSE(engine->quitRequested());  // only the answer quits
  AnswerDialog(true);
  EXPECT_TRUE(engine->quitRequested());
}

TEST_F(ControllerTest, ReturningPlayerWithoutANetworkPlaysTheComputerOffline) {
  // The preferences of a returning player have to be in place before the scene opens. The
  // shown-tutorial flag keeps the tutorial window from opening over the game screen.
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  PlayerPreference::SetIsLoggedIn(true);
  PlayerPreference::SetLoginType(LoginType::Guest);
  PlayerPreference::SetDidShowTutorial(true);
  PlayerPreference::SetPlayerName("Robin");
  Device::SetReachabilityOverride(false);
  OpenScene();
  ASSERT_TRUE(RunUntil([] { return DialogBox::showingDialog(); }, 5));
  EXPECT_EQ(DialogTitle(), "NO INTERNET");
  Advance(0.5);
  EXPECT_TRUE(ScreenShown(UIScreens::GamePlayScreen));  // behind the dialog
  EXPECT_FALSE(ScreenShown(UIScreens::SplashScreen));
  EXPECT_EQ(controller->localPlayerNameLabel->text, "Robin");
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  // The same dialog ends the game on a first launch, but here the answer only dismisses it, since
  // there is a stored player to go on with.
  AnswerDialog(true);
  EXPECT_FALSE(engine->quitRequested());
  EXPECT_FALSE(PlayFabManager::instance->loggedInToCurrentSession);
  // The offline match has to be playable as well as visible: the turn must reach the person at
  // this device although no login took place.
  ASSERT_TRUE(RunUntil([&] { return controller->LocalHumanMayMove(); }, 3));
}

// --- Game screen and modes ----------------------------------------------------------------------

TEST_F(ControllerTest, GameScreenShowsTheLocalPlayerAndTheComputer) {
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  PlayerPreference::SetPlayerName("Annie");
  PlayerPreference::SetAvatarIndex(5);
  // The avatar index is given both to the preferences and, through the callback, to the login
  // manager, so the panel's picture has to be number 5 whichever of them is read.
  OpenGameScreen(true, [] { PlayFabManager::instance->guestAvatarIndex = 5; });
  EXPECT_TRUE(ScreenShown(UIScreens::GamePlayScreen));
  EXPECT_EQ(controller->localPlayerAvatarImage->sprite, game()->gameData().avatars[5]);
  EXPECT_EQ(controller->localPlayerStatsLabel->text, "0");
  EXPECT_EQ(controller->opponentNameLabel->text, "AI");
  EXPECT_EQ(controller->opponentStatsLabel->text, "0");
  EXPECT_FALSE(controller->addFriendButton->gameObject()->activeSelf());
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  EXPECT_TRUE(controller->playerVsAISelectedStateImage->activeSelf());
  EXPECT_TRUE(controller->lineIndicator->activeSelf());
}

TEST_F(ControllerTest, TutorialOpensOneAndAHalfSecondsAfterTheGameScreenOnTheFirstRunOnly) {
  PlayerPreference::SetupGamePreferenceOnFirstLaunch();
  OpenScene();
  PlayFabManager::instance->loggedInToCurrentSession = true;  // the game screen comes at once
  Step();
  double requested = Time::time();
  // The screen may be up already or may need a few frames. The limit of 0.1 s keeps the time noted
  // above usable as the start of the measurement.
  ASSERT_TRUE(ScreenShown(UIScreens::GamePlayScreen) || RunUntil([&] { return ScreenShown(UIScreens::GamePlayScreen); }, 0.1));
  // After 1.4 s the window must still be closed, and it has to open within the next 0.2 s. The
  // difference from the noted time then narrows this down to 1.5 s, give or take 0.05.
  Advance(1.4);
  EXPECT_FALSE(WindowOpen(UIWindows::TutorialWindow));
  ASSERT_TRUE(RunUntil([&] { return WindowOpen(UIWindows::TutorialWindow); }, 0.2));
  EXPECT_NEAR(Time::time() - requested, 1.5, 0.05);
  // The flag is set by the time the window is open, not when it is closed. The second run below
  // depends on it.
  EXPECT_TRUE(PlayerPreference::didShowTutorial());

  // The next run of the app over the same preferences goes without it.
  OpenScene();
  PlayFabManager::instance->loggedInToCurrentSession = true;
  Advance(4);
  EXPECT_TRUE(ScreenShown(UIScreens::GamePlayScreen));
  EXPECT_FALSE(WindowOpen(UIWindows::TutorialWindow));
}

TEST_F(ControllerTest, ModeButtonsAskBeforeLeavingTheMatch) {
  OpenGameScreen();
  struct Case {
    const char* button;
    bool leave;
    GameModes mode;
    // A pointer to member names the field without tying the row to an object. It can also be
    // compared with the entries of the loop below to tell which highlight should be lit.
    Ref<GameObject> UIGameSceneController::*highlight;
  };
  // The rows build on each other and must stay in this order. A refused question keeps the mode
  // the row before it left: computer, then two players after the second row, still two players
  // after the third, and the computer again after the fourth.
  const Case cases[] = {
      {"PlayerVsPlayer", false, GameModes::PlayerVsAI, &UIGameSceneController::playerVsAISelectedStateImage},
      {"PlayerVsPlayer", true, GameModes::PlayerVsPlayer, &UIGameSceneController::playerVsPlayerSelectedStateImage},
      {"PlayerVsAI", false, GameModes::PlayerVsPlayer, &UIGameSceneController::playerVsPlayerSelectedStateImage},
      {"PlayerVsAI", true, GameModes::PlayerVsAI, &UIGameSceneController::playerVsAISelectedStateImage},
  };
  GameObject* buttons = controller->GetScreen(UIScreens::GamePlayScreen)->gameObject()->Find("ModeButtons");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.leave ? " Leave" : " Cancel"));
    Tap(buttons->Find(std::string(c.button) + "/Face"));
    Advance(0.6);
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(DialogBody(), "Are you sure \n you want to leave the game?");
    AnswerDialog(c.leave);
    EXPECT_EQ(Game::gameMode, c.mode);
    // All four highlights are read after each answer, so exactly one may be lit, and a refused
    // question must not move it.
    for (Ref<GameObject> UIGameSceneController::*h : std::initializer_list<Ref<GameObject> UIGameSceneController::*>{
             &UIGameSceneController::playerVsAISelectedStateImage, &UIGameSceneController::playerVsPlayerSelectedStateImage,
          &UIGameSceneController::onlineRandomSelectedStateImage,
          &UIGameSceneController::onlinePrivateSelectedStateImage}) {
      EXPECT_EQ((controller->*h)->activeSelf(), h == c.highlight);
    }
  }
  EXPECT_EQ(controller->opponentNameLabel->text, "AI");
  // A scene button may start the computer match without the question.
  controller->PlayPVP();
  // Going to a two-player match first makes the change back to the computer visible in the mode
  // check at the end.
  Advance(0.6);
  AnswerDialog(true);
  EXPECT_EQ(controller->opponentNameLabel->text, "Player 2");
  controller->PlayPlayerVsAI(false);
  Advance(0.1);
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
}

TEST_F(ControllerTest, OnlineModesWithoutANetworkSayCheckYourConnection) {
  OpenGameScreen();
  // The network goes only after the game screen is up, so start-up itself runs as usual and the
  // online buttons are the first to notice.
  Device::SetReachabilityOverride(false);
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the braced list needs a single one.
  for (auto play : {+[](UIGameSceneController* c) { c->PlayOnlineRandom(); },
                    +[](UIGameSceneController* c) { c->PlayOnlinePrivate(true); }}) {
    play(controller);
    Advance(0.6);
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(DialogBody(), "Check your Internet connection");
    AnswerDialog(true);
    EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  }
}

TEST_F(ControllerTest, AnOutdatedBuildStopsOnlinePlayAtTheVersionQuestion) {
  OpenGameScreen();
  // One above this build's own version makes the build count as outdated. The version question
  // then comes first, before any question about leaving the current match.
  Game::photonRemoteGameVersion = PhotonManager::GAMEVERSION + 1;
  controller->PlayOnlineRandom();
  Advance(0.6);
  EXPECT_EQ(DialogBody(), "Please update the game \nto the latest version \nto play online");
  AnswerDialog(false);
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
}

TEST_F(ControllerTest, RatingIsOfferedOnEveryThirdLaunchUntilRated) {
  struct Case {
    int launches;
    bool rated;
    bool offered;
  };
  // The offer comes on multiples of three, here 3 and 6, as long as the game is unrated. A count
  // of 0 also divides by three but has to be left out, which the last row checks.
  for (Case c : {Case{1, false, false}, Case{3, false, true}, Case{4, false, false}, Case{6, false, true},
                 Case{6, true, false}, Case{0, false, false}}) {
    SCOPED_TRACE("launch " + std::to_string(c.launches) + (c.rated ? " rated" : ""));
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    PlayerPreference::SetLaunchCount(c.launches);
    PlayerPreference::SetDidRate(c.rated);
    OpenGameScreen();
    Advance(1.0);  // 2 s after the game screen was asked for
    EXPECT_EQ(WindowOpen(UIWindows::RateUsWindow), c.offered);
    if (c.offered) {
      controller->RateLater();
      Advance(0.5);
      EXPECT_FALSE(WindowOpen(UIWindows::RateUsWindow));
      // Putting the rating off must not count as having rated, or the offer on launch 6 would
      // never follow the one on launch 3.
      EXPECT_FALSE(PlayerPreference::didRate());
    }
  }
}

// --- Pause window and quit question -------------------------------------------------------------

TEST_F(ControllerTest, PauseWindowSwitchesFollowThePreferences) {
  OpenGameScreen();
  // Changed while the game screen is already open, so the tick can only be right if the window
  // reads the preferences when it is shown.
  PlayerPreference::SetIsMusicEnabled(false);
  Tap(controller->GetScreen(UIScreens::GamePlayScreen)->gameObject()->Find("PauseButton"));
  Advance(0.4);
  ASSERT_TRUE(WindowOpen(UIWindows::PauseWindow));
  EXPECT_FALSE(controller->toggleMusicTickMark->activeSelf());
  EXPECT_TRUE(controller->toggleSFXTickMark->activeSelf());
  EXPECT_FALSE(controller->friendsButton->interactable);  // no friends list yet

  // The tap goes to the tick's parent, which is the switch. The tick itself is inactive while the
  // setting is off and could not be tapped.
  Tap(controller->toggleMusicTickMark->parent());
  EXPECT_TRUE(PlayerPreference::isMusicEnabled());
  EXPECT_TRUE(controller->toggleMusicTickMark->activeSelf());
  Tap(controller->toggleSFXTickMark->parent());
  EXPECT_FALSE(PlayerPreference::isSFXEnabled());
  EXPECT_FALSE(controller->toggleSFXTickMark->activeSelf());

  // With friends known the button becomes usable when the window opens again.
  PhotonManager::instance->playfabFriends = std::vector<PlayfabFriendData>{{"F1", "Friend", false}};
  controller->ClosePauseWindow();
  Advance(0.4);
  controller->ShowPauseWindow();
  Advance(0.4);
  EXPECT_TRUE(controller->friendsButton->interactable);
}

TEST_F(ControllerTest, FriendsButtonsFollowTheFriendsList) {
  OpenGameScreen();
  EXPECT_FALSE(controller->friendsButtonHomeScreen->interactable);
  // One event drives both buttons, the one on the game screen and the one in the pause window,
  // even while that window is closed.
  PhotonManager::onPunFriendsReadyEvent.Raise(true);
  EXPECT_TRUE(controller->friendsButtonHomeScreen->interactable);
  EXPECT_TRUE(controller->friendsButton->interactable);
  PhotonManager::onPunFriendsReadyEvent.Raise(false);
  EXPECT_FALSE(controller->friendsButtonHomeScreen->interactable);
  EXPECT_FALSE(controller->friendsButton->interactable);
}

TEST_F(ControllerTest, QuitQuestionRequestsAnInterstitialWhateverTheAnswer) {
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "Quit" : "Cancel");
    OpenGameScreen();
    // The number of requests is compared with its value before the question, so the check does not
    // depend on what earlier steps or the previous round asked for.
    int before = AdsManager::instance->interstitialRequests();
    controller->QuitGameDialog();
    Advance(0.6);
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(DialogTitle(), "QUIT GAME");
    EXPECT_EQ(DialogBody(), "Are you sure you \nwant to quit the game?");
    Advance(0.2);  // 0.8 s after the question
    EXPECT_EQ(AdsManager::instance->interstitialRequests(), before + 1);
    // The buttons are pressed directly here so that the time after the answer can be followed in
    // steps. About 0.55 s fades the dialog out and brings up the quitting layer, and only after
    // another 0.55 s is the quit requested.
    if (quit) {
      overlay()->OnButtonYes();
    } else {
      overlay()->OnButtonNo();
    }
    Advance(0.55);  // the dialog fades out, then the answer
    if (quit) {
      EXPECT_EQ(LoadingText(), "Quitting game...");
      EXPECT_FALSE(engine->quitRequested());
      Advance(0.55);
      EXPECT_TRUE(engine->quitRequested());
    } else {
      // A refused quit must stay refused: one more second would bring out a quit or a loading
      // layer that was merely delayed.
      Advance(1);
      EXPECT_FALSE(DialogBox::showingLoadingScreen());
      EXPECT_FALSE(engine->quitRequested());
    }
  }
}

// --- Back key -----------------------------------------------------------------------------------

TEST_F(ControllerTest, BackKeyIsIgnoredWhileAPanelFades) {
  OpenGameScreen();
  controller->ShowPauseWindow();
  Step();  // the fade's first step
  ASSERT_TRUE(Game::tweeningUI);
  // The key is dropped, not kept for later. If it were held until the fade ended, the window would
  // be closed after the half second that follows.
  PressKey(KeyCode::Escape);
  Advance(0.5);
  EXPECT_TRUE(WindowOpen(UIWindows::PauseWindow));
  EXPECT_FALSE(DialogBox::showingDialog());
}

TEST_F(ControllerTest, BackKeyOrder) {
  struct Case {
    const char* name;
    std::function<void(UIGameSceneController*)> arrange;
    std::function<void(ControllerTest*)> check;
  };
  const std::vector<Case> cases = {
      {"bare game screen: the quit question",
       [](UIGameSceneController*) {},
       [](ControllerTest* t) { EXPECT_EQ(t->DialogTitle(), "QUIT GAME"); }},
      {"pause window: it fades out",
       [](UIGameSceneController* c) { c->ShowPauseWindow(); },
       [](ControllerTest* t) {
         EXPECT_FALSE(t->WindowOpen(UIWindows::PauseWindow));
         EXPECT_FALSE(DialogBox::showingDialog());
       }},
      {"a dialog: closed as cancelled",
       [](UIGameSceneController* c) { c->ShowNoInternetDialog(); },
       [](ControllerTest* t) { EXPECT_FALSE(DialogBox::showingDialog()); }},
      {"guest login window: the quit question",
       [](UIGameSceneController* c) { c->ShowWindow(UIWindows::GuestLoginWindow); },
       [](ControllerTest* t) {
         EXPECT_EQ(t->DialogTitle(), "QUIT GAME");
         EXPECT_TRUE(t->WindowOpen(UIWindows::GuestLoginWindow));
       }},
      {"share window: wait in the room",
       [](UIGameSceneController* c) { c->ShowHideSharePrivateGameWindow(true); },
       [](ControllerTest* t) {
         EXPECT_EQ(t->LoadingText(), "Waiting for opponent");
         EXPECT_FALSE(t->WindowOpen(UIWindows::SharePrivateGameWindow));
       }},
      {"join window: the create-or-join question again",
       [](UIGameSceneController* c) { c->ShowHideJoinPrivateGameWindow(true); },
       [](ControllerTest* t) {
         EXPECT_FALSE(t->WindowOpen(UIWindows::JoinPrivateGameWindow));
         EXPECT_EQ(t->DialogTitle(), "ONLINE PRIVATE GAME");
       }},
      {"loading layer offline: nothing",
       [](UIGameSceneController*) { DialogBox::ShowLoadingScreen("Working..."); },
       [](ControllerTest* t) {
         EXPECT_EQ(t->LoadingText(), "Working...");
         EXPECT_FALSE(DialogBox::showingDialog());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a newly opened game screen, so a dialog or window left by one row
    // cannot change what the key does in the next.
    OpenGameScreen();
    c.arrange(controller);
    // Back is ignored while a panel fades, so what was arranged has to be fully in before the key
    // is pressed. The longer wait after it covers one panel fading out and the next dialog coming
    // in.
    Advance(1.2);
    PressKey(KeyCode::Escape);
    Advance(1.5);
    c.check(this);
  }
}

// The Return key as the window delivers it: the focused field's edit ends and the key is down.
void PressReturn(ControllerTest* t) {
  EventSystem::current->KeyReturn();
  t->PressKey(KeyCode::Return);
}

// Types into a window's field as a player does: a click on it, then the text.
void TypeInto(ControllerTest* t, const Ref<InputField>& field, const std::string& text) {
  ASSERT_TRUE(field);
  t->Tap(field->gameObject());
  ASSERT_TRUE(field->isFocused());
  EventSystem::current->TextInput(text);
}

TEST_F(ControllerTest, ReturnDoesWhatTheOpenWindowsJoinOrPlayButtonDoes) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest*)> arrange;
    std::function<void(ControllerTest*)> check;
  };
  const Case cases[] = {
      {"join window with a code: joins it",
       [](ControllerTest* t) {
         t->controller->JoinOnlinePrivateGame();
         t->Advance(0.6);
         TypeInto(t, t->controller->joinRoomInputField, "4821");
       },
       [](ControllerTest* t) {
         EXPECT_EQ(t->LoadingText(), "Joining private game. Please wait...");
         t->Advance(0.6);
         EXPECT_FALSE(t->WindowOpen(UIWindows::JoinPrivateGameWindow));
       }},
      {"join window without a code: the alert, and the window stays",
       [](ControllerTest* t) {
         t->controller->JoinOnlinePrivateGame();
         t->Advance(0.6);
       },
       [](ControllerTest* t) {
         t->Advance(0.6);
         EXPECT_EQ(t->DialogBody(), "Please enter a valid room code");
         EXPECT_TRUE(t->WindowOpen(UIWindows::JoinPrivateGameWindow));
         // Return again while the alert is up does nothing under it.
         PressReturn(t);
         EXPECT_EQ(t->DialogBody(), "Please enter a valid room code");
         EXPECT_FALSE(DialogBox::showingLoadingScreen());
         t->AnswerDialog(true);
         EXPECT_TRUE(t->WindowOpen(UIWindows::JoinPrivateGameWindow));
       }},
      {"join window still fading in: nothing yet",
       [](ControllerTest* t) {
         t->controller->JoinOnlinePrivateGame();
         t->controller->joinRoomInputField->SetTextWithoutNotify("4821");
         t->Step();
         ASSERT_TRUE(Game::tweeningUI);
       },
       [](ControllerTest* t) {
         t->Advance(0.6);
         EXPECT_FALSE(DialogBox::showingLoadingScreen());
         EXPECT_TRUE(t->WindowOpen(UIWindows::JoinPrivateGameWindow));
       }},
      {"guest login window with a name: plays",
       [](ControllerTest* t) {
         t->controller->ShowGuestLoginWindow();
         t->Advance(0.6);
         t->controller->SelectAvatar(nullptr, 2);
         TypeInto(t, t->controller->guestNameInputField, "Annie");
       },
       [](ControllerTest* t) {
         EXPECT_EQ(PlayFabManager::instance->guestname, "Annie");
         t->Advance(0.6);
         EXPECT_FALSE(t->WindowOpen(UIWindows::GuestLoginWindow));
       }},
      {"pause window, which has no such button: nothing",
       [](ControllerTest* t) {
         t->controller->ShowPauseWindow();
         t->Advance(0.6);
       },
       [](ControllerTest* t) {
         t->Advance(0.6);
         EXPECT_TRUE(t->WindowOpen(UIWindows::PauseWindow));
         EXPECT_FALSE(DialogBox::showingDialog());
         EXPECT_FALSE(DialogBox::showingLoadingScreen());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenGameScreen();
    c.arrange(this);
    PressReturn(this);
    c.check(this);
  }
}

TEST_F(ControllerTest, TheCreatedRoomsCodeReplacesTheCreatingLayerAndTheBackKeyWaitsInTheRoom) {
  OpenGameScreen();
  // The mode is set by hand to put the controller in the state of a private room being created,
  // without going through the mode button and its questions.
  Game::gameMode = GameModes::OnlinePrivate;
  DialogBox::ShowLoadingScreen("Creating private game. Please wait...", false, false, true);
  Advance(0.6);
  controller->ShowHideSharePrivateGameWindow(true);
  Advance(1.0);
  // The share window has to take the loading layer away, not just open beneath it, or the code
  // could not be read.
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  EXPECT_TRUE(WindowOpen(UIWindows::SharePrivateGameWindow));
  PressKey(KeyCode::Escape);
  Advance(1.5);
  EXPECT_EQ(LoadingText(), "Waiting for opponent");
  EXPECT_EQ(Game::gameMode, GameModes::OnlinePrivate);  // still in the room, not cancelled
}

TEST_F(ControllerTest, BackKeyCancelsAnOnlineSearchAndPlaysTheComputer) {
  OpenGameScreen();
  controller->PlayOnlineRandom();
  Advance(0.6);
  AnswerDialog(true);  // leave the match against the computer
  EXPECT_EQ(Game::gameMode, GameModes::OnlineRandom);
  EXPECT_EQ(LoadingText(), "Searching for opponent. Please wait...");
  // The same key does nothing on a loading layer offline. With an online mode set, it ends the
  // search.
  PressKey(KeyCode::Escape);
  Advance(0.6);
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  EXPECT_EQ(Game::gameMode, GameModes::PlayerVsAI);
  EXPECT_EQ(ToastText(), "Cancelled Online Activity");
  EXPECT_FALSE(DialogBox::showingDialog());  // no leave question on the way back
}

// --- Line indicator and keyboard ----------------------------------------------------------------

TEST_F(ControllerTest, LineIndicatorFollowsADragWithinTheBoard) {
  OpenGameScreen();
  FourInARow* board = scene.board;
  // A drag is held half a cell inside the board's edges, so the marker stops over the middle of an
  // outer column. With seven columns the half width is 3.5 cells and the limit 3 cells from the
  // centre.
  float half = board->gridWidth() * 0.5f;
  float inset = static_cast<float>(board->cellSize / 2);
  struct Case {
    const char* name;
    float canvasX;  // where the finger is, from the canvas's centre
    float expected;
  };
  const Case cases[] = {
      {"over the middle", 0, 0},
      {"over a column", 120, 120},
      {"past the right edge", 900, half - inset},
      {"past the left edge", -900, -(half - inset)},
      {"just inside the left limit", -(half - inset) + 1, -(half - inset) + 1},
  };
  Rect canvas = Layout::CanvasRect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows count from the canvas's centre but the conversion counts from its edge, so half the
    // width is added first.
    Vec2 screen = CanvasScaler::CanvasToScreen({canvas.width / 2 + c.canvasX, canvas.height / 2});
    // Noted before each drag, because a drag may move the marker sideways only.
    float y = controller->lineIndicator->rect().anchoredPosition.y;
    controller->TweenLineIndicator(screen, true);
    EXPECT_NEAR(controller->lineIndicator->rect().anchoredPosition.x, c.expected, 0.01f);
    EXPECT_FLOAT_EQ(controller->lineIndicator->rect().anchoredPosition.y, y);
  }
  // Not a drag, or not this device's turn: the marker stays.
  float x = controller->lineIndicator->rect().anchoredPosition.x;
  // The last row left the marker near the left limit. This point is the middle of the canvas, so a
  // call that wrongly took effect would move it visibly.
  controller->TweenLineIndicator(CanvasScaler::CanvasToScreen({canvas.width / 2, 0}), false);
  EXPECT_FLOAT_EQ(controller->lineIndicator->rect().anchoredPosition.x, x);
  game()->currentPlayerIndex = 1;  // the computer's turn
  controller->TweenLineIndicator(CanvasScaler::CanvasToScreen({canvas.width / 2, 0}), true);
  EXPECT_FLOAT_EQ(controller->lineIndicator->rect().anchoredPosition.x, x);
}

TEST_F(ControllerTest, AHoveringMouseAimsAtItsColumnWhileAPersonHereIsToMove) {
  OpenGameScreen();
  FourInARow* board = scene.board;
  auto* events = EventSystem::current;
  ASSERT_NE(events, nullptr);
  // Gives the screen point at the middle of the cell in row 2 of a column, where a mouse over that
  // column could be.
  auto over = [&](int column) {
    GameObject* view = board->GetCellRect(*board->GetCell(Vec2(2, static_cast<float>(column))));
    return CanvasScaler::CanvasToScreen(Layout::LocalToWorldPoint(view, Layout::LocalRect(view).Center()));
  };
  ASSERT_TRUE(controller->LocalHumanMayMove());
  // The columns jump about instead of running in order, so each move has to be worked out from the
  // pointer. The last one is 6, which the marker must still show after the pointer moves over
  // column 1 during the computer's turn.
  for (int column : {0, 5, 2, 6}) {
    SCOPED_TRACE(column);
    events->PointerMove(0, over(column));  // nothing pressed
    EXPECT_EQ(controller->keyboardColumn(), column);
  }
  EXPECT_TRUE(board->GetAllEmptyCells().size() == board->cells.size()) << "hovering drops nothing";
  game()->currentPlayerIndex = 1;  // the computer's turn
  events->PointerMove(0, over(1));
  EXPECT_EQ(controller->keyboardColumn(), 6);
}

TEST_F(ControllerTest, TapsPutTheIndicatorOverTheLandingColumnWithinTheBoard) {
  OpenGameScreen();
  FourInARow* board = scene.board;
  float half = board->gridWidth() * 0.5f;
  for (int column = 0; column < board->columnCount(); ++column) {
    SCOPED_TRACE(column);
    GameObject* view = board->GetCellRect(*board->GetCell(Vec2(0, static_cast<float>(column))));
    controller->TweenLineIndicator(Layout::WorldPosition(view));
    float x = controller->lineIndicator->rect().anchoredPosition.x;
    // Right over the middle of the column.
    Vec2 centre = controller->WorldToUISpace(Layout::LocalToWorldPoint(view, Layout::LocalRect(view).Center()));
    EXPECT_NEAR(x, centre.x, 0.5f);
    // Checks the same place by arithmetic, independent of the conversion above. Column 0 is half a
    // cell in from the left edge, and with seven columns, column 3 gives -3.5 + 3.5 = 0 cells, the
    // centre.
    EXPECT_NEAR(x, -half + board->cellSize * (column + 0.5f), 0.5f);
  }
  // This form takes a world position and stops at the very edge of the board, unlike a drag, which
  // stops half a cell earlier.
  controller->TweenLineIndicator(Vec2(-5000, 0));
  EXPECT_FLOAT_EQ(controller->lineIndicator->rect().anchoredPosition.x, -half);
  controller->TweenLineIndicator(Vec2(5000, 0));
  EXPECT_FLOAT_EQ(controller->lineIndicator->rect().anchoredPosition.x, half);
}

TEST_F(ControllerTest, KeyboardAimsAndDrops) {
  OpenGameScreen();
  FourInARow* board = scene.board;
  int columns = board->columnCount();
  ASSERT_TRUE(controller->LocalHumanMayMove());
  // Integer division gives the middle column: 7 / 2 = 3, with three columns on either side.
  EXPECT_EQ(controller->keyboardColumn(), columns / 2);  // the indicator starts over the middle
  PressKey(KeyCode::Right);
  EXPECT_EQ(controller->keyboardColumn(), columns / 2 + 1);
  // Ten presses are more than the columns left, so the aim has to stop at the last one and not
  // wrap round to the first.
  for (int i = 0; i < 10; ++i) PressKey(KeyCode::Right);
  EXPECT_EQ(controller->keyboardColumn(), columns - 1);
  float rightmost = controller->lineIndicator->rect().anchoredPosition.x;
  EXPECT_NEAR(rightmost, board->gridWidth() * 0.5f - board->cellSize * 0.5f, 0.5f);
  PressKey(KeyCode::Left);
  int aimed = controller->keyboardColumn();
  EXPECT_EQ(aimed, columns - 2);

  PressKey(KeyCode::Return);
  // The cell takes its colour as soon as the key is handled, while the chip is still falling. Row
  // 0 is the landing cell of an empty column.
  EXPECT_EQ(board->GetCell(Vec2(0, static_cast<float>(aimed)))->cellColor, ChipColor::Chip1);
  // While the chip falls and then the computer thinks, keys do nothing.
  PressKey(KeyCode::Space);
  EXPECT_EQ(board->GetAllEmptyCells().size(), board->cells.size() - 1);
  // The computer answers, and the indicator moves to its column; the keyboard goes on from there.
  ASSERT_TRUE(RunUntil([&] { return controller->LocalHumanMayMove() && !board->tweeningChip; }, 10));
  // The computer's column is not known in advance, so the expected value is worked out from it. If
  // it chose column 0, pressing Left must leave the aim there.
  int afterComputer = controller->keyboardColumn();
  PressKey(KeyCode::Left);
  EXPECT_EQ(controller->keyboardColumn(), std::max(0, afterComputer - 1));
  size_t empty = board->GetAllEmptyCells().size();
  PressKey(KeyCode::Down);
  EXPECT_EQ(board->GetAllEmptyCells().size(), empty - 1);
}

TEST_F(ControllerTest, KeyboardGoesOnFromWhereAFingerLeftTheIndicator) {
  OpenGameScreen();
  FourInARow* board = scene.board;
  Rect canvas = Layout::CanvasRect();
  // The middle of column 1 is one and a half cells from the left edge; with seven columns that is
  // -3.5 + 1.5 = -2 cells from the centre.
  float leftColumn = -board->gridWidth() * 0.5f + board->cellSize * 1.5f;  // column 1
  controller->TweenLineIndicator(CanvasScaler::CanvasToScreen({canvas.width / 2 + leftColumn, canvas.height / 2}), true);
  // No key has been pressed yet, so the column has to come from where the marker stands. The
  // second press of Left below then stops at column 0.
  EXPECT_EQ(controller->keyboardColumn(), 1);
  PressKey(KeyCode::Left);
  EXPECT_EQ(controller->keyboardColumn(), 0);
  PressKey(KeyCode::Left);
  EXPECT_EQ(controller->keyboardColumn(), 0);
}

TEST_F(ControllerTest, KeysBelongToTheBoardOnlyOnTheBareGameScreen) {
  OpenGameScreen();
  controller->ShowPauseWindow();
  Advance(0.4);
  // The empty cells and the aimed column are noted with the window already open, so any difference
  // afterwards can only come from the keys.
  size_t empty = scene.board->GetAllEmptyCells().size();
  int column = controller->keyboardColumn();
  PressKey(KeyCode::Right);
  PressKey(KeyCode::Return);
  EXPECT_EQ(controller->keyboardColumn(), column);
  EXPECT_EQ(scene.board->GetAllEmptyCells().size(), empty);
}

// --- Turn indicators and the online turn timer ---------------------------------------------------

TEST_F(ControllerTest, OfflineTurnIndicatorsAreFullAndSwitchWithTheTurn) {
  OpenGameScreen();
  Image* local = controller->localPlayerTurnIndicatorImage.get();
  Image* opponent = controller->opponentTurnIndicatorImage.get();
  EXPECT_TRUE(local->gameObject()->activeSelf());
  EXPECT_FALSE(opponent->gameObject()->activeSelf());
  // Offline turns have no time limit, so both rings stay full, including the hidden one. Only
  // their visibility follows the turn.
  EXPECT_FLOAT_EQ(local->fillAmount, 1);
  EXPECT_FLOAT_EQ(opponent->fillAmount, 1);
  PressKey(KeyCode::Down);
  ASSERT_TRUE(RunUntil([&] { return game()->currentPlayerIndex == 1; }, 3));
  EXPECT_FALSE(local->gameObject()->activeSelf());
  EXPECT_TRUE(opponent->gameObject()->activeSelf());
  // The marker shows the chip of whoever is to move, so it changes together with the rings.
  EXPECT_EQ(controller->lineIndicatorImage->sprite, game()->gameData().GetChip(ChipColor::Chip2));
  EXPECT_FLOAT_EQ(opponent->fillAmount, 1);
  EXPECT_FALSE(controller->turnTimer.IsActive());
}

class TurnTimerTest : public MainSceneTest {
 protected:
  // An online match between this device (seat 0) and a remote opponent, with no turn set yet.
  void SetUp() override {
    // The base set-up comes first because opening the game screen builds on it. No turn is begun
    // here, so the clock of each test starts with its own call to Turn.
    MainSceneTest::SetUp();
    OpenGameScreen();
    StartOnlineMatchAgainstRival();
  }
  // Stands in for a real change of turn: the seat is set first because the controller reads it to
  // decide which ring to run. The callback counts how often a turn ran out.
  void Turn(int seat) {
    game()->currentPlayerIndex = seat;
    controller->ChangeLineIndicatorIcon([this] { ++timeouts; });
  }
  int timeouts = 0;
};

TEST_F(TurnTimerTest, LocalTurnRunsOutOnceAfterThirtySeconds) {
  Turn(0);
  Image* local = controller->localPlayerTurnIndicatorImage.get();
  // Half of the 30 seconds leaves half of the ring. The later waits add up to 29.9 s, just before
  // the end, and then to 30.1 s, just after it.
  Advance(15);
  EXPECT_NEAR(local->fillAmount, 0.5f, 0.02f);
  Advance(14.9);
  EXPECT_EQ(timeouts, 0);
  EXPECT_TRUE(local->gameObject()->activeSelf());
  Advance(0.2);
  EXPECT_EQ(timeouts, 1);
  EXPECT_FALSE(local->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(local->fillAmount, 0);
  // Longer than another whole turn, so a timer that started itself again would raise the count to
  // 2.
  Advance(40);
  EXPECT_EQ(timeouts, 1);
}

TEST_F(TurnTimerTest, OpponentsTimerOnlyEmptiesTheirIndicator) {
  Turn(1);
  Image* opponent = controller->opponentTurnIndicatorImage.get();
  EXPECT_TRUE(opponent->gameObject()->activeSelf());
  Advance(30.2);
  // The remote seat's turn has run out at 30.2 s, but the callback belongs to the local player's
  // turn alone, so here only the ring changes.
  EXPECT_EQ(timeouts, 0);
  EXPECT_FALSE(opponent->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(opponent->fillAmount, 0);
}

TEST_F(TurnTimerTest, ANewTurnStopsThePreviousTimer) {
  Turn(0);
  Advance(20);
  Turn(1);
  // Starting the opponent's turn empties the local ring at once, although 10 of its 30 seconds
  // were left.
  EXPECT_FLOAT_EQ(controller->localPlayerTurnIndicatorImage->fillAmount, 0);
  Advance(20);  // 40 s after the local turn began
  Turn(0);
  // The local turn starts over with its full time. Had it gone on with the 10 seconds left from
  // before, or had the old timer survived, the count would no longer be 0 after these 29 s. At
  // 30.2 s it runs out once.
  Advance(29);
  EXPECT_EQ(timeouts, 0);
  Advance(1.2);
  EXPECT_EQ(timeouts, 1);
}

// --- Opponent panel and chat ----------------------------------------------------------------------

TEST_F(TurnTimerTest, OpponentPanelAndFollowButton) {
  controller->PopulateOpponentProfile(*game()->opponentPlayer()->playerProfile, ChipColor::Chip2);
  EXPECT_EQ(controller->opponentNameLabel->text, "Rival");
  EXPECT_EQ(controller->opponentStatsLabel->text, "7");
  EXPECT_EQ(controller->opponentAvatarImage->sprite, game()->gameData().avatars[4]);
  EXPECT_TRUE(controller->addFriendButton->gameObject()->activeSelf());

  // A match start hides the button for a friend and shows the chat button online.
  PhotonManager::instance->playfabFriends = std::vector<PlayfabFriendData>{{"R1", "Rival", true}};
  // The friends list is filled before this event because the follow button is decided when the
  // match starts.
  PhotonManager::onGameStartEvent.Raise(GameModes::OnlineRandom);
  EXPECT_FALSE(controller->addFriendButton->gameObject()->activeSelf());
  EXPECT_TRUE(controller->chatButton->activeSelf());

  // An offline match afterwards shows the computer with no wins.
  controller->ShowOfflineOpponentProfile("AI", 1);
  // The panel is the same one that showed the rival, so the 7 from before has to be overwritten.
  EXPECT_EQ(controller->opponentStatsLabel->text, "0");
  EXPECT_FALSE(controller->addFriendButton->gameObject()->activeSelf());
}

TEST_F(ControllerTest, ChatBubbleHidesTwoSecondsAfterEachMessageShowedIt) {
  OpenGameScreen();
  controller->ShowChatBubble("Hello!");
  EXPECT_TRUE(controller->chatBubble->activeSelf());
  Advance(1.5);
  // The new message changes the text but does not extend the time. The bubble was first shown at 0
  // s, is still there at 1.95 s and is gone at 2.05 s. The second message's own hide falls due at
  // 3.5 s, within the last wait, which ends at 3.65 s.
  controller->ShowChatBubble("Good luck");
  EXPECT_EQ(controller->chatText->text, "Good luck");
  Advance(0.45);
  EXPECT_TRUE(controller->chatBubble->activeSelf());
  Advance(0.1);  // two seconds after the first message
  EXPECT_FALSE(controller->chatBubble->activeSelf());
  Advance(1.6);  // the second message's own hide finds it hidden already
  EXPECT_FALSE(controller->chatBubble->activeSelf());
}

TEST(MainScreensSceneDataTest, ReadsTheSectionAndNamesFaultyMembers) {
  auto read = [](const char* text) { return ReadMainScreensSceneData(nlohmann::json::parse(text)); };
  Result<MainScreensSceneData> defaults = read(R"({"board": {}})");
  ASSERT_TRUE(defaults.ok());
  EXPECT_FLOAT_EQ(defaults->loadDelay, 1.0f);
  EXPECT_EQ(defaults->screenMatchMode, ScreenMatchMode::Expand) << "the whole interface shows on any screen";
  Result<MainScreensSceneData> full = read(R"({"mainScene": {"loadDelay": 0.5, "splashScreenDisplayDuration": 3,
      "guestAvatarSelectedColor": [1, 0, 0], "rootHeights": {"fourXThreeHeight": 2000}, "tutorialText": "Hi",
      "screenMatchMode": "MatchWidthOrHeight"}})");
  ASSERT_TRUE(full.ok()) << full.status().message();
  EXPECT_FLOAT_EQ(full->loadDelay, 0.5f);
  EXPECT_FLOAT_EQ(full->splashScreenDisplayDuration, 3.0f);
  EXPECT_EQ(full->guestAvatarSelectedColor, Color(1, 0, 0, 1));
  EXPECT_EQ(full->fourXThreeHeight, 2000);
  EXPECT_EQ(full->tenXNinHeight, 1080);
  EXPECT_EQ(full->tutorialText, "Hi");
  EXPECT_EQ(full->screenMatchMode, ScreenMatchMode::MatchWidthOrHeight);

  struct Case {
    const char* text;
    const char* named;
  };
  const Case faults[] = {
      {R"({"mainScene": []})", "mainScene should be an object"},
      {R"({"mainScene": {"loadDelay": "soon"}})", "mainScene.loadDelay"},
      {R"({"mainScene": {"splashScreenDisplayDuration": -1}})", "mainScene.splashScreenDisplayDuration"},
      {R"({"mainScene": {"guestAvatarDeselectedColor": [1, 2, 3]}})", "mainScene.guestAvatarDeselectedColor"},
      {R"({"mainScene": {"referenceResolution": [1080]}})", "mainScene.referenceResolution"},
      {R"({"mainScene": {"matchWidthOrHeight": 2}})", "mainScene.matchWidthOrHeight"},
      {R"({"mainScene": {"screenMatchMode": "Stretch"}})", "mainScene.screenMatchMode"},
      {R"({"mainScene": {"screenMatchMode": 1}})", "mainScene.screenMatchMode"},
      {R"({"mainScene": {"rootHeights": {"tenXNinHeight": 1.5}}})", "mainScene.rootHeights.tenXNinHeight"},
      {R"({"mainScene": {"tutorialText": 7}})", "mainScene.tutorialText"},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.text);
    Result<MainScreensSceneData> data = read(c.text);
    ASSERT_FALSE(data.ok());
    EXPECT_NE(data.status().message().find(c.named), std::string::npos) << data.status().message();
  }
}

}  // namespace
}  // namespace fourinarow::testing

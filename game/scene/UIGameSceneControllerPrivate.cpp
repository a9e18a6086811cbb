// UIGameSceneController: private games (create-or-join question, join window, share window), the two
// share messages, the rating offer and the friends window. The rooms themselves belong to
// PhotonManager, which calls back into these operations when a room has been entered or a join failed.
#include <string>

#include "backend/EventBody.h"
#include "backend/GameEvents.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "scene/UIGameSceneController.h"
#include "services/ExtensionUtils.h"
#include "state/Game.h"
#include "state/PlayerPreference.h"
#include "ui/DialogBox.h"

#include "backend/AchievementsHandler.h"

namespace fourinarow {
namespace {

// Leads the player into a private room by one of two routes. PlayOnlinePrivate checks version and
// connection, may ask for consent and leave the current room, and then PlayOnlinePrivateGame asks
// whether to create or join; creating goes straight to PhotonManager, while joining waits for a
// code from the join window. AcceptPrivateGameChallenge already has a room name and skips the
// questions. On each route Game::gameMode becomes OnlinePrivate before a room is requested. Dialog
// answers arrive later, so their callbacks hold a Ref to the controller and test it first.
constexpr const char* ANDROID_STORE_HOST = "play.google.com";
constexpr const char* APPLE_STORE_HOST = "itunes.apple.com";

// The desktop's share sheet: the composition root may route it to the clipboard; without one the
// text goes to the log and the player is told.
void OpenShareSheet(const std::string& subject, const std::string& text, const std::string& title) {
  if (UIGameSceneController::shareSheet) {
    UIGameSceneController::shareSheet(subject, text, title);
    return;
  }
  Log::Info("Share " + subject + ": " + text);
  DialogBox::ShowToastMessage("Sharing is not available on this device", 3.0f);
}

// True means the caller must stop, so it is asked before any state is changed. Without a
// PhotonManager nothing is blocked.
bool VersionGateBlocks() { return PhotonManager::instance && PhotonManager::instance->CheckForNewVersion(); }

// Counts attempts, not matches: it is sent on the create-or-join answer, on submitting a code and
// on accepting a challenge, before it is known whether a room was entered.
void LogPrivateGameEvent() {
  if (!PlayFabManager::instance) return;
  std::string name(GameEventName(GameEvents::PlayOnlinePrivate));
  PlayFabManager::instance->LogEvent(GameEvents::PlayOnlinePrivate, EventBody(name, "true"));
}

// `secure` changes only the scheme: the share texts ask for https, RateNow for http.
std::string AndroidLink(const std::string& packageId, bool secure) {
  return std::string(secure ? "https://" : "http://") + ANDROID_STORE_HOST + "/store/apps/details?id=" + packageId;
}

// The itms-apps scheme makes an iOS device open the App Store app instead of a browser page.
// Without a GameManager the link ends in "id" with no number.
std::string IosLink() {
  std::string appId = GameManager::instance ? GameManager::instance->gameData().appleAppID : std::string();
  return std::string("itms-apps://") + APPLE_STORE_HOST + "/app/id" + appId;
}

}  // namespace

void UIGameSceneController::PlayOnlinePrivate(bool showLeaveGameDialog) {
  if (VersionGateBlocks()) return;
  Log::Info(std::string("PlayPVP showLeaveGameDialog ") + (showLeaveGameDialog ? "True" : "False"));
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog();
    return;
  }
  // Skipping the question also skips leaving a room: this path goes straight to the create-or-join
  // dialog.
  if (!showLeaveGameDialog) {
    PlayOnlinePrivateGame();
    return;
  }
  Ref<UIGameSceneController> self(this);
  DialogBox::Show("Alert", "Are you sure \n you want to leave the game?", "Leave", "Cancel",
                  [self](bool response, bool didCancel) {
                    if (!response || didCancel || !self) return;
                    PhotonManager* photon = PhotonManager::instance;
                    // Only an online game in a room has something to leave. In that case the next
                    // dialog waits for LeaveGame's callback, so that no room is created or joined
                    // while the old one is still being left.
                    if (!photon || !photon->isInRoom() || !Game::isOnlineGame()) {
                      self->PlayOnlinePrivateGame();
                    } else {
                      photon->LeaveGame([self] {
                        if (self) self->PlayOnlinePrivateGame();
                      });
                    }
                  });
}

void UIGameSceneController::PlayOnlinePrivateGame() {
  // Checked again because the connection may have dropped while the leave question was open or the
  // old room was being left.
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog();
    return;
  }
  DialogBox::ShowToastMessage("Playing Online Private Game", 3.0f);
  Ref<UIGameSceneController> self(this);
  DialogBox::Show(
      "Online Private Game", "Do you want to create a new \ngame or join a game?", "Create", "Join",
      [self](bool response, bool didCancel) {
        if (!self) return;
        GameManager* gm = GameManager::instance;
        // Cancel is tested before `response`, since a cancelled dialog must not be taken for
        // Create or Join. The player falls back to a game against the computer, with the pause
        // window open.
        if (didCancel) {
          if (gm) gm->PlayPlayerVsAI(false, false);
          self->ShowWindow(UIWindows::PauseWindow);
          return;
        }
        self->HideWindow(UIWindows::PauseWindow);
        // True is the first button, Create; false is the second, Join.
        if (response) {
          self->CreateOnlinePrivateGame();
        } else {
          self->JoinOnlinePrivateGame();
        }
        self->HideWindow(UIWindows::PauseWindow);
        if (gm) {
          gm->ResetBoard();
          gm->ResetPlayersList();
        }
        // The other modes' highlights are cleared first and this one is set after, because the
        // reverse order could switch off the new highlight too.
        self->HideAllButtonSelectionStates();
        if (self->onlinePrivateSelectedStateImage) self->onlinePrivateSelectedStateImage->SetActive(true);
        LogPrivateGameEvent();
      },
      false, true);
}

void UIGameSceneController::CreateOnlinePrivateGame() {
  if (!Game::isConnectedToInternet()) return;
  // Set before the room is requested, so that whatever handles the answer already finds the
  // private mode.
  Game::gameMode = GameModes::OnlinePrivate;
  DialogBox::ShowLoadingScreen("Creating private game. Please wait...", false, false, true);
  if (PhotonManager::instance) PhotonManager::instance->CreatePrivateRoom();
}

void UIGameSceneController::JoinOnlinePrivateGame() {
  if (!Game::isConnectedToInternet()) return;
  // No room is requested yet: the mode is set and the window opened, and JoinPrivateRoom goes on
  // once a code is submitted.
  Game::gameMode = GameModes::OnlinePrivate;
  ShowHideJoinPrivateGameWindow(true);
}

void UIGameSceneController::ShowHideJoinPrivateGameWindow(bool show) {
  Log::Info(std::string("ShowHideJoinPrivateGameWindow ") + (show ? "True" : "False"));
  // Cleared on showing and on hiding, so an old code never reappears. The variant without
  // notification keeps the field's change listeners from reacting to the reset.
  if (joinRoomInputField) joinRoomInputField->SetTextWithoutNotify("");
  if (!show) {
    HideWindow(UIWindows::JoinPrivateGameWindow);
    return;
  }
  // Full opacity and the centred position are set explicitly, so the window appears properly
  // whatever state it was left in.
  ShowWindow(UIWindows::JoinPrivateGameWindow, {}, [](UIWindow* window) {
    if (!window || !window->gameObject()) return;
    if (auto* group = window->gameObject()->GetComponent<CanvasGroup>()) group->alpha = 1;
    window->gameObject()->rect().anchoredPosition = {0, 0};
  });
}

void UIGameSceneController::JoinPrivateRoom() {
  // A missing input field counts as an empty code and ends in the same alert.
  JoinPrivateRoom(joinRoomInputField ? joinRoomInputField->text : std::string());
}

void UIGameSceneController::JoinPrivateRoom(const std::string& roomName) {
  if (VersionGateBlocks()) return;
  LogPrivateGameEvent();
  // Tested before the join window is hidden, so the player can correct the entry behind the alert.
  // Only an empty string is refused; anything else, even blanks, goes to PhotonManager as typed.
  if (roomName.empty()) {
    DialogBox::Show("Alert", "Please enter a valid room code", "OK", nullptr);
    return;
  }
  HideWindow(UIWindows::JoinPrivateGameWindow);
  DialogBox::ShowLoadingScreen("Joining private game. Please wait...", false, false, true);
  if (PhotonManager::instance) PhotonManager::instance->JoinPrivateRoom(roomName);
}

// Returns to the create-or-join question without the leave question, since no room has been joined
// yet. The version and connection checks run again, and Game::gameMode stays OnlinePrivate until
// the player chooses.
void UIGameSceneController::CancelJoinGame() {
  HideWindow(UIWindows::JoinPrivateGameWindow);
  PlayOnlinePrivate(false);
}

void UIGameSceneController::ShowHideSharePrivateGameWindow(bool show) {
  if (!show) {
    HideWindow(UIWindows::SharePrivateGameWindow);
    return;
  }
  // The room exists now: the "Creating private game" layer gives way to the code, so that the
  // player can read it and the back key reaches the share window (wait in the room).
  DialogBox::HideLoadingScreen();
  ShowWindow(UIWindows::SharePrivateGameWindow);
  // The name is read at this moment, so the room must have been entered before this is called with
  // true.
  if (shareRoomCodeLabel && PhotonManager::instance) shareRoomCodeLabel->text = PhotonManager::instance->joinedRoomName();
}

void UIGameSceneController::WaitInPrivateRoom() {
  DialogBox::ShowLoadingScreen("Waiting for opponent", false, false, true);
  // The share window stays for one more second after the loading screen is requested, then closes.
  ExtensionUtils::InvokeDelayed(this, [this] { HideWindow(UIWindows::SharePrivateGameWindow); }, 1.0f);
}

// The code in the message comes from Game::roomName, while the share window's label shows
// PhotonManager's joinedRoomName; both must name the same room or the friend gets a code other
// than the one on screen.
void UIGameSceneController::SharePrivateGameRoomCode() {
  const std::string& product = Device::productName();
  std::string subject = PlayerProfile::playerName() + " wants to play " + product + " with you";
  std::string text = "Hi,\n    I want to play " + product + " with you! \n Please install \nAndroid: " + "App:" +
                     AndroidLink(Device::packageIdentifier(), true) + "\niOS: " + IosLink() +
                     "\n After installing the game tap on play with friends button and select join game and enter "
                     "this room code : " +
                     Game::roomName + "\n\nThanks.";
  OpenShareSheet(subject, text, text);
}

void UIGameSceneController::AcceptPrivateGameChallenge(const std::string& roomName) {
  if (VersionGateBlocks()) return;
  // The old match's board and players are cleared before the new room is requested, so nothing of
  // them carries over into the challenge.
  if (GameManager* gm = GameManager::instance) {
    gm->ResetBoard();
    gm->ResetPlayersList();
  }
  HideWindow(UIWindows::JoinPrivateGameWindow);
  HideWindow(UIWindows::SharePrivateGameWindow);
  Game::gameMode = GameModes::OnlinePrivate;
  HideAllButtonSelectionStates();
  if (onlinePrivateSelectedStateImage) onlinePrivateSelectedStateImage->SetActive(true);
  DialogBox::ShowLoadingScreen("Joining private game. Please wait...", false, false, true);
  if (PhotonManager* photon = PhotonManager::instance) {
    if (photon->isInRoom()) {
      // The join waits until the old room has been left. The room name is copied because the
      // reference parameter may no longer be valid then, and PhotonManager is looked up again for
      // the same reason.
      photon->LeaveGame([roomName] {
        if (PhotonManager::instance) PhotonManager::instance->JoinPrivateRoom(roomName);
      });
    } else {
      photon->JoinPrivateRoom(roomName);
    }
  }
  LogPrivateGameEvent();
}

void UIGameSceneController::ShareGame() {
  if (PlayFabManager::instance) PlayFabManager::instance->LogEvent(GameEvents::ShareGame, EventBody("ShareGame", "true"));
  const std::string& product = Device::productName();
  std::string android =
      "App:" + AndroidLink(GameManager::instance ? GameManager::instance->gameData().androidBundleIdentifier : "", true);
  std::string text = "Hi there,\n    I want to play " + product +
                     " with you! \n Please download and install the game now\nAndroid : " + android + "\niOS : " +
                     IosLink() + "\n\nThanks.";
  std::string title = "I want to play " + product + " with you";
  OpenShareSheet(title, text, title);
}

void UIGameSceneController::Rate() {
  int launches = PlayerPreference::launchCount();
  Log::Info("Rate..........!!!!!" + std::to_string(launches) + " PreferenceManager.didRate " +
            (PlayerPreference::didRate() ? "True" : "False"));
  // The offer appears on every third launch: 3, 6 and 9 pass, 4 does not. Zero needs its own test
  // because 0 % 3 is also 0. Once didRate is set, the offer never returns.
  if (launches <= 0 || launches % 3 != 0 || !Game::isConnectedToInternet() || PlayerPreference::didRate()) return;
  // The callback gets its own copy of the list and so does not depend on the controller; a star
  // destroyed in the meantime reads as absent and is skipped.
  std::vector<Ref<GameObject>> stars = rateUsStars;
  ShowWindow(UIWindows::RateUsWindow, [stars](UIWindow*) {
    for (const Ref<GameObject>& star : stars) {
      if (!star) continue;
      // Stars start hidden and at 100 times their size, so whatever reveals them must also bring
      // the scale back down.
      star->SetActive(false);
      star->rect().localScale = {100, 100};
    }
  });
}

void UIGameSceneController::RateNow() {
  HideWindow(UIWindows::RateUsWindow);
  // Offline the window still closes, but didRate stays unset, so a later launch can offer the
  // rating again.
  if (!IsConnectedToInternet()) return;
  // Records that the player chose to rate, not that a rating was given: the store page opens only
  // afterwards and reports nothing back here.
  PlayerPreference::SetDidRate(true);
  Log::Info("RateMe..........!!!!!" + Device::packageIdentifier());
  Device::OpenURL(AndroidLink(Device::packageIdentifier(), false));
  if (PlayFabManager::instance && PlayFabManager::instance->achievements) {
    PlayFabManager::instance->achievements->IncrementAchievement("rateus", 1);
  }
}

void UIGameSceneController::RateLater() { HideWindow(UIWindows::RateUsWindow); }

void UIGameSceneController::ShowFriendsWindow() {
  Log::Info("ShowFriendsWindow");
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog();
    return;
  }
  UIWindow* pause = GetWindow(UIWindows::PauseWindow);
  if (pause && pause->IsActive()) {
    // The friends window opens from the pause window's hide callback, so the two are not shown on
    // top of each other.
    HideWindow(UIWindows::PauseWindow, [this](UIWindow*) { ShowWindow(UIWindows::FriendsWindow); });
  } else {
    ShowWindow(UIWindows::FriendsWindow);
  }
}

void UIGameSceneController::HideFriendsWindow() {
  // Chat is initialised from the hide callback, not when the close is requested.
  HideWindow(UIWindows::FriendsWindow, [](UIWindow*) {
    if (PhotonManager::instance) PhotonManager::instance->InitPhotonChat();
  });
}

}  // namespace fourinarow

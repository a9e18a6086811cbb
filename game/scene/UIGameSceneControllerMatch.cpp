// UIGameSceneController: the in-match display: line indicator, turn indicators and the online turn
// timer (run by TurnIndicators), the opponent's panel with its follow button, the chat button, window
// and bubble.
#include <string>
#include <utility>

#include "backend/PlayFabManager.h"
#include "backend/PlayerProfile.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "online/PhotonManager.h"
#include "platform/Log.h"
#include "platform/RectTransform.h"
#include "platform/widgets/CanvasScaler.h"
#include "scene/UIGameSceneController.h"
#include "services/ExtensionUtils.h"
#include "services/SoundManager.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// Copies match state into widgets: the current player's chip into the line indicator, a profile
// into the opponent panel, a message into the chat bubble. The manager and the board are looked up
// again on each use instead of being kept, so a missing manager, board or widget drops just its
// own part of an update. Drag, tap and hover all end in the line indicator's anchored x and leave
// its y alone. ChangeLineIndicatorIcon ties a turn together: chip first, then the turn ring, then
// the online timer, the last two handed to TurnIndicators.
void SetActive(const Ref<GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}
// Switches the button's whole object, so the button vanishes. onPunFriendsReady changes only
// `interactable`, which leaves its buttons on screen.
void SetActive(const Ref<Button>& button, bool active) {
  if (button && button->gameObject()) button->gameObject()->SetActive(active);
}

}  // namespace

// The mode argument is ignored: whether the match is online is read from Game, which must
// therefore be up to date before this runs.
void UIGameSceneController::onGameStart(GameModes) {
  GameManager* gm = GameManager::instance;
  Log::Info("UIGameSceneController onGameStart " + std::to_string(gm ? gm->totalPlayers() : 0));
  // A private match can begin while its share or join window is still open, so both are closed
  // together with the pause window.
  HideWindow(UIWindows::PauseWindow);
  HideWindow(UIWindows::SharePrivateGameWindow);
  HideWindow(UIWindows::JoinPrivateGameWindow);
  SetActive(lineIndicator, true);
  Player* opponent = gm ? gm->opponentPlayer() : nullptr;
  if (opponent) {
    // A player without a profile is looked up under an empty id. Without a PhotonManager nobody
    // counts as a friend and the follow button shows; without an opponent the button keeps its
    // earlier state.
    std::string id = opponent->playerProfile ? opponent->playerProfile->playFabID() : std::string();
    bool isFriend = PhotonManager::instance && PhotonManager::instance->isFriend(id);
    SetActive(addFriendButton, !isFriend);
    Log::Info(std::string("isFriend ") + (isFriend ? "True" : "False"));
  }
  SetActive(chatButton, Game::isOnlineGame());
}

void UIGameSceneController::onPunFriendsReady(bool ready) {
  if (friendsButton) friendsButton->interactable = ready;
  if (friendsButtonHomeScreen) friendsButtonHomeScreen->interactable = ready;
}

// Online turns are left out because this call passes no callback: the turn timer would then run
// with nothing to call when the local player's time is up.
void UIGameSceneController::onTurn(int, int) {
  if (!Game::isOnlineGame()) ChangeLineIndicatorIcon();
}

void UIGameSceneController::ChangeLineIndicatorIcon(std::function<void()> onTimerCallback) {
  GameManager* gm = GameManager::instance;
  // With no current player the old chip stays in the indicator, but the ring and timer calls below
  // still run.
  if (gm && gm->currentPlayer() && lineIndicatorImage) {
    lineIndicatorImage->sprite = gm->gameData().GetChip(gm->currentPlayer()->chipColor);
  }
  ShowPlayerTurnIndiator();
  StartOnlinePlayerTimer(std::move(onTimerCallback));
}

void UIGameSceneController::ShowPlayerTurnIndiator() { _turnIndicators.Show(); }

void UIGameSceneController::HideAllTurnIndicators() { _turnIndicators.HideAll(); }

void UIGameSceneController::StartOnlinePlayerTimer(std::function<void()> onTimerCallback) {
  _turnIndicators.StartTimer(std::move(onTimerCallback));
}

void UIGameSceneController::ResetTimer() { _turnIndicators.Reset(); }

// ---------------------------------------------------------------------------------------------
// Line indicator

void UIGameSceneController::AdjustLineIndicatorVerticalPos(float yPos) {
  // Also puts x back to 0, the middle of the range the other methods clamp to, so any column
  // chosen before is lost.
  if (lineIndicator) lineIndicator->rect().anchoredPosition = {0, yPos};
}

void UIGameSceneController::TweenLineIndicator(Vec2 screenPos, bool dragging) {
  if (!dragging || !lineIndicator || !canvasRoot) return;
  if (!LineIndicatorFollowsDrags()) return;
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  if (!board) return;
  Vec2 local;
  if (!CanvasScaler::ScreenPointToLocalPointInRectangle(canvasRoot.get(), screenPos, local)) return;
  // The half-cell inset stops the indicator over the middle of the outer columns. With a grid
  // width of 700 and a cell size of 100, half is 350 and inset 50, so a drag to x = 340 ends at
  // 300.
  float half = board->gridWidth() * 0.5f;
  float inset = static_cast<float>(board->cellSize / 2);
  float x = Clamp(local.x, -(half - inset), half - inset);
  lineIndicator->rect().anchoredPosition = {x, lineIndicator->rect().anchoredPosition.y};
}

// Does not ask whose turn it is, so it also works while no person here may move;
// HoverLineIndicator adds that check.
void UIGameSceneController::TweenLineIndicator(Vec2 worldPos) {
  if (!lineIndicator) return;
  GameManager* gm = GameManager::instance;
  FourInARow* board = gm ? gm->fourInARow.get() : nullptr;
  if (!board) return;
  float half = board->gridWidth() * 0.5f;
  // Half a cell is added to move from a cell's left edge to its middle: with a cell size of 100, a
  // UI x of -350 becomes -300. The clamp here allows the full half width, without the inset used
  // for drags.
  float x = WorldToUISpace(worldPos).x + static_cast<float>(board->cellSize) * 0.5f;
  x = Clamp(x, -half, half);
  lineIndicator->rect().anchoredPosition = {x, lineIndicator->rect().anchoredPosition.y};
}

void UIGameSceneController::HoverLineIndicator(Vec2 worldPos) {
  if (LineIndicatorFollowsDrags()) TweenLineIndicator(worldPos);
}

// Goes through screen pixels to reach the local space of canvasRoot, the space the indicator is
// placed in. Without a canvasRoot the input comes back unchanged; a failed conversion gives a
// default Vec2.
Vec2 UIGameSceneController::WorldToUISpace(Vec2 worldPos) const {
  if (!canvasRoot) return worldPos;
  Vec2 screen = CanvasScaler::CanvasToScreen(worldPos);
  Vec2 local;
  if (!CanvasScaler::ScreenPointToLocalPointInRectangle(canvasRoot.get(), screen, local)) return Vec2();
  return local;
}

// ---------------------------------------------------------------------------------------------
// Opponent panel

void UIGameSceneController::PopulateOpponentProfile(const PlayerProfileCC& opponenetProfile, ChipColor color) {
  GameManager* gm = GameManager::instance;
  SetActive(opponentAvatarRoot, true);
  if (opponentNameLabel) opponentNameLabel->text = opponenetProfile.playerName();
  if (gm && opponentAvatarImage) {
    // An index without an avatar gives null, and the panel then keeps the picture it had.
    if (const Sprite* avatar = gm->gameData().GetAvatarByIndex(opponenetProfile.avatarID())) {
      opponentAvatarImage->sprite = *avatar;
    }
  }
  if (gm && opponentChipImage) opponentChipImage->sprite = gm->gameData().GetChip(color);
  if (opponentStatsLabel) opponentStatsLabel->text = std::to_string(opponenetProfile.winCount());
  // Shown without asking whether this player is already followed; onGameStart makes that check and
  // hides the button for a friend.
  SetActive(addFriendButton, true);
  Log::Info("PopulateOpponentProfile " + opponenetProfile.playerName() + " pID " + opponenetProfile.playFabID());
}

void UIGameSceneController::ShowOfflineOpponentProfile(const std::string& name, int profileIndex) {
  GameManager* gm = GameManager::instance;
  SetActive(opponentAvatarRoot, true);
  if (opponentNameLabel) opponentNameLabel->text = name;
  if (gm && opponentAvatarImage) {
    if (const Sprite* avatar = gm->gameData().GetAvatarByIndex(profileIndex)) opponentAvatarImage->sprite = *avatar;
  }
  // The offline opponent is always drawn with Chip2, whereas PopulateOpponentProfile is told the
  // colour by its caller.
  if (gm && opponentChipImage) opponentChipImage->sprite = gm->gameData().GetChip(ChipColor::Chip2);
  SetActive(addFriendButton, false);
  if (opponentStatsLabel) opponentStatsLabel->text = "0";
  Log::Info("ShowOfflineOpponentProfile " + name);
}

void UIGameSceneController::HideOpponentProfile() { SetActive(opponentAvatarRoot, false); }

void UIGameSceneController::AddOpponentAsFriend() {
  // Hidden before the request goes out, so a second press cannot send another one while the answer
  // is pending.
  SetActive(addFriendButton, false);
  GameManager* gm = GameManager::instance;
  Player* opponent = gm ? gm->opponentPlayer() : nullptr;
  bool online = Game::gameMode == GameModes::OnlineRandom || Game::gameMode == GameModes::OnlinePrivate ||
                Game::gameMode == GameModes::OnlineTournament;
  if (!opponent || !online || !PlayFabManager::instance) return;
  std::string id = opponent->playerProfile ? opponent->playerProfile->playFabID() : std::string();
  std::string name = opponent->playerProfile ? opponent->playerProfile->playerName() : std::string();
  // The name is copied into the callback, since the opponent may have left and its Player may be
  // gone by the time the answer arrives.
  PlayFabManager::instance->AddFriend(id, [name](bool success, const std::string&) {
    if (!success) return;
    if (PhotonManager::instance) {
      PhotonManager::instance->InitPhotonChat();
      PhotonManager::instance->SendFollowNotice(PlayerProfile::playerName() + " Started Following You.");
    }
    DialogBox::ShowToastMessage(" You Started Following " + name, 3.0f);
  });
}

// ---------------------------------------------------------------------------------------------
// Chat

void UIGameSceneController::ShowChatWindow() { ShowWindow(UIWindows::ChatWindow); }

void UIGameSceneController::HideChatWindow() { HideWindow(UIWindows::ChatWindow); }

// For example, with messages at 0 s and 1.5 s, the first hide at 2 s closes the bubble half a
// second into the second message; the hide at 3.5 s then changes nothing.
void UIGameSceneController::ShowChatBubble(const std::string& message) {
  if (SoundManager::instance) SoundManager::instance->PlayOneShot(AudioClips::ChatBubble, 1.0f);
  SetActive(chatBubble, true);
  if (chatText) chatText->text = message;
  // Each message schedules its own hide: a later one does not extend the first one's time.
  ExtensionUtils::InvokeDelayed(this, [this] { HideChatBubble(); }, CHAT_BUBBLE_TIME);
}

void UIGameSceneController::HideChatBubble() { SetActive(chatBubble, false); }

}  // namespace fourinarow

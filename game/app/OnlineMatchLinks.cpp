// OnlineMatchLinks: the room events' calls into the match controller, the board and the main screens.
#include "app/OnlineMatchLinks.h"

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Object.h"
#include "platform/widgets/Widgets.h"
#include "scene/UIGameSceneController.h"
#include "state/Game.h"

namespace fourinarow {
namespace {

// Adapter between the online side and the play scene: each call goes to the match controller, the
// board or the main scene controller after a test that the one it needs is still there. Commands
// turn into no-ops when their target is gone, and queries fall back to -1, 0 or an empty string.
// Most methods pass straight through. ShowOpponent and JoinPrivateGameFromInvite combine several
// targets, so part of their work can happen while the rest is skipped.
class SceneOnlineMatch : public OnlineMatch {
 public:
  SceneOnlineMatch(GameManager* gameManager, FourInARow* board, UIGameSceneController* controller)
      : _gm(gameManager), _board(board), _controller(controller) {}

  void ResetBoard() override {
    if (_gm) _gm->ResetBoard();
  }
  void PlayPlayerVsAI() override {
    if (_gm) _gm->PlayPlayerVsAI(false, false);
  }
  void PlayOnlineRandomGame() override {
    if (_gm) _gm->PlayOnlineRandomGame(false);
  }
  void CreateOnlinePlayerEntity(const OnlineSeat& seat) override {
    // The seat is only a description: every call builds a new Player from its fields, with no
    // check here for one already made with the same id.
    if (_gm) _gm->CreateOnlinePlayerEntity(std::make_shared<Player>(seat.type, seat.color, seat.id, seat.isAI, seat.profile));
  }
  void SetPlayersTurn(int currentPlayerIndex, int lastTappedCellIndex) override {
    if (_gm) _gm->SetPlayersTurn(currentPlayerIndex, lastTappedCellIndex);
  }
  void GameOver(int winner, bool isDraw) override {
    if (_gm) _gm->onGameOver(winner, isDraw);
  }
  void RestartGame(int lastGameWinner) override {
    if (_gm) _gm->RestartGame(lastGameWinner);
  }
  // -1 lies outside the valid indices, so a caller can tell a missing match controller from player
  // 0.
  int CurrentPlayerIndex() const override { return _gm ? _gm->currentPlayerIndex : -1; }
  void SetCurrentPlayerIndex(int index) override {
    if (_gm) _gm->currentPlayerIndex = index;
  }
  int TotalPlayers() const override { return _gm ? _gm->totalPlayers() : 0; }
  uint8_t CurrentGameWinner() const override { return _gm ? _gm->currentGameWinner : 0; }
  void MarkCurrentTurnPlayed() override {
    if (!_gm) return;
    // The flag is set only when there is a current player and its isMyTurn() holds; otherwise
    // nothing changes.
    if (Player* current = _gm->currentPlayer(); current && current->isMyTurn()) current->playedCurrentTurn = true;
  }
  void SpawnOpponentChip(int cellIndex) override {
    if (_board) _board->SpawnOpponentChip(cellIndex);
  }
  void ShowOpponent(const PlayerProfileCC& profile, ChipColor opponentColor, ChipColor localColor) override {
    if (!_controller) return;
    _controller->PopulateOpponentProfile(profile, opponentColor);
    // The chip pictures come from the match controller's game data, so they need both objects,
    // while the profile above needs only the controller. Each image is tested by itself, so a
    // missing one does not stop the other.
    if (_gm && _controller->localPlayerChipImage) _controller->localPlayerChipImage->sprite = _gm->gameData().GetChip(localColor);
    if (_gm && _controller->opponentChipImage) _controller->opponentChipImage->sprite = _gm->gameData().GetChip(opponentColor);
  }
  void ShowHideSharePrivateGameWindow(bool show) override {
    if (_controller) _controller->ShowHideSharePrivateGameWindow(show);
  }
  void ShowHideJoinPrivateGameWindow(bool show) override {
    if (_controller) _controller->ShowHideJoinPrivateGameWindow(show);
  }
  void ScenePlayPlayerVsAI() override {
    // Goes through the main scene controller, unlike PlayPlayerVsAI above, which calls the match
    // controller directly.
    if (_controller) _controller->PlayPlayerVsAI(false);
  }
  void ShowChatBubble(const std::string& message) override {
    if (_controller) _controller->ShowChatBubble(message);
  }
  void HideChatWindow() override {
    if (_controller) _controller->HideChatWindow();
  }
  void AcceptPrivateGameChallenge(const std::string& roomName) override {
    if (_controller) _controller->AcceptPrivateGameChallenge(roomName);
  }
  void JoinPrivateGameFromInvite(const std::string& roomName) override {
    // The mode and acceptingInvite are static, so they are set even when both scene objects are
    // gone. Both are in place before JoinPrivateRoom runs, so code reached from there already sees
    // an accepted private invite.
    Game::gameMode = GameModes::OnlinePrivate;
    if (_gm) {
      _gm->ResetBoard();
      _gm->ResetPlayersList();
    }
    Game::acceptingInvite = true;
    if (!_controller) return;
    _controller->JoinPrivateRoom(roomName);
    // All selection marks are cleared first and then the private one is lit; the other order would
    // put it out again.
    _controller->HideAllButtonSelectionStates();
    if (_controller->onlinePrivateSelectedStateImage) _controller->onlinePrivateSelectedStateImage->SetActive(true);
  }
  std::string OpponentPlayfabID() const override {
    Player* opponent = _gm ? _gm->opponentPlayer() : nullptr;
    // An empty string stands for three cases alike: no match controller, no opponent, or an
    // opponent without a profile.
    return opponent && opponent->playerProfile ? opponent->playerProfile->playFabID() : std::string();
  }
  std::vector<Subscription> SubscribeBoardEvents(std::function<void(int, int)> onTurn,
                                                 std::function<void(int, bool)> onGameOver) override {
    std::vector<Subscription> subscriptions;
    // The events are static members of FourInARow, so this works without a live board and does not
    // look at _board. The caller receives both subscriptions, the turn event first.
    subscriptions.push_back(FourInARow::onTurnEvent.Subscribe(std::move(onTurn)));
    subscriptions.push_back(FourInARow::onGameOverEvent.Subscribe(std::move(onGameOver)));
    return subscriptions;
  }

 private:
  Ref<GameManager> _gm;
  Ref<FourInARow> _board;
  Ref<UIGameSceneController> _controller;
};

}  // namespace

std::unique_ptr<OnlineMatch> MakeOnlineMatch(GameManager* gameManager, FourInARow* board,
                                             UIGameSceneController* controller) {
  return std::make_unique<SceneOnlineMatch>(gameManager, board, controller);
}

}  // namespace fourinarow

// Player: a seat's turn and the computer's move.
#include "match/Player.h"

#include <string>

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Log.h"

namespace fourinarow {

// Plays one seat's turn: SetTurn opens it and, for a computer seat, passes the move to the board;
// OnTurn marks it played. Both compare the seat's id with the controller's currentPlayerIndex, so
// that index must be set before SetTurn is called.
Player::Player(PlayerType playerType_, ChipColor chipColor_, int id_, bool isAI_,
               std::optional<PlayerProfileCC> playerProfile_)
    : playerType(playerType_), isAI(isAI_), id(id_), chipColor(chipColor_), playerProfile(std::move(playerProfile_)) {}

bool Player::isMyTurn() const { return GameManager::instance && id == GameManager::instance->currentPlayerIndex; }

void Player::SetTurn(int lastTappedCellIndex) {
  // Cleared before the move starts; clearing afterwards could wipe a mark set during PlayAITurn.
  playedCurrentTurn = false;
  if (isMyTurn() && isAI) PlayAITurn(lastTappedCellIndex);
}

void Player::PlayAITurn(int lastTappedCellIndex) {
  Log::Info("PlayAITurn " + std::to_string(lastTappedCellIndex));
  if (GameManager::instance && GameManager::instance->fourInARow)
    GameManager::instance->fourInARow->PlayAITurn(lastTappedCellIndex);
}

void Player::OnTurn() {
  if (isMyTurn()) playedCurrentTurn = true;
}

}  // namespace fourinarow

// Player: one seat of the match in progress: who plays it, its chip colour, its seat number and, for
// online seats, its public profile. The match controller keeps the seats in GameManager::players.
//
//   auto seat = std::make_shared<Player>(PlayerType::Opponent, ChipColor::Chip2, 1, true);
//   seat->SetTurn(lastCell);   // a computer seat starts its move when the turn is its own
#pragma once

#include <optional>

#include "backend/PlayerProfileCC.h"
#include "state/Enums.h"

namespace fourinarow {

class Player {
 public:
  PlayerType playerType = PlayerType::LocalPlayer;
  bool isAI = false;
  // Cleared when the turn is given to the seat, set when it plays (read by the online turn timer).
  bool playedCurrentTurn = false;
  // Seat number, 0 or 1; it is this seat's turn when it equals GameManager::currentPlayerIndex.
  int id = 0;
  ChipColor chipColor = ChipColor::None;
  // The seat's public profile; none for the offline computer and for pass-and-play seats.
  std::optional<PlayerProfileCC> playerProfile;

  Player(PlayerType playerType, ChipColor chipColor, int id, bool isAI,
         std::optional<PlayerProfileCC> playerProfile = std::nullopt);

  // This seat's id equals the match controller's currentPlayerIndex (false without a controller).
  bool isMyTurn() const;
  // Gives the turn to the seat: clears playedCurrentTurn and, when it is this seat's turn and the
  // computer plays it, starts the computer's move. `lastTappedCellIndex` is the cell the previous
  // chip landed in, or -1 at the start of a match.
  void SetTurn(int lastTappedCellIndex);
  // Asks the board for the computer's move.
  void PlayAITurn(int lastTappedCellIndex);
  // Marks the turn as played when it is this seat's turn.
  void OnTurn();
};

}  // namespace fourinarow

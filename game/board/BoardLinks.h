// What the board asks of the layers above it, as interfaces they implement: the match in progress
// (whose turn it is, the seats, whether it is over) and the line indicator above the board's
// columns. The match controller implements BoardMatch and hands out the main scene controller's
// line indicator; BuildMatchObjects sets the board's `match`.
//
//   if (BoardMatch* match = board->match.get())
//     if (std::optional<BoardSeat> current = match->currentSeat()) Land(current->chipColor);
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Math.h"
#include "rules/Levels.h"
#include "state/Enums.h"

namespace fourinarow {

class Image;
class Vibrations;
struct GameTheme;

// One seat of the match as the board sees it.
struct BoardSeat {
  int id = 0;
  ChipColor chipColor = ChipColor::None;
  bool isAI = false;
  bool isMyTurn = false;
};

// The line indicator over the board's columns.
class BoardLineIndicator {
 public:
  virtual ~BoardLineIndicator() = default;
  // Follows a drag over the board (screen pixels, y-up).
  virtual void TweenLineIndicator(Vec2 screenPos, bool dragging) = 0;
  // Puts the indicator over the column of a cell view's world position.
  virtual void TweenLineIndicator(Vec2 worldPos) = 0;
  // The same for a mouse hovering over a cell view, under the rule of a drag (only while a person
  // on this device may aim).
  virtual void HoverLineIndicator(Vec2 worldPos) = 0;
  // The indicator's height: the board's top edge in the screen's space.
  virtual void AdjustLineIndicatorVerticalPos(float yPos) = 0;
};

// The match in progress.
class BoardMatch {
 public:
  virtual ~BoardMatch() = default;
  virtual uint8_t totalPlayers() const = 0;
  // The first local, opponent and current seat; empty when there is none.
  virtual std::optional<BoardSeat> localSeat() const = 0;
  virtual std::optional<BoardSeat> opponentSeat() const = 0;
  virtual std::optional<BoardSeat> currentSeat() const = 0;
  // The seat whose turn it is; -1 while a match is set up.
  virtual int currentSeatIndex() const = 0;
  virtual bool isGameOver() const = 0;
  // The computer plays both seats, without delays.
  virtual bool isTestingAIvsAI() const = 0;
  // The theme the board draws with; null for the board's own default.
  virtual const GameTheme* currentGameTheme() const = 0;
  // Null when absent.
  virtual Vibrations* boardHaptics() const = 0;
  virtual Image* winLineOutline() const = 0;
  virtual BoardLineIndicator* boardLineIndicator() const = 0;
  // The level the computer plays in seat `seatIndex`; Classic (the heuristic opponent) unless the
  // match chose another (against the computer offline, or the computer-against-computer run).
  virtual rules::Level aiLevel(int seatIndex) const { return rules::Level::Classic; }
  // The solver's opening moves; null for none.
  virtual const rules::OpeningBook* openingBook() const { return nullptr; }
};

}  // namespace fourinarow

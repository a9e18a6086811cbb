// The computer opponent's choice of a move, as a function of the board. A short list of heuristics
// with a random element, not a search: attack where its own colour has a possible combination,
// defend where the colour of the chip just played has one, otherwise drop into a random open
// column. Each heuristic hit is taken only with probability 0.75, so the computer sometimes
// overlooks a winning or a blocking move.
//
//   rules::ComputerChoice choice = rules::ChooseComputerMove(board, lastCell, ChipColor::Chip2, random);
//   if (choice) board.Drop(choice.column, ChipColor::Chip2);
//
// The random numbers are drawn from the caller's source in a fixed order (one Value per heuristic
// hit examined, then one Range for the random column), so a seeded source gives the same moves as
// the game's board component with the game's generator seeded alike.
#pragma once

#include <array>

#include "rules/Board.h"

namespace fourinarow::rules {

// Where the computer's random numbers come from: the game passes its generator, tests a seeded one.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform in [0, 1].
  virtual float Value() = 0;
  // Uniform integer in [min, max); min when max <= min.
  virtual int Range(int min, int max) = 0;
};

// One number drawn beforehand (a level's single draw, made on the main thread from the game's
// generator) for a search that runs elsewhere; ranges answer their lower end.
class FixedDraw final : public RandomSource {
 public:
  explicit FixedDraw(float draw) : _draw(draw) {}
  float Value() override { return _draw; }
  int Range(int min, int) override { return min; }

 private:
  float _draw;
};

// Why the computer chose its cell.
enum class ChoiceReason {
  None,          // no move: the board has no empty cell, or no open top cell (a set-up position)
  Attack,        // its own colour has a possible combination there
  Defence,       // the colour of the chip just played has one there
  RandomColumn,  // no hit was taken: a uniformly random column whose top cell is empty
};

struct ComputerChoice {
  // The empty cell the heuristics picked, or -1. It need not be the landing cell: the chip is
  // dropped into its column and falls to that column's LandingCell.
  int cell = -1;
  int column = -1;  // the column of `cell`, or -1
  ChoiceReason reason = ChoiceReason::None;

  explicit operator bool() const { return cell >= 0; }
};

// The computer's move for `ownColor`. `lastCell` is the cell the previous chip landed in (its colour
// is the one defended against), or -1 when there is none.
// Order: every empty cell in index order where HasCombination(ownColor), each taken when a draw
// exceeds 0.25; then the empty neighbours of `lastCell` (EmptyNeighbours order), then every empty
// cell, where HasCombination(colour of lastCell), each taken likewise; then Range(0, open columns)
// over the columns whose top cell is empty, listed from the rightmost to the leftmost.
ComputerChoice ChooseComputerMove(const Board& board, int lastCell, ChipColor ownColor, RandomSource& random);

// The empty neighbours of a cell, in the order up, up-right, right, down-right, down, down-left,
// left, up-left; a step that would wrap past the board's side is left out.
struct Neighbours {
  std::array<int, 8> cells{};
  int count = 0;
};
Neighbours EmptyNeighbours(const Board& board, int cell);

}  // namespace fourinarow::rules

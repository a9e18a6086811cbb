// GameRandomSource: the game's random numbers (platform Random, seeded with Random::InitState) as the
// rules' RandomSource, for the computer opponent's choice.
//
//   GameRandomSource random;
//   rules::ComputerChoice choice = rules::ChooseComputerMove(board, lastCell, color, random);
#pragma once

#include "platform/Random.h"
#include "rules/ComputerOpponent.h"

namespace fourinarow {

class GameRandomSource final : public rules::RandomSource {
 public:
  float Value() override { return Random::value(); }
  int Range(int min, int max) override { return Random::Range(min, max); }
};

}  // namespace fourinarow

// Random: the platform's random numbers, one generator for the game, seedable for tests.
//
//   float v = Random::Range(0.5f, 1.0f);      // inclusive
//   int column = Random::Range(0, count);     // integers: max exclusive
#pragma once

#include <cstdint>

namespace fourinarow {

class Random {
 public:
  // Seeds the generator; without a call it starts from a time-dependent seed.
  static void InitState(uint64_t seed);
  // Uniform in [0, 1].
  static float value();
  // Uniform float in [min, max].
  static float Range(float min, float max);
  // Uniform integer in [min, max); returns min when max <= min.
  static int Range(int min, int max);
};

}  // namespace fourinarow

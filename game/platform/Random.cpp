// Random: a Mersenne twister shared by the main thread.
#include "Random.h"

#include <chrono>
#include <random>

#include "ProcessState.h"

namespace fourinarow {
namespace {
uint64_t TimeSeed() { return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()); }

std::mt19937_64& Generator() {
  static std::mt19937_64 generator(TimeSeed());
  return generator;
}

// Back to an unseeded start: a time-dependent seed, as at start-up.
const ProcessState::Registrar gRandomState{"Random", StateLayer::ENGINE, StateScope::Host,
                                           [] { Generator().seed(TimeSeed()); }};
}  // namespace

void Random::InitState(uint64_t seed) { Generator().seed(seed); }

float Random::value() { return std::uniform_real_distribution<float>(0.0f, std::nextafter(1.0f, 2.0f))(Generator()); }

float Random::Range(float min, float max) {
  if (max < min) std::swap(min, max);
  return min + (max - min) * value();
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(Generator());
}

}  // namespace fourinarow

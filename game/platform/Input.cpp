// Input: per-frame key state.
#include "Input.h"

#include <array>

#include "ProcessState.h"

namespace fourinarow {
namespace {
// Holds input state shared by the whole process: key flags that PressKey sets and GetKeyDown reads
// until EndFrame clears them, and an acceleration that EndFrame leaves alone, so it lasts until
// replaced or Reset.
std::array<bool, static_cast<size_t>(KeyCode::Count)> gDown{};
Vec3 gAcceleration{0, 0, -1};
const ProcessState::Registrar gInputState{"Input", StateLayer::ENGINE, StateScope::Run, &Input::Reset};
}  // namespace

bool Input::GetKeyDown(KeyCode key) { return gDown[static_cast<size_t>(key)]; }
void Input::PressKey(KeyCode key) { gDown[static_cast<size_t>(key)] = true; }
void Input::EndFrame() { gDown.fill(false); }
void Input::Reset() {
  gDown.fill(false);
  gAcceleration = {0, 0, -1};
}
Vec3 Input::acceleration() { return gAcceleration; }
void Input::SetAcceleration(Vec3 value) { gAcceleration = value; }

}  // namespace fourinarow

// Haptics: the platform's vibration and typed haptic patterns. A desktop has no vibration motor,
// so the desktop haptics only remember the patterns asked for (the last few, oldest first), which
// is also what tests look at.
//
//   Haptics::current().Play(HapticPattern::LightImpact);
//   ASSERT_EQ(Haptics::current().history().back(), HapticPattern::LightImpact);
//
// Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "ProcessState.h"

namespace fourinarow {

enum class HapticPattern {
  Default,       // the platform's standard vibration
  Vibrate,       // the haptic library's plain vibration
  Selection,
  Success,
  Warning,
  Failure,
  LightImpact,
  MediumImpact,
  HeavyImpact,
};

constexpr std::string_view HapticPatternName(HapticPattern p) {
  constexpr std::string_view names[] = {"Default", "Vibrate",   "Selection",    "Success",     "Warning",
                                        "Failure", "LightImpact", "MediumImpact", "HeavyImpact"};
  return names[static_cast<int>(p)];
}

class Haptics {
 public:
  static constexpr std::size_t HISTORY_LENGTH = 32;

  virtual ~Haptics() = default;

  // Plays a pattern; the base records it and does nothing else.
  virtual void Play(HapticPattern pattern) {
    _history.push_back(pattern);
    if (_history.size() > HISTORY_LENGTH) _history.pop_front();
  }
  // Prepares and releases the haptic engine (a step some phones need; nothing on a desktop).
  virtual void Prepare() { _prepared = true; }
  virtual void Release() { _prepared = false; }

  bool prepared() const { return _prepared; }
  const std::deque<HapticPattern>& history() const { return _history; }
  void ClearHistory() { _history.clear(); }

  // The installed haptics, or the desktop's recording one. Never null.
  static Haptics& current() {
    Haptics* h = Installed();
    return h ? *h : Desktop();
  }
  // Installs `haptics` (null: back to the desktop's). The caller keeps ownership.
  static void SetCurrent(Haptics* haptics) { Installed() = haptics; }

 private:
  static Haptics*& Installed() {
    static Haptics* installed = nullptr;
    return installed;
  }
  static Haptics& Desktop() {
    static Haptics desktop;
    return desktop;
  }
  // Back to the desktop's haptics, with no history.
  static void ResetProcessWide();
  static inline const ProcessState::Registrar _processState{"Haptics", StateLayer::ENGINE, StateScope::Host,
                                                            &Haptics::ResetProcessWide};

  std::deque<HapticPattern> _history;
  bool _prepared = false;
};

inline void Haptics::ResetProcessWide() {
  Installed() = nullptr;
  Desktop().ClearHistory();
  Desktop()._prepared = false;
}

}  // namespace fourinarow

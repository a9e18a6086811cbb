// ExtensionUtils: small helpers the game leans on: a list shuffle, an absolute-URL test, a dictionary
// walk, string truncation, word spacing for member names, the delayed call, and an image opacity setter.
//
//   ExtensionUtils::InvokeDelayed(this, [this] { RestartGame(winner); }, 2.0f);
//   std::string label = ExtensionUtils::AddSpacesForCamelCase("OnlinePrivate");   // "Online Private"
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/Object.h"

namespace fourinarow {

class Image;

class ExtensionUtils {
 public:
  // The generator Shuffle draws from, created on first use with a time-dependent seed. Not guarded:
  // main thread only. Tests may reseed it.
  static std::mt19937& rng();

  // Fisher-Yates (Durstenfeld) from the back: for n from the count down to 2, swap element n-1
  // with a uniformly drawn k in [0, n-1] (also when k == n-1). Lists of 0 or 1 elements draw nothing.
  template <typename T>
  static void Shuffle(std::vector<T>& list) {
    size_t n = list.size();
    while (n > 1) {
      size_t k = std::uniform_int_distribution<size_t>(0, n - 1)(rng());
      using std::swap;
      swap(list[k], list[n - 1]);
      --n;
    }
  }

  // True when `url` is a well-formed absolute URI: a scheme, ":", and a remainder made only of URI
  // characters (percent signs followed by two hex digits); a "//" authority needs a host and a
  // numeric port, and the web schemes (http, https, ftp, ws, wss) need the authority. Empty text,
  // bare words and relative references are not valid.
  static bool IsValidURL(std::string_view url);

  // Calls invoke(key, value) once per entry in the container's own order. An exception thrown by
  // `invoke` ends the walk and goes on to the caller.
  template <typename Dictionary, typename Invoke>
  static void ForEach(const Dictionary& dictionary, Invoke&& invoke) {
    for (const auto& [key, value] : dictionary) invoke(key, value);
  }

  // `value` cut to at most `maxLength` characters, counted in UTF-16 code units of the UTF-8 text
  // (a character outside the Basic Multilingual Plane counts two and is never split: when the cut
  // would fall inside it, it is left out). Empty text, and text not longer than the bound, come back
  // unchanged. A negative bound for a non-empty text is the caller's error: std::out_of_range.
  static std::string Truncate(const std::string& value, int maxLength);

  // The text with a space put before every upper-case letter after the first character, unless the
  // character before it is already a space. Upper case is the Unicode property for Latin, Greek,
  // Cyrillic and Armenian letters. Empty text gives "". "PlayerVsAI" gives "Player Vs A I".
  static std::string AddSpacesForCamelCase(std::string_view text);

  // Calls `callback` once, `delay` seconds of game time from now, on the main thread, as a timed
  // routine of `instance`. The callback never runs inside this call (even a delay of 0 waits for a
  // later frame). It is dropped when `instance` is absent (null, destroyed, being destroyed, or on
  // an inactive object) at the time of the request, and never runs once `instance` has been
  // destroyed or its object deactivated. There is no handle for cancelling; calls are independent.
  static void InvokeDelayed(Component* instance, std::function<void()> callback, float delay);
  static void InvokeDelayed(const Ref<Component>& instance, std::function<void()> callback, float delay);
  // The timed routine InvokeDelayed starts; 0 when nothing was started.
  static RoutineId ExecuteAfterTime(Component* instance, std::function<void()> callback, float delay);

  // Replaces the alpha of the image's colour, keeping red, green and blue; null does nothing.
  static void SetTransparency(Image* image, float transparency);
};

// True while `component` exists, is not being destroyed, and can run routines (its object is active).
bool CanRunRoutines(const Component* component);

}  // namespace fourinarow

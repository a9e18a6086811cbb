// AudioClips: the sound effects by name. The values are fixed; the names are also the resource
// names under "FX/".
#pragma once

#include <string_view>

namespace fourinarow {

enum class AudioClips {
  ButtonTap = 0,
  CoinJingle = 1,
  CoinSlide = 2,
  CoinTick = 3,
  LevelLose = 4,
  LevelWin = 5,
  MessagePing = 6,
  Slide = 7,
  DropSlide = 8,
  OnTurn = 9,
  WaterDroplet = 10,
  WrongTap = 11,
  Sparkle = 12,
  FourMatched = 13,
  ChatBubble = 14,
};
inline constexpr int AUDIOCLIPS_COUNT = 15;

constexpr std::string_view AudioClipName(AudioClips clip) {
  constexpr std::string_view names[] = {"ButtonTap", "CoinJingle", "CoinSlide", "CoinTick",    "LevelLose",
                                        "LevelWin",  "MessagePing", "Slide",    "DropSlide",   "OnTurn",
                                        "WaterDroplet", "WrongTap", "Sparkle",  "FourMatched", "ChatBubble"};
  int i = static_cast<int>(clip);
  return i >= 0 && i < AUDIOCLIPS_COUNT ? names[i] : std::string_view{};
}

}  // namespace fourinarow

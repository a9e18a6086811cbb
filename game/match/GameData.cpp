// GameData: avatar and chip look-ups.
#include "match/GameData.h"

#include <string>

#include "backend/PlayFabManager.h"
#include "match/GameManager.h"
#include "platform/Log.h"

namespace fourinarow {

// Turns an avatar index or chip colour into a picture, clamping or falling back where the request
// has no exact match. The avatar look-ups return pointers into the avatars vector, so changing
// that vector can invalidate them.
const Sprite* GameData::GetAvatarByIndex(int index) const {
  Log::Info("GetAvatarByIndex " + std::to_string(index));
  if (avatars.empty()) return nullptr;
  if (index < 0) return &avatars.front();
  // With 5 avatars, index 7 gives the one at index 4.
  if (static_cast<size_t>(index) >= avatars.size()) return &avatars.back();
  return &avatars[static_cast<size_t>(index)];
}

const Sprite* GameData::GetLocalPlayerAvatar() const {
  PlayFabManager* backend = PlayFabManager::instance;
  int index = backend ? backend->guestAvatarIndex : 0;
  Log::Info("GetLocalPlayerAvatar " + std::to_string(index) + " count " + std::to_string(avatars.size()));
  if (index < 0) {
    index = 0;
    if (backend) backend->guestAvatarIndex = 0;
  }
  if (avatars.empty()) return nullptr;
  if (static_cast<size_t>(index) >= avatars.size()) return &avatars.back();
  return &avatars[static_cast<size_t>(index)];
}

Sprite GameData::GetChip(ChipColor color) const {
  const GameTheme* theme = nullptr;
  // The manager's theme counts only when this record is the manager's own, compared by address;
  // another GameData uses its first theme.
  if (GameManager::instance && &GameManager::instance->gameData() == this) theme = GameManager::instance->currentGameTheme();
  if (!theme && !gameThemes.empty()) theme = &gameThemes.front();
  if (!theme) return {};
  return color == ChipColor::Chip2 ? theme->chip2Sprite : theme->chip1Sprite;
}

}  // namespace fourinarow

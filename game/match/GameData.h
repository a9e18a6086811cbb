// GameData: the game's asset record: the avatar pictures, the board themes, the online and offline
// status colours and the store identifiers. Designer content, read from the scene data.
//
//   const Sprite* avatar = gameManager->gameData().GetAvatarByIndex(profile.avatarID());
#pragma once

#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/widgets/Widgets.h"
#include "state/Enums.h"
#include "state/GameTheme.h"

namespace fourinarow {

class GameData {
 public:
  std::vector<Sprite> avatars;
  std::vector<GameTheme> gameThemes;
  Color onlineColor{0, 1, 0, 1};
  Color offlineColor{1, 0, 0, 1};
  std::string androidBundleIdentifier;
  std::string appleAppID;
  std::string macAppID;

  // avatars[index]; the last avatar for an index at or past the end, the first for a negative
  // index; null when there are no avatars.
  const Sprite* GetAvatarByIndex(int index) const;
  // The avatar of the back-end manager's guestAvatarIndex (a negative index is first set to 0 there),
  // chosen as GetAvatarByIndex does; null when there are no avatars.
  const Sprite* GetLocalPlayerAvatar() const;
  // The current theme's chip2Sprite for Chip2, otherwise its chip1Sprite (also for None). The
  // current theme is the match controller's; without one, the first theme; without themes, an
  // empty sprite.
  Sprite GetChip(ChipColor color) const;
};

}  // namespace fourinarow

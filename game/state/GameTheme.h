// GameTheme: one look of the board: the pictures of the two chips, the board background, one cell
// and the landing-cell highlight. Themes are designer content (assets/scenes/GameScene.json).
#pragma once

#include "platform/widgets/Widgets.h"

namespace fourinarow {

struct GameTheme {
  Sprite chip1Sprite;
  Sprite chip2Sprite;
  Sprite bgSprite;
  Sprite cellSprite;
  Sprite cellSelectionSprite;
};

}  // namespace fourinarow

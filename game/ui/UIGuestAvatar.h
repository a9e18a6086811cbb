// UIGuestAvatar: one avatar choice of the guest login window: the avatar picture, the tile behind
// it (tinted when chosen) and the avatar's index in the game data's avatar list. The main scene
// controller creates, fills and wires the choices.
#pragma once

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

class UIGuestAvatar : public Component {
 public:
  Ref<Image> avatarSprite;
  Ref<Image> bgSprite;
  int index = 0;
};

}  // namespace fourinarow

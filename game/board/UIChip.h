// UIChip: the component on every chip view: the cell the chip lies in, its picture, its particle
// effect (switched off when the chip lands, on again when it flies off), and the ring shown when
// the chip is part of the winning line.
#pragma once

#include "platform/Component.h"
#include "platform/Object.h"

namespace fourinarow {

class GameObject;
class Image;

class UIChip : public Component {
 public:
  int index = -1;           // the cell the chip lies in
  Ref<Image> image;         // the chip picture (does not catch taps)
  Ref<GameObject> cellParticle;
  GameObject* myRect = nullptr;  // the view whose layout rectangle moves (this chip's object)
  Ref<GameObject> cellSprite;    // shown when the chip is part of a winning line

  // Shows `cellSprite`.
  void HighlightCell();
};

}  // namespace fourinarow

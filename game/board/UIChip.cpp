// UIChip: the winning-line ring.
#include "board/UIChip.h"

#include "platform/GameObject.h"

namespace fourinarow {

void UIChip::HighlightCell() {
  if (cellSprite) cellSprite->SetActive(true);
}

}  // namespace fourinarow

// ChipColor: the colour of a cell and of a seat's chips. It lives with the rules so that the board's
// model, the game and the server share one enumeration; state/Enums.h includes it for the game.
#pragma once

namespace fourinarow {

// None = 0 is an empty cell. The values cross the network and the saved data: do not renumber.
enum class ChipColor { None = 0, Chip1 = 1, Chip2 = 2 };

}  // namespace fourinarow

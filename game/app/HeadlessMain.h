// The game without a window, on a virtual clock: computer-against-computer runs for checking the
// flow of matches from outside, and the demo of a build without a window.
//
//   fourinarow --headless --testing-ai-vs-ai --matches 1000 --seed 7
#pragma once

#include <iosfwd>

#include "app/GameOptions.h"

namespace fourinarow {

// Plays `options.matches` complete computer-against-computer matches through the match controller
// and the board, printing "match K: winner 0|1|draw in M moves" per match and a summary to `out`.
// Returns the process exit status: 0, or 1 when the scene cannot be built or a match does not end.
int RunHeadless(const GameOptions& options, std::ostream& out, std::ostream& err);

// The windowed game, when a window back end is built in (WindowedMain.cpp).
int RunWindowed(const GameOptions& options);

}  // namespace fourinarow

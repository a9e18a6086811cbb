// The windowed game's screenshot mode (--screenshot PATH): the play scene on a clock stepped at 60
// frames a second without waiting, the given columns played, and a PNG of the window written after
// --after seconds of game time.
//
//   fourinarow --screenshot board.png --after 6 --moves 3,3,4,4,2
#pragma once

#include "app/GameOptions.h"

namespace fourinarow {

class KeyValueStore;
class WindowedSession;

// A player who has played on this device before, so that a screenshot run shows the game screen
// rather than the first launch's guest login. Without a back end answering, the game goes on offline.
void SeedReturningPlayer(KeyValueStore& store);

// Loads the play scene, plays `options.moves` and saves the picture. Returns the exit status: 0, or
// 1 when the scene cannot be built or the picture cannot be written (the message is on standard
// error).
int RunScreenshot(WindowedSession& session, const GameOptions& options);

}  // namespace fourinarow

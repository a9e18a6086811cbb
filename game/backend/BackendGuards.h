// The one test of the device's internet connection that the back-end classes make before a request.
#pragma once

#include "state/Game.h"

namespace fourinarow {

inline bool IsConnectedToInternet() { return Game::isConnectedToInternet(); }

}  // namespace fourinarow

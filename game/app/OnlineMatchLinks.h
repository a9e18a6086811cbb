// OnlineMatchLinks: the composition root's side of online/OnlineLinks.h. MakeOnlineMatch connects
// the multiplayer component to the play scene's match controller, board and main scene controller;
// each is held as a Ref, so a call after the play scene is gone does nothing.
//
//   PhotonManager::instance->SetMatch(MakeOnlineMatch(gameManager, board, controller));
#pragma once

#include <memory>

#include "online/OnlineLinks.h"

namespace fourinarow {

class FourInARow;
class GameManager;
class UIGameSceneController;

std::unique_ptr<OnlineMatch> MakeOnlineMatch(GameManager* gameManager, FourInARow* board,
                                             UIGameSceneController* controller);

}  // namespace fourinarow

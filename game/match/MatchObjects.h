// The match's scene objects, made by the play scene's builder in its fixed order:
//
//   MatchObjects match = BuildMatchObjects(canvas, board, matchData, {vibrations, uiGameSceneController});
//   match.gameManager->testingAIvsAI = true;   // before the first frame: no match opens at start
//
// "Board" (FourInARow) with its root "GridUICellRoot" under the canvas, the status line above it,
// the winning-line outline inside the board root, and "GameManager" wired to all of them (and set
// as the board's match). The scene's other components (haptics, the main scene controller as its
// MatchScene) are passed in when they exist.
#pragma once

#include "match/MatchScene.h"
#include "match/SceneData.h"
#include "platform/Object.h"

namespace fourinarow {

class FourInARow;
class GameManager;
class GameObject;
class Vibrations;

struct MatchObjectLinks {
  Vibrations* vibrations = nullptr;
  Ref<MatchScene> uiGameSceneController;
};

struct MatchObjects {
  FourInARow* board = nullptr;
  GameManager* gameManager = nullptr;
};

// `canvas` is the interface root the board is laid out in (null: a scene root).
MatchObjects BuildMatchObjects(GameObject* canvas, const BoardSceneData& board, const MatchSceneData& match,
                               const MatchObjectLinks& links = {});

}  // namespace fourinarow

// The match's scene objects.
#include "match/MatchObjects.h"

#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/widgets/Widgets.h"
#include "services/Vibrations.h"
#include "ui/ToastPlacement.h"

namespace fourinarow {

MatchObjects BuildMatchObjects(GameObject* canvas, const BoardSceneData& boardData, const MatchSceneData& match,
                               const MatchObjectLinks& links) {
  // The board root: every board view lives under it; its vertical position follows the screen shape.
  GameObject* root = GameObject::Create("GridUICellRoot", canvas);
  root->tag = FourInARow::GRIDTAG;
  root->rect().sizeDelta = Vec2(static_cast<float>((boardData.xCount - 1) * boardData.cellSize),
                                static_cast<float>((boardData.yCount - 1) * boardData.cellSize));

  GameObject* boardObject = GameObject::Create("Board", canvas);
  auto* board = boardObject->AddComponent<FourInARow>();
  board->xCount = boardData.xCount;
  board->yCount = boardData.yCount;
  board->cellSize = boardData.cellSize;
  board->showLogs = boardData.showLogs;
  board->chipFallAnimationCurve = boardData.chipFallAnimationCurve;
  board->fourThreeHeight = boardData.fourThreeHeight;
  board->sixteenNineHeight = boardData.sixteenNineHeight;
  board->eighteenNineHeight = boardData.eighteenNineHeight;
  board->sixteenNineLandscape = boardData.sixteenNineLandscape;
  board->gridUICellRoot = root;
  if (Device::hasMainCamera()) board->uiCamera = [] { return Device::aspectRatio(); };

  // The status line above the board.
  GameObject* status = GameObject::Create("StatusText", root);
  auto* statusText = status->AddComponent<Text>();
  statusText->fontSize = match.statusTextFontSize;
  statusText->bold = true;
  status->rect().sizeDelta = Vec2(root->rect().sizeDelta.x, 64);
  status->rect().anchoredPosition = match.statusTextPosition;
  status->AddComponent<ToastKeepClear>();  // a notice never hides whose turn it is

  // The outline drawn over a winning line, at its authored size.
  GameObject* outline = GameObject::Create("WinPatternOutline", root);
  auto* outlineImage = outline->AddComponent<Image>();
  outlineImage->sprite = match.winPatternOutlineSprite.valid() ? match.winPatternOutlineSprite : Sprite{"win_outline"};
  outlineImage->type = Image::Type::Sliced;
  outlineImage->raycastTarget = false;
  outline->rect().sizeDelta = match.winPatternOutlineSize;

  GameObject* managerObject = GameObject::Create("GameManager", canvas);
  auto* manager = managerObject->AddComponent<GameManager>();
  manager->SetGameData(match.gameData);
  manager->currentThemeIndex = match.currentThemeIndex;
  manager->testingAIvsAI = match.testingAIvsAI;
  manager->fourInARow = board;
  manager->statusText = statusText;
  manager->winPatternOutline = outlineImage;
  manager->vibrations = links.vibrations;
  manager->uiGameSceneController = links.uiGameSceneController;
  board->match = manager;
  return {board, manager};
}

}  // namespace fourinarow

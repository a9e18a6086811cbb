// MatchScene: what the match controller drives on the play scene's main screens — the mode
// buttons' selected states, the local and opponent panels, the turn indicators and timer, the chat
// button and the pause and chat windows — and the line indicator the board moves. The main scene
// controller (UIGameSceneController) implements it; BuildMatchObjects hands it to the match
// controller as `uiGameSceneController`.
//
//   if (gameManager->uiGameSceneController) gameManager->uiGameSceneController->ResetTimer();
//
// The fields are the controller's own widgets, filled in by the scene's builder. They are Refs: a
// widget destroyed with its panel reads as absent, so check each one before use.
#pragma once

#include <functional>
#include <string>

#include "board/BoardLinks.h"
#include "platform/Object.h"

namespace fourinarow {

class GameObject;
class Image;
class Text;

class MatchScene : public BoardLineIndicator {
 public:
  Ref<GameObject> lineIndicator;
  Ref<GameObject> playerVsAISelectedStateImage;
  Ref<GameObject> playerVsPlayerSelectedStateImage;
  Ref<GameObject> onlineRandomSelectedStateImage;
  Ref<GameObject> chatButton;
  Ref<Text> localPlayerStatsLabel;
  Ref<Image> localPlayerChipImage;
  Ref<Image> opponentChipImage;

  virtual void ClosePauseWindow() = 0;
  virtual void HideChatWindow() = 0;
  virtual void HideAllButtonSelectionStates() = 0;
  virtual void ShowOfflineOpponentProfile(const std::string& name, int profileIndex) = 0;
  // Shows the current player's chip in the line indicator and its turn indicator, and in online
  // games runs the turn timer, which calls `onTimerCallback` when the local player's turn runs out.
  virtual void ChangeLineIndicatorIcon(std::function<void()> onTimerCallback = {}) = 0;
  virtual void HideAllTurnIndicators() = 0;
  virtual void ResetTimer() = 0;
};

}  // namespace fourinarow

// UIGameSceneController: the play scene's screens, mode buttons and in-match display.
#pragma once

#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/widgets/Widgets.h"

namespace fourinarow {

class UIGameSceneController : public Component {
 public:
  // Scene references (set by the scene builder).
  GameObject* lineIndicator = nullptr;
  Image* lineIndicatorImage = nullptr;
  GameObject* playerVsAISelectedStateImage = nullptr;
  GameObject* playerVsPlayerSelectedStateImage = nullptr;
  GameObject* onlineRandomSelectedStateImage = nullptr;
  GameObject* onlinePrivateSelectedStateImage = nullptr;
  GameObject* chatButton = nullptr;
  Text* localPlayerStatsLabel = nullptr;
  Text* localPlayerNameLabel = nullptr;
  Image* localPlayerChipImage = nullptr;
  Image* opponentChipImage = nullptr;

  void HideAllButtonSelectionStates();
  void ClosePauseWindow();
  void ShowOfflineOpponentProfile(const std::string& name, int profileIndex);
  void ResetTimer();
  void HideAllTurnIndicators();
  void HideChatWindow();
  void ChangeLineIndicatorIcon(std::function<void()> onTimerCallback);
  // Moves the line indicator over the column at a world position (board drops).
  void TweenLineIndicator(Vec2 worldPos);
  // Moves it to a screen position while the pointer is dragged over the board.
  void TweenLineIndicator(Vec2 screenPos, bool dragging);
  void AdjustLineIndicatorVerticalPos(float yPos);
};

}  // namespace fourinarow

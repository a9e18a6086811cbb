// UIGameSceneController: placeholder until the main scene lands.
#include "ui/UIGameSceneController.h"

namespace fourinarow {

// Every method body here is empty, so a call returns at once and changes nothing on the display.
// Arguments are ignored, and a callback handed to ChangeLineIndicatorIcon is never run.
void UIGameSceneController::HideAllButtonSelectionStates() {}
void UIGameSceneController::ClosePauseWindow() {}
void UIGameSceneController::ShowOfflineOpponentProfile(const std::string&, int) {}
void UIGameSceneController::ResetTimer() {}
void UIGameSceneController::HideAllTurnIndicators() {}
void UIGameSceneController::HideChatWindow() {}
void UIGameSceneController::ChangeLineIndicatorIcon(std::function<void()>) {}
void UIGameSceneController::TweenLineIndicator(Vec2) {}
void UIGameSceneController::TweenLineIndicator(Vec2, bool) {}
void UIGameSceneController::AdjustLineIndicatorVerticalPos(float) {}

}  // namespace fourinarow

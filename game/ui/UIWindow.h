// UIWindow: a pop-up panel that the screen manager shows and hides with a fade of its opacity
// group (0.25 s, linear, in game time). Requests made while a fade runs are ignored, callbacks
// included. UIWindows are the keys the manager finds windows by.
//
//   auto* window = panel->AddComponent<UIWindow>();      // on an inactive panel, then fill it in
//   window->type = UIWindows::PauseWindow;
//   window->ShowWindow(nullptr, [](UIWindow* w) { ... });
//
// `tweening` is mirrored into Game::tweeningUI. The opacity is reset to 0 when the window wakes
// and whenever its object is deactivated. A window with a `submitButton` answers the Return key
// (UIController) as a press of that button.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/tween/Tween.h"
#include "ui/UIFadingPanel.h"

namespace fourinarow {

class Button;
class CanvasGroup;
class GameObject;

enum class UIWindows : int32_t {
  GuestLoginWindow = 0,
  PauseWindow = 1,
  SharePrivateGameWindow = 2,
  ProfileWindow = 3,
  JoinPrivateGameWindow = 4,
  LeaderboardWindow = 5,
  UpdateProfileWindow = 6,
  InviteFacebookFriendsWindow = 7,
  FriendsWindow = 8,
  TutorialWindow = 9,
  DailyRewardWindow = 10,
  GameRulesWindow = 11,
  MoreGamesWindow = 12,
  ChatWindow = 13,
  TitleNewsWindow = 14,
  RateUsWindow = 15,
};

constexpr std::string_view UIWindowsName(UIWindows w) {
  constexpr std::string_view names[] = {
      "GuestLoginWindow",  "PauseWindow",      "SharePrivateGameWindow", "ProfileWindow",
      "JoinPrivateGameWindow", "LeaderboardWindow", "UpdateProfileWindow", "InviteFacebookFriendsWindow",
      "FriendsWindow",     "TutorialWindow",   "DailyRewardWindow",      "GameRulesWindow",
      "MoreGamesWindow",   "ChatWindow",       "TitleNewsWindow",        "RateUsWindow"};
  int i = static_cast<int>(w);
  return i >= 0 && i < 16 ? names[i] : std::string_view{};
}

class UIWindow : public UIFadingPanel {
 public:
  using WindowTweenCallback = std::function<void(UIWindow* window)>;

  static constexpr float WINDOWANIMATIONTIME = 0.25f;

  // Scene values, in declared order.
  UIWindows type = UIWindows::GuestLoginWindow;
  Vec2 panelEntryPos;
  Vec2 panelExitPos;
  // The window's layout rectangle (its own object), found when the component wakes.
  GameObject* myTrans = nullptr;
  // The button the Return key presses while this window is open (a join or submit button); may
  // be absent.
  Ref<Button> submitButton;

  void ShowWindow(WindowTweenCallback beginCallback = {}, WindowTweenCallback endCallback = {});
  void CloseWindow(bool forceClose) { CloseWindow(forceClose, WindowTweenCallback{}); }
  void CloseWindow(bool forceClose, WindowTweenCallback callback);
  void ResetWindow();
  virtual void InitScreen() {}

 protected:
  void Awake() override;
  void OnDisable() override;
};

}  // namespace fourinarow

// UIScreen: a full-screen panel that the screen manager shows and hides with a fade of its opacity
// group (0.25 s, linear, in game time). Requests made while a fade runs are ignored, callbacks
// included; a screen without entry (exit) animation appears (disappears) at once.
//
//   auto* screen = panel->AddComponent<UIScreen>();      // on an inactive panel, then fill it in
//   screen->screenName = UIScreens::GamePlayScreen;
//   screen->ShowScreen(nullptr, [] { Log::Info("shown"); });
//
// `tweening` is mirrored into Game::tweeningUI. Deactivating the panel by any means resets its
// opacity to 0, so the next show starts from invisible.
#pragma once

#include <functional>

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/tween/Tween.h"
#include "state/Enums.h"
#include "ui/UIFadingPanel.h"

namespace fourinarow {

class CanvasGroup;
class GameObject;

class UIScreen : public UIFadingPanel {
 public:
  using ScreenTweenCallback = std::function<void()>;

  static constexpr float SCREENANIMATIONTIME = 0.25f;

  // Scene values, in declared order.
  UIScreens screenName = UIScreens::None;
  Vec2 panelEntryPos;
  Vec2 panelExitPos;
  bool hasEntryAnimation = true;
  bool hasExitAnimation = true;
  // The panel's layout rectangle (its own object), found when the component wakes.
  GameObject* myRect = nullptr;

  void ShowScreen(ScreenTweenCallback beginCallback = {}, ScreenTweenCallback endCallback = {});
  void CloseScreen(bool forceClose, ScreenTweenCallback callback = {});
  void ResetScreen();
  virtual void InitScreen() {}

 protected:
  void Awake() override;
  void OnDisable() override;
};

}  // namespace fourinarow

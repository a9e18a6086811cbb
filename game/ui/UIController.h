// UIController: the screen and window manager. It keeps the registries of screens and windows,
// shows one screen and one window at a time (each show closes the first active one of its kind),
// turns the back key (Escape) into HandleBack and the Return key into a press of the open window's
// submit button, and calls InitApp on its first frame.
//
//   controller->screens.push_back(splash);          // the scene builder registers the panels
//   controller->ShowScreen(UIScreens::GamePlayScreen, nullptr, [] { ... });
//   if (!controller->IsConnectedToInternet([] { Quit(); })) return;
//
// Lookups walk a registry from the front and take the first match. A derived controller supplies
// the game's InitApp and HandleBack; the base polls the back key by itself, so a derived Update
// need not call up.
#pragma once

#include <functional>
#include <vector>

#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/Object.h"
#include "state/Enums.h"
#include "ui/UIScreen.h"
#include "ui/UIWindow.h"

namespace fourinarow {

class UIController : public Component {
 public:
  using ScreenTweenCallback = UIScreen::ScreenTweenCallback;
  using WindowTweenCallback = UIWindow::WindowTweenCallback;

  UIController();
  ~UIController() override;

  // Filled by the scene; a destroyed panel reads as absent.
  std::vector<Ref<UIScreen>> screens;
  std::vector<Ref<UIWindow>> windows;

  // Hides every screen and window at once.
  virtual void InitApp();
  // The back key; nothing in the base.
  virtual void HandleBack() {}

  void ShowScreen(UIScreens state, ScreenTweenCallback beginCallback = {}, ScreenTweenCallback endCallback = {},
                  bool forceClose = false);
  void HideScreen(UIScreens state, ScreenTweenCallback callback = {});
  void ShowWindow(UIWindows type, WindowTweenCallback beginCallback = {}, WindowTweenCallback endCallback = {},
                  bool forceClose = false);
  void HideWindow(UIWindows windowType, WindowTweenCallback callback = {});
  void HideAllScreens();
  void HideAllWindows(bool forceClose = true);
  UIScreen* GetScreen(UIScreens state) const;
  UIWindow* GetWindow(UIWindows type) const;
  bool IsAnyWindowOpen() const;
  // True when a network is reachable. Otherwise shows the "No Internet" dialog, whose answer (any
  // answer) calls `noInternetCallback`, and returns false.
  bool IsConnectedToInternet(std::function<void()> noInternetCallback = {});
  // The Return key: presses the submit button of the open window, when it has one that takes
  // presses and nothing lies over the window (no dialog, no loading layer, no fade running).
  // Returns true when a button was pressed.
  bool SubmitOpenWindow();

 private:
  // Runs once per frame before the components update: InitApp on the first frame, then the back key.
  void Poll();

  Engine::HookId _hook = 0;
  bool _initialised = false;
};

}  // namespace fourinarow

// UIController: registries, one-at-a-time show operations, the back key and the network check.
#include "ui/UIController.h"

#include <string>

#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/widgets/PointerEvents.h"
#include "platform/widgets/Widgets.h"
#include "state/Game.h"
#include "ui/DialogBox.h"

namespace fourinarow {

// A per-frame engine hook, taken at construction and given back at destruction, runs Poll, which
// initialises once and then passes on Escape presses. Show requests close the first active panel
// of the same kind and open the one found in the registry. Screens and windows are handled apart,
// so showing a screen leaves an open window alone. Panels registered after InitApp has run are not
// hidden by it.
UIController::UIController() {
  if (Engine* engine = Engine::instance()) _hook = engine->AddHook(FramePhase::BeforeUpdate, [this](float) { Poll(); });
}

UIController::~UIController() {
  // The hook's lambda holds a raw this, so it must not outlive the controller. The engine may
  // already be gone here, and _hook is still 0 if there was none at construction.
  if (Engine* engine = Engine::instance(); engine && _hook) engine->RemoveHook(_hook);
}

void UIController::Poll() {
  if (!isActiveAndEnabled()) return;
  if (!_initialised) {
    _initialised = true;
    InitApp();
  }
  if (Input::GetKeyDown(KeyCode::Escape)) HandleBack();
  if (Input::GetKeyDown(KeyCode::Return)) SubmitOpenWindow();
}

bool UIController::SubmitOpenWindow() {
  if (Game::tweeningUI || DialogBox::showingDialog() || DialogBox::showingLoadingScreen()) return false;
  for (const auto& window : windows) {
    if (!window || !window->IsActive()) continue;
    Button* button = window->submitButton.get();
    if (!button || !button->gameObject()->activeInHierarchy()) return false;
    // The same path as a click: a greyed-out button or one under a group that takes no input
    // refuses it.
    PointerEventData click;
    button->OnPointerClick(click);
    return true;
  }
  return false;
}

void UIController::InitApp() {
  HideAllScreens();
  HideAllWindows(true);
}

UIScreen* UIController::GetScreen(UIScreens state) const {
  for (const auto& screen : screens)
    if (screen && screen->screenName == state) return screen.get();
  return nullptr;
}

UIWindow* UIController::GetWindow(UIWindows type) const {
  for (const auto& window : windows)
    if (window && window->type == type) return window.get();
  return nullptr;
}

bool UIController::IsAnyWindowOpen() const {
  for (const auto& window : windows)
    if (window && window->IsActive()) return true;
  return false;
}

void UIController::ShowScreen(UIScreens state, ScreenTweenCallback beginCallback, ScreenTweenCallback endCallback,
                              bool forceClose) {
  Log::Info("ShowScreen " + std::string(UIScreensName(state)));
  // The active screen closes before the requested one is looked up, so an unregistered state still
  // closes it; ShowWindow looks up first and then leaves the open window as it is.
  for (const auto& screen : screens) {
    if (screen && screen->IsActive()) {
      screen->CloseScreen(forceClose);
      break;
    }
  }
  if (UIScreen* screen = GetScreen(state)) {
    screen->ShowScreen(std::move(beginCallback), std::move(endCallback));
  } else {
    Log::Error("Error: Did not find the screen " + std::string(UIScreensName(state)));
  }
}

void UIController::HideScreen(UIScreens state, ScreenTweenCallback callback) {
  if (UIScreen* screen = GetScreen(state)) screen->CloseScreen(false, std::move(callback));
}

void UIController::ShowWindow(UIWindows type, WindowTweenCallback beginCallback, WindowTweenCallback endCallback,
                              bool forceClose) {
  UIWindow* window = GetWindow(type);
  if (!window) {
    Log::Error("Error: Did not find the window ");
    return;
  }
  Log::Info("ShowWindow " + window->gameObject()->name());
  // The first active window can be the requested one itself, which is then asked to close and,
  // just below, to show again.
  for (const auto& open : windows) {
    if (open && open->IsActive()) {
      open->CloseWindow(forceClose);
      break;
    }
  }
  window->ShowWindow(std::move(beginCallback), std::move(endCallback));
}

void UIController::HideWindow(UIWindows windowType, WindowTweenCallback callback) {
  if (UIWindow* window = GetWindow(windowType)) window->CloseWindow(false, std::move(callback));
}

void UIController::HideAllScreens() {
  // Walks a copy, so a registry changed while a screen closes cannot invalidate the loop.
  std::vector<Ref<UIScreen>> list = screens;
  for (const auto& screen : list)
    if (screen && screen->IsActive()) screen->CloseScreen(true);
}

void UIController::HideAllWindows(bool forceClose) {
  std::vector<Ref<UIWindow>> list = windows;
  for (const auto& window : list)
    if (window && window->IsActive()) window->CloseWindow(forceClose);
}

bool UIController::IsConnectedToInternet(std::function<void()> noInternetCallback) {
  if (!Game::isConnectedToInternet()) {
    DialogBox::Show("No Internet", "Please enable Internet \nconnection and try again", "OK",
                    [callback = std::move(noInternetCallback)](bool, bool) {
                      // Both answer flags are ignored; the test lets callers leave the callback
                      // out, since calling an empty std::function throws.
                      if (callback) callback();
                    });
  }
  return Game::isConnectedToInternet();
}

}  // namespace fourinarow

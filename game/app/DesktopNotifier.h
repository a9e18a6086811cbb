// DesktopNotifier: the windowed game's notifications on the desktop, through the freedesktop
// notification service (libnotify) when the build has it and a session bus answers; otherwise each
// notification is one log line. A click on a notification runs its callback, from Service (once a
// frame, on the main thread).
//
// WindowFocus follows the game window's focus and minimised state from SDL's window events; a window
// counts as in the foreground until SDL says otherwise.
//
//   DesktopNotifier notifier("Four in a Row");
//   notifier.Show("Annie inviting you to a private game", [] { ... clicked ... });
//   every frame: notifier.Service();
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

namespace fourinarow {

class DesktopNotifier {
 public:
  explicit DesktopNotifier(const std::string& appName);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // True when the notification service can be used (the build has libnotify and it initialised).
  bool available() const { return _available; }
  // Shows `body` under the app's name; `onClicked` runs when the player clicks it. False when it
  // could not be shown (the reason is logged).
  bool Show(const std::string& body, std::function<void()> onClicked);
  // Delivers the clicks that came in.
  void Service();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  bool _available = false;
  bool _warned = false;  // the missing service has been logged
  std::string _appName;
};

class WindowFocus {
 public:
  WindowFocus();
  ~WindowFocus();
  WindowFocus(const WindowFocus&) = delete;
  WindowFocus& operator=(const WindowFocus&) = delete;
  bool inForeground() const { return _focused && !_minimised; }

 private:
  static int Watch(void* self, SDL_Event* event);
  bool _focused = true;
  bool _minimised = false;
};

}  // namespace fourinarow

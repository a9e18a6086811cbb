// DesktopNotifier over libnotify (optional) or, in the browser, the page's notifications; and
// WindowFocus over SDL's window events.
#include "app/DesktopNotifier.h"

#include <vector>

#include "platform/Log.h"

#ifdef __EMSCRIPTEN__
#include "app/WebPage.h"
#endif

#if FOURINAROW_HAS_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace fourinarow {

#if FOURINAROW_HAS_LIBNOTIFY
struct DesktopNotifier::Impl {
  struct Shown {
    NotifyNotification* notification;
    std::function<void()> onClicked;
    bool clicked = false;
  };
  // Held by pointer because libnotify keeps each Shown's address as action data; growing the
  // vector must not move the objects.
  std::vector<std::unique_ptr<Shown>> shown;

  static void OnAction(NotifyNotification*, char*, gpointer data) { static_cast<Shown*>(data)->clicked = true; }
};

DesktopNotifier::DesktopNotifier(const std::string& appName) : _impl(std::make_unique<Impl>()), _appName(appName) {
  // An already initialised libnotify is reused, under whatever app name it was given then.
  _available = notify_is_initted() || notify_init(appName.c_str());
  if (!_available) Log::Info("DesktopNotifier: the desktop notification service is not available");
  _warned = !_available;
}

// Clicks not yet handed out by Service are dropped, without running their callbacks.
DesktopNotifier::~DesktopNotifier() {
  for (auto& s : _impl->shown) g_object_unref(G_OBJECT(s->notification));
  _impl->shown.clear();
  if (_available && notify_is_initted()) notify_uninit();
}

bool DesktopNotifier::Show(const std::string& body, std::function<void()> onClicked) {
  if (!_available) return false;
  auto shown = std::make_unique<Impl::Shown>();
  shown->notification = notify_notification_new(_appName.c_str(), body.c_str(), nullptr);
  shown->onClicked = std::move(onClicked);
  // "default" is the click on the notification itself; the button is for servers that only show actions.
  notify_notification_add_action(shown->notification, "default", "Open", Impl::OnAction, shown.get(), nullptr);
  // Both actions carry the same data and handler, so either one counts as the same click.
  notify_notification_add_action(shown->notification, "open", "Join", Impl::OnAction, shown.get(), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(shown->notification, &error)) {
    // One line for a missing service, not one per notification.
    if (!_warned)
      Log::Info(std::string("DesktopNotifier: the desktop notification service is not available (") +
                (error ? error->message : "no session bus") + ")");
    _warned = true;
    // The error may be null even on failure, hence the check here and the fallback text above. The
    // notification is released by hand, as Shown does not own it in its destructor.
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(shown->notification));
    return false;
  }
  // Stored only after a successful show; the move hands over the pointer, so the address given to
  // the actions stays valid.
  _impl->shown.push_back(std::move(shown));
  return true;
}

void DesktopNotifier::Service() {
  if (!_available || _impl->shown.empty()) return;
  // NOTE: the clicks arrive as D-Bus signals on GLib's default context; nothing else runs a GLib loop here.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (auto it = _impl->shown.begin(); it != _impl->shown.end();) {
    if ((*it)->clicked) {
      std::function<void()> onClicked = std::move((*it)->onClicked);
      g_object_unref(G_OBJECT((*it)->notification));
      it = _impl->shown.erase(it);
      if (onClicked) onClicked();
    } else {
      ++it;
    }
  }
}
#elif defined(__EMSCRIPTEN__)
// The page's notifications (where the player allowed them); a click is delivered by the next Service.
struct DesktopNotifier::Impl {
  std::shared_ptr<std::vector<std::function<void()>>> clicked = std::make_shared<std::vector<std::function<void()>>>();
};

DesktopNotifier::DesktopNotifier(const std::string& appName) : _impl(std::make_unique<Impl>()), _appName(appName) {
  _available = true;
  web::AskNotificationPermissionOnFirstGesture();
}
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::Show(const std::string& body, std::function<void()> onClicked) {
  std::weak_ptr<std::vector<std::function<void()>>> queue = _impl->clicked;
  const bool shown = web::ShowNotification(_appName, body, [queue, onClicked = std::move(onClicked)] {
    if (auto q = queue.lock()) q->push_back(onClicked);
  });
  if (!shown && !_warned) Log::Info("DesktopNotifier: the page may not show notifications");
  _warned = _warned || !shown;
  return shown;
}

void DesktopNotifier::Service() {
  if (_impl->clicked->empty()) return;
  std::vector<std::function<void()>> clicked;
  clicked.swap(*_impl->clicked);
  for (auto& onClicked : clicked)
    if (onClicked) onClicked();
}
#else
struct DesktopNotifier::Impl {};

DesktopNotifier::DesktopNotifier(const std::string& appName) : _appName(appName) {}
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::Show(const std::string&, std::function<void()>) {
  if (!_warned) Log::Info("DesktopNotifier: this build has no desktop notifications");
  _warned = true;
  return false;
}

void DesktopNotifier::Service() {}
#endif

WindowFocus::WindowFocus() { SDL_AddEventWatch(&WindowFocus::Watch, this); }

// SDL matches a watch by function and data pointer together, so both must equal those given at
// registration.
WindowFocus::~WindowFocus() { SDL_DelEventWatch(&WindowFocus::Watch, this); }

int WindowFocus::Watch(void* self, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT) return 0;
  auto* focus = static_cast<WindowFocus*>(self);
  switch (event->window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focus->_focused = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focus->_focused = false;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      focus->_minimised = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      focus->_minimised = false;
      break;
#ifdef __EMSCRIPTEN__
    // A page is in the background while its tab is hidden, whatever has the keyboard's focus.
    case SDL_WINDOWEVENT_HIDDEN:
      focus->_minimised = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
      focus->_minimised = false;
      focus->_focused = true;
      break;
#endif
    default:
      break;
  }
  return 0;
}

}  // namespace fourinarow

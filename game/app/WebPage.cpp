// WebPage: the page's facilities, reached through small pieces of JavaScript. Each JavaScript event
// that the game must hear of calls back into one exported function here, which runs the listener
// the game set.
#include "app/WebPage.h"

#include <SDL.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Log.h"

namespace fourinarow::web {
namespace {

std::function<void(int, int)> gOnResize;
std::function<void()> gStorageReady;
std::function<void(bool)> gOnVisibility;
std::function<void()> gOnLeave;
std::function<void()> gOnCopied;
std::vector<std::function<void()>> gNotificationClicks;  // by the id handed to the page

// A string the JavaScript side allocated with _malloc (stringToNewUTF8), taken over and freed.
std::string TakeString(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

EM_JS(char*, JsQueryString, (), { return stringToNewUTF8(location.search || ""); });
EM_JS(char*, JsOrigin, (), { return stringToNewUTF8(location.origin || ""); });
EM_JS(int, JsInnerWidth, (), { return window.innerWidth | 0; });
EM_JS(int, JsInnerHeight, (), { return window.innerHeight | 0; });
EM_JS(void, JsListenResize, (), {
  var report = function() { _WebPageResized(window.innerWidth | 0, window.innerHeight | 0); };
  window.addEventListener('resize', report);
  window.addEventListener('orientationchange', function() { setTimeout(report, 100); });
});
EM_JS(void, JsMount, (const char* mountPoint), {
  var dir = UTF8ToString(mountPoint);
  try { FS.mkdir(dir); } catch (e) {}
  if (typeof indexedDB === 'undefined') {
    console.warn('storage: this browser has no IndexedDB; nothing is kept after a reload');
    _WebPageStorageReady(0);
    return;
  }
  FS.mount(IDBFS, {}, dir);
  Module.persistSyncing = false;
  Module.persistAgain = false;
  FS.syncfs(true, function(err) {
    if (err) console.warn('storage: reading the stored profile failed: ' + err);
    _WebPageStorageReady(err ? 0 : 1);
  });
});
EM_JS(void, JsSync, (), {
  if (typeof indexedDB === 'undefined' || typeof IDBFS === 'undefined') return;
  if (Module.persistSyncing) { Module.persistAgain = true; return; }
  Module.persistSyncing = true;
  var run = function() {
    FS.syncfs(false, function(err) {
      if (err) console.warn('storage: writing the profile failed: ' + err);
      if (Module.persistAgain) { Module.persistAgain = false; run(); } else { Module.persistSyncing = false; }
    });
  };
  run();
});
EM_JS(void, JsInstallBack, (), {
  // One entry of the page's own: the back button pops it, the game hears Escape and the entry comes
  // back, so a second press is a second Escape and the page is never left by accident.
  history.pushState({ fourinarow: 1 }, "");
  window.addEventListener('popstate', function() {
    history.pushState({ fourinarow: 1 }, "");
    _WebPageBack();
  });
});
EM_JS(void, JsListenVisibility, (), {
  document.addEventListener('visibilitychange', function() { _WebPageVisibility(document.hidden ? 1 : 0); });
  window.addEventListener('pagehide', function() { _WebPageLeave(); });
});
EM_JS(int, JsHidden, (), { return document.hidden ? 1 : 0; });
EM_JS(int, JsShare, (const char* subject, const char* text, const char* title), {
  var data = { title: UTF8ToString(title), text: UTF8ToString(text) };
  if (navigator.share && (!navigator.canShare || navigator.canShare(data))) {
    navigator.share(data).catch(function(e) { console.log('share: ' + e); });
    return 1;
  }
  var body = UTF8ToString(text);
  var copied = function() { _WebPageCopied(); };
  // The old way through a selection, for a page without clipboard access (an insecure origin).
  var bySelection = function() {
    var area = document.createElement("textarea");
    area.value = body;
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (e) {}
    document.body.removeChild(area);
    if (ok) copied();
  };
  if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(body).then(copied, bySelection);
  else bySelection();
  return 0;
});
EM_JS(void, JsVibrate, (int ms0, int pause, int ms1), {
  if (!navigator.vibrate) return;
  try { navigator.vibrate(ms1 > 0 ? [ms0, pause, ms1] : ms0); } catch (e) {}
});
EM_JS(void, JsAskNotifications, (), {
  if (typeof Notification === 'undefined' || Notification.permission !== 'default') return;
  var ask = function() {
    window.removeEventListener('pointerup', ask, true);
    try { Notification.requestPermission(); } catch (e) {}
  };
  window.addEventListener('pointerup', ask, true);
});
EM_JS(int, JsNotify, (const char* title, const char* body, int id), {
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return 0;
  try {
    var n = new Notification(UTF8ToString(title), { body: UTF8ToString(body) });
    n.onclick = function() { window.focus(); n.close(); _WebPageNotificationClicked(id); };
    return 1;
  } catch (e) {
    return 0;
  }
});
EM_JS(void, JsKeyboard, (int shown), {
  var field = document.getElementById('keyboard');
  if (!field) return;
  if (!field.fourinarowListening) {
    field.fourinarowListening = true;
    // The text comes from the field's input events alone: the key presses that make it must not
    // reach the game a second time as SDL's own text.
    field.addEventListener('keypress', function(e) { e.stopPropagation(); });
    field.addEventListener('input', function() {
      if (field.value) {
        var text = stringToNewUTF8(field.value);
        field.value = "";
        _WebPageTyped(text);
      }
    });
  }
  if (shown) { field.value = ""; field.focus({ preventScroll: true }); }
  else if (document.activeElement === field) { field.blur(); }
});
EM_JS(void, JsWakeLock, (int on), {
  Module.wakeLockWanted = !!on;
  var take = function() {
    if (!Module.wakeLockWanted || Module.wakeLock || !navigator.wakeLock || document.hidden) return;
    navigator.wakeLock.request("screen").then(function(lock) {
      Module.wakeLock = lock;
      lock.addEventListener("release", function() { Module.wakeLock = null; });
    }).catch(function() {});
  };
  if (!Module.wakeLockListening) {
    Module.wakeLockListening = true;
    document.addEventListener("visibilitychange", take);
  }
  if (on) take();
  else if (Module.wakeLock) { Module.wakeLock.release(); Module.wakeLock = null; }
});
EM_JS(void, JsConsoleLine, (const char* line), { console.log(UTF8ToString(line)); });

int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && FromHex(text[i + 1]) >= 0 && FromHex(text[i + 2]) >= 0) {
      out += static_cast<char>(FromHex(text[i + 1]) * 16 + FromHex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void WebPageResized(int width, int height) {
  if (gOnResize) gOnResize(width, height);
}
EMSCRIPTEN_KEEPALIVE void WebPageStorageReady(int persistent) {
  if (!persistent) Log::Warning("storage: the profile is kept in memory only; a reload starts a new player");
  if (auto ready = std::move(gStorageReady)) ready();
}
EMSCRIPTEN_KEEPALIVE void WebPageBack() {
  // The window's own event queue, as a released Escape key: the back key acts when it is let go.
  SDL_Event event{};
  event.type = SDL_KEYUP;
  event.key.keysym.sym = SDLK_ESCAPE;
  event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&event);
}
EMSCRIPTEN_KEEPALIVE void WebPageTyped(char* utf8) {
  // SDL's text events hold at most 31 bytes: one event a character.
  std::string text = TakeString(utf8);
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    length = std::min(length, text.size() - i);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::memcpy(event.text.text, text.data() + i, length);
    event.text.text[length] = '\0';
    SDL_PushEvent(&event);
    i += length;
  }
}
EMSCRIPTEN_KEEPALIVE void WebPageVisibility(int hidden) {
  if (gOnVisibility) gOnVisibility(hidden != 0);
}
EMSCRIPTEN_KEEPALIVE void WebPageLeave() {
  if (gOnLeave) gOnLeave();
}
EMSCRIPTEN_KEEPALIVE void WebPageCopied() {
  if (gOnCopied) gOnCopied();
}
EMSCRIPTEN_KEEPALIVE void WebPageNotificationClicked(int id) {
  if (id < 0 || static_cast<size_t>(id) >= gNotificationClicks.size()) return;
  if (auto clicked = std::move(gNotificationClicks[static_cast<size_t>(id)])) clicked();
}
}

std::map<std::string, std::string> QueryParameters() {
  std::map<std::string, std::string> parameters;
  std::string query = TakeString(JsQueryString());
  std::string_view rest(query);
  if (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "1" : PercentDecode(pair.substr(eq + 1));
    parameters[key] = value;
  }
  return parameters;
}

std::string PageOrigin() { return TakeString(JsOrigin()); }

void ViewportSize(int* width, int* height) {
  *width = JsInnerWidth();
  *height = JsInnerHeight();
}

void OnViewportResize(std::function<void(int, int)> onResize) {
  const bool first = !gOnResize;
  gOnResize = std::move(onResize);
  if (first) JsListenResize();
}

void MountPersistentStorage(const std::string& mountPoint, std::function<void()> ready) {
  gStorageReady = std::move(ready);
  JsMount(mountPoint.c_str());
}

void SyncPersistentStorage() { JsSync(); }

void InstallBackButton() { JsInstallBack(); }

void OnPageVisibility(std::function<void(bool)> onChange, std::function<void()> onLeave) {
  const bool first = !gOnVisibility && !gOnLeave;
  gOnVisibility = std::move(onChange);
  gOnLeave = std::move(onLeave);
  if (first) JsListenVisibility();
}

bool PageHidden() { return JsHidden() != 0; }

void Share(const std::string& subject, const std::string& text, const std::string& title, std::function<void()> onCopied) {
  gOnCopied = std::move(onCopied);
  JsShare(subject.c_str(), text.c_str(), title.c_str());
}

void BrowserHaptics::Play(HapticPattern pattern) {
  Haptics::Play(pattern);
  switch (pattern) {
    case HapticPattern::Selection: JsVibrate(10, 0, 0); break;
    case HapticPattern::LightImpact: JsVibrate(15, 0, 0); break;
    case HapticPattern::MediumImpact: JsVibrate(25, 0, 0); break;
    case HapticPattern::HeavyImpact: JsVibrate(40, 0, 0); break;
    case HapticPattern::Success: JsVibrate(20, 60, 20); break;
    case HapticPattern::Warning: JsVibrate(30, 80, 30); break;
    case HapticPattern::Failure: JsVibrate(40, 60, 80); break;
    case HapticPattern::Default:
    case HapticPattern::Vibrate: JsVibrate(200, 0, 0); break;
  }
}

void AskNotificationPermissionOnFirstGesture() { JsAskNotifications(); }

bool ShowNotification(const std::string& title, const std::string& body, std::function<void()> onClicked) {
  const int id = static_cast<int>(gNotificationClicks.size());
  gNotificationClicks.push_back(std::move(onClicked));
  return JsNotify(title.c_str(), body.c_str(), id) != 0;
}

void SetKeyboardShown(bool shown) { JsKeyboard(shown ? 1 : 0); }

void SetKeepScreenAwake(bool on) { JsWakeLock(on ? 1 : 0); }

void ConsoleLine(const std::string& line) { JsConsoleLine(line.c_str()); }

}  // namespace fourinarow::web

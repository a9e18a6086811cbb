// Device: screen facts, reachability probe, identity.
#include "Device.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include <cstdlib>

#include "Log.h"
#include "ProcessState.h"

namespace fourinarow {
namespace {
int gWidth = 540, gHeight = 960;
float gDpi = 160.0f;
bool gHasCamera = true;
std::optional<bool> gReachability;
std::string gDeviceId = "unknown-device";
bool gKeepScreenOn = false;

// The device's facts are the host's (the window driver, the profile folder, a test); keeping the
// screen on is asked for by the match, so it belongs to the run.
const ProcessState::Registrar gDeviceState{"Device", StateLayer::ENGINE, StateScope::Host, [] {
                                             // Keep these values equal to the initialisers above,
                                             // or a reset would differ from a fresh start.
                                             gWidth = 540;
                                             gHeight = 960;
                                             gDpi = 160.0f;
                                             gHasCamera = true;
                                             gReachability.reset();
                                             gDeviceId = "unknown-device";
                                           }};
const ProcessState::Registrar gKeepScreenOnState{"Device.keepScreenOn", StateLayer::ENGINE, StateScope::Run,
                                                 [] { gKeepScreenOn = false; }};

#ifdef __EMSCRIPTEN__
// The browser's own word: false once it knows it has no network at all.
EM_JS(int, BrowserOnline, (), { return (typeof navigator === 'undefined' || navigator.onLine !== false) ? 1 : 0; });
// A new tab, detached from the game's page (it cannot reach back through window.opener).
EM_JS(int, BrowserOpen, (const char* url), {
  var w = window.open(UTF8ToString(url), '_blank', 'noopener');
  return 1;
});
bool ProbeInterfaces() { return BrowserOnline() != 0; }
#else
bool ProbeInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) {
      up = true;
      break;
    }
  }
  freeifaddrs(list);
  return up;
}
#endif
}  // namespace

int Device::screenWidth() { return gWidth; }
int Device::screenHeight() { return gHeight; }
float Device::dpi() { return gDpi; }
// Leaving out dpi sets it to the default 160 rather than keeping the current density.
void Device::SetScreen(int width, int height, float dpi) {
  gWidth = width;
  gHeight = height;
  gDpi = dpi;
}
// The cast prevents integer division: 540 / 960 gives 0.5625, not 0. A height of 0 yields 1.
float Device::aspectRatio() { return gHeight > 0 ? static_cast<float>(gWidth) / gHeight : 1.0f; }
bool Device::hasMainCamera() { return gHasCamera; }
void Device::SetHasMainCamera(bool has) { gHasCamera = has; }

// Tests for presence, not truth, so an override of false wins over the probe.
bool Device::IsNetworkReachable() { return gReachability.has_value() ? *gReachability : ProbeInterfaces(); }
void Device::SetReachabilityOverride(std::optional<bool> reachable) { gReachability = reachable; }

const std::string& Device::uniqueIdentifier() { return gDeviceId; }
void Device::SetUniqueIdentifier(std::string id) { gDeviceId = std::move(id); }

const std::string& Device::productName() {
  static const std::string name = "Four in a Row";
  return name;
}
const std::string& Device::packageIdentifier() {
  static const std::string id = "com.fourinarow.game";
  return id;
}

bool Device::OpenURL(const std::string& url) {
  if (url.empty()) return false;
#ifdef __EMSCRIPTEN__
  return BrowserOpen(url.c_str()) != 0;
#else
  // The address goes to xdg-open as one argument; no shell is involved.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    Log::Warning("OpenURL: xdg-open is not available");
    return false;
  }
  int status = 0;
  waitpid(pid, &status, WNOHANG);
  return true;
#endif
}

void Device::SetKeepScreenOn(bool on) { gKeepScreenOn = on; }
bool Device::keepScreenOn() { return gKeepScreenOn; }

}  // namespace fourinarow

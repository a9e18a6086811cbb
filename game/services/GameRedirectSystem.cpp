// GameRedirectSystem: the download, the document's reading and the two dialogs.
#include "services/GameRedirectSystem.h"

#include <nlohmann/json.hpp>

#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/http/HttpFetch.h"
#include "platform/json/StrictJson.h"

namespace fourinarow {
namespace {

// Fetches a small JSON document at start-up and, if it suspends this build and names a target,
// sends the player to the store page. Control runs from Start through DownloadJSON and
// OnDownloaded to ProcessJson, which checks the document, fills the public fields and opens one of
// two dialogs. The dialog answers come back through DownloadNow or DownloadLater. Two static flags
// outlive the component: one stops a second download in the same run, the other tells that a
// redirect dialog is up. The screen callbacks are optional and tested before use.
bool IsPackageId(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  for (unsigned char c : id) {
    // StorePageURL pastes the id into a query without escaping, so characters such as "&" or "#",
    // which would change the meaning of the URL, must not get through.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string Flag(bool value) { return value ? "True" : "False"; }

}  // namespace

// The header only forward-declares HttpFetcher, so the constructor and destructor have to be
// defined here, where the type is complete.
GameRedirectSystem::GameRedirectSystem() : _fetcher(std::make_unique<HttpFetcher>()) {}

// NOTE: the fetcher joins its thread here; an answer still queued is dropped.
GameRedirectSystem::~GameRedirectSystem() = default;

void GameRedirectSystem::Start() { DownloadJSON(); }

void GameRedirectSystem::DownloadJSON() {
  // Being offline leaves both flags untouched, so a later start can still fetch.
  if (!Device::IsNetworkReachable()) return;
  // downloadedConfig covers the whole run across scene loads; _fetching covers only a request of
  // this component that is still open.
  if (downloadedConfig || _fetching) return;
  if (jsonDownloadURL.empty()) {
    Log::Error("Redirect URL is empty");
    return;
  }
  if (screens.showLoading) screens.showLoading(LOADING_TEXT);
  // Set before Get, since OnDownloaded clears it; the other order could leave it stuck at true if
  // the answer came before Get returned.
  _fetching = true;
  // The callback holds a Ref, not a bare pointer, because the component may be gone when the
  // answer arrives.
  Ref<GameRedirectSystem> self(this);
  _fetcher->Get(jsonDownloadURL, [self](const HttpFetchResult& result) {
    if (self) self->OnDownloaded(result.ok, result.body, result.error);
  });
}

void GameRedirectSystem::OnDownloaded(bool ok, const std::string& body, const std::string& error) {
  // The request is closed and the loading layer hidden on success and failure alike, before
  // ProcessJson can open a dialog.
  _fetching = false;
  if (screens.hideLoading) screens.hideLoading();
  if (!ok) {
    // Nothing else happens; the next start of the scene tries again.
    Log::Warning("Redirect document not downloaded: " + error);
    return;
  }
  // Set before the content is looked at: a document that arrives but is then ignored is not
  // fetched again in this run.
  downloadedConfig = true;
  ProcessJson(body);
}

// Works in two phases: everything is read into locals and checked, and only then copied to the
// fields. A bad member therefore leaves the earlier field values whole.
void GameRedirectSystem::ProcessJson(const std::string& jsonText) {
  Result<nlohmann::json> parsed = ParseStrictJson(jsonText);
  auto ignore = [](const std::string& why) { Log::Warning("Redirect document ignored, the game runs on: " + why); };
  if (!parsed.ok()) return ignore(parsed.status().message());
  const nlohmann::json& document = *parsed;
  if (!document.is_object()) return ignore("not a JSON object");
  // A member that is missing reads as empty or false; one of the wrong type spoils the document.
  auto text = [&](const char* key, std::string* out) {
    auto it = document.find(key);
    // A JSON null counts as missing; `out` then keeps the default its caller gave it.
    if (it == document.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool* out) {
    auto it = document.find(key);
    if (it == document.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
  };
  std::string target, message;
  bool isSuspended = false, isForced = false;
  if (!text("targetplaystoreid", &target)) return ignore("\"targetplaystoreid\" is not a string");
  if (!flag("suspended", &isSuspended)) return ignore("\"suspended\" is not true or false");
  if (!flag("forceupdate", &isForced)) return ignore("\"forceupdate\" is not true or false");
  if (!text("message", &message)) return ignore("\"message\" is not a string");
  // An empty target is accepted here and means that there is nowhere to redirect to.
  if (!target.empty() && !IsPackageId(target)) return ignore("\"targetplaystoreid\" is not a package id");

  androidBundleID = target;
  suspended = isSuspended;
  forceupdate = isForced;
  dialogMessage = message;
  Log::Info(jsonText);
  Log::Info("androidBundleID " + androidBundleID);
  Log::Info("suspended " + Flag(suspended));
  Log::Info("forceupdate " + Flag(forceupdate));
  Log::Info("dialogMessage " + dialogMessage);
  // Both conditions are needed: "suspended" without a target changes the fields but shows no
  // dialog.
  if (!suspended || androidBundleID.empty()) return;

  showingRedirectDilaog = true;
  Ref<GameRedirectSystem> self(this);
  if (forceupdate) {
    if (screens.showKeptDialog) {
      screens.showKeptDialog(DIALOG_TITLE, dialogMessage, DOWNLOAD_BUTTON, [self] {
        if (self) self->DownloadNow();
      });
    }
    return;
  }
  if (screens.showQuestion) {
    screens.showQuestion(DIALOG_TITLE, dialogMessage, DOWNLOAD_BUTTON, LATER_BUTTON,
                         [self](bool response, bool didCancel) {
                           // The flag is static, so it must be cleared even if the component died
                           // while the dialog was open; otherwise it would go on reporting a
                           // dialog.
                           if (!self) {
                             showingRedirectDilaog = false;
                             return;
                           }
                           // Only (true, false) downloads; a "no" and a cancel both count as
                           // later.
                           if (response && !didCancel) {
                             self->DownloadNow();
                           } else {
                             self->DownloadLater();
                           }
                         });
  }
}

std::string GameRedirectSystem::StorePageURL() const {
  if (androidBundleID.empty()) return {};
  return "https://" + storeHost + "/store/apps/details?id=" + androidBundleID;
}

void GameRedirectSystem::DownloadNow() {
  // The forced dialog stays on screen, and with it the flag that keeps the quit question away.
  if (!forceupdate) showingRedirectDilaog = false;
  std::string url = StorePageURL();
  if (url.empty()) return;
  Log::Info("Opening the store page " + url);
  if (screens.openURL) screens.openURL(url);
}

void GameRedirectSystem::DownloadLater() { showingRedirectDilaog = false; }

bool GameRedirectSystem::TryLaunchApplication(const std::string& appBundleID) {
  if (!forceupdate) return false;
  Log::Info("TryLaunchApplication " + appBundleID + ": no Android host on this platform");
  return false;
}

void GameRedirectSystem::HandleBackButton() { showingRedirectDilaog = false; }

// Escape does not lower the flag at once: HandleBackButton runs as a timed routine, so code
// reading the flag in the frame of the press still sees the dialog as up. With forceupdate set the
// key is ignored.
void GameRedirectSystem::LateUpdate() {
  if (!Input::GetKeyDown(KeyCode::Escape) || forceupdate) return;
  // A new press replaces the pending call, so at most one is waiting.
  if (_backKeyCall) StopRoutine(_backKeyCall);
  _backKeyCall = InvokeAfter(BACK_KEY_DELAY, [this] {
    // The id is cleared first, so a later press does not try to stop a routine that has already
    // run.
    _backKeyCall = 0;
    HandleBackButton();
  });
}

}  // namespace fourinarow

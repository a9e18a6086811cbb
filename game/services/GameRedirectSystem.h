// GameRedirectSystem: the remote version gate. Once per run of the app it fetches a small JSON
// document (`jsonDownloadURL`, served by fourinarow-server at GET /v1/redirect); when the document
// marks this build as suspended and names a target package, the player is asked to download the
// target ("Update Game" with "Download" and "Later"), or, with "forceupdate", shown a dialog that
// never goes away and whose every press opens the store page.
//
// A document that is not JSON, not an object, has a member of the wrong type, or a target that is
// not a package identifier leaves the game running normally with one log line. A failed download
// (no server, an error status) is logged and tried again at the next start of the scene.
//
// The dialogs, the loading layer and the URL opener are the composition root's (`screens`): this
// layer sits below the dialogs.
//
//   redirect->jsonDownloadURL = "http://127.0.0.1:7350/v1/redirect";
//   redirect->screens = RedirectScreens();   // app/SceneServices.cpp
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Component.h"
#include "platform/ProcessState.h"

namespace fourinarow {

class HttpFetcher;

class GameRedirectSystem : public Component {
 public:
  struct Screens {
    std::function<void(const std::string& status)> showLoading;
    std::function<void()> hideLoading;
    // A one-button dialog that stays: `onPress` runs at every press; the back key and a cancel
    // leave it in place.
    std::function<void(const std::string& title, const std::string& body, const std::string& button,
                       std::function<void()> onPress)>
        showKeptDialog;
    // A two-button dialog: (true, false) for yes, (false, false) for no, (false, true) for a cancel.
    std::function<void(const std::string& title, const std::string& body, const std::string& yes,
                       const std::string& no, std::function<void(bool response, bool didCancel)> answer)>
        showQuestion;
    std::function<bool(const std::string& url)> openURL;
  };

  static constexpr const char* DIALOG_TITLE = "Update Game";
  static constexpr const char* DOWNLOAD_BUTTON = "Download";
  static constexpr const char* LATER_BUTTON = "Later";
  static constexpr const char* LOADING_TEXT = "Please wait...";
  static constexpr float BACK_KEY_DELAY = 0.01f;

  // Fields in declared order.
  std::string jsonDownloadURL;
  std::string androidBundleID;
  bool forceupdate = false;
  bool suspended = false;
  std::string dialogMessage;
  // True while the redirect dialog is up; the quit question is not offered then.
  static inline bool showingRedirectDilaog = false;
  // A document has been downloaded in this run; it survives scene loads.
  static inline bool downloadedConfig = false;
  static inline const ProcessState::Registrar _processState{"GameRedirectSystem", StateLayer::SERVICES,
                                                            StateScope::Run, [] {
                                                              showingRedirectDilaog = false;
                                                              downloadedConfig = false;
                                                            }};

  // The store's host; the store page is https://HOST/store/apps/details?id=TARGET.
  std::string storeHost = "play.google.com";
  Screens screens;

  GameRedirectSystem();
  ~GameRedirectSystem() override;

  // Fetches and processes the document (at most once per run); runs when the component starts.
  void DownloadJSON();
  // Reads a document and shows the dialog when this build is suspended.
  void ProcessJson(const std::string& jsonText);
  // Opens the target's store page. After a forced dialog the flag stays set: the dialog stays.
  void DownloadNow();
  void DownloadLater();
  // Launches another installed app. The desktop has no Android host to ask for the package's launch
  // intent, so this is false there (also, as everywhere, while `forceupdate` is false).
  bool TryLaunchApplication(const std::string& appBundleID);
  void HandleBackButton();

  // The store page of the target ("" without a target).
  std::string StorePageURL() const;
  bool fetching() const { return _fetching; }

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  void OnDownloaded(bool ok, const std::string& body, const std::string& error);

  std::unique_ptr<HttpFetcher> _fetcher;
  bool _fetching = false;
  RoutineId _backKeyCall = 0;
};

}  // namespace fourinarow

// The play scene's services and the dialog overlay.
#include "app/SceneServices.h"

#include "backend/BackendObjects.h"
#include "backend/BackendSceneData.h"
#include "backend/PlayFabManager.h"
#include "online/ChatClientConnection.h"
#include "online/PhotonManager.h"
#include "online/PushNotificationManager.h"
#include "platform/GameObject.h"
#include <nlohmann/json.hpp>
#ifdef __EMSCRIPTEN__
#include "platform/net/LinkFactory.h"
#include "platform/net/WebSocketLink.h"
#endif

#include <algorithm>

#include "app/AdCards.h"
#include "board/FourInARow.h"
#include "match/GameManager.h"
#include "platform/Device.h"
#include "platform/ads/HouseAds.h"
#include "services/AdsManager.h"
#include "services/GameRedirectSystem.h"
#include "services/SoundManager.h"
#include "services/Vibrations.h"
#include "platform/widgets/Widgets.h"
#include "ui/Dialog.h"
#include "ui/DialogBox.h"

namespace fourinarow {
namespace {

// A root that survives scene loads, carrying one component.
template <typename T>
T* Survivor(const char* name) {
  // Makes a new object on each call without looking for an existing one, so callers must test the
  // type's static instance first, or a second copy would survive beside the first.
  GameObject* object = GameObject::Create(name);
  object->DontDestroyOnLoad();
  return object->AddComponent<T>();
}

}  // namespace

Result<SceneServices> BuildSceneServices(const GameOptions& options) {
  SceneServices services;
  // The preferences and the back-end session first: everything after them may read the preferences.
  if (PlayFabManager::instance) {
    services.playFabManager = PlayFabManager::instance;
  } else {
    Result<BackendSceneData> data = LoadBackendSceneData(options.assetDir / "scenes" / "GameScene.json", options.server);
    if (!data.ok()) return data.status();
    services.playFabManager = BuildBackendObjects(*data);
  }
#ifdef __EMSCRIPTEN__
  // The browser's realtime and chat connections are WebSockets to the back end's own URL (read at
  // each connection, so a changed setting applies to the next one).
  net::SetLinkFactory([] {
    PlayFabManager* backend = PlayFabManager::instance;
    return net::MakeWebSocketLink(backend ? backend->settings.serverUrl : std::string());
  });
#endif
  if (!SoundManager::instance) Survivor<SoundManager>("SoundManager");
  if (!PhotonManager::instance) {
    auto* photon = Survivor<PhotonManager>("PhotonManager");
    photon->chatFactory = [](ChatListener* listener) { return std::make_unique<ChatClientConnection>(listener); };
  }
  if (!PushNotificationManager::instance) {
    auto* push = Survivor<PushNotificationManager>("PushNotificationManager");
    push->connectionFactory = [] {
      PlayFabManager* backend = PlayFabManager::instance;
      std::string url = backend ? backend->settings.serverUrl : std::string();
      return std::make_unique<PushClientConnection>(url, [] {
        PlayFabManager* manager = PlayFabManager::instance;
        return manager && manager->backend() ? manager->backend()->SessionTicket() : std::string();
      });
    };
  }
  services.vibrations = GameObject::Create("Vibrations")->AddComponent<Vibrations>();
  return services;
}

// Creates the gate, reads its addresses from the scene data and connects its screen callbacks to
// DialogBox. The callbacks are connected even when the section is missing or is not an object; the
// addresses then keep the component's own defaults.
GameRedirectSystem* BuildRedirectSystem(const nlohmann::json& sceneData, const std::string& serverUrl) {
  auto* redirect = GameObject::Create("GameRedirectSystem")->AddComponent<GameRedirectSystem>();
  auto section = sceneData.find("redirect");
  if (section != sceneData.end() && section->is_object()) {
    std::string url = section->value("jsonDownloadURL", "");
    // Only a path is joined to the server address; a full address is used as it stands. Trailing
    // slashes are dropped from the base first, so "host//" and "/v1/redirect" give
    // "host/v1/redirect" with a single slash.
    if (!url.empty() && url.front() == '/') {
      std::string base = serverUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      url = base + url;
    }
    redirect->jsonDownloadURL = url;
    redirect->storeHost = section->value("storeHost", redirect->storeHost);
  }
  GameRedirectSystem::Screens& screens = redirect->screens;
  // NOTE: the loading layer would take the place of a dialog already up (a notice of the start-up),
  // and hiding it would end another's wait: the gate shows it over nothing else and hides only its own.
  screens.showLoading = [](const std::string& status) {
    if (!DialogBox::showingDialog() && !DialogBox::showingLoadingScreen()) DialogBox::ShowLoadingScreen(status);
  };
  screens.hideLoading = [] {
    Dialog* box = DialogBox::mInst ? DialogBox::mInst->messageBox() : nullptr;
    // The gate's own layer is recognised by its text, so showLoading has to be given LOADING_TEXT
    // for this to take the layer down. A loading layer with another text stays up.
    if (box && box->showingLoading() && box->loadingText && box->loadingText->text == GameRedirectSystem::LOADING_TEXT) {
      DialogBox::HideLoadingScreen();
    }
  };
  screens.showKeptDialog = [](const std::string& title, const std::string& body, const std::string& button,
                              std::function<void()> onPress) {
    DialogBox::Show(
        title, body, button,
        [onPress](bool response, bool didCancel) {
          // Runs only for a positive answer that is not a cancel. The callback is held by copy and
          // not used up, so a dialog that stays open can run it on every press.
          if (response && !didCancel && onPress) onPress();
        },
        false, false, 2.0f, /*keepDialog=*/true);
  };
  screens.showQuestion = [](const std::string& title, const std::string& body, const std::string& yes,
                            const std::string& no, std::function<void(bool, bool)> answer) {
    DialogBox::Show(title, body, yes, no, std::move(answer));
  };
  screens.openURL = [](const std::string& url) { return Device::OpenURL(url); };
  return redirect;
}

namespace {

// The house-ad client and its three networks, owned by the advertising's object.
class HouseAdNetworks : public Component {
 public:
  // Members are initialised in the order of their declaration, not of this list, so client must
  // stay declared before the three networks that receive it in their constructors.
  HouseAdNetworks(const std::string& serverUrl, AdSurface& surface)
      : client(serverUrl), unit(client, surface), placements(client, surface), banner(client, surface) {}
  // NOTE: the client goes last (declared first), so answers still queued find it gone and are dropped.
  HouseAdClient client;
  HouseUnitNetwork unit;
  HousePlacementNetwork placements;
  HouseBannerNetwork banner;
};

// Gives the fallback for a missing key and also for a value that is not a string, such as null or
// a number. The json value() call covers only the missing key and throws on a value of the wrong
// type.
std::string TextMember(const nlohmann::json& section, const char* key, const std::string& fallback = "") {
  auto it = section.find(key);
  return it != section.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// Builds the cards for this canvas on every call, then sets up the networks and AdsManager only if
// no AdsManager is alive. In the other case the cards still take their timings from the scene
// data, but the config read here is dropped.
void BuildAdvertising(GameObject* canvas, GameObject* mainSceneRoot, const nlohmann::json& sceneData,
                      const std::string& serverUrl) {
  AdCards* cards = BuildAdCards(canvas, mainSceneRoot);
  cards->openURL = [](const std::string& url) { return Device::OpenURL(url); };
  AdsConfig config;
  auto section = sceneData.find("ads");
  if (section != sceneData.end() && section->is_object()) {
    // The current value is passed as the default, so an absent key keeps what the struct already
    // holds. The text ids read through TextMember become empty instead.
    config._useAds = section->value("useAds", config._useAds);
    config._androidBannerID = TextMember(*section, "androidBannerID");
    config._androidInterstitialID = TextMember(*section, "androidInterstitialID");
    config._androidRewardID = TextMember(*section, "androidRewardID");
    config._androidAppOpenAdID = TextMember(*section, "androidAppOpenAdID");
    config._secondNetworkAppIDAndroid = TextMember(*section, "secondNetworkAppIDAndroid");
    config._rewardAdCoins = section->value("rewardAdCoins", config._rewardAdCoins);
    config._useTestAds = section->value("useTestAds", config._useTestAds);
    config._appLovinSDKKey = TextMember(*section, "appLovinSDKKey");
    config._appLovinBannerIDAndroid = TextMember(*section, "appLovinBannerIDAndroid");
    cards->bannerHeight = section->value("bannerHeight", cards->bannerHeight);
    // The delay is capped at 3: a configured 5 gives 3, and 1.5 stays 1.5. There is no lower
    // limit.
    cards->closeButtonDelay = std::min(3.0f, section->value("closeButtonDelay", cards->closeButtonDelay));
    cards->rewardSeconds = section->value("rewardSeconds", cards->rewardSeconds);
  }
  if (AdsManager::instance) return;  // a copy that lives on would keep its own networks
  GameObject* object = GameObject::Create("AdsManager");
  auto* networks = object->AddComponent<HouseAdNetworks>(serverUrl, *cards);
  // The platform is filled in before the AdsManager component is added below, so it is ready for
  // whatever that component does on being added. The three pointers lead into the HouseAdNetworks
  // component on the same object.
  AdsManager::platform = AdsPlatform{&networks->unit, &networks->placements, &networks->banner, config, false, [] {
                                       // Never in the middle of a match: chips on the board, not over.
                                       GameManager* game = GameManager::instance;
                                       FourInARow* board = game ? game->fourInARow.get() : nullptr;
                                       // True means an ad may be shown. No match, no board or a
                                       // finished game allow it at once; otherwise a single
                                       // coloured cell forbids it, so the answer turns false with
                                       // the first chip and stays so until gameOver is set or the
                                       // board is cleared.
                                       if (!game || !board || game->gameOver) return true;
                                       for (const auto& cell : board->cells)
                                         if (cell && cell->cellColor != ChipColor::None) return false;
                                       return true;
                                     }};
  object->AddComponent<AdsManager>();
}

DialogBox* BuildOverlay(GameObject* canvas) {
  GameObject* facade = GameObject::Create("DialogBox", canvas);
  facade->rect().StretchToParent();
  return facade->AddComponent<DialogBox>();
}

}  // namespace fourinarow

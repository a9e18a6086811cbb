// AdsManager: start-up, loading, the show decisions and the reward callback; AppLovinController.
#include "services/AdsManager.h"

#include <cmath>

#include "platform/Device.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/SceneSingleton.h"
#include "state/PlayerPreference.h"

namespace fourinarow {
namespace {
// Loads ads from a unit, a placement and a banner network and picks which one answers a request.
// Awake copies the platform settings, and StartAdManager then fills in the unit ids and starts the
// first loads. The answers come later as callbacks that store an ad object or set a ready flag,
// and the show methods choose from that state and the player's preferences. Reward results are
// posted to the main thread, where PayPendingReward settles the one static callback.
// StartAdManager has to run first, because the show methods show nothing while _adsEnabled is
// false.
std::string Flag(bool value) { return value ? "True" : "False"; }
}  // namespace

// The dpi must be above zero, since both the diagonal and the density are divided by it. For
// example, 1080 x 1920 pixels at 480 dpi is 2.25 x 4 inches, a diagonal of about 4.59.
BannerSize AdsManager::ChooseBannerSize(int widthPixels, int heightPixels, float dpi, int safeAreaWidthPixels) {
  const double inches = std::sqrt(std::pow(widthPixels / static_cast<double>(dpi), 2) +
                                  std::pow(heightPixels / static_cast<double>(dpi), 2));
  Log::Info("Getting device inches: " + std::to_string(inches));
  // This choice by diagonal lasts only in landscape, as the portrait branch below replaces it. A
  // 1920 x 1080 screen at 160 dpi measures about 13.8 inches and gets the full banner.
  BannerSize size = inches > BIG_SCREEN_INCHES ? BannerSize::FullBanner() : BannerSize::Standard();
  // A square screen counts as portrait.
  const bool portrait = heightPixels >= widthPixels;
  if (portrait) {
    const int safeWidth = safeAreaWidthPixels > 0 ? safeAreaWidthPixels : widthPixels;
    // 160 dpi is Android's baseline of one pixel per density-independent point. At 480 dpi the
    // density is 3, so a safe width of 1080 pixels asks for an adaptive banner 360 points wide;
    // the cast drops any fraction.
    const double density = dpi / 160.0;
    size = BannerSize::Adaptive(static_cast<int>(safeWidth / density));
  }
  return size;
}

// The launch count of at least 2 keeps the very first launch free of the ad, even with a frequency
// of 1. With a frequency of 3 the ad is due at launches 3, 6, 9 and so on.
bool AdsManager::LaunchAdDue(bool alreadyRun, bool showOnLaunch, int launchCount, int frequency, bool useAds) {
  if (alreadyRun || !showOnLaunch || launchCount < 2 || !useAds) return false;
  // The zero test must stay in front of the remainder, because an integer remainder by zero is
  // undefined.
  return frequency != 0 && launchCount % frequency == 0;
}

// ---------------------------------------------------------------------------------------------
// Creation and start

void AdsManager::Awake() {
  // A component that fails to claim the instance stops here with ads disabled and no controller,
  // so its show and hide calls return before they would use the null controller pointer.
  if (!SceneSingleton::Claim(instance, this, {.sceneLoad = SceneLoad::Drop})) return;
  // The manager works on this copy, so assigning to the static platform afterwards does not reach
  // a manager that already exists.
  _platform = platform;
  _adsConfig = _platform.config;
  _appLovinController = gameObject()->GetComponent<AppLovinController>();
  // The controller must exist before anyone shows or hides a banner, because ShowBanner and
  // HideBanner use the pointer without a null test.
  if (!_appLovinController) _appLovinController = gameObject()->AddComponent<AppLovinController>();
  // The network has to be set before Init, which returns without starting anything when it is
  // null.
  _appLovinController->network = _platform.bannerNetwork;
  // This comes before the controller's Init because it sets _useTestAds, which is passed on in the
  // next call.
  StartAdManager();
  _appLovinController->Init(_adsConfig._appLovinSDKKey, _adsConfig._appLovinBannerIDAndroid, _useTestAds);
}

void AdsManager::OnDestroy() {
  *_alive = false;
  SceneSingleton::Release(instance, this);
}

// A repeated call only turns ads back on, for instance after DestoyAllAds, and rereads the test
// mode. The networks are started and the first loads requested just once per manager.
void AdsManager::StartAdManager() {
  // The flag is set before the requests below, since the banner, interstitial and rewarded
  // requests return at once while it is false.
  _adsEnabled = true;
  _useTestAds = _adsConfig._useTestAds;
  if (_didInitializeAdsManager) return;
  _didInitializeAdsManager = true;
  // InitNetworks goes first because the requests after it take their unit ids from the fields it
  // fills.
  InitNetworks();
  RequestAppOpenAd();
  RequestBanner();
  StartSecondNetworkBanner();
  RequestInterstitial();
  RequestRewardBasedVideo();
}

void AdsManager::InitNetworks() {
  _androidBannerID = _adsConfig._androidBannerID;
  _androidInterstitialID = _adsConfig._androidInterstitialID;
  _androidRewardID = _adsConfig._androidRewardID;
  _androidAppOpenAdID = _adsConfig._androidAppOpenAdID;
  _iosBannerID = _adsConfig._iosBannerID;
  _iosInterstitialID = _adsConfig._iosInterstitialID;
  _iosRewardID = _adsConfig._iosRewardID;
  _iosAppOpenAdID = _adsConfig._iosAppOpenAdID;
  if (UnitAdNetwork* first = _platform.firstNetwork) {
    first->Start([](const std::string& status) { Log::Info("Initialize initStatus " + status); });
  }
  if (PlacementAdNetwork* second = _platform.secondNetwork) {
    // The callbacks hold a weak reference to the manager's token. Once the manager object is gone,
    // lock() yields null and the answer is dropped before any member is touched.
    std::weak_ptr<bool> alive = _alive;
    second->Start(_adsConfig._secondNetworkAppIDAndroid, _useTestAds,
                  [this, alive](bool started, const std::string& error) {
                    if (!alive.lock()) return;
                    if (!started) {
                      Log::Warning("Second ad network failed to start: " + error);
                      return;
                    }
                    Log::Info("Second ad network started");
                    for (const char* placement : {PlacementAdNetwork::BANNER, PlacementAdNetwork::VIDEO,
                                                  PlacementAdNetwork::REWARDED_VIDEO}) {
                      // Each load callback captures its own copy of the name, so an answer that
                      // arrives after the loop has ended still knows its placement.
                      std::string name = placement;
                      _platform.secondNetwork->Load(name, [this, alive, name](bool loaded, const std::string& e) {
                        if (alive.lock()) OnPlacementLoaded(name, loaded, e);
                      });
                    }
                  });
  }
  // NOTE: a routine's callable is copied for each run, so its counters live in the component.
  InvokeAfter(REWARD_CHECK_DELAY, [this] {
    CheckRewardAvailability();
    _rewardCheckWait = 0;
    StartRoutine([this](float dt) {
      _rewardCheckWait += dt;
      // The small tolerance lets a sum that float rounding left just under 5 seconds count as
      // full.
      if (_rewardCheckWait + 1e-4f >= REWARD_CHECK_INTERVAL) {
        // Subtracting the interval instead of zeroing the counter keeps the overshoot, so the
        // checks do not drift. At 0.3 seconds per frame the sum reaches 5.1 after 17 frames, and
        // 0.1 carries over to the next round.
        _rewardCheckWait -= REWARD_CHECK_INTERVAL;
        CheckRewardAvailability();
      }
      // The routine keeps running after a false result; the banner routine further down returns
      // true when its work is done.
      return false;
    });
  });
}

// Outside test mode these four id methods return the copies made by InitNetworks, so they give
// empty strings before it has run.
std::string AdsManager::BannerUnitId() const { return _useTestAds ? ANDROIDBANNERIDTEST : _androidBannerID; }
std::string AdsManager::InterstitialUnitId() const {
  return _useTestAds ? ANDROIDINTERSTITIALIDTEST : _androidInterstitialID;
}
std::string AdsManager::RewardUnitId() const { return _useTestAds ? ANDROIDREWARDIDTEST : _androidRewardID; }
std::string AdsManager::AppOpenUnitId() const { return _useTestAds ? ANDROIDAPPOPENTEST : _androidAppOpenAdID; }

// The hook is asked again at each call, so an ad loaded during a match can still be shown once the
// match is over.
bool AdsManager::FullScreenAllowed() const { return !_platform.fullScreenAllowed || _platform.fullScreenAllowed(); }

// ---------------------------------------------------------------------------------------------
// The app-open ad and the launch rule

void AdsManager::RequestAppOpenAd() {
  UnitAdNetwork* first = _platform.firstNetwork;
  if (!first) return;
  std::weak_ptr<bool> alive = _alive;
  first->Load(AdFormat::AppOpen, AppOpenUnitId(),
              [this, alive](std::shared_ptr<UnitFullScreenAd> ad, const std::string& error) {
                if (!error.empty()) Log::Info("App open ad failed to load: " + error);
                // The token is tested inside the posted job, not here, because the manager can
                // disappear between the network's answer and the job. A failed load is posted too,
                // so OnAppOpenLoaded must accept a null ad.
                MainThreadQueue::Post([this, alive, ad] {
                  if (alive.lock()) OnAppOpenLoaded(ad);
                });
              });
}

void AdsManager::OnAppOpenLoaded(std::shared_ptr<UnitFullScreenAd> ad) {
  // A development build leaves before the flag below is set, so the launch rule stays unused in
  // it.
  if (_platform.developmentBuild) return;
  _appOpenAd = std::move(ad);
  const int launchCount = PlayerPreference::launchCount();
  if (LaunchAdDue(_showedInterstitialAdOnlaunch, PlayerPreference::showInterstitialOnLaunch(), launchCount,
                  PlayerPreference::interstitialLaunchFrequncy(), _adsConfig._useAds)) {
    Log::Info("Showing appopen on launch");
    if (_appOpenAd && _appOpenAd->CanShow() && FullScreenAllowed()) _appOpenAd->Show(nullptr, nullptr);
  }
  // The launch rule gets one chance per run, used up even when the load failed, the rule said no
  // or a match blocked the ad. The flag is static, so creating a new manager does not bring the
  // chance back.
  _showedInterstitialAdOnlaunch = true;
}

// ---------------------------------------------------------------------------------------------
// Banners

void AdsManager::RequestBanner() {
  UnitAdNetwork* first = _platform.firstNetwork;
  if (!_adsEnabled || _bannerView || !first) return;
  BannerSize size = ChooseBannerSize(Device::screenWidth(), Device::screenHeight(), Device::dpi(), 0);
  Log::Info("requesting width: " + std::to_string(size.width) + " Height: " + std::to_string(size.height));
  Log::Info(_useTestAds ? "Building Test ads" : "Building Real ads");
  // This is set before the answer arrives, so a second call cannot create another banner while the
  // first is loading. It stays set after a failed load; _admobBannerLoaded tells whether there is
  // something to show.
  _bannerView = true;
  std::weak_ptr<bool> alive = _alive;
  first->LoadBanner(BannerUnitId(), size, [this, alive](bool loaded, const std::string& error) {
    if (!alive.lock()) return;
    _admobBannerLoaded = loaded;
    if (!loaded) Log::Info("Banner failed to load: " + error);
  });
}

// Waits frame by frame until the second network is ready, then loads its banner and shows it as
// soon as it arrives, without a call to ShowBanner.
void AdsManager::StartSecondNetworkBanner() {
  if (!_platform.secondNetwork) return;
  // While the network has not finished starting, test again every 0.5 s.
  _secondNetworkBannerWait = 0;
  StartRoutine([this](float dt) {
    PlacementAdNetwork* second = _platform.secondNetwork;
    if (!second->initialized()) {
      _secondNetworkBannerWait += dt;
      return false;
    }
    // A wait of 0 means the network was ready on the first look, so loading starts at once. If it
    // became ready after 0.2 seconds, counting goes on until 0.5 is reached; after 0.7 seconds
    // there is no further wait.
    if (_secondNetworkBannerWait > 0 && _secondNetworkBannerWait < SECOND_NETWORK_BANNER_WAIT) {
      _secondNetworkBannerWait += dt;
      return false;
    }
    Log::Info("Second ad network initialized: " + Flag(second->initialized()));
    std::weak_ptr<bool> alive = _alive;
    second->Load(PlacementAdNetwork::BANNER, [this, alive](bool loaded, const std::string& error) {
      if (!alive.lock()) return;
      // The ready flag is updated before the banner is shown, so a later ShowBanner call sees the
      // same state.
      OnPlacementLoaded(PlacementAdNetwork::BANNER, loaded, error);
      if (!loaded) return;  // load errors are ignored
      if (_platform.secondNetwork->IsLoaded(PlacementAdNetwork::BANNER)) {
        _platform.secondNetwork->ShowBanner(PlacementAdNetwork::BANNER);
      } else {
        Log::Info("Second network banner reports itself not loaded");
      }
    });
    return true;
  });
}

// Picks one banner from what is loaded at this moment. _showingBannerAd records that a banner was
// asked for, so it is true even when no network has one ready.
void AdsManager::ShowBanner() {
  if (!_adsEnabled) return;
  _showingBannerAd = true;
  UnitAdNetwork* first = _platform.firstNetwork;
  PlacementAdNetwork* second = _platform.secondNetwork;
  auto showFirst = [&] { if (first) first->ShowBanner(); };
  auto hideFirst = [&] { if (first && _bannerView) first->HideBanner(); };
  auto showSecond = [&] { if (second && _secondNetworkBannerReady) second->ShowBanner(PlacementAdNetwork::BANNER); };
  auto hideSecond = [&] { if (second) second->HideBanner(); };
  // With priority 1 the first network leads and the second is the fallback. With any other value
  // the order is second network, first network, then the AppLovin banner.
  if (PlayerPreference::admobBannerPriority() == 1) {
    if (_admobBannerLoaded) {
      showFirst();
      hideSecond();
      _appLovinController->HideBanner();
    } else {
      hideFirst();
      showSecond();
    }
    return;
  }
  if (_secondNetworkBannerReady) {
    showSecond();
    hideFirst();
    _appLovinController->HideBanner();
  } else {
    hideSecond();
    if (_admobBannerLoaded) {
      _appLovinController->HideBanner();
      showFirst();
    } else {
      // The controller checks its own loaded flag, so this last fallback may show nothing.
      _appLovinController->ShowBanner();
    }
  }
}

void AdsManager::HideBanner() {
  if (!_adsEnabled) return;
  if (_platform.firstNetwork && _bannerView) _platform.firstNetwork->HideBanner();
  if (_platform.secondNetwork) _platform.secondNetwork->HideBanner();
  _appLovinController->HideBanner();
  _showingBannerAd = false;
}

void AdsManager::DestoyAllAds() {
  // Hiding has to come before the flag is cleared, because HideBanner returns at once when ads are
  // disabled. Ads already loaded are kept, but the show methods no longer use them.
  HideBanner();
  _adsEnabled = false;
}

// ---------------------------------------------------------------------------------------------
// Interstitials and rewarded ads

void AdsManager::RequestInterstitial() {
  UnitAdNetwork* first = _platform.firstNetwork;
  if (!_adsEnabled || !first) return;
  // The old ad is dropped before the new load, so until the answer comes only the second network's
  // video can make interstitialAdReady true.
  _interstitial.reset();
  std::weak_ptr<bool> alive = _alive;
  first->Load(AdFormat::Interstitial, InterstitialUnitId(),
              [this, alive](std::shared_ptr<UnitFullScreenAd> ad, const std::string& error) {
                if (!alive.lock()) return;
                if (ad && error.empty()) {
                  Log::Info("Interstitial ad loaded.");
                  _interstitial = std::move(ad);
                  return;
                }
                Log::Info(error.empty() ? "Interstitial ad failed to load."
                                        : "Interstitial ad failed to load with error: " + error);
                // One retry timer runs at a time. If a load fails at 0 seconds and another at 10,
                // the second failure adds no timer and the retry comes at 30.
                if (_interstitialRetryPending) return;
                _interstitialRetryPending = true;
                InvokeAfter(INTERSTITIAL_RETRY_DELAY, [this] {
                  // Cleared before the new request so that another failure can set the next timer.
                  _interstitialRetryPending = false;
                  // An ad that another request brought in meanwhile is kept, since
                  // RequestInterstitial would throw it away.
                  if (!_interstitial) RequestInterstitial();
                });
              });
}

void AdsManager::RequestRewardBasedVideo() {
  UnitAdNetwork* first = _platform.firstNetwork;
  if (!_adsEnabled || !first) return;
  _rewardBasedVideo.reset();
  std::weak_ptr<bool> alive = _alive;
  first->Load(AdFormat::Rewarded, RewardUnitId(),
              [this, alive](std::shared_ptr<UnitFullScreenAd> ad, const std::string& error) {
                if (!alive.lock()) return;
                if (!error.empty()) {
                  Log::Info("Rewarded ad failed to load with error: " + error);
                  // The stored ad was dropped when this request began, so this reports true only
                  // if another request has delivered a showable one since.
                  onRewardAdLoadedEvent.Raise(_rewardBasedVideo && _rewardBasedVideo->CanShow());
                } else if (!ad) {
                  Log::Info("Rewarded ad failed to load.");
                  onRewardAdLoadedEvent.Raise(false);
                } else {
                  Log::Info("Rewarded ad loaded.");
                  // Success raises no event here. Listeners hear of the ad from the next
                  // CheckRewardAvailability, which runs about every 5 seconds.
                  _rewardBasedVideo = std::move(ad);
                }
              });
}

void AdsManager::OnPlacementLoaded(const std::string& placement, bool loaded, const std::string& error) {
  if (!loaded) Log::Info("Placement " + placement + " failed to load: " + error);
  if (placement == PlacementAdNetwork::BANNER) {
    _secondNetworkBannerReady = loaded;
  } else if (placement == PlacementAdNetwork::VIDEO) {
    _secondNetworkVideoReady = loaded;
  } else if (placement == PlacementAdNetwork::REWARDED_VIDEO) {
    _secondNetworkRewardReady = loaded;
    // The event carries this placement's result alone; the periodic check combines both networks.
    onRewardAdLoadedEvent.Raise(loaded);
  }
}

// Tells only whether an ad is loaded. ShowInterstitial can still refuse it when ads are disabled
// or a match is in progress.
bool AdsManager::interstitialAdReady() const {
  return (_interstitial && _interstitial->CanShow()) || _secondNetworkVideoReady;
}

bool AdsManager::rewardVideoReady() const {
  return (_rewardBasedVideo && _rewardBasedVideo->CanShow()) || _secondNetworkRewardReady;
}

void AdsManager::ShowInterstitial(bool forceSecondNetworkAd) {
  ++_interstitialRequests;
  if (!_adsEnabled) return;
  if (!FullScreenAllowed()) {
    Log::Info("ShowInterstitial: not in the middle of a match");
    return;
  }
  const bool first = _interstitial && _interstitial->CanShow();
  const bool video = _secondNetworkVideoReady;
  Log::Info("ShowInterstitial first network " + Flag(first) + " second network " + Flag(video));
  const int priority = PlayerPreference::admobPriority();
  // A forced request without a ready video falls through to the normal choice instead of failing.
  if (forceSecondNetworkAd && video) return ShowSecondNetwork(PlacementAdNetwork::VIDEO);
  if (priority == 1 && first) return ShowFirstNetworkInterstitial();
  if (priority == 0 && video) return ShowSecondNetwork(PlacementAdNetwork::VIDEO);
  // The preferred network had nothing, or the priority is neither 0 nor 1, so whichever ad is
  // ready is used, the first network's before the second's. With priority 0 and no video ready, a
  // loaded first-network ad is shown here.
  if (first) return ShowFirstNetworkInterstitial();
  if (video) return ShowSecondNetwork(PlacementAdNetwork::VIDEO);
  // Nothing to show: the first network is asked again, so that an ad the inventory gained since the
  // last load is there for the next request.
  RequestInterstitial();
}

void AdsManager::ShowRewardVideo(RewardAdCallback callback) {
  if (!_adsEnabled) return;
  // There is one slot for the callback, so a new request replaces an earlier one that has not been
  // settled, and that earlier callback is not called.
  _rewardAdCallback = std::move(callback);
  const bool first = _rewardBasedVideo && _rewardBasedVideo->CanShow();
  const bool second = _secondNetworkRewardReady;
  Log::Info("ShowRewardVideo first network " + Flag(first) + " second network " + Flag(second));
  const int priority = PlayerPreference::admobPriority();
  if (!FullScreenAllowed()) {
    // As when no ad is ready, the callback is not called here and stays in its slot; listeners are
    // told that no reward is available now.
    onRewardAdLoadedEvent.Raise(false);
    return;
  }
  if (priority == 1 && first) return ShowFirstNetworkReward();
  if (priority == 0 && second) return ShowSecondNetwork(PlacementAdNetwork::REWARDED_VIDEO);
  if (first) return ShowFirstNetworkReward();
  if (second) return ShowSecondNetwork(PlacementAdNetwork::REWARDED_VIDEO);
  onRewardAdLoadedEvent.Raise(false);  // the callback stays pending
}

// Settles a request at most once: the first result takes the callback and later ones find the slot
// empty. When a grant of 50 coins is posted before the close, the callback gets true and 50, and
// the close's false and 0 goes nowhere.
void AdsManager::PayPendingReward(bool completed, int amount) {
  if (!_rewardAdCallback) return;
  RewardAdCallback pending = std::move(_rewardAdCallback);
  // The slot is emptied before the call, so the callback can itself ask for another rewarded ad
  // without its new callback being wiped. The explicit null is needed because a moved-from
  // std::function has no guaranteed state.
  _rewardAdCallback = nullptr;
  pending(completed, amount);
}

// The caller must have checked that the ad exists and can be shown, as the pointer is used here
// without a test. The next interstitial is requested once this one closes.
void AdsManager::ShowFirstNetworkInterstitial() {
  std::weak_ptr<bool> alive = _alive;
  std::shared_ptr<UnitFullScreenAd> ad = _interstitial;
  ad->Show(
      [this, alive] {
        MainThreadQueue::Post([this, alive] {
          if (alive.lock()) RequestInterstitial();
        });
      },
      nullptr);
}

void AdsManager::ShowFirstNetworkReward() {
  std::weak_ptr<bool> alive = _alive;
  const int coins = _adsConfig._rewardAdCoins;
  // The local copy keeps the ad object alive through the Show call, even if the member is reset
  // meanwhile.
  std::shared_ptr<UnitFullScreenAd> ad = _rewardBasedVideo;
  ad->Show(
      [this, alive] {
        Log::Info("HandleRewardBasedAdClosed ");
        MainThreadQueue::Post([this, alive] {
          // Paid outside the token test because the callback is static: a waiting caller gets its
          // answer even if the manager was destroyed while the ad was open.
          PayPendingReward(false, 0);
          if (alive.lock()) RequestRewardBasedVideo();
        });
      },
      [coins](int amount) {
        Log::Info("Rewarded ad granted a reward: " + std::to_string(amount));
        // The network's own amount is only logged; the player is paid the configured coins,
        // captured before the show.
        MainThreadQueue::Post([coins] { PayPendingReward(true, coins); });
      });
}

void AdsManager::ShowSecondNetwork(const std::string& placement) {
  PlacementAdNetwork* second = _platform.secondNetwork;
  if (!second) return;
  // A loaded placement serves one show; it is ready again once loaded again ("rewardedVideo" is
  // loaded after every show), so that a second request does not pick an ad that is gone.
  if (placement == PlacementAdNetwork::VIDEO) _secondNetworkVideoReady = false;
  if (placement == PlacementAdNetwork::REWARDED_VIDEO) _secondNetworkRewardReady = false;
  std::weak_ptr<bool> alive = _alive;
  const int coins = _adsConfig._rewardAdCoins;
  second->Show(placement, [this, alive, placement, coins](AdShowResult result, const std::string& error) {
    if (!alive.lock()) return;
    PlacementAdNetwork* network = _platform.secondNetwork;
    // The reload answers through OnPlacementLoaded, which sets the ready flag again and tells the
    // listeners.
    auto reload = [this, alive, network] {
      network->Load(PlacementAdNetwork::REWARDED_VIDEO, [this, alive](bool loaded, const std::string& e) {
        if (alive.lock()) OnPlacementLoaded(PlacementAdNetwork::REWARDED_VIDEO, loaded, e);
      });
    };
    switch (result) {
      case AdShowResult::Completed:
        reload();
        Log::Info("The ad was successfully shown.");
        MainThreadQueue::Post([coins] { PayPendingReward(true, coins); });
        break;
      case AdShowResult::Skipped:
        reload();
        Log::Info("The ad failed to be shown. showCompletionState SKIPPED");
        MainThreadQueue::Post([] { PayPendingReward(false, 0); });
        break;
      // A failed show neither reloads nor calls PayPendingReward, so a waiting callback stays in
      // its slot.
      case AdShowResult::Failed:
        if (placement == PlacementAdNetwork::VIDEO) _secondNetworkVideoReady = false;
        if (placement == PlacementAdNetwork::REWARDED_VIDEO) _secondNetworkRewardReady = false;
        if (placement == PlacementAdNetwork::BANNER) _secondNetworkBannerReady = false;
        Log::Info("The ad failed to show: " + error);
        break;
    }
  });
}

// Raises the current state even when it has not changed, so listeners must cope with repeated
// values. Without listeners the check is skipped.
void AdsManager::CheckRewardAvailability() {
  if (!onRewardAdLoadedEvent.HasListeners()) return;
  const bool first = _rewardBasedVideo && _rewardBasedVideo->CanShow();
  onRewardAdLoadedEvent.Raise(first ? true : _secondNetworkRewardReady);
}

// ---------------------------------------------------------------------------------------------
// AppLovinController

void AppLovinController::Init(const std::string& appLovinSDKKey, const std::string& appLovinBannerIDAndroid,
                              bool useTestAds) {
  // The id is stored before the network starts because the banner is created later, inside the
  // start callback, from this member.
  _bannerAdID = appLovinBannerIDAndroid;
  if (!network) return;
  std::vector<std::string> testDevices;
  // Outside test mode the network receives an empty device list.
  if (useTestAds) testDevices = testDeviceAdvertisingIds;
  std::weak_ptr<bool> alive = _alive;
  network->Start(appLovinSDKKey, testDevices, [this, alive](const std::string& countryCode) {
    if (!alive.lock()) return;
    Log::Info("Banner network started, country code " + countryCode);
    Log::Info("Banner network adaptive banner height 50");
    network->CreateBanner(_bannerAdID, [this, alive](bool loaded, const std::string& error) {
      if (alive.lock()) OnBannerLoaded(loaded, error);
    });
  });
}

void AppLovinController::OnBannerLoaded(bool loaded, const std::string& error) {
  _bannerAdLoaded = loaded;
  if (!loaded) Log::Info("Banner network banner failed to load: " + error);
}

// A request made before the banner has loaded is not remembered: OnBannerLoaded only records the
// result, so the caller has to ask again.
void AppLovinController::ShowBanner() {
  if (network && _bannerAdLoaded) network->ShowBanner(_bannerAdID);
}

void AppLovinController::HideBanner() {
  if (network) network->HideBanner(_bannerAdID);
}

}  // namespace fourinarow

// AdsManager: advertising from three ad networks (platform/ads/AdNetworks.h): the unit network
// (banner, interstitial, rewarded, app-open), the placement network ("banner", "video",
// "rewardedVideo") and the banner network driven by the companion AppLovinController. It loads ads
// from the moment it is created, decides which network serves a request (the preferences
// admobBannerPriority and admobPriority, and which ads are loaded), shows the app-open ad at launch
// under the launch-count rule, and reports rewarded results through a callback with the configured
// coin amount. The networks' show results, reward grants and the app-open result are handed to the
// main thread (MainThreadQueue) before they act.
//
// The composition root sets `platform` before creating the component (the desktop: house ads from
// fourinarow-server). Without networks every request is accepted and nothing is shown. A full-screen
// ad is never shown while `platform.fullScreenAllowed` says no (a match in progress).
//
//   AdsManager::platform = {.firstNetwork = &unit, .secondNetwork = &placements, .bannerNetwork = &banner};
//   GameObject::Create("AdsManager")->AddComponent<AdsManager>();
//   AdsManager::instance->ShowInterstitial(false);
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/ProcessState.h"
#include "platform/ads/AdNetworks.h"

namespace fourinarow {

class AppLovinController;

// Editor values of the advertising; each field has a read-only property without the underscore.
struct AdsConfig {
  bool _useAds = true;
  std::string _androidBannerID;
  std::string _androidInterstitialID;
  std::string _androidRewardID;
  std::string _androidAppOpenAdID;
  std::string _iosBannerID, _iosInterstitialID, _iosRewardID, _iosAppOpenAdID;
  std::string _secondNetworkAppIDAndroid;
  std::string _secondNetworkAppIDiOS;
  int _rewardAdCoins = 50;
  bool _useTestAds = false;
  bool _useAppLovinAds = false;  // not read
  std::string _appLovinSDKKey;
  std::string _appLovinBannerIDAndroid;
  std::string _appLovinBannerIDiOS;

  bool useAds() const { return _useAds; }
  const std::string& androidBannerID() const { return _androidBannerID; }
  const std::string& androidInterstitialID() const { return _androidInterstitialID; }
  const std::string& androidRewardID() const { return _androidRewardID; }
  const std::string& androidAppOpenAdID() const { return _androidAppOpenAdID; }
  const std::string& iosBannerID() const { return _iosBannerID; }
  const std::string& iosInterstitialID() const { return _iosInterstitialID; }
  const std::string& iosRewardID() const { return _iosRewardID; }
  const std::string& iosAppOpenAdID() const { return _iosAppOpenAdID; }
  const std::string& secondNetworkAppIDAndroid() const { return _secondNetworkAppIDAndroid; }
  const std::string& secondNetworkAppIDiOS() const { return _secondNetworkAppIDiOS; }
  int rewardAdCoins() const { return _rewardAdCoins; }
  bool useTestAds() const { return _useTestAds; }
  bool useAppLovinAds() const { return _useAppLovinAds; }
  const std::string& appLovinSDKKey() const { return _appLovinSDKKey; }
  const std::string& appLovinBannerIDAndroid() const { return _appLovinBannerIDAndroid; }
  const std::string& appLovinBannerIDiOS() const { return _appLovinBannerIDiOS; }
};

// What the platform gives the advertising; read when AdsManager is created.
struct AdsPlatform {
  UnitAdNetwork* firstNetwork = nullptr;
  PlacementAdNetwork* secondNetwork = nullptr;
  BannerAdNetwork* bannerNetwork = nullptr;
  AdsConfig config;
  bool developmentBuild = false;            // a development build never shows the launch ad
  std::function<bool()> fullScreenAllowed;  // empty: always
};

class AdsManager : public Component {
 public:
  using RewardAdLoaded = Event<bool>;
  using RewardAdCallback = std::function<void(bool completed, int amount)>;

  using Platform = AdsPlatform;

  // The first network's published test unit ids; in test mode they replace the configured ones.
  static constexpr const char* ANDROIDBANNERIDTEST = "ca-app-pub-3940256099942544/6300978111";
  static constexpr const char* ANDROIDINTERSTITIALIDTEST = "ca-app-pub-3940256099942544/1033173712";
  static constexpr const char* ANDROIDREWARDIDTEST = "ca-app-pub-3940256099942544/5224354917";
  static constexpr const char* ANDROIDAPPOPENTEST = "ca-app-pub-3940256099942544/3419835294";
  static constexpr const char* IOSBANNERIDTEST = "ca-app-pub-3940256099942544/2934735716";
  static constexpr const char* IOSINTERSTITIALIDTEST = "ca-app-pub-3940256099942544/4411468910";
  static constexpr const char* IOSREWARDIDTEST = "ca-app-pub-3940256099942544/1712485313";
  static constexpr const char* IOSAPPOPENTEST = "ca-app-pub-3940256099942544/5662855259";
  static constexpr float SECOND_NETWORK_BANNER_WAIT = 0.5f;
  static constexpr float REWARD_CHECK_DELAY = 1.0f;
  // An interstitial that failed to load (no inventory, no server) is asked for again after this long,
  // as ad networks do, so that an ad added meanwhile is there for the next show.
  static constexpr float INTERSTITIAL_RETRY_DELAY = 30.0f;
  static constexpr float REWARD_CHECK_INTERVAL = 5.0f;
  static constexpr double BIG_SCREEN_INCHES = 6.5;

  static inline AdsManager* instance = nullptr;
  static inline RewardAdLoaded onRewardAdLoadedEvent;
  static inline RewardAdCallback _rewardAdCallback;
  static inline bool _showedInterstitialAdOnlaunch = false;
  static inline Platform platform;
  static inline const ProcessState::Registrar _processState{"AdsManager", StateLayer::SERVICES, StateScope::Run, [] {
    instance = nullptr;
    onRewardAdLoadedEvent.Clear();
    _rewardAdCallback = nullptr;
    _showedInterstitialAdOnlaunch = false;
    platform = Platform{};
  }};

  // The first network's banner size for a screen (pixels, dots per inch; a safe-area width of 0 is
  // the full width): the standard banner, the full banner above 6.5 inches, and in portrait the
  // adaptive banner as wide as the safe area in density-independent points.
  static BannerSize ChooseBannerSize(int widthPixels, int heightPixels, float dpi, int safeAreaWidthPixels);
  // Whether the launch ad is due: the rule has not run, it is on, at least two launches, ads used,
  // and the count a multiple of a frequency that is not 0.
  static bool LaunchAdDue(bool alreadyRun, bool showOnLaunch, int launchCount, int frequency, bool useAds);

  void StartAdManager();
  void ShowInterstitial(bool forceSecondNetworkAd);
  void ShowBanner();
  void HideBanner();
  void DestoyAllAds();
  void ShowRewardVideo(RewardAdCallback callback);

  bool showingBannerAd() const { return _showingBannerAd; }
  bool interstitialAdReady() const;
  bool rewardVideoReady() const;
  // How many interstitials were asked for, shown or not.
  int interstitialRequests() const { return _interstitialRequests; }
  const AdsConfig& adsConfig() const { return _adsConfig; }
  bool adsEnabled() const { return _adsEnabled; }
  // The unit ids the first network is asked with (the test ones in test mode).
  std::string BannerUnitId() const;
  std::string InterstitialUnitId() const;
  std::string RewardUnitId() const;
  std::string AppOpenUnitId() const;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void InitNetworks();
  void RequestAppOpenAd();
  void OnAppOpenLoaded(std::shared_ptr<UnitFullScreenAd> ad);
  void RequestBanner();
  void StartSecondNetworkBanner();
  void RequestInterstitial();
  void RequestRewardBasedVideo();
  void OnPlacementLoaded(const std::string& placement, bool loaded, const std::string& error);
  void ShowFirstNetworkInterstitial();
  void ShowFirstNetworkReward();
  void ShowSecondNetwork(const std::string& placement);
  void CheckRewardAvailability();
  bool FullScreenAllowed() const;
  static void PayPendingReward(bool completed, int amount);

  AdsConfig _adsConfig;
  Platform _platform;
  std::shared_ptr<UnitFullScreenAd> _interstitial, _rewardBasedVideo, _appOpenAd;
  bool _bannerView = false;  // the first network's banner has been created
  AppLovinController* _appLovinController = nullptr;
  bool _didInitializeAdsManager = false;
  bool _adsEnabled = false;
  bool _useTestAds = false;
  bool _admobBannerLoaded = false;
  bool _showingBannerAd = false;
  std::string _androidBannerID, _androidInterstitialID, _androidRewardID, _androidAppOpenAdID;
  std::string _iosBannerID, _iosInterstitialID, _iosRewardID, _iosAppOpenAdID;
  bool _secondNetworkBannerReady = false;
  bool _secondNetworkVideoReady = false;
  bool _secondNetworkRewardReady = false;
  int _interstitialRequests = 0;
  float _secondNetworkBannerWait = 0;  // polling while the second network starts
  float _rewardCheckWait = 0;
  bool _interstitialRetryPending = false;
  // NOTE: the networks' answers run a frame later; this token keeps them from a destroyed manager.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The banner network's companion: one banner at the bottom centre, shown only when it has loaded.
class AppLovinController : public Component {
 public:
  // Advertising identifiers registered in test mode; a setting of the test mode.
  static inline std::vector<std::string> testDeviceAdvertisingIds = {"00000000-0000-0000-0000-000000000001",
                                                                     "00000000-0000-0000-0000-000000000002"};
  BannerAdNetwork* network = nullptr;
  std::string _bannerAdID;
  bool _bannerAdLoaded = false;

  void Init(const std::string& appLovinSDKKey, const std::string& appLovinBannerIDAndroid, bool useTestAds);
  void ShowBanner();
  void HideBanner();
  void OnBannerLoaded(bool loaded, const std::string& error);

 protected:
  void OnDestroy() override { *_alive = false; }

 private:
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace fourinarow

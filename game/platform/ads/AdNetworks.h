// AdNetworks: the three ad networks the game's advertising is served by, as the game sees them.
//
//   UnitAdNetwork      banners, interstitials, rewarded and app-open ads, each named by a unit id
//   PlacementAdNetwork a banner, an interstitial video and a rewarded video, named by placements
//                      ("banner", "video", "rewardedVideo") of one game id
//   BannerAdNetwork    one banner named by a unit id, started with an SDK key
//
// A network may answer on any thread; AdsManager hands the answers to the main thread. The desktop
// build serves all three from fourinarow-server's house ads (HouseAds.h); what an ad looks like on
// screen is the AdSurface's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fourinarow {

enum class AdFormat { Banner, Interstitial, Rewarded, AppOpen };
const char* AdFormatName(AdFormat format);  // "banner", "interstitial", "rewarded", "app-open"

// One creative: an image of the game's art, a title and the address a press opens.
struct AdCreative {
  int64_t adId = 0;
  AdFormat format = AdFormat::Banner;
  std::string unit;  // the unit id or placement name it was asked for
  std::string image;
  std::string title;
  std::string url;
};

// How a full-screen ad ended.
enum class AdShowResult { Completed, Skipped, Failed };

// Where ads are drawn: one banner strip at the bottom and full-screen cards. Main thread. `onClick`
// runs when the player presses the ad (the surface opens its address).
class AdSurface {
 public:
  virtual ~AdSurface() = default;
  // `owner` names the network whose banner it is; HideBanner(owner) hides only that one's.
  virtual void ShowBanner(const std::string& owner, const AdCreative& ad, std::function<void()> onClick) = 0;
  virtual void HideBanner(const std::string& owner) = 0;
  // A card over the game; `done` runs once when the player closes it (Completed for an interstitial
  // or app-open ad; for a rewarded ad Completed only after its countdown, Skipped before). Failed at
  // once when a card is already up.
  virtual void ShowFullScreen(const AdCreative& ad, std::function<void()> onClick,
                              std::function<void(AdShowResult)> done) = 0;
};

// Size of a unit network banner, in density-independent points; `adaptive` fills the width.
struct BannerSize {
  int width = 320;
  int height = 50;
  bool adaptive = false;
  static BannerSize Standard() { return {320, 50, false}; }
  static BannerSize FullBanner() { return {468, 60, false}; }  // the IAB full banner
  static BannerSize Adaptive(int width) { return {width, 50, true}; }
};

// A loaded full-screen ad of the unit network.
class UnitFullScreenAd {
 public:
  virtual ~UnitFullScreenAd() = default;
  virtual bool CanShow() const = 0;
  // `onReward(amount)` for a rewarded ad that was watched to the end, then `onClosed` when it goes.
  virtual void Show(std::function<void()> onClosed, std::function<void(int amount)> onReward) = 0;
};

class UnitAdNetwork {
 public:
  virtual ~UnitAdNetwork() = default;
  virtual void Start(std::function<void(const std::string& initStatus)> done) = 0;
  virtual void LoadBanner(const std::string& unitId, BannerSize size, std::function<void(bool loaded, const std::string& error)> done) = 0;
  virtual void ShowBanner() = 0;
  virtual void HideBanner() = 0;
  // `done(ad, error)`: an ad, or none with the error ("" when there was simply no ad).
  virtual void Load(AdFormat format, const std::string& unitId,
                    std::function<void(std::shared_ptr<UnitFullScreenAd> ad, const std::string& error)> done) = 0;
};

class PlacementAdNetwork {
 public:
  static constexpr const char* BANNER = "banner";
  static constexpr const char* VIDEO = "video";
  static constexpr const char* REWARDED_VIDEO = "rewardedVideo";
  virtual ~PlacementAdNetwork() = default;
  virtual void Start(const std::string& gameId, bool testMode, std::function<void(bool started, const std::string& error)> done) = 0;
  virtual bool initialized() const = 0;
  virtual void Load(const std::string& placement, std::function<void(bool loaded, const std::string& error)> done) = 0;
  virtual bool IsLoaded(const std::string& placement) const = 0;
  virtual void ShowBanner(const std::string& placement) = 0;
  virtual void HideBanner() = 0;
  virtual void Show(const std::string& placement, std::function<void(AdShowResult result, const std::string& error)> done) = 0;
};

class BannerAdNetwork {
 public:
  virtual ~BannerAdNetwork() = default;
  virtual void Start(const std::string& sdkKey, const std::vector<std::string>& testDevices,
                     std::function<void(const std::string& countryCode)> started) = 0;
  virtual void CreateBanner(const std::string& unitId, std::function<void(bool loaded, const std::string& error)> done) = 0;
  virtual void ShowBanner(const std::string& unitId) = 0;
  virtual void HideBanner(const std::string& unitId) = 0;
};

}  // namespace fourinarow

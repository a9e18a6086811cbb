// HouseAds: the desktop build's ad networks, served by fourinarow-server's house ads (POST
// /v1/ads/fill, /v1/ads/impression, /v1/ads/click; docs/PROTOCOL.md). Each network asks for its
// formats under its own inventory keys: the unit network under its unit ids, the placement network
// under its placement names, the banner network under its banner unit id. An ad's impression is
// counted when it is shown and a click when the player presses it.
//
// No server, or a server without inventory, means no ad: a load ends with no ad and no error the
// player sees. The requests go out one after the other through an HttpClient (on the desktop a
// worker thread, in the browser one fetch after the other); answers come on the main thread
// (MainThreadQueue).
//
//   HouseAdClient client("http://127.0.0.1:7350");
//   HouseUnitNetwork unit(client, surface);
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/ads/AdNetworks.h"
#include "platform/http/HttpClient.h"

namespace fourinarow {

class HouseAdClient {
 public:
  struct Options {
    int connectTimeoutMs = 2000;
    int requestTimeoutMs = 4000;
  };
  explicit HouseAdClient(std::string serverUrl);
  // `http` makes the client the requests go through (the platform's unless a test hands a fake).
  HouseAdClient(std::string serverUrl, Options options, const HttpClientFactory& http = CreateHttpClient);
  // Drops requests not yet sent and waits for the one in flight (at most its time-outs; the browser
  // cannot wait, and drops its answer).
  ~HouseAdClient();
  HouseAdClient(const HouseAdClient&) = delete;
  HouseAdClient& operator=(const HouseAdClient&) = delete;

  // `done(ad, error)`: the server's creative for `unit`, or none (error "" when the inventory has
  // none; the fault when the server could not be asked).
  void Fill(AdFormat format, const std::string& unit,
            std::function<void(std::optional<AdCreative> ad, const std::string& error)> done);
  void CountImpression(int64_t adId);
  void CountClick(int64_t adId);

 private:
  // POSTs `body` to `path`; `done(status, body or the fault)` runs on the main thread (status 0: no
  // answer came).
  void Post(const std::string& path, std::string body, std::function<void(int status, const std::string& text)> done);

  const std::string _serverUrl;
  const Options _options;
  std::unique_ptr<HttpClient> _http;
};

// A full-screen creative of the unit network, shown on the surface.
class HouseFullScreenAd : public UnitFullScreenAd {
 public:
  HouseFullScreenAd(HouseAdClient& client, AdSurface& surface, AdCreative creative);
  bool CanShow() const override { return !_shown; }
  void Show(std::function<void()> onClosed, std::function<void(int amount)> onReward) override;
  const AdCreative& creative() const { return _creative; }

 private:
  HouseAdClient& _client;
  AdSurface& _surface;
  AdCreative _creative;
  bool _shown = false;
};

class HouseUnitNetwork : public UnitAdNetwork {
 public:
  HouseUnitNetwork(HouseAdClient& client, AdSurface& surface) : _client(client), _surface(surface) {}
  void Start(std::function<void(const std::string& initStatus)> done) override;
  void LoadBanner(const std::string& unitId, BannerSize size,
                  std::function<void(bool loaded, const std::string& error)> done) override;
  void ShowBanner() override;
  void HideBanner() override;
  void Load(AdFormat format, const std::string& unitId,
            std::function<void(std::shared_ptr<UnitFullScreenAd> ad, const std::string& error)> done) override;
  BannerSize requestedBannerSize() const { return _bannerSize; }

 private:
  HouseAdClient& _client;
  AdSurface& _surface;
  std::optional<AdCreative> _banner;
  BannerSize _bannerSize;
  bool _bannerShown = false;
};

class HousePlacementNetwork : public PlacementAdNetwork {
 public:
  HousePlacementNetwork(HouseAdClient& client, AdSurface& surface) : _client(client), _surface(surface) {}
  void Start(const std::string& gameId, bool testMode,
             std::function<void(bool started, const std::string& error)> done) override;
  bool initialized() const override { return _initialized; }
  void Load(const std::string& placement, std::function<void(bool loaded, const std::string& error)> done) override;
  bool IsLoaded(const std::string& placement) const override;
  void ShowBanner(const std::string& placement) override;
  void HideBanner() override;
  void Show(const std::string& placement,
            std::function<void(AdShowResult result, const std::string& error)> done) override;

 private:
  HouseAdClient& _client;
  AdSurface& _surface;
  bool _initialized = false;
  std::map<std::string, AdCreative> _loaded;
  bool _bannerShown = false;
};

class HouseBannerNetwork : public BannerAdNetwork {
 public:
  HouseBannerNetwork(HouseAdClient& client, AdSurface& surface) : _client(client), _surface(surface) {}
  void Start(const std::string& sdkKey, const std::vector<std::string>& testDevices,
             std::function<void(const std::string& countryCode)> started) override;
  void CreateBanner(const std::string& unitId, std::function<void(bool loaded, const std::string& error)> done) override;
  void ShowBanner(const std::string& unitId) override;
  void HideBanner(const std::string& unitId) override;

 private:
  HouseAdClient& _client;
  AdSurface& _surface;
  std::map<std::string, AdCreative> _banners;
  std::string _shownUnit;
};

}  // namespace fourinarow

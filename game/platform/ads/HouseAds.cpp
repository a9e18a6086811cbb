// HouseAds: the client's requests over an in-order HttpClient, and the three networks over it.
#include "platform/ads/HouseAds.h"

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "platform/MainThreadQueue.h"

namespace fourinarow {
namespace {
using nlohmann::json;

// App-open ads have no placement name, so that format is never returned; an unknown name gives
// nullopt and the caller reports it.
std::optional<AdFormat> FormatOfPlacement(const std::string& placement) {
  if (placement == PlacementAdNetwork::BANNER) return AdFormat::Banner;
  if (placement == PlacementAdNetwork::VIDEO) return AdFormat::Interstitial;
  if (placement == PlacementAdNetwork::REWARDED_VIDEO) return AdFormat::Rewarded;
  return std::nullopt;
}

// The creative of a fill answer, or none when the answer has no ad or is not one.
std::optional<AdCreative> ReadCreative(const json& answer, AdFormat format, const std::string& unit) {
  // Fill parses without exceptions, so malformed JSON arrives here as a discarded value and fails
  // this check like any other non-object.
  if (!answer.is_object()) return std::nullopt;
  auto ad = answer.find("ad");
  if (ad == answer.end() || !ad->is_object()) return std::nullopt;
  // A missing or non-string field reads as empty text. That is tolerated for the image and url,
  // while the check below rejects an ad without a title or with an id that is not positive.
  auto text = [&](const char* key) {
    auto it = ad->find(key);
    return it != ad->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto id = ad->find("adId");
  if (id == ad->end() || !id->is_number_integer()) return std::nullopt;
  AdCreative creative{id->get<int64_t>(), format, unit, text("image"), text("title"), text("url")};
  if (creative.adId <= 0 || creative.title.empty()) return std::nullopt;
  return creative;
}
}  // namespace

const char* AdFormatName(AdFormat format) {
  switch (format) {
    case AdFormat::Banner: return "banner";
    case AdFormat::Interstitial: return "interstitial";
    case AdFormat::Rewarded: return "rewarded";
    case AdFormat::AppOpen: return "app-open";
  }
  return "banner";
}

// ---------------------------------------------------------------------------------------------
// HouseAdClient

HouseAdClient::HouseAdClient(std::string serverUrl) : HouseAdClient(std::move(serverUrl), Options{}) {}

HouseAdClient::HouseAdClient(std::string serverUrl, Options options, const HttpClientFactory& http)
    : _serverUrl(std::move(serverUrl)),
      _options(options),
      _http(http({.order = HttpOrder::InOrder, .deliver = MainThreadQueue::Post})) {}

HouseAdClient::~HouseAdClient() = default;

void HouseAdClient::Post(const std::string& path, std::string body,
                         std::function<void(int status, const std::string& text)> done) {
  std::string origin, target;
  HttpRequest request{.method = "POST",
                      .url = _serverUrl + path,
                      .body = std::move(body),
                      .headers = {{"Content-Type", "application/json"}},
                      .connectTimeoutMs = _options.connectTimeoutMs,
                      .timeoutMs = _options.requestTimeoutMs};
  bool addressOk = SplitHttpUrl(request.url, &origin, &target);
  _http->Request(std::move(request), [addressOk, serverUrl = _serverUrl, done = std::move(done)](const HttpAnswer& answer) {
    if (!addressOk) {
      done(0, "not an http address: " + serverUrl);
    } else {
      done(answer.status, answer.status == 0 ? answer.error : answer.body);
    }
  });
}

void HouseAdClient::Fill(AdFormat format, const std::string& unit,
                         std::function<void(std::optional<AdCreative>, const std::string&)> done) {
  Post("/v1/ads/fill", json{{"format", AdFormatName(format)}, {"unit", unit}}.dump(),
       [format, unit, done = std::move(done)](int status, const std::string& answer) {
         std::optional<AdCreative> creative;
         std::string error;
         if (status == 200) {
           creative = ReadCreative(json::parse(answer, nullptr, false), format, unit);
         } else {
           error = status == 0 ? answer : "HTTP " + std::to_string(status);
         }
         if (done) done(creative, error);
       });
}

void HouseAdClient::CountImpression(int64_t adId) {
  Post("/v1/ads/impression", json{{"adId", adId}}.dump(), [adId](int status, const std::string&) {
    if (status != 200) Log::Warning("house ads: impression of ad " + std::to_string(adId) + " not counted");
  });
}

void HouseAdClient::CountClick(int64_t adId) {
  Post("/v1/ads/click", json{{"adId", adId}}.dump(), [adId](int status, const std::string&) {
    if (status != 200) Log::Warning("house ads: click on ad " + std::to_string(adId) + " not counted");
  });
}

// ---------------------------------------------------------------------------------------------
// HouseFullScreenAd

HouseFullScreenAd::HouseFullScreenAd(HouseAdClient& client, AdSurface& surface, AdCreative creative)
    : _client(client), _surface(surface), _creative(std::move(creative)) {}

void HouseFullScreenAd::Show(std::function<void()> onClosed, std::function<void(int)> onReward) {
  // Each ad object can be shown once; a repeated call returns without running either callback.
  if (_shown) return;
  _shown = true;
  _client.CountImpression(_creative.adId);
  // The click handler holds the client and the id rather than this ad, so it does not depend on
  // the ad object staying alive while the card is up. The client must still exist when a click
  // arrives.
  HouseAdClient* client = &_client;
  int64_t adId = _creative.adId;
  bool rewarded = _creative.format == AdFormat::Rewarded;
  _surface.ShowFullScreen(
      _creative, [client, adId] { client->CountClick(adId); },
      [onClosed, onReward, rewarded](AdShowResult result) {
        // The reward comes before the close callback and only for a completed rewarded ad, with a
        // fixed amount of 1. Closing is reported for every result, including Skipped and Failed.
        if (rewarded && result == AdShowResult::Completed && onReward) onReward(1);
        if (onClosed) onClosed();
      });
}

// ---------------------------------------------------------------------------------------------
// HouseUnitNetwork

void HouseUnitNetwork::Start(std::function<void(const std::string&)> done) {
  // There is nothing to wait for, so `done` runs before Start returns.
  if (done) done("house ads");
}

void HouseUnitNetwork::LoadBanner(const std::string& unitId, BannerSize size,
                                  std::function<void(bool, const std::string&)> done) {
  _bannerSize = size;
  // The handler uses this network, while Fill's alive flag covers only the client, so the network
  // must remain alive as long as answers can be delivered.
  _client.Fill(AdFormat::Banner, unitId, [this, done](std::optional<AdCreative> ad, const std::string& error) {
    _banner = ad;
    // A new creative arriving while a banner is up replaces it at once. The flag is cleared first
    // because ShowBanner returns early when it is set; the replacement counts as a new impression.
    if (_bannerShown && _banner) {
      _bannerShown = false;
      ShowBanner();
    }
    // The error is empty on success, "no fill" when the server answered without a usable ad, and
    // otherwise the request's own error.
    if (done) done(ad.has_value(), ad ? "" : error.empty() ? "no fill" : error);
  });
}

void HouseUnitNetwork::ShowBanner() {
  // A call before the banner has loaded is not remembered; the caller has to show it again after
  // `done` reports success.
  if (!_banner || _bannerShown) return;
  _bannerShown = true;
  _client.CountImpression(_banner->adId);
  HouseAdClient* client = &_client;
  int64_t adId = _banner->adId;
  _surface.ShowBanner("unit", *_banner, [client, adId] { client->CountClick(adId); });
}

void HouseUnitNetwork::HideBanner() {
  // The creative is kept, so a later ShowBanner can show it again without a new load and counts
  // another impression.
  _bannerShown = false;
  _surface.HideBanner("unit");
}

void HouseUnitNetwork::Load(AdFormat format, const std::string& unitId,
                            std::function<void(std::shared_ptr<UnitFullScreenAd>, const std::string&)> done) {
  _client.Fill(format, unitId, [this, done](std::optional<AdCreative> ad, const std::string& error) {
    if (!done) return;
    if (!ad) {
      // The error is passed on unchanged, so an empty string here means there was no ad, unlike
      // the "no fill" text of LoadBanner.
      done(nullptr, error);
      return;
    }
    done(std::make_shared<HouseFullScreenAd>(_client, _surface, *ad), "");
  });
}

// ---------------------------------------------------------------------------------------------
// HousePlacementNetwork

void HousePlacementNetwork::Start(const std::string& gameId, bool testMode,
                                  std::function<void(bool, const std::string&)> done) {
  Log::Info("house ads: placements of " + gameId + (testMode ? " (test mode)" : ""));
  _initialized = true;
  if (done) done(true, "");
}

void HousePlacementNetwork::Load(const std::string& placement, std::function<void(bool, const std::string&)> done) {
  std::optional<AdFormat> format = FormatOfPlacement(placement);
  // An unknown placement fails immediately, inside this call and without a request.
  if (!format) {
    if (done) done(false, "unknown placement " + placement);
    return;
  }
  _client.Fill(*format, placement, [this, placement, done](std::optional<AdCreative> ad, const std::string& error) {
    if (ad) {
      _loaded[placement] = *ad;
    } else {
      // A failed reload also discards the earlier creative, so IsLoaded turns false for this
      // placement.
      _loaded.erase(placement);
    }
    if (done) done(ad.has_value(), ad ? "" : error.empty() ? "no fill" : error);
  });
}

bool HousePlacementNetwork::IsLoaded(const std::string& placement) const { return _loaded.count(placement) > 0; }

void HousePlacementNetwork::ShowBanner(const std::string& placement) {
  auto it = _loaded.find(placement);
  // Unlike the unit network, a reload does not replace a visible banner: the new creative appears
  // only after HideBanner and another ShowBanner. Showing does not use up the loaded entry.
  if (it == _loaded.end() || _bannerShown) return;
  _bannerShown = true;
  _client.CountImpression(it->second.adId);
  HouseAdClient* client = &_client;
  int64_t adId = it->second.adId;
  _surface.ShowBanner("placement", it->second, [client, adId] { client->CountClick(adId); });
}

void HousePlacementNetwork::HideBanner() {
  _bannerShown = false;
  _surface.HideBanner("placement");
}

void HousePlacementNetwork::Show(const std::string& placement, std::function<void(AdShowResult, const std::string&)> done) {
  auto it = _loaded.find(placement);
  if (it == _loaded.end()) {
    if (done) done(AdShowResult::Failed, "placement " + placement + " is not loaded");
    return;
  }
  // Copied because the erase below invalidates the iterator, and the creative is still needed for
  // the counts and the card.
  AdCreative creative = it->second;
  _loaded.erase(it);  // one show per load
  _client.CountImpression(creative.adId);
  HouseAdClient* client = &_client;
  _surface.ShowFullScreen(
      creative, [client, adId = creative.adId] { client->CountClick(adId); },
      [done](AdShowResult result) {
        if (done) done(result, result == AdShowResult::Failed ? "the ad could not be shown" : "");
      });
}

// ---------------------------------------------------------------------------------------------
// HouseBannerNetwork

void HouseBannerNetwork::Start(const std::string& sdkKey, const std::vector<std::string>& testDevices,
                               std::function<void(const std::string&)> started) {
  // Only whether a key is set goes to the log, not the key itself.
  Log::Info("house ads: banner network key " + std::string(sdkKey.empty() ? "(none)" : "set") + ", " +
            std::to_string(testDevices.size()) + " test devices");
  if (started) started("--");
}

void HouseBannerNetwork::CreateBanner(const std::string& unitId, std::function<void(bool, const std::string&)> done) {
  _client.Fill(AdFormat::Banner, unitId, [this, unitId, done](std::optional<AdCreative> ad, const std::string& error) {
    if (ad) {
      _banners[unitId] = *ad;
    } else {
      _banners.erase(unitId);
    }
    if (done) done(ad.has_value(), ad ? "" : error.empty() ? "no fill" : error);
  });
}

void HouseBannerNetwork::ShowBanner(const std::string& unitId) {
  auto it = _banners.find(unitId);
  // Repeating the visible unit does nothing, so its impression is not counted twice. A different
  // loaded unit takes over the strip and becomes the shown one.
  if (it == _banners.end() || _shownUnit == unitId) return;
  _shownUnit = unitId;
  _client.CountImpression(it->second.adId);
  HouseAdClient* client = &_client;
  _surface.ShowBanner("bannerNetwork", it->second, [client, adId = it->second.adId] { client->CountClick(adId); });
}

void HouseBannerNetwork::HideBanner(const std::string& unitId) {
  // Hiding a unit that another has since replaced must not remove the newer banner.
  if (_shownUnit != unitId) return;
  _shownUnit.clear();
  _surface.HideBanner("bannerNetwork");
}

}  // namespace fourinarow

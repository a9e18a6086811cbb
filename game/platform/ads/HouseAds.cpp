// HouseAds: the client's worker and the three networks over it.
#include "platform/ads/HouseAds.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "platform/MainThreadQueue.h"
#include "platform/http/HttpFetch.h"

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

HouseAdClient::HouseAdClient(std::string serverUrl, Options options)
    : _serverUrl(std::move(serverUrl)), _options(options) {
  // The thread starts in the constructor body, once every member is initialised, because
  // WorkerLoop uses the mutex, the queue and the stop flag at once.
  _worker = std::thread([this] { WorkerLoop(); });
}

// Clearing the alive flag first turns answers already posted to the main thread into no-ops. Tasks
// not yet started are dropped, but join waits for a request in progress, so destruction can block
// until that request finishes or times out. The join is required because running tasks use this
// client.
HouseAdClient::~HouseAdClient() {
  *_alive = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Set under the mutex, so the worker cannot check its wait condition, miss the change and then
    // sleep through the notification.
    _stopping = true;
    _queue.clear();
  }
  _changed.notify_all();
  _worker.join();
}

void HouseAdClient::Enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) return;
    _queue.push_back(std::move(task));
  }
  _changed.notify_one();
}

void HouseAdClient::WorkerLoop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _changed.wait(lock, [this] { return _stopping || !_queue.empty(); });
      // Stopping takes precedence over queued work.
      if (_stopping) return;
      task = std::move(_queue.front());
      _queue.pop_front();
    }
    // The task runs after the lock is released, so callers of Enqueue never wait for a network
    // request. With a single worker, requests go out one at a time in the order they were queued.
    task();
  }
}

// Blocking, so it belongs on the worker. The status separates two kinds of return text: 0 means no
// HTTP answer came and the text is an error message; any other value is the HTTP status and the
// text is the response body.
std::string HouseAdClient::Post(const std::string& path, const std::string& body, int* status) {
  *status = 0;
  std::string origin, target;
  if (!SplitHttpUrl(_serverUrl + path, &origin, &target)) return "not an http address: " + _serverUrl;
  httplib::Client client(origin);
  client.set_connection_timeout(std::chrono::milliseconds(_options.connectTimeoutMs));
  client.set_read_timeout(std::chrono::milliseconds(_options.requestTimeoutMs));
  client.set_write_timeout(std::chrono::milliseconds(_options.requestTimeoutMs));
  httplib::Result answer = client.Post(target, body, "application/json");
  if (!answer) return httplib::to_string(answer.error());
  *status = answer->status;
  return answer->body;
}

// The request runs on the worker and the answer travels back through MainThreadQueue, so `done`
// runs on the main thread. It gets a creative, or none with an error such as "HTTP 503", or none
// with an empty error when a 200 answer held no usable ad.
void HouseAdClient::Fill(AdFormat format, const std::string& unit,
                         std::function<void(std::optional<AdCreative>, const std::string&)> done) {
  std::weak_ptr<bool> alive = _alive;
  Enqueue([this, format, unit, done = std::move(done), alive] {
    int status = 0;
    std::string answer = Post("/v1/ads/fill", json{{"format", AdFormatName(format)}, {"unit", unit}}.dump(), &status);
    std::optional<AdCreative> creative;
    std::string error;
    if (status == 200) {
      creative = ReadCreative(json::parse(answer, nullptr, false), format, unit);
    } else {
      error = status == 0 ? answer : "HTTP " + std::to_string(status);
    }
    MainThreadQueue::Post([alive, done, creative, error] {
      // The weak pointer lets this action outlive the client: if the flag is gone or false, the
      // answer is dropped and `done` is not called.
      auto flag = alive.lock();
      if (flag && *flag && done) done(creative, error);
    });
  });
}

// Fire and forget: a failure is logged and not retried, and the caller is not told.
void HouseAdClient::CountImpression(int64_t adId) {
  Enqueue([this, adId] {
    int status = 0;
    Post("/v1/ads/impression", json{{"adId", adId}}.dump(), &status);
    if (status != 200) Log::Warning("house ads: impression of ad " + std::to_string(adId) + " not counted");
  });
}

void HouseAdClient::CountClick(int64_t adId) {
  Enqueue([this, adId] {
    int status = 0;
    Post("/v1/ads/click", json{{"adId", adId}}.dump(), &status);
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

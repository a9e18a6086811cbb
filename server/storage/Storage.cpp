// Storage: the answers of a storage that keeps no house ads.
#include "server/storage/Storage.h"

namespace fourinarow::server {
namespace {
Status NoAds() { return Status(StatusCode::Unavailable, "this storage keeps no house ads"); }
}  // namespace

Result<int64_t> Storage::AddAd(const AdRecord&) { return NoAds(); }
Result<std::vector<AdRecord>> Storage::ListAds() { return NoAds(); }
Result<std::vector<AdRecord>> Storage::AdsFor(const std::string&, const std::string&) { return NoAds(); }
Result<bool> Storage::CountAd(int64_t, AdCount) { return NoAds(); }
Result<bool> Storage::RemoveAd(int64_t) { return NoAds(); }

}  // namespace fourinarow::server

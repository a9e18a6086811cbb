// RateLimiter: the bucket arithmetic, the eviction and the address keys.
#include "server/backend/RateLimiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace fourinarow::server {

// Elapsed seconds are floored at zero, so a clock that steps back neither refills nor drains the
// bucket. The sum is capped at the rate's count: with 60 units per 60 seconds, a bucket holding 10
// has 40 after 30 seconds and stays at 60 however long it then rests.
double RateLimiter::Refilled(const Bucket& bucket, const Rate& rate, int64_t now) const {
  double elapsed = static_cast<double>(std::max<int64_t>(0, now - bucket.updatedAt));
  double perSecond = static_cast<double>(rate.count) / static_cast<double>(rate.periodSeconds);
  return std::min(static_cast<double>(rate.count), bucket.units + elapsed * perSecond);
}

// The caller must hold the mutex. No rate is passed in, so fullness is judged from the capacity
// and speed that Find stored in each bucket on its last use.
void RateLimiter::MakeRoom(int64_t now) {
  // Full buckets say nothing that a missing key does not.
  for (auto it = _buckets.begin(); it != _buckets.end();) {
    const Bucket& bucket = it->second;
    double elapsed = static_cast<double>(std::max<int64_t>(0, now - bucket.updatedAt));
    bool full = bucket.units + elapsed * bucket.perSecond >= bucket.capacity;
    it = full ? _buckets.erase(it) : std::next(it);
  }
  if (_buckets.size() < _maxKeys) return;
  // Still full: the least recently used half goes.
  std::vector<int64_t> times;
  times.reserve(_buckets.size());
  for (const auto& [key, bucket] : _buckets) times.push_back(bucket.usedAt);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  // Puts the median use time at the middle position without sorting the rest. With use times 1 to
  // 7 the cut is 4, and the four buckets used at 1 to 4 go. Buckets tied with the median go as
  // well.
  std::nth_element(times.begin(), middle, times.end());
  int64_t cut = *middle;
  for (auto it = _buckets.begin(); it != _buckets.end();) {
    it = it->second.usedAt <= cut ? _buckets.erase(it) : std::next(it);
  }
}

RateLimiter::Bucket& RateLimiter::Find(std::string_view key, const Rate& rate, int64_t now) {
  auto it = _buckets.find(std::string(key));
  if (it == _buckets.end()) {
    // Room is made before the new key is inserted, so the eviction cannot erase the bucket this
    // call is about to return.
    if (_buckets.size() >= _maxKeys) MakeRoom(now);
    Bucket fresh;
    // A key not seen before starts with its whole allowance, which is why erasing a full bucket
    // changes no later answer.
    fresh.units = static_cast<double>(rate.count);
    fresh.updatedAt = now;
    it = _buckets.emplace(std::string(key), fresh).first;
  }
  Bucket& bucket = it->second;
  bucket.units = Refilled(bucket, rate, now);
  // The refill time never moves back, otherwise the same seconds would be credited again once the
  // clock catches up.
  bucket.updatedAt = std::max(bucket.updatedAt, now);
  bucket.usedAt = now;
  bucket.capacity = static_cast<double>(rate.count);
  bucket.perSecond = static_cast<double>(rate.count) / static_cast<double>(rate.periodSeconds);
  return bucket;
}

// Missing units over the refill speed, rounded up: a cost of 3 with 0.5 units left at 0.5 units
// per second gives 5 seconds.
int64_t RateLimiter::SecondsUntil(const Bucket& bucket, int64_t cost) {
  double missing = static_cast<double>(cost) - bucket.units;
  if (missing <= 0 || bucket.perSecond <= 0) return 1;
  // A cost above the bucket's size never passes; a whole refill is the honest answer then.
  if (static_cast<double>(cost) > bucket.capacity) missing = bucket.capacity;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(missing / bucket.perSecond)));
}

bool RateLimiter::Take(std::string_view key, const Rate& rate, int64_t now, int64_t cost,
                       int64_t* retryAfterSeconds) {
  if (!rate.limited()) return true;
  std::lock_guard lock(_mutex);
  Bucket& bucket = Find(key, rate, now);
  // Find has already refilled the bucket, so units given back are added to the current level and
  // the surplus is cut at the capacity.
  if (cost < 0) {
    bucket.units = std::min(bucket.capacity, bucket.units - static_cast<double>(cost));
    return true;
  }
  if (bucket.units < static_cast<double>(cost)) {
    if (retryAfterSeconds) *retryAfterSeconds = SecondsUntil(bucket, cost);
    return false;
  }
  bucket.units -= static_cast<double>(cost);
  return true;
}

// Spends nothing, but still goes through Find, so asking creates the key's bucket when it has none
// and counts as a use for the eviction order.
bool RateLimiter::CanTake(std::string_view key, const Rate& rate, int64_t now, int64_t cost,
                          int64_t* retryAfterSeconds) {
  if (!rate.limited()) return true;
  std::lock_guard lock(_mutex);
  const Bucket& bucket = Find(key, rate, now);
  if (bucket.units >= static_cast<double>(cost)) return true;
  if (retryAfterSeconds) *retryAfterSeconds = SecondsUntil(bucket, cost);
  return false;
}

size_t RateLimiter::size() const {
  std::lock_guard lock(_mutex);
  return _buckets.size();
}

std::string AddressKey(std::string_view remoteAddress) {
  std::string text(remoteAddress);
  unsigned char bytes[16];
  // Only text with a colon is tried as IPv6. Whatever does not parse is returned unchanged and is
  // its own key.
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes) != 1) return text;
  static const unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char out[64];
  // The mapped form has this twelve-byte prefix and the IPv4 address in its last four bytes, so
  // both spellings share one bucket.
  if (std::equal(MAPPED, MAPPED + 12, bytes)) {
    std::snprintf(out, sizeof(out), "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
    return out;
  }
  std::snprintf(out, sizeof(out), "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5], bytes[6], bytes[7]);
  return out;
}

}  // namespace fourinarow::server

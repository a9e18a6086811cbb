// Token buckets keyed by a string (an address, a player id, a player and a statistic): each key may
// spend `count` units per `periodSeconds`, refilled evenly, so a burst of up to `count` passes and then
// the key gets count/period units per second. Keys live in memory only; a restart forgets them. The
// table holds at most `maxKeys` keys: past that, keys whose bucket has refilled are dropped first,
// then the least recently used ones. Safe to call from many threads.
//
//   RateLimiter limiter;
//   if (!limiter.Take(AddressKey(remoteAddress), Rate{60, 60}, now)) throw ApiError::TooManyRequests(...);
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fourinarow::server {

struct Rate {
  int64_t count = 0;  // units per period; 0 or less: no limit
  int64_t periodSeconds = 60;
  bool limited() const { return count > 0 && periodSeconds > 0; }
};

class RateLimiter {
 public:
  static constexpr size_t DEFAULT_MAX_KEYS = 100'000;

  explicit RateLimiter(size_t maxKeys = DEFAULT_MAX_KEYS) : _maxKeys(maxKeys) {}

  // Spends `cost` units of the key's allowance at `now` (Unix seconds); false, spending nothing, when
  // fewer are left, with the whole seconds until they are (at least 1) in *retryAfterSeconds when it
  // is given. A negative cost gives units back (never above `count`). Always true for an unlimited
  // rate.
  bool Take(std::string_view key, const Rate& rate, int64_t now, int64_t cost = 1,
            int64_t* retryAfterSeconds = nullptr);
  // Whether `cost` units could be spent now, spending nothing; *retryAfterSeconds as for Take.
  bool CanTake(std::string_view key, const Rate& rate, int64_t now, int64_t cost = 1,
               int64_t* retryAfterSeconds = nullptr);

  size_t size() const;

 private:
  struct Bucket {
    double units = 0;
    int64_t updatedAt = 0;
    int64_t usedAt = 0;  // for the eviction order
    double capacity = 0;
    double perSecond = 0;
  };
  double Refilled(const Bucket& bucket, const Rate& rate, int64_t now) const;
  static int64_t SecondsUntil(const Bucket& bucket, int64_t cost);
  Bucket& Find(std::string_view key, const Rate& rate, int64_t now);
  void MakeRoom(int64_t now);

  size_t _maxKeys;
  mutable std::mutex _mutex;
  std::unordered_map<std::string, Bucket> _buckets;
};

// The key of a client address for the per-address limits: an IPv4 address as it is (also when written
// as an IPv4-mapped IPv6 address), an IPv6 address by its /64 prefix (one subscriber usually holds a
// whole /64), anything else as it is.
std::string AddressKey(std::string_view remoteAddress);

}  // namespace fourinarow::server

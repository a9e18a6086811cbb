// KeepAlive: the arithmetic of a link that keeps itself alive through its owner's pings (the
// browser's WebSocket): when a ping is due, when the silence has lasted for the keep-alive, and the
// round-trip estimate from the pings' samples. Times are milliseconds on the caller's clock, so a
// test drives it on a virtual one.
//
//   keepAlive.Start(now);                    // the connection came up
//   keepAlive.Sent(now); keepAlive.Heard(now);
//   if (keepAlive.PingDue(now, 1000)) send a ping;
//   if (keepAlive.Lost(now, 30000)) give the connection up;
#pragma once

#include <cstdint>

namespace fourinarow::net {

class KeepAlive {
 public:
  void Start(uint64_t nowMs) {
    _lastSentMs = nowMs;
    _lastHeardMs = nowMs;
    _roundTripMs = 0;
  }
  void Sent(uint64_t nowMs) { _lastSentMs = nowMs; }
  void Heard(uint64_t nowMs) { _lastHeardMs = nowMs; }

  // Nothing was sent for `intervalMs`.
  bool PingDue(uint64_t nowMs, uint32_t intervalMs) const { return Since(_lastSentMs, nowMs) >= intervalMs; }
  // Nothing was heard for `keepAliveMs`.
  bool Lost(uint64_t nowMs, uint32_t keepAliveMs) const { return Since(_lastHeardMs, nowMs) >= keepAliveMs; }

  // The first sample is the estimate; later ones move it an eighth of the way, as ENet's does.
  void Sample(uint32_t roundTripMs) {
    if (_roundTripMs == 0) {
      _roundTripMs = roundTripMs == 0 ? 1 : roundTripMs;
      return;
    }
    const int64_t delta = static_cast<int64_t>(roundTripMs) - static_cast<int64_t>(_roundTripMs);
    const int64_t next = static_cast<int64_t>(_roundTripMs) + delta / 8;
    _roundTripMs = next < 1 ? 1 : static_cast<uint32_t>(next);
  }
  // 0 before the first sample.
  uint32_t RoundTripMs() const { return _roundTripMs; }

 private:
  // A clock that went back counts as no time at all.
  static uint64_t Since(uint64_t thenMs, uint64_t nowMs) { return nowMs > thenMs ? nowMs - thenMs : 0; }

  uint64_t _lastSentMs = 0;
  uint64_t _lastHeardMs = 0;
  uint32_t _roundTripMs = 0;
};

}  // namespace fourinarow::net

// KeepAlive: the arithmetic of a link's silence: when the owner's ping is due (the browser's
// WebSocket keeps itself alive only through them), when the silence has lasted for the keep-alive,
// when a server that is listened to has stopped answering, and the round-trip estimate from the
// pings' samples. Times are milliseconds on the caller's clock, so a test drives it on a virtual one.
//
//   keepAlive.Start(now);                    // the connection came up
//   every Service(): keepAlive.Serviced(now);
//   keepAlive.Sent(now); keepAlive.Heard(now);
//   if (keepAlive.PingDue(now, 1000)) send a ping;
//   if (keepAlive.Lost(now, 30000) || keepAlive.Silent(now, 5000)) give the connection up;
//
// Two bounds: the keep-alive is how long a connection may go unheard at all, the owner's frame loop
// stopped included (an app in the background); the silence limit is how long a server may say nothing
// while the owner listens, frame after frame, on a link that hears from it every ping interval.
#pragma once

#include <cstdint>

namespace fourinarow::net {

class KeepAlive {
 public:
  // A gap between two services longer than this is a stopped frame loop, not a silent server.
  static constexpr uint32_t PAUSE_MS = 1000;

  void Start(uint64_t nowMs) {
    _lastSentMs = nowMs;
    _lastHeardMs = nowMs;
    _listeningSinceMs = nowMs;
    _lastServicedMs = nowMs;
    _roundTripMs = 0;
  }
  // The owner serviced the link. After a pause (a frozen frame, an app back from the background)
  // nobody read what the server sent meanwhile: the silence counts again from now.
  void Serviced(uint64_t nowMs) {
    if (Since(_lastServicedMs, nowMs) > PAUSE_MS) _listeningSinceMs = nowMs;
    _lastServicedMs = nowMs;
  }
  void Sent(uint64_t nowMs) { _lastSentMs = nowMs; }
  void Heard(uint64_t nowMs) { _lastHeardMs = nowMs; }

  // Nothing was sent for `intervalMs`.
  bool PingDue(uint64_t nowMs, uint32_t intervalMs) const { return Since(_lastSentMs, nowMs) >= intervalMs; }
  // Nothing was heard for `keepAliveMs`.
  bool Lost(uint64_t nowMs, uint32_t keepAliveMs) const { return Since(_lastHeardMs, nowMs) >= keepAliveMs; }
  // Nothing was heard for `limitMs` while the owner kept servicing the link.
  bool Silent(uint64_t nowMs, uint32_t limitMs) const {
    return Since(_lastHeardMs > _listeningSinceMs ? _lastHeardMs : _listeningSinceMs, nowMs) >= limitMs;
  }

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
  uint64_t _listeningSinceMs = 0;  // the end of the last pause
  uint64_t _lastServicedMs = 0;
  uint32_t _roundTripMs = 0;
};

}  // namespace fourinarow::net

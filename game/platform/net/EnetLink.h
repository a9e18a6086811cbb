// EnetLink: the desktop's Link over one ENet peer of a one-peer host: CRC32 checksums, the MTU and
// channels of the settings, ENet's own ping every ping interval, the peer time-out set to the
// connect time-out until the connection is up and to the keep-alive after. Messages are reliable
// packets on channel 0.
//
// NOTE: ENet checks its own time-out only when a reliable message is due for a resend, and those
// resends back off exponentially, so by itself it gives up anywhere from the keep-alive to nearly
// twice it (and fails a connection attempt only at a resend of the connect: 7.5 s in for a 4 s
// time-out). The link therefore keeps the connect time-out itself, and gives the connection up when
// nothing at all was heard from the server (not even an acknowledgement of its pings) for the
// keep-alive, or for the silence limit while it was serviced without a pause. ENet's own time-out
// stays at the keep-alive: it is what lets a connection outlive a stopped frame loop (an app in the
// background).
//
// A silence longer than one and a half ping intervals is already unusual (ENet pings once nothing
// was heard for an interval, and the server acknowledges at once), so from then on the link sends a
// fresh ping every half interval: on a lossy link each is one more chance to hear the server, where
// ENet alone would only resend its last ping after ever longer back-offs.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/KeepAlive.h"
#include "platform/net/Link.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace fourinarow::net {

class EnetLink final : public Link {
 public:
  EnetLink() = default;
  ~EnetLink() override;  // tells the server at once
  EnetLink(const EnetLink&) = delete;
  EnetLink& operator=(const EnetLink&) = delete;

  // False when ENet cannot start, the host cannot be resolved or no host can be created.
  bool Connect(const LinkAddress& address, const LinkSettings& settings) override;
  bool Service(LinkEvent& event) override;
  bool Send(const std::string& bytes) override;
  bool SendCopy(const std::string& bytes) override;
  void Close() override;
  void SetKeepAlive(uint32_t ms) override;
  bool IsConnected() const override { return _peer && _state == State::Connected; }
  bool IsActive() const override { return _peer && _state != State::Idle; }
  // ENet's estimate while there is a peer (its initial guess before the connection is up).
  int RoundTripMs() const override;
  bool PingDue() const override { return false; }  // ENet pings by itself
  void NoteRoundTrip(uint32_t) override {}

 private:
  enum class State { Idle, Connecting, Connected };

  void Drop();  // disconnects at once and frees the host, without an event
  void Destroy();  // frees the host of a peer that is already gone
  bool SilentForTheKeepAlive() const;
  // Notes what ENet heard since the last call; false when the server has been silent for too long.
  bool StillHeard(uint64_t nowMs);

  ENetHost* _host = nullptr;
  ENetPeer* _peer = nullptr;
  State _state = State::Idle;
  uint32_t _keepAliveMs = 0;
  uint32_t _silenceLimitMs = 0;
  uint32_t _pingIntervalMs = 0;
  uint32_t _connectTimeoutMs = 0;
  uint64_t _connectStartedMs = 0;
  // The silence on this process's steady clock; the probes' pace is its sending side.
  KeepAlive _silence;
  uint32_t _lastReceiveTime = 0;  // ENet's, when last looked at
  bool _closedByClient = false;  // Closed(ByClient) is yet to be delivered
};

std::unique_ptr<Link> MakeEnetLink();

}  // namespace fourinarow::net

// Link: one reliable, ordered, message-based connection to a service of the back end (the realtime
// rooms, the chat), serviced once per frame on the main thread by its owner. The owner speaks its
// protocol's envelopes over it; the link moves whole messages and tells when the connection came up
// and when and why it ended. EnetLink is the desktop's (UDP), WebSocketLink the browser's; MakeLink
// (LinkFactory.h) gives the one chosen at start-up.
//
//   std::unique_ptr<net::Link> link = net::MakeLink();
//   link->Connect({.host = "127.0.0.1", .port = 7351, .webSocketPath = "/v1/realtime/ws"}, settings);
//   every frame:
//     net::LinkEvent event;
//     while (link && link->Service(event)) { ... Connected: send the authentication; Message: parse ... }
//     if (link && link->PingDue()) send the protocol's ping request;
//   link->Send(envelopeBytes);
//
// Keep-alive: the link gives a connection up (Closed(Timeout)) when nothing was heard from the server
// for the keep-alive (the owner's frame loop stopped or not), or for the silence limit while the
// owner serviced it frame after frame: a live server answers something every ping interval, so
// seconds of silence then mean it is gone (see KeepAlive.h). ENet keeps the connection busy with its
// own pings; a WebSocket in a page cannot send pings, so there PingDue() asks the owner for a
// protocol ping whenever nothing was sent for the ping interval, and the owner reports the measured
// round trip with NoteRoundTrip().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace fourinarow::net {

enum class LinkEventType {
  Connected,  // the connection is up: messages may be sent
  Message,    // one whole message from the server
  Closed,     // the connection ended (see cause); the link is idle until the next Connect
};

enum class LinkCloseCause {
  Timeout,   // nothing heard for the keep-alive or the silence limit (or ENet gave up resending)
  Refused,   // the connection never came up (no answer within the connect time-out, or refused)
  ByServer,  // the server closed it (code: what it gave, 0 when nothing)
  ByClient,  // Close() was called
};

struct LinkEvent {
  LinkEventType type = LinkEventType::Connected;
  std::string bytes;                                // Message: the message
  LinkCloseCause cause = LinkCloseCause::Timeout;   // Closed
  uint32_t code = 0;                                // Closed(ByServer): ENet's disconnect data, or 0

  static LinkEvent Connected() { return LinkEvent{}; }
  static LinkEvent Message(std::string bytes) {
    LinkEvent event;
    event.type = LinkEventType::Message;
    event.bytes = std::move(bytes);
    return event;
  }
  static LinkEvent Closed(LinkCloseCause cause, uint32_t code = 0) {
    LinkEvent event;
    event.type = LinkEventType::Closed;
    event.cause = cause;
    event.code = code;
    return event;
  }
};

// Where a link connects: the service's ENet address (the login's "realtimeAddress" or "chatAddress")
// for EnetLink, the service's path on the back end's HTTP port for WebSocketLink.
struct LinkAddress {
  std::string host;
  int port = 0;
  std::string webSocketPath;  // "/v1/realtime/ws" or "/v1/chat/ws"
};

struct LinkSettings {
  uint32_t mtu = 520;               // ENet's datagram size (the server uses the same)
  size_t channels = 1;              // ENet channels; messages go on channel 0
  uint32_t pingIntervalMs = 1000;   // ENet's own ping, or how often PingDue() asks for one
  uint32_t connectTimeoutMs = 10000;
  uint32_t keepAliveMs = 30000;     // silence tolerated once connected (SetKeepAlive changes it)
  // Silence tolerated while the owner services the link without a pause (at most the keep-alive):
  // a few ping intervals, so that one late datagram of a lossy link is not a lost server.
  uint32_t silenceLimitMs = 5000;
  // The largest ENet packet taken from the server (a few of the protocols' largest messages): a
  // larger one is refused at its first fragment, before memory is set aside for it, and is never
  // acknowledged, so the server gives the connection up. (ENet's own default is 32 MiB.)
  size_t maxPacketBytes = 64 * 1024;
};

class Link {
 public:
  virtual ~Link() = default;  // drops the connection at once, without an event

  // Starts connecting, dropping an earlier connection of this link without an event (its events not
  // yet delivered are dropped too). False when the address cannot be used; then no event follows.
  virtual bool Connect(const LinkAddress& address, const LinkSettings& settings) = 0;
  // Does the link's input and output without blocking and hands back the next event: true with
  // `event` filled, false when there is none this frame (what was sent meanwhile has been flushed).
  // Call it until it returns false, once a frame.
  // NOTE: the owner may Close, Connect or destroy the link between two calls (from the handling of
  // an event); events of a connection dropped that way are not delivered.
  virtual bool Service(LinkEvent& event) = 0;
  // Queues one message (reliable, ordered); false when the connection is not up.
  virtual bool Send(const std::string& bytes) = 0;
  // Sends again a message whose answer is late, outside the reliable queue: on ENet one unsequenced
  // datagram, which can overtake a first copy the network keeps losing while ENet waits longer and
  // longer to resend it. The server takes the first copy that arrives and drops the others (they carry
  // the same request id). A transport that loses nothing (a WebSocket) sends nothing and answers false,
  // as does a link that is not connected.
  virtual bool SendCopy(const std::string& bytes) = 0;
  // Ends the connection (the server is told); Closed(ByClient) follows from the next Service().
  // Nothing happens when the link is idle.
  virtual void Close() = 0;

  // Silence tolerated once connected, from now on (the silence limit stays).
  virtual void SetKeepAlive(uint32_t ms) = 0;
  // Connected was delivered and Closed was not yet.
  virtual bool IsConnected() const = 0;
  // Connecting or connected.
  virtual bool IsActive() const = 0;
  // The round-trip estimate in milliseconds (ENet's, or the owner's pings'); 0 when it has none.
  virtual int RoundTripMs() const = 0;
  // True when the owner should send its protocol's ping request now: on a connected link whose
  // transport keeps no connection alive by itself, once nothing was sent for the ping interval.
  virtual bool PingDue() const = 0;
  // A round trip the owner measured with its protocol's ping (an estimate's sample).
  virtual void NoteRoundTrip(uint32_t ms) = 0;
};

}  // namespace fourinarow::net

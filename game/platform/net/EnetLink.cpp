// EnetLink: connect, service, send and close over ENet.
#include "platform/net/EnetLink.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

namespace fourinarow::net {
namespace {

bool EnsureEnet() {
  static const bool ready = enet_initialize() == 0;
  return ready;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

EnetLink::~EnetLink() { Drop(); }

std::unique_ptr<Link> MakeEnetLink() { return std::make_unique<EnetLink>(); }

bool EnetLink::Connect(const LinkAddress& address, const LinkSettings& settings) {
  Drop();
  _closedByClient = false;
  if (!EnsureEnet()) return false;
  ENetAddress target{};
  if (enet_address_set_host(&target, address.host.c_str()) != 0) return false;
  target.port = static_cast<enet_uint16>(address.port);
  _host = enet_host_create(nullptr, 1, settings.channels, 0, 0);
  if (!_host) return false;
  _host->checksum = enet_crc32;
  _host->mtu = settings.mtu;
  _host->maximumPacketSize = settings.maxPacketBytes;
  _peer = enet_host_connect(_host, &target, settings.channels, 0);
  if (!_peer) {
    Destroy();
    return false;
  }
  enet_peer_ping_interval(_peer, settings.pingIntervalMs);
  enet_peer_timeout(_peer, 0, settings.connectTimeoutMs, settings.connectTimeoutMs);
  _keepAliveMs = settings.keepAliveMs;
  _silenceLimitMs = settings.silenceLimitMs;
  _pingIntervalMs = settings.pingIntervalMs;
  _connectTimeoutMs = settings.connectTimeoutMs;
  _connectStartedMs = NowMs();
  _state = State::Connecting;
  return true;
}

void EnetLink::Drop() {
  if (_peer) {
    enet_peer_disconnect_now(_peer, 0);
    _peer = nullptr;
  }
  if (_host) enet_host_flush(_host);
  Destroy();
}

void EnetLink::Destroy() {
  _peer = nullptr;
  if (_host) {
    enet_host_destroy(_host);
    _host = nullptr;
  }
  _state = State::Idle;
}

void EnetLink::Close() {
  if (!_host) return;
  Drop();
  _closedByClient = true;
}

void EnetLink::SetKeepAlive(uint32_t ms) {
  _keepAliveMs = ms;
  // Minimum and maximum alike: the connection is given up when a reliable message has gone
  // unacknowledged for the keep-alive, however many resends ENet's back-off made meanwhile.
  if (IsConnected()) enet_peer_timeout(_peer, 0, ms, ms);
}

bool EnetLink::Service(LinkEvent& event) {
  if (_closedByClient) {
    _closedByClient = false;
    event = LinkEvent::Closed(LinkCloseCause::ByClient);
    return true;
  }
  if (!_host) return false;
  if (IsConnected()) _silence.Serviced(NowMs());
  ENetEvent enetEvent;
  while (enet_host_service(_host, &enetEvent, 0) > 0) {
    switch (enetEvent.type) {
      case ENET_EVENT_TYPE_CONNECT:
        _state = State::Connected;
        SetKeepAlive(_keepAliveMs);
        _silence.Start(NowMs());
        _lastReceiveTime = _peer->lastReceiveTime;
        event = LinkEvent::Connected();
        return true;
      case ENET_EVENT_TYPE_RECEIVE:
        event = LinkEvent::Message(
            std::string(reinterpret_cast<const char*>(enetEvent.packet->data), enetEvent.packet->dataLength));
        enet_packet_destroy(enetEvent.packet);
        return true;
      case ENET_EVENT_TYPE_DISCONNECT: {
        // ENet tells a time-out from a disconnect only by the data the server gave (0 for none).
        const bool wasConnected = _state == State::Connected;
        const auto code = static_cast<uint32_t>(enetEvent.data);
        Destroy();
        event = LinkEvent::Closed(code != 0      ? LinkCloseCause::ByServer
                                  : wasConnected ? LinkCloseCause::Timeout
                                                 : LinkCloseCause::Refused,
                                  code);
        return true;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  if (_state == State::Connecting && NowMs() - _connectStartedMs >= _connectTimeoutMs) {
    enet_peer_reset(_peer);
    Destroy();
    event = LinkEvent::Closed(LinkCloseCause::Refused);
    return true;
  }
  if (IsConnected() && (SilentForTheKeepAlive() || !StillHeard(NowMs()))) {
    enet_peer_reset(_peer);
    Destroy();
    event = LinkEvent::Closed(LinkCloseCause::Timeout);
    return true;
  }
  enet_host_flush(_host);
  return false;
}

bool EnetLink::SilentForTheKeepAlive() const {
  const enet_uint32 silent = enet_time_get() - _peer->lastReceiveTime;  // ENet's clock wraps; so does this
  return silent < 0x80000000u && silent >= _keepAliveMs;
}

bool EnetLink::StillHeard(uint64_t nowMs) {
  if (_peer->lastReceiveTime != _lastReceiveTime) {
    _lastReceiveTime = _peer->lastReceiveTime;
    _silence.Heard(nowMs);
  }
  if (_silence.Silent(nowMs, std::min(_silenceLimitMs, _keepAliveMs))) return false;
  if (_silence.Silent(nowMs, _pingIntervalMs + _pingIntervalMs / 2) && _silence.PingDue(nowMs, _pingIntervalMs / 2)) {
    enet_peer_ping(_peer);
    _silence.Sent(nowMs);
  }
  return true;
}

bool EnetLink::Send(const std::string& bytes) {
  if (!IsConnected()) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return false;
  if (enet_peer_send(_peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

bool EnetLink::SendCopy(const std::string& bytes) {
  if (!IsConnected()) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
  if (!packet) return false;
  if (enet_peer_send(_peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

int EnetLink::RoundTripMs() const { return _peer ? static_cast<int>(_peer->roundTripTime) : 0; }

}  // namespace fourinarow::net

// FakeLink: a scripted Link for tests of its owners. The test keeps the wire: it queues the events
// the next Service() calls hand back and reads what the owner sent, set and noted.
//
//   auto wire = InstallFakeLinks();                 // MakeLink() now makes fakes on this wire
//   wire->incoming.push_back(LinkEvent::Connected());
//   client.Service();                               // the client sees the connection come up
//   wire->sent[0]                                   // the authentication it sent
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/Link.h"
#include "platform/net/LinkFactory.h"

namespace fourinarow::net {

struct FakeWire {
  std::deque<LinkEvent> incoming;  // delivered one per Service() call
  std::vector<std::string> sent;
  std::vector<std::string> copies;  // SendCopy's
  bool lossy = true;  // SendCopy sends (as ENet), or not (as a WebSocket)
  LinkAddress address;
  LinkSettings settings;
  uint32_t keepAliveMs = 0;
  std::vector<uint32_t> roundTrips;
  bool active = false;
  bool connected = false;
  bool needsPings = false;  // the link keeps nothing alive by itself (as a WebSocket)
  bool pingDue = false;     // set by the test, cleared by a send
  int connects = 0;
};

class FakeLink final : public Link {
 public:
  explicit FakeLink(std::shared_ptr<FakeWire> wire) : _wire(std::move(wire)) {}

  bool Connect(const LinkAddress& address, const LinkSettings& settings) override {
    _wire->incoming.clear();
    _wire->address = address;
    _wire->settings = settings;
    _wire->keepAliveMs = settings.keepAliveMs;
    _wire->active = true;
    _wire->connected = false;
    ++_wire->connects;
    return true;
  }
  bool Service(LinkEvent& event) override {
    if (_wire->incoming.empty()) return false;
    event = std::move(_wire->incoming.front());
    _wire->incoming.pop_front();
    if (event.type == LinkEventType::Connected) _wire->connected = true;
    if (event.type == LinkEventType::Closed) _wire->active = _wire->connected = false;
    return true;
  }
  bool Send(const std::string& bytes) override {
    if (!_wire->connected) return false;
    _wire->sent.push_back(bytes);
    _wire->pingDue = false;
    return true;
  }
  bool SendCopy(const std::string& bytes) override {
    if (!_wire->connected || !_wire->lossy) return false;
    _wire->copies.push_back(bytes);
    return true;
  }
  void Close() override {
    if (!_wire->active) return;
    _wire->active = _wire->connected = false;
    _wire->incoming.clear();
    _wire->incoming.push_back(LinkEvent::Closed(LinkCloseCause::ByClient));
  }
  void SetKeepAlive(uint32_t ms) override { _wire->keepAliveMs = ms; }
  bool IsConnected() const override { return _wire->connected; }
  bool IsActive() const override { return _wire->active; }
  int RoundTripMs() const override { return _wire->roundTrips.empty() ? 0 : static_cast<int>(_wire->roundTrips.back()); }
  bool PingDue() const override { return _wire->connected && _wire->needsPings && _wire->pingDue; }
  void NoteRoundTrip(uint32_t ms) override { _wire->roundTrips.push_back(ms); }

 private:
  std::shared_ptr<FakeWire> _wire;
};

// Makes MakeLink() hand out fakes on one wire, until SetLinkFactory(nullptr).
inline std::shared_ptr<FakeWire> InstallFakeLinks() {
  auto wire = std::make_shared<FakeWire>();
  SetLinkFactory([wire] { return std::make_unique<FakeLink>(wire); });
  return wire;
}

}  // namespace fourinarow::net

// Realtime test helpers: HTTP login, the recording client, the raw ENet peer, the polling loops.
#include "RealtimeTestSupport.h"

#include <chrono>
#include <thread>

namespace fourinarow::testing {

// A reply other than 200 yields an empty account with port 0, so callers can detect a failed login
// by its empty ticket. Missing JSON fields become empty strings.
Account LoginAccount(const ServerProcess& server, const std::string& customId) {
  JsonReply reply = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", customId}});
  Account account;
  if (reply.status != 200) return account;
  account.playerId = reply.body.value("playerId", "");
  account.ticket = reply.body.value("sessionTicket", "");
  std::string address = reply.body.value("realtimeAddress", "");
  size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    account.host = address.substr(0, colon);
    account.port = std::atoi(address.c_str() + colon + 1);
  }
  return account;
}

bool TestClient::Connect(const Account& account, const std::string& version, const std::string& nickname) {
  return client.Connect(account.host, account.port, APP_ID, version, account.ticket, nickname);
}

bool TestClient::ConnectAndWait(const Account& account, const std::string& version, const std::string& nickname) {
  // Counting from the current value makes a repeated call on the same client wait for a new lobby
  // join instead of accepting an earlier one.
  int lobbyBefore = lobbyJoins;
  if (!Connect(account, version, nickname)) return false;
  return PumpUntil({this}, [&] { return lobbyJoins > lobbyBefore && client.IsConnectedAndReady(); });
}

std::vector<RecordedEvent> TestClient::EventsWithCode(uint8_t code) const {
  std::vector<RecordedEvent> found;
  for (const RecordedEvent& event : events) {
    if (event.code == code) found.push_back(event);
  }
  return found;
}

bool TestClient::HasFailure(int code) const {
  for (const RecordedFailure& failure : failures) {
    if (failure.code == code) return true;
  }
  return false;
}

RawPeer::RawPeer() {
  enet_initialize();
  _host = enet_host_create(nullptr, 1, 1, 0, 0);
  if (_host) {
    // ENet drops datagrams whose checksum does not match, so both ends must use the same function.
    _host->checksum = enet_crc32;
    _host->mtu = 520;
  }
}

RawPeer::~RawPeer() {
  // Must precede destroying the host, which owns the peer's memory. The immediate form sends the
  // notice without waiting for a reply.
  if (_peer && connected && !disconnected) enet_peer_disconnect_now(_peer, 0);
  if (_host) enet_host_destroy(_host);
}

bool RawPeer::Connect(const Account& account) {
  if (!_host) return false;
  ENetAddress address{};
  enet_address_set_host(&address, account.host.c_str());
  address.port = static_cast<enet_uint16>(account.port);
  _peer = enet_host_connect(_host, &address, 1, 0);
  if (!_peer) return false;
  // The flag changes only inside Service, so this peer is passed to the loop that waits for it.
  return PumpUntil({}, [&] { return connected; }, WAIT_MS, {this});
}

void RawPeer::Send(const std::string& bytes) {
  if (!_peer || disconnected) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // A successful send hands the packet to ENet; after a failed one it still belongs to the caller
  // and must be destroyed here.
  if (enet_peer_send(_peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void RawPeer::Service() {
  if (!_host) return;
  ENetEvent event;
  // A zero timeout never blocks, and the loop drains every event already waiting.
  while (enet_host_service(_host, &event, 0) > 0) {
    if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      disconnected = true;
      disconnectData = event.data;
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      protocol::Envelope envelope;
      // Bytes that do not parse as an envelope are not recorded, but the packet is released either
      // way.
      if (envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength))) {
        received.push_back(envelope);
      }
      enet_packet_destroy(event.packet);
    }
  }
  // Pushes out queued packets now instead of at the next pass.
  enet_host_flush(_host);
}

bool PumpUntil(std::initializer_list<TestClient*> clients, const std::function<bool()>& done, int timeoutMs,
               std::initializer_list<RawPeer*> raws) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    for (TestClient* each : clients) each->client.Service();
    for (RawPeer* raw : raws) raw->Service();
    // Tested after servicing and before the deadline, so even a timeout of 0 gets one full pass.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PumpFor(std::initializer_list<TestClient*> clients, int ms, std::initializer_list<RawPeer*> raws) {
  // The condition never holds, so the loop runs its full time and its false result means nothing
  // here.
  PumpUntil(clients, [] { return false; }, ms, raws);
}

protocol::Envelope RequestEnvelope(uint32_t version) {
  protocol::Envelope envelope;
  envelope.set_version(version);
  // Every envelope carries the same id, so a test that must tell replies apart has to set its own.
  envelope.mutable_request()->set_request_id(99);
  return envelope;
}

realtime::RoomOptions TwoPlayerRoom(const std::string& gameMode, uint32_t ttlMs) {
  realtime::RoomOptions options;
  options.maxPlayers = 2;
  options.customProperties = {{"GameMode", gameMode}};
  options.lobbyPropertyKeys = {"GameMode"};
  options.visible = true;
  options.open = true;
  options.playerTtlMs = ttlMs;
  return options;
}

}  // namespace fourinarow::testing

// Chat test helpers: HTTP login and friends, the recording user, a bare ENet peer, the polling loops.
#include "ChatTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "protocol/ChatCodes.h"

namespace fourinarow::testing {

// Gives the chat tests an account from an HTTP login, connects a recording user with it, and runs
// the polling loop they all wait in. Network events reach a user's lists only while its client is
// serviced, so each wait goes through PumpChat. A failed login returns an account with empty
// strings and port 0, which callers check for themselves.
ChatAccount LoginChat(const ServerProcess& server, const std::string& customId) {
  JsonReply reply = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", customId}});
  ChatAccount account;
  if (reply.status != 200) return account;
  account.playerId = reply.body.value("playerId", "");
  account.ticket = reply.body.value("sessionTicket", "");
  std::string address = reply.body.value("chatAddress", "");
  size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    account.host = address.substr(0, colon);
    account.port = std::atoi(address.c_str() + colon + 1);
  }
  return account;
}

bool AddBackendFriend(const ServerProcess& server, const ChatAccount& who, const ChatAccount& other) {
  return PostJson(server.port(), "/v1/friends/add", {{"friendPlayerId", other.playerId}}, who.ticket).status == 200;
}

bool ChatUser::Connect(const ChatAccount& account, const std::string& version) {
  return client.Connect(account.host, account.port, CHAT_APP_ID, version, account.ticket);
}

bool ChatUser::ConnectAndWait(const ChatAccount& account, const std::string& version) {
  // Counted first, so that on a reconnect an OnConnected recorded earlier cannot end the wait.
  size_t before = connectedAs.size();
  if (!Connect(account, version)) return false;
  return PumpChat({this}, [&] { return connectedAs.size() > before && client.IsConnected(); });
}

std::optional<int> ChatUser::LastStatusOf(const std::string& userId) const {
  // Newest first, as statuses are appended on arrival.
  for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) {
    if (it->userId == userId) return it->status;
  }
  return std::nullopt;
}

std::vector<chat::FriendStatus> ChatUser::StatusesOf(const std::string& userId) const {
  std::vector<chat::FriendStatus> found;
  for (const chat::FriendStatus& status : statuses) {
    if (status.userId == userId) found.push_back(status);
  }
  return found;
}

// The pointer looks into notices, so it is valid only until another notice is recorded.
const chat::ChatNotice* ChatUser::FindNotice(int code) const {
  auto it = std::find_if(notices.begin(), notices.end(), [&](const chat::ChatNotice& n) { return n.code == code; });
  return it == notices.end() ? nullptr : &*it;
}

bool ChatUser::RoundTrip() {
  int before = pongs;
  if (!client.SendPing()) return false;
  return PumpChat({this}, [&] { return pongs > before; });
}

bool ChatUser::HasNotice(int code) const { return FindNotice(code) != nullptr; }

bool PumpChat(std::initializer_list<ChatUser*> users, const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (ChatUser* user : users) user->client.Service();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last check, for a condition met during the final sleep; a timeout of 0 services nobody.
  return done();
}

RawChatPeer::RawChatPeer() {
  enet_initialize();
  _host = enet_host_create(nullptr, 1, 1, 0, 0);
  _host->checksum = enet_crc32;
  _host->mtu = protocol::chat_limits::MTU;
}

RawChatPeer::~RawChatPeer() {
  if (_peer && !disconnected) enet_peer_disconnect_now(_peer, 0);
  enet_host_destroy(_host);
}

bool RawChatPeer::Connect(const ChatAccount& account) {
  ENetAddress address{};
  enet_address_set_host(&address, account.host.c_str());
  address.port = static_cast<enet_uint16>(account.port);
  _peer = enet_host_connect(_host, &address, 1, 0);
  return Pump([&] { return connected; });
}

void RawChatPeer::Send(const std::string& bytes) {
  if (!_peer || disconnected) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(_peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void RawChatPeer::Service() {
  ENetEvent event;
  while (enet_host_service(_host, &event, 0) > 0) {
    if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      protocol::chat::ChatEnvelope envelope;
      if (envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength))) {
        if (envelope.has_notification() && envelope.notification().has_notice()) {
          notices.push_back(envelope.notification().notice().code());
        }
        received.push_back(std::move(envelope));
      }
      enet_packet_destroy(event.packet);
    }
  }
}

bool RawChatPeer::Pump(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CHAT_WAIT_MS);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void PumpChatFor(std::initializer_list<ChatUser*> users, int ms) {
  // A condition that stays false makes the loop run its full time.
  PumpChat(users, [] { return false; }, ms);
}

}  // namespace fourinarow::testing

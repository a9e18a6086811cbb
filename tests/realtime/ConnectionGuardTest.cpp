// Getting in to the realtime rooms and the chat service, black box. Connection exhaustion: one address
// opens thousands of ENet connections to every host (with one ticket, or without authenticating), and
// a player from another address still connects and authenticates at once, while a player already in
// keeps their connection. Packet loss: with one datagram in five lost each way (a relay between the
// clients and the server), every client still authenticates; so do the game's own clients when every
// reliable datagram towards the server is lost (their Authenticate gets through as a late copy). Raw
// ENet hosts bound to chosen loopback addresses speak the envelopes.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat.pb.h"
#include "platform/chat/ChatClient.h"
#include "platform/realtime/RealtimeClient.h"
#include "protocol/ChatCodes.h"
#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"
#include "online/UdpRelay.h"
#include "support/ServerProcess.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;

// Connection attempts per server host: more than the host has places, so that without a cap per
// address the crowd would fill it.
constexpr int FLOOD_PER_HOST = 300;
constexpr int MAX_PEERS_PER_CLIENT_HOST = 4000;
constexpr uint32_t KEEP_ALIVE_MS = 60000;
// A lossy client whose ENet connection has not come up after this long connects again (Crowd::Redial).
constexpr auto REDIAL_AFTER = std::chrono::seconds(12);
// The server's default ENet hosts of both services.
constexpr int SERVER_HOSTS = 40;
constexpr int PEERS_PER_HOST = 256;
// How soon the player from another address must be in.
constexpr int NEWCOMER_WAIT_MS = 2000;

enum class Answer { None, Authenticated, Disconnected };

// How one service is spoken to: the login answer's address field and its first request and answers.
struct Service {
  const char* name;
  const char* addressKey;
  std::function<std::string(const std::string& ticket, int index)> authenticate;
  std::function<Answer(const uint8_t* data, size_t size)> classify;
};

Service Realtime() {
  return {"realtime", "realtimeAddress",
          [](const std::string& ticket, int) {
            protocol::Envelope envelope;
            envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
            protocol::Request* request = envelope.mutable_request();
            request->set_request_id(1);
            protocol::Authenticate* auth = request->mutable_authenticate();
            auth->set_session_ticket(ticket);
            auth->set_application_id("fourinarow");
            auth->set_app_version("1");
            auth->set_peer_timeout_ms(KEEP_ALIVE_MS);
            return envelope.SerializeAsString();
          },
          [](const uint8_t* data, size_t size) {
            protocol::Envelope envelope;
            if (!envelope.ParseFromArray(data, static_cast<int>(size))) return Answer::None;
            if (envelope.has_reply() && envelope.reply().has_authenticated()) return Answer::Authenticated;
            if (envelope.has_notification() && envelope.notification().has_disconnected()) return Answer::Disconnected;
            return Answer::None;
          }};
}

Service Chat() {
  return {"chat", "chatAddress",
          [](const std::string& ticket, int index) {
            protocol::chat::ChatEnvelope envelope;
            envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
            protocol::chat::ChatRequest* request = envelope.mutable_request();
            request->set_request_id(1);
            protocol::chat::ChatAuthenticate* auth = request->mutable_authenticate();
            auth->set_session_ticket(ticket);
            auth->set_application_id("fourinarow");
            // Each connection its own chat version: its own partition.
            auth->set_chat_version("v" + std::to_string(index));
            auth->set_peer_timeout_ms(KEEP_ALIVE_MS);
            return envelope.SerializeAsString();
          },
          [](const uint8_t* data, size_t size) {
            protocol::chat::ChatEnvelope envelope;
            if (!envelope.ParseFromArray(data, static_cast<int>(size))) return Answer::None;
            if (envelope.has_reply() && envelope.reply().has_authenticated()) return Answer::Authenticated;
            if (envelope.has_notification() && envelope.notification().has_disconnected()) return Answer::Disconnected;
            return Answer::None;
          }};
}

struct Connection {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  int index = 0;
  bool connected = false;
  bool gone = false;  // the ENet connection ended (or never came)
  bool authenticated = false;
  bool disconnectNotice = false;
  std::chrono::steady_clock::time_point startedAt;
  std::chrono::steady_clock::time_point authenticateSentAt;
  int attempts = 1;
};

// Raw ENet connections from one local address, each sending Authenticate (when it has a ticket) as
// soon as it is connected.
class Crowd {
 public:
  Crowd(const Service& service, const std::string& localAddress, std::string ticket,
        int peersPerHost = MAX_PEERS_PER_CLIENT_HOST)
      : _service(service), _localAddress(localAddress), _ticket(std::move(ticket)), _peersPerHost(peersPerHost) {}
  ~Crowd() {
    for (ENetHost* host : _hosts) enet_host_destroy(host);
  }

  void Open(int port, int count) {
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(port);
    _to = to;
    for (int i = 0; i < count; ++i) {
      if (_hosts.empty() || _lastHostPeers >= _peersPerHost) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, _localAddress.c_str());
        local.port = 0;
        ENetHost* host = enet_host_create(&local, static_cast<size_t>(_peersPerHost), 1, 0, 0);
        ASSERT_NE(host, nullptr) << "cannot bind " << _localAddress;
        host->checksum = enet_crc32;
        host->mtu = protocol::realtime_limits::MTU;
        _hosts.push_back(host);
        _lastHostPeers = 0;
      }
      auto connection = std::make_unique<Connection>();
      connection->index = static_cast<int>(_connections.size());
      connection->host = _hosts.back();
      ASSERT_NO_FATAL_FAILURE(Dial(*connection));
      ++_lastHostPeers;
      _connections.push_back(std::move(connection));
    }
  }

  // Gives the connection up without a word and connects afresh, as a client does that is still not in
  // after a while: ENet's resend delays of the old one, doubled after each loss, start again from zero.
  void Redial(Connection& connection) {
    connection.peer->data = nullptr;
    enet_peer_reset(connection.peer);
    connection.connected = false;
    connection.gone = false;
    ++connection.attempts;
    Dial(connection);
  }

  void Dial(Connection& connection) {
    connection.peer = enet_host_connect(connection.host, &_to, 1, 0);
    ASSERT_NE(connection.peer, nullptr);
    connection.peer->data = &connection;
    connection.startedAt = std::chrono::steady_clock::now();
    // As the game's clients: a ping a second and a keep-alive that a lossy link needs (ENet doubles
    // its resend delay after each loss, so at one datagram in five a shorter one drops links).
    enet_peer_ping_interval(connection.peer, 1000);
    enet_peer_timeout(connection.peer, 0, KEEP_ALIVE_MS, KEEP_ALIVE_MS);
  }

  // From now on a connection whose Authenticate is not answered sends it again, unsequenced, every
  // AUTHENTICATE_RESEND_MS, as the game's clients do.
  void CopyLateAuthenticates() { _copies = true; }

  void Pump() {
    if (_copies) SendLateCopies();
    ENetEvent event;
    for (ENetHost* host : _hosts) {
      while (enet_host_service(host, &event, 0) > 0) {
        auto* connection = static_cast<Connection*>(event.peer->data);
        if (!connection) {
          if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
          continue;
        }
        switch (event.type) {
          case ENET_EVENT_TYPE_CONNECT:
            connection->connected = true;
            if (!_ticket.empty()) {
              std::string bytes = _service.authenticate(_ticket, connection->index);
              enet_peer_send(event.peer, 0,
                             enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
              connection->authenticateSentAt = std::chrono::steady_clock::now();
            }
            break;
          case ENET_EVENT_TYPE_RECEIVE: {
            Answer answer = _service.classify(event.packet->data, event.packet->dataLength);
            if (answer == Answer::Authenticated) connection->authenticated = true;
            if (answer == Answer::Disconnected) connection->disconnectNotice = true;
            enet_packet_destroy(event.packet);
            break;
          }
          case ENET_EVENT_TYPE_DISCONNECT:
            connection->gone = true;
            event.peer->data = nullptr;
            break;
          case ENET_EVENT_TYPE_NONE: break;
        }
      }
      enet_host_flush(host);
    }
  }

  int Count(const std::function<bool(const Connection&)>& which) const {
    int n = 0;
    for (const auto& connection : _connections) n += which(*connection) ? 1 : 0;
    return n;
  }
  Connection& at(size_t i) { return *_connections[i]; }
  size_t size() const { return _connections.size(); }

 private:
  void SendLateCopies() {
    const auto now = std::chrono::steady_clock::now();
    const auto every = std::chrono::milliseconds(protocol::realtime_limits::AUTHENTICATE_RESEND_MS);
    for (auto& connection : _connections) {
      Connection& x = *connection;
      if (_ticket.empty() || !x.connected || x.gone || x.authenticated || x.disconnectNotice) continue;
      if (now - x.authenticateSentAt < every) continue;
      x.authenticateSentAt = now;
      std::string bytes = _service.authenticate(_ticket, x.index);
      enet_peer_send(x.peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED));
    }
  }

  const Service& _service;
  std::string _localAddress;
  std::string _ticket;
  int _peersPerHost;
  bool _copies = false;
  ENetAddress _to{};
  std::vector<ENetHost*> _hosts;
  int _lastHostPeers = 0;
  std::vector<std::unique_ptr<Connection>> _connections;
};

// Services the crowds until `done` or the time-out on the real clock; returns done().
bool PumpUntil(std::initializer_list<Crowd*> crowds, const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    for (Crowd* crowd : crowds) crowd->Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll's pace, not a wait for time
  }
}

struct Login {
  std::string ticket;
  int port = 0;
};

Login LogIn(const ServerProcess& server, const std::string& customId, const char* addressKey) {
  JsonReply reply = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "FOURINAROW"}, {"customId", customId}});
  Login login;
  if (reply.status != 200) return login;
  login.ticket = reply.body.value("sessionTicket", "");
  std::string address = reply.body.value(addressKey, "");
  size_t colon = address.rfind(':');
  if (colon != std::string::npos) login.port = std::atoi(address.c_str() + colon + 1);
  return login;
}

struct FloodCase {
  const char* name;
  bool withTicket;
};

TEST(ConnectionGuardTest, AnotherAddressGetsInWhileOneAddressHoldsAllItCan) {
  ASSERT_EQ(enet_initialize(), 0);
  const Service services[] = {Realtime(), Chat()};
  const FloodCase cases[] = {{"one ticket on every connection", true}, {"no Authenticate at all", false}};
  for (const Service& service : services) {
    for (const FloodCase& c : cases) {
      SCOPED_TRACE(std::string(service.name) + ": " + c.name);
      ServerProcess server({.dbPath = "", .extraArgs = {"--login-limit", "0", "--log-level", "warning"}});
      ASSERT_TRUE(server.Start()) << server.LogText();

      // The attacker learns every host's port from login answers, which go round the empty hosts.
      std::set<int> ports;
      Login attacker;
      for (int i = 0; i < 5 * SERVER_HOSTS && ports.size() < SERVER_HOSTS; ++i) {
        attacker = LogIn(server, "device-attacker", service.addressKey);
        ASSERT_NE(attacker.port, 0);
        ports.insert(attacker.port);
      }
      ASSERT_EQ(ports.size(), size_t{SERVER_HOSTS});

      // A player already in, from its own address, before the flood.
      Login resident = LogIn(server, "device-resident", service.addressKey);
      Crowd residentCrowd(service, "127.0.0.3", resident.ticket);
      residentCrowd.Open(resident.port, 1);
      ASSERT_TRUE(PumpUntil({&residentCrowd}, [&] { return residentCrowd.at(0).authenticated; }, 10000));

      Crowd flood(service, "127.0.0.1", c.withTicket ? attacker.ticket : std::string());
      for (int port : ports) ASSERT_NO_FATAL_FAILURE(flood.Open(port, FLOOD_PER_HOST));
      // ENet ignores the address's connects past its places on each host (half of the host's).
      const int cap = SERVER_HOSTS * PEERS_PER_HOST / 2;
      ASSERT_TRUE(PumpUntil({&flood, &residentCrowd},
                            [&] { return flood.Count([](const Connection& x) { return x.connected; }) >= cap; }, 20000))
          << flood.Count([](const Connection& x) { return x.connected; }) << " connected";
      EXPECT_LE(flood.Count([](const Connection& x) { return x.connected && !x.gone; }), cap);

      // A different player from another address, while the flood holds its connections.
      Login newcomer = LogIn(server, "device-newcomer", service.addressKey);
      ASSERT_FALSE(newcomer.ticket.empty());
      Crowd newcomerCrowd(service, "127.0.0.2", newcomer.ticket);
      newcomerCrowd.Open(newcomer.port, 1);
      EXPECT_TRUE(PumpUntil({&flood, &newcomerCrowd, &residentCrowd},
                            [&] { return newcomerCrowd.at(0).authenticated; }, NEWCOMER_WAIT_MS))
          << "the newcomer did not get in";

      if (c.withTicket) {
        // One player keeps at most its allowed connections; the older ones were told and closed.
        const int most = static_cast<int>(protocol::realtime_limits::MAX_CONNECTIONS_PER_PLAYER);
        EXPECT_TRUE(PumpUntil({&flood, &newcomerCrowd, &residentCrowd}, [&] {
          return flood.Count([](const Connection& x) { return x.authenticated && !x.disconnectNotice && !x.gone; }) <= most;
        }, 20000)) << flood.Count([](const Connection& x) { return x.authenticated && !x.disconnectNotice && !x.gone; });
        EXPECT_GT(flood.Count([](const Connection& x) { return x.disconnectNotice; }), 0);
      }
      EXPECT_FALSE(residentCrowd.at(0).gone) << "the resident player lost the connection";
      EXPECT_FALSE(residentCrowd.at(0).disconnectNotice);
      EXPECT_FALSE(newcomerCrowd.at(0).gone || newcomerCrowd.at(0).disconnectNotice);
    }
  }
  enet_deinitialize();
}

TEST(ConnectionGuardTest, EveryClientAuthenticatesWithAFifthOfTheDatagramsLostEachWay) {
  ASSERT_EQ(enet_initialize(), 0);
  ServerProcess server(
      {.dbPath = "", .extraArgs = {"--login-limit", "0", "--account-limit", "0", "--log-level", "warning"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  // Every relayed connection reaches the server from 127.0.0.1 and one host: below its places per address.
  constexpr int CLIENTS = 120;
  const Service services[] = {Realtime(), Chat()};
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    std::vector<Login> logins;
    for (int i = 0; i < CLIENTS; ++i) {
      logins.push_back(LogIn(server, std::string("device-lossy-") + service.name + std::to_string(i), service.addressKey));
      ASSERT_FALSE(logins.back().ticket.empty());
    }
    UdpRelay relay;
    ASSERT_TRUE(relay.Start());
    relay.SetTarget(logins.front().port);
    relay.SetLoss(0.2);
    std::vector<std::unique_ptr<Crowd>> clients;
    for (const Login& login : logins) {
      clients.push_back(std::make_unique<Crowd>(service, "127.0.0.1", login.ticket, 1));
      clients.back()->CopyLateAuthenticates();
      ASSERT_NO_FATAL_FAILURE(clients.back()->Open(relay.port(), 1));
    }
    auto all = [&](const std::function<bool(const Connection&)>& which) {
      int n = 0;
      for (auto& client : clients) n += which(client->at(0)) ? 1 : 0;
      return n;
    };
    auto done = [&] {
      for (auto& client : clients) {
        client->Pump();
        Connection& x = client->at(0);
        // A connected one still unanswered after AUTHENTICATE_REDIAL_MS dials again, as the game's
        // clients do (twice at most: a cut by the server must be seen, not hidden by new connections).
        const auto waited = std::chrono::steady_clock::now() - x.startedAt;
        const bool unanswered = x.connected && x.attempts <= protocol::realtime_limits::AUTHENTICATE_REDIALS &&
                                waited > std::chrono::milliseconds(protocol::realtime_limits::AUTHENTICATE_REDIAL_MS);
        if (!x.authenticated && !x.disconnectNotice &&
            (x.gone || unanswered || (!x.connected && waited > REDIAL_AFTER))) {
          client->Redial(x);
        }
      }
      return all([](const Connection& x) { return x.authenticated || x.disconnectNotice; }) == CLIENTS;
    };
    // NOTE: a poll's bound, not a measure: at this loss a client now and then loses its connection
    // after the handshake (ENet gives up on a reply lost again and again) and must dial again, which
    // can take it past the server's deadline plus half a minute on a busy machine.
    const int deadline = protocol::realtime_limits::AUTHENTICATE_TIMEOUT_MS + 90000;
    EXPECT_TRUE(PumpUntil({}, done, deadline)) << all([](const Connection& x) { return x.authenticated; })
                                               << " authenticated of " << CLIENTS;
    EXPECT_EQ(all([](const Connection& x) { return x.authenticated; }), CLIENTS);
    EXPECT_EQ(all([](const Connection& x) { return x.disconnectNotice; }), 0)
        << "cut while authenticating; the server's warnings:\n" << server.LogText();
    EXPECT_EQ(all([](const Connection& x) { return x.gone; }), 0);
    EXPECT_GT(relay.Dropped(), 0);
    int most = 0;
    for (auto& client : clients) most = std::max(most, client->at(0).attempts);
    RecordProperty(std::string(service.name) + "_most_attempts", most);
  }
  enet_deinitialize();
}

// True when an ENet datagram (with the checksum every side of ours turns on) carries a reliable
// message: not the handshake, an acknowledgement, a ping or an unsequenced message.
bool CarriesReliableMessage(const uint8_t* data, size_t size) {
  if (size < sizeof(enet_uint16)) return false;
  enet_uint16 peerId = 0;
  std::memcpy(&peerId, data, sizeof peerId);
  peerId = ENET_NET_TO_HOST_16(peerId);
  size_t at = sizeof(enet_uint16) + sizeof(enet_uint32);  // the peer id and flags, the checksum
  if (peerId & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) at += sizeof(enet_uint16);
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    const size_t commandSize = enet_protocol_command_size(data[at]);
    if (commandSize == 0 || at + commandSize > size) return false;
    if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) return true;
    ENetProtocol header;
    std::memcpy(&header, data + at, std::min(sizeof header, size - at));
    at += commandSize;
    switch (command) {
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: at += ENET_NET_TO_HOST_16(header.sendUnreliable.dataLength); break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: at += ENET_NET_TO_HOST_16(header.sendUnsequenced.dataLength); break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return true;  // only messages larger than ours
      default: break;
    }
  }
  return false;
}

// What the game's clients send first in the test below: their Authenticate, with `requestId`.
std::string ClientsAuthenticate(bool isChat, const std::string& ticket, uint32_t requestId) {
  if (isChat) {
    protocol::chat::ChatEnvelope envelope;
    envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
    envelope.mutable_request()->set_request_id(requestId);
    protocol::chat::ChatAuthenticate* auth = envelope.mutable_request()->mutable_authenticate();
    auth->set_application_id("fourinarow");
    auth->set_chat_version("1");
    auth->set_session_ticket(ticket);
    auth->set_peer_timeout_ms(chat::ChatClient::DEFAULT_KEEP_ALIVE_SECONDS * 1000);
    return envelope.SerializeAsString();
  }
  protocol::Envelope envelope;
  envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  envelope.mutable_request()->set_request_id(requestId);
  protocol::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
  auth->set_application_id("fourinarow");
  auth->set_app_version("1");
  auth->set_session_ticket(ticket);
  auth->set_nickname("Ann");
  auth->set_peer_timeout_ms(realtime::RealtimeClient::DEFAULT_KEEP_ALIVE_SECONDS * 1000);
  return envelope.SerializeAsString();
}

struct RealtimeSide : realtime::RealtimeListener {
  void OnConnected(const std::string&) override { in = true; }
  void OnOperationFailed(realtime::Operation, int code, const std::string&) override { refusals.push_back(code); }
  void OnDisconnected(realtime::DisconnectCause, int, const std::string& message) override { cut = message; }
  bool in = false;
  std::string cut;
  std::vector<int> refusals;
};

struct ChatSide : chat::ChatListener {
  void OnConnected(const std::string&) override { in = true; }
  void OnNotice(const chat::ChatNotice& notice) override { refusals.push_back(notice.code); }
  void OnDisconnected(chat::ChatDisconnectCause, int, const std::string& message) override { cut = message; }
  bool in = false;
  std::string cut;
  std::vector<int> refusals;
};

// The worst case of a lossy network for the first request: the Authenticate and every one of ENet's
// resends of it lost on the way in. The game's clients send a late Authenticate again as an
// unsequenced copy, which gets through and is answered; without the copies they would wait for the
// server's 30 s deadline and be cut. Once the way is open again, the first copy and one more arrive
// and are dropped without an answer, while a different Authenticate is still refused.
TEST(ConnectionGuardTest, TheGamesClientsGetInWhenEveryReliableDatagramToTheServerIsLost) {
  ServerProcess server({.dbPath = "", .extraArgs = {"--log-level", "warning"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  const Service services[] = {Realtime(), Chat()};
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    const bool isChat = std::string(service.name) == "chat";
    Login login = LogIn(server, std::string("device-copies-") + service.name, service.addressKey);
    ASSERT_FALSE(login.ticket.empty());
    UdpRelay relay;
    ASSERT_TRUE(relay.Start());
    relay.SetTarget(login.port);
    relay.SetUpstreamFilter(CarriesReliableMessage);

    RealtimeSide realtimeSide;
    ChatSide chatSide;
    realtime::RealtimeClient realtimeClient(&realtimeSide);
    chat::ChatClient chatClient(&chatSide);
    if (isChat) {
      ASSERT_TRUE(chatClient.Connect("127.0.0.1", relay.port(), "fourinarow", "1", login.ticket));
    } else {
      ASSERT_TRUE(realtimeClient.Connect("127.0.0.1", relay.port(), "fourinarow", "1", login.ticket, "Ann"));
    }
    auto pump = [&](const std::function<bool()>& done, int timeoutMs) {
      return PumpUntil({}, [&] {
        realtimeClient.Service();
        chatClient.Service();
        return done();
      }, timeoutMs);
    };
    std::vector<int>& refusals = isChat ? chatSide.refusals : realtimeSide.refusals;
    // NOTE: a poll's bound well inside the server's deadline: a client that only waits is cut at 30 s.
    EXPECT_TRUE(pump([&] { return realtimeSide.in || chatSide.in || !realtimeSide.cut.empty() || !chatSide.cut.empty(); },
                     protocol::realtime_limits::AUTHENTICATE_TIMEOUT_MS / 2))
        << "no answer while the reliable datagrams were lost";
    ASSERT_TRUE(isChat ? chatSide.in : realtimeSide.in) << realtimeSide.cut << chatSide.cut;
    EXPECT_GT(relay.Dropped(), 0);

    relay.SetUpstreamFilter({});
    // The client's first request again, field for field (its request id is 1), then a different one.
    auto send = [&](uint32_t requestId) {
      const std::string bytes = ClientsAuthenticate(isChat, login.ticket, requestId);
      return isChat ? chatClient.SendRaw(bytes) : realtimeClient.SendRaw(bytes);
    };
    ASSERT_TRUE(send(1));
    ASSERT_TRUE(send(99));
    EXPECT_TRUE(pump([&] { return !refusals.empty(); }, 10000));
    const int notAuthenticated = isChat ? protocol::ChatCode::NotAuthenticated : protocol::RealtimeCode::NotAuthenticated;
    EXPECT_EQ(refusals, std::vector<int>{notAuthenticated}) << "only the different Authenticate is refused";
    EXPECT_TRUE(realtimeSide.cut.empty() && chatSide.cut.empty()) << realtimeSide.cut << chatSide.cut;
  }
}

}  // namespace
}  // namespace fourinarow

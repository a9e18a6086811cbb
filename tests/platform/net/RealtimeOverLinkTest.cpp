// The realtime client over a scripted link: where it connects and with which limits, the
// authentication once the link is up, every way a connection ends reaching the listener with its
// cause, and the protocol pings a link without its own keep-alive needs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeLink.h"
#include "platform/realtime/RealtimeClient.h"
#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"

namespace fourinarow::realtime {
namespace {

namespace pb = ::fourinarow::protocol;
using net::LinkCloseCause;
using net::LinkEvent;

struct Recorder : RealtimeListener {
  void OnConnected(const std::string& playerId) override { connected.push_back(playerId); }
  void OnPong(uint32_t roundTripMs) override { pongs.push_back(roundTripMs); }
  void OnDisconnected(DisconnectCause cause, int code, const std::string& message) override {
    disconnects.push_back({cause, code, message});
  }
  struct Disconnect {
    DisconnectCause cause;
    int code;
    std::string message;
  };
  std::vector<std::string> connected;
  std::vector<uint32_t> pongs;
  std::vector<Disconnect> disconnects;
};

std::string Server(const pb::Envelope& body) {
  pb::Envelope envelope = body;
  envelope.set_version(pb::REALTIME_PROTOCOL_VERSION);
  return envelope.SerializeAsString();
}

LinkEvent Authenticated(const std::string& playerId) {
  pb::Envelope envelope;
  envelope.mutable_reply()->mutable_authenticated()->set_player_id(playerId);
  return LinkEvent::Message(Server(envelope));
}

LinkEvent Pong(uint32_t requestId, uint64_t clientTimeMs) {
  pb::Envelope envelope;
  envelope.mutable_reply()->set_request_id(requestId);
  envelope.mutable_reply()->mutable_pong()->set_client_time_ms(clientTimeMs);
  return LinkEvent::Message(Server(envelope));
}

LinkEvent DisconnectedNotice(pb::DisconnectCause cause, int code, const std::string& message) {
  pb::Envelope envelope;
  pb::Disconnected* notice = envelope.mutable_notification()->mutable_disconnected();
  notice->set_cause(cause);
  notice->set_code(code);
  notice->set_message(message);
  return LinkEvent::Message(Server(envelope));
}

pb::Request Sent(const net::FakeWire& wire, size_t index) {
  pb::Envelope envelope;
  EXPECT_LT(index, wire.sent.size());
  if (index < wire.sent.size()) {
    EXPECT_TRUE(envelope.ParseFromString(wire.sent[index]));
  }
  EXPECT_EQ(envelope.version(), pb::REALTIME_PROTOCOL_VERSION);
  return envelope.request();
}

class RealtimeOverLinkTest : public ::testing::Test {
 protected:
  void TearDown() override { net::SetLinkFactory(nullptr); }

  // Connected and authenticated as "p1".
  void ConnectReady() {
    ASSERT_TRUE(client.Connect("10.1.2.3", 7351, "fourinarow", "7", "ticket-1", "Ann"));
    wire->incoming.push_back(LinkEvent::Connected());
    wire->incoming.push_back(Authenticated("p1"));
    client.Service();
    ASSERT_TRUE(client.IsConnectedAndReady());
    ASSERT_EQ(listener.connected, std::vector<std::string>{"p1"});
  }

  std::shared_ptr<net::FakeWire> wire = net::InstallFakeLinks();
  Recorder listener;
  RealtimeClient client{&listener};
};

TEST_F(RealtimeOverLinkTest, TheLinkGoesToTheServiceWithItsLimitsAndTheClientAuthenticatesOnceItIsUp) {
  ASSERT_TRUE(client.Connect("10.1.2.3", 7351, "fourinarow", "7", "ticket-1", "Ann"));
  EXPECT_EQ(wire->address.host, "10.1.2.3");
  EXPECT_EQ(wire->address.port, 7351);
  EXPECT_EQ(wire->address.webSocketPath, "/v1/realtime/ws");
  EXPECT_EQ(wire->settings.mtu, pb::realtime_limits::MTU);
  EXPECT_EQ(wire->settings.channels, pb::realtime_limits::CHANNELS);
  EXPECT_EQ(wire->settings.pingIntervalMs, RealtimeClient::PING_INTERVAL_MS);
  EXPECT_EQ(wire->settings.connectTimeoutMs, RealtimeClient::CONNECT_TIMEOUT_MS);
  EXPECT_EQ(wire->settings.keepAliveMs, RealtimeClient::DEFAULT_KEEP_ALIVE_SECONDS * 1000);
  // The link's keep-alive stays within the server's limits; the request carries the asked value.
  client.SetKeepAlive(1);
  EXPECT_EQ(wire->keepAliveMs, pb::realtime_limits::MIN_PEER_TIMEOUT_MS);
  client.Service();
  EXPECT_TRUE(wire->sent.empty()) << "nothing goes out before the link is up";
  EXPECT_FALSE(client.IsConnected());

  wire->incoming.push_back(LinkEvent::Connected());
  client.Service();
  ASSERT_EQ(wire->sent.size(), 1u);
  const pb::Request auth = Sent(*wire, 0);
  ASSERT_TRUE(auth.has_authenticate());
  EXPECT_EQ(auth.authenticate().session_ticket(), "ticket-1");
  EXPECT_EQ(auth.authenticate().application_id(), "fourinarow");
  EXPECT_EQ(auth.authenticate().app_version(), "7");
  EXPECT_EQ(auth.authenticate().nickname(), "Ann");
  EXPECT_EQ(auth.authenticate().peer_timeout_ms(), 1000u);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_FALSE(client.IsConnectedAndReady());

  wire->incoming.push_back(Authenticated("p1"));
  client.Service();
  EXPECT_EQ(listener.connected, std::vector<std::string>{"p1"});
  EXPECT_TRUE(client.IsConnectedAndReady());
  EXPECT_EQ(client.PlayerId(), "p1");
}

TEST_F(RealtimeOverLinkTest, EveryWayTheConnectionEndsReachesTheListenerWithItsCause) {
  struct Case {
    const char* name;
    std::optional<LinkEvent> notice;  // a Disconnected notification before the close
    std::optional<LinkEvent> close;   // absent: the game calls Disconnect()
    DisconnectCause cause;
    int code;
    std::string message;
  };
  namespace Code = pb::RealtimeCode;
  const Case cases[] = {
      {"lost", std::nullopt, LinkEvent::Closed(LinkCloseCause::Timeout), DisconnectCause::Timeout, 0,
       "the connection was lost"},
      {"refused", std::nullopt, LinkEvent::Closed(LinkCloseCause::Refused), DisconnectCause::Timeout, 0,
       "the connection was lost"},
      {"closed with a code", std::nullopt, LinkEvent::Closed(LinkCloseCause::ByServer, Code::InvalidTicket),
       DisconnectCause::InvalidTicket, Code::InvalidTicket, "the server closed the connection (InvalidTicket)"},
      {"closed without a code", std::nullopt, LinkEvent::Closed(LinkCloseCause::ByServer),
       DisconnectCause::Timeout, 0, "the connection was lost"},
      {"the notice, then a close without a code",
       DisconnectedNotice(pb::DISCONNECT_CAUSE_SERVER_SHUTDOWN, Code::ServerShutdown, "the server is stopping"),
       LinkEvent::Closed(LinkCloseCause::ByServer), DisconnectCause::ServerShutdown, Code::ServerShutdown,
       "the server is stopping"},
      {"the notice, then a close with another code",
       DisconnectedNotice(pb::DISCONNECT_CAUSE_REPLACED, Code::ConnectionReplaced, "connected elsewhere"),
       LinkEvent::Closed(LinkCloseCause::ByServer, Code::ServerShutdown), DisconnectCause::Replaced,
       Code::ConnectionReplaced, "connected elsewhere"},
      {"the notice, then the connection lost",
       DisconnectedNotice(pb::DISCONNECT_CAUSE_SLOW_CLIENT, 0, "too slow"), LinkEvent::Closed(LinkCloseCause::Timeout),
       DisconnectCause::SlowClient, 0, "too slow"},
      {"the game's request", std::nullopt, std::nullopt, DisconnectCause::ClientRequest, 0,
       "disconnected at the client's request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener.disconnects.clear();
    ASSERT_NO_FATAL_FAILURE(ConnectReady());
    listener.connected.clear();
    if (c.notice) wire->incoming.push_back(*c.notice);
    if (c.close) {
      wire->incoming.push_back(*c.close);
    } else {
      client.Disconnect();
      EXPECT_FALSE(client.IsConnected());
      EXPECT_TRUE(listener.disconnects.empty()) << "told from the next Service, not from inside Disconnect";
    }
    client.Service();
    ASSERT_EQ(listener.disconnects.size(), 1u);
    EXPECT_EQ(listener.disconnects[0].cause, c.cause);
    EXPECT_EQ(listener.disconnects[0].code, c.code);
    EXPECT_EQ(listener.disconnects[0].message, c.message);
    EXPECT_EQ(client.LastDisconnectCause(), c.cause);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.InLobby());
    EXPECT_EQ(client.PingMs(), 0);
    client.Service();
    EXPECT_EQ(listener.disconnects.size(), 1u) << "told once";
  }
}

TEST_F(RealtimeOverLinkTest, ASilentServerIsLostAtTheSilenceLimitAndTheRejoinTriesOnlyBriefly) {
  ASSERT_NO_FATAL_FAILURE(ConnectReady());
  // A match's keep-alive is for the app in the background; the silence the game listens to is shorter.
  client.SetKeepAlive(20);
  EXPECT_EQ(wire->keepAliveMs, 20000u);
  EXPECT_EQ(wire->settings.silenceLimitMs, RealtimeClient::SILENCE_LIMIT_MS);
  EXPECT_LT(RealtimeClient::SILENCE_LIMIT_MS, wire->keepAliveMs);
  EXPECT_GE(RealtimeClient::SILENCE_LIMIT_MS, 4 * RealtimeClient::PING_INTERVAL_MS) << "room for lost pings";

  // Lost: the one rejoin's connection attempt is bounded by the short time-out, with the same limits.
  wire->incoming.push_back(LinkEvent::Closed(LinkCloseCause::Timeout));
  client.Service();
  ASSERT_EQ(listener.disconnects.size(), 1u);
  ASSERT_TRUE(client.ReconnectAndRejoin());
  EXPECT_EQ(wire->connects, 2);
  EXPECT_EQ(wire->settings.connectTimeoutMs, RealtimeClient::RECONNECT_TIMEOUT_MS);
  EXPECT_LT(RealtimeClient::RECONNECT_TIMEOUT_MS, RealtimeClient::CONNECT_TIMEOUT_MS);
  EXPECT_EQ(wire->settings.keepAliveMs, 20000u);
  EXPECT_EQ(wire->settings.silenceLimitMs, RealtimeClient::SILENCE_LIMIT_MS);
  // That attempt fails too: told as a lost connection. A connection the game asks for gets the full time.
  wire->incoming.push_back(LinkEvent::Closed(LinkCloseCause::Refused));
  client.Service();
  ASSERT_EQ(listener.disconnects.size(), 2u);
  EXPECT_EQ(listener.disconnects[1].cause, DisconnectCause::Timeout);
  ASSERT_TRUE(client.Connect("10.1.2.3", 7351, "fourinarow", "7", "ticket-1", "Ann"));
  EXPECT_EQ(wire->settings.connectTimeoutMs, RealtimeClient::CONNECT_TIMEOUT_MS);
}

TEST_F(RealtimeOverLinkTest, AConnectRightAfterDisconnectTellsNoDisconnect) {
  ASSERT_NO_FATAL_FAILURE(ConnectReady());
  client.Disconnect();
  ASSERT_TRUE(client.ReconnectAndRejoin());
  client.Service();
  EXPECT_TRUE(listener.disconnects.empty());
  EXPECT_EQ(wire->connects, 2);
}

TEST_F(RealtimeOverLinkTest, ALinkWithoutItsOwnKeepAliveGetsProtocolPingsWhosePongsStayOutOfTheGamesSight) {
  wire->needsPings = true;
  wire->pingDue = true;
  ASSERT_TRUE(client.Connect("10.1.2.3", 7351, "fourinarow", "7", "ticket-1", "Ann"));
  wire->incoming.push_back(LinkEvent::Connected());
  client.Service();
  wire->pingDue = true;
  client.Service();
  ASSERT_EQ(wire->sent.size(), 1u) << "no ping before the server accepted the ticket";

  wire->incoming.push_back(Authenticated("p1"));
  wire->pingDue = true;
  client.Service();
  ASSERT_EQ(wire->sent.size(), 2u);
  const pb::Request ping = Sent(*wire, 1);
  ASSERT_TRUE(ping.has_ping());
  client.Service();
  EXPECT_EQ(wire->sent.size(), 2u) << "one ping per due interval";

  // The keep-alive's pong feeds the link's estimate only; the game's own ping reaches OnPong too.
  wire->incoming.push_back(Pong(ping.request_id(), ping.ping().client_time_ms()));
  client.Service();
  EXPECT_EQ(wire->roundTrips.size(), 1u);
  EXPECT_TRUE(listener.pongs.empty());
  ASSERT_TRUE(client.SendPing());
  const pb::Request gamePing = Sent(*wire, 2);
  wire->incoming.push_back(Pong(gamePing.request_id(), gamePing.ping().client_time_ms()));
  client.Service();
  EXPECT_EQ(wire->roundTrips.size(), 2u);
  EXPECT_EQ(listener.pongs.size(), 1u);
  EXPECT_EQ(client.PingMs(), static_cast<int>(wire->roundTrips.back()));
}

TEST_F(RealtimeOverLinkTest, ALinkThatPingsByItselfGetsNoProtocolPings) {
  wire->pingDue = true;  // ignored: the link does not need them
  ASSERT_NO_FATAL_FAILURE(ConnectReady());
  for (int frame = 0; frame < 3; ++frame) client.Service();
  EXPECT_EQ(wire->sent.size(), 1u);  // the authentication only
}

}  // namespace
}  // namespace fourinarow::realtime

// The chat client over a scripted link: where it connects, the authentication once the link is up,
// every way a connection ends reaching the listener (state first, then the cause), and the
// protocol pings a link without its own keep-alive needs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeLink.h"
#include "chat.pb.h"
#include "platform/chat/ChatClient.h"
#include "protocol/ChatCodes.h"

namespace fourinarow::chat {
namespace {

namespace pb = ::fourinarow::protocol::chat;
namespace Code = ::fourinarow::protocol::ChatCode;
using net::LinkCloseCause;
using net::LinkEvent;

struct Recorder : ChatListener {
  void OnStateChanged(ChatState state) override { log.push_back("state " + std::to_string(static_cast<int>(state))); }
  void OnConnected(const std::string& userId) override { log.push_back("connected " + userId); }
  void OnDisconnected(ChatDisconnectCause cause, int code, const std::string& message) override {
    log.push_back("disconnected");
    disconnects.push_back({cause, code, message});
  }
  void OnPong(uint32_t) override { ++pongs; }
  struct Disconnect {
    ChatDisconnectCause cause;
    int code;
    std::string message;
  };
  std::vector<std::string> log;
  std::vector<Disconnect> disconnects;
  int pongs = 0;
};

std::string Server(const pb::ChatEnvelope& body) {
  pb::ChatEnvelope envelope = body;
  envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
  return envelope.SerializeAsString();
}

LinkEvent Authenticated(const std::string& userId) {
  pb::ChatEnvelope envelope;
  envelope.mutable_reply()->mutable_authenticated()->set_user_id(userId);
  return LinkEvent::Message(Server(envelope));
}

LinkEvent Pong(uint32_t requestId, uint64_t clientTimeMs) {
  pb::ChatEnvelope envelope;
  envelope.mutable_reply()->set_request_id(requestId);
  envelope.mutable_reply()->mutable_pong()->set_client_time_ms(clientTimeMs);
  return LinkEvent::Message(Server(envelope));
}

LinkEvent DisconnectedNotice(int code, const std::string& message) {
  pb::ChatEnvelope envelope;
  envelope.mutable_notification()->mutable_disconnected()->set_code(code);
  envelope.mutable_notification()->mutable_disconnected()->set_message(message);
  return LinkEvent::Message(Server(envelope));
}

pb::ChatRequest Sent(const net::FakeWire& wire, size_t index) {
  pb::ChatEnvelope envelope;
  EXPECT_LT(index, wire.sent.size());
  if (index < wire.sent.size()) {
    EXPECT_TRUE(envelope.ParseFromString(wire.sent[index]));
  }
  EXPECT_EQ(envelope.version(), protocol::CHAT_PROTOCOL_VERSION);
  return envelope.request();
}

std::string State(ChatState state) { return "state " + std::to_string(static_cast<int>(state)); }

class ChatOverLinkTest : public ::testing::Test {
 protected:
  void TearDown() override { net::SetLinkFactory(nullptr); }

  void ConnectReady() {
    ASSERT_TRUE(client.Connect("10.1.2.3", 7400, "com.example.fourinarow", "1", "ticket-1"));
    wire->incoming.push_back(LinkEvent::Connected());
    wire->incoming.push_back(Authenticated("U1"));
    client.Service();
    ASSERT_TRUE(client.IsConnected());
  }

  std::shared_ptr<net::FakeWire> wire = net::InstallFakeLinks();
  Recorder listener;
  ChatClient client{&listener};
};

TEST_F(ChatOverLinkTest, TheLinkGoesToTheServiceWithItsLimitsAndTheClientAuthenticatesOnceItIsUp) {
  ASSERT_TRUE(client.Connect("10.1.2.3", 7400, "com.example.fourinarow", "1", "ticket-1"));
  EXPECT_EQ(wire->address.host, "10.1.2.3");
  EXPECT_EQ(wire->address.port, 7400);
  EXPECT_EQ(wire->address.webSocketPath, "/v1/chat/ws");
  EXPECT_EQ(wire->settings.mtu, protocol::chat_limits::MTU);
  EXPECT_EQ(wire->settings.pingIntervalMs, ChatClient::PING_INTERVAL_MS);
  EXPECT_EQ(wire->settings.connectTimeoutMs, ChatClient::CONNECT_TIMEOUT_MS);
  EXPECT_EQ(wire->settings.keepAliveMs, ChatClient::DEFAULT_KEEP_ALIVE_SECONDS * 1000);
  client.SetKeepAlive(500);
  EXPECT_EQ(wire->keepAliveMs, protocol::chat_limits::MAX_PEER_TIMEOUT_MS);
  EXPECT_EQ(client.State(), ChatState::Connecting);

  wire->incoming.push_back(LinkEvent::Connected());
  client.Service();
  ASSERT_EQ(wire->sent.size(), 1u);
  const pb::ChatRequest auth = Sent(*wire, 0);
  ASSERT_TRUE(auth.has_authenticate());
  EXPECT_EQ(auth.authenticate().session_ticket(), "ticket-1");
  EXPECT_EQ(auth.authenticate().application_id(), "com.example.fourinarow");
  EXPECT_EQ(auth.authenticate().chat_version(), "1");
  EXPECT_EQ(auth.authenticate().peer_timeout_ms(), protocol::chat_limits::MAX_PEER_TIMEOUT_MS);
  EXPECT_EQ(client.State(), ChatState::Authenticating);

  wire->incoming.push_back(Authenticated("U1"));
  client.Service();
  EXPECT_EQ(client.State(), ChatState::Connected);
  EXPECT_EQ(client.UserId(), "U1");
  EXPECT_EQ(listener.log, (std::vector<std::string>{State(ChatState::Connecting), State(ChatState::Authenticating),
                                                     State(ChatState::Connected), "connected U1"}));
}

TEST_F(ChatOverLinkTest, EveryWayTheConnectionEndsReachesTheListenerAfterTheIdleState) {
  struct Case {
    const char* name;
    std::optional<LinkEvent> notice;
    std::optional<LinkEvent> close;  // absent: the game calls Disconnect()
    ChatDisconnectCause cause;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"lost", std::nullopt, LinkEvent::Closed(LinkCloseCause::Timeout), ChatDisconnectCause::Timeout, 0,
       "the connection was lost"},
      {"refused", std::nullopt, LinkEvent::Closed(LinkCloseCause::Refused), ChatDisconnectCause::Timeout, 0,
       "the connection was lost"},
      {"closed with a code", std::nullopt, LinkEvent::Closed(LinkCloseCause::ByServer, Code::RateLimited),
       ChatDisconnectCause::RateLimited, Code::RateLimited, "the server closed the connection (RateLimited)"},
      {"closed without a code", std::nullopt, LinkEvent::Closed(LinkCloseCause::ByServer),
       ChatDisconnectCause::Timeout, 0, "the connection was lost"},
      {"the notice, then a close without a code", DisconnectedNotice(Code::ServerShutdown, "the server is stopping"),
       LinkEvent::Closed(LinkCloseCause::ByServer), ChatDisconnectCause::ServerShutdown, Code::ServerShutdown,
       "the server is stopping"},
      {"the notice, then a close with another code", DisconnectedNotice(Code::ConnectionReplaced, "elsewhere"),
       LinkEvent::Closed(LinkCloseCause::ByServer, Code::ServerShutdown), ChatDisconnectCause::Replaced,
       Code::ConnectionReplaced, "elsewhere"},
      {"the game's request", std::nullopt, std::nullopt, ChatDisconnectCause::ClientRequest, 0,
       "disconnected at the client's request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ConnectReady());
    ASSERT_TRUE(client.Subscribe({"friends"}));
    listener.log.clear();
    listener.disconnects.clear();
    if (c.notice) wire->incoming.push_back(*c.notice);
    if (c.close) {
      wire->incoming.push_back(*c.close);
    } else {
      client.Disconnect();
      EXPECT_EQ(client.State(), ChatState::Idle);
      EXPECT_TRUE(listener.log.empty()) << "told from the next Service, not from inside Disconnect";
    }
    client.Service();
    EXPECT_EQ(listener.log, (std::vector<std::string>{State(ChatState::Idle), "disconnected"}));
    ASSERT_EQ(listener.disconnects.size(), 1u);
    EXPECT_EQ(listener.disconnects[0].cause, c.cause);
    EXPECT_EQ(listener.disconnects[0].code, c.code);
    EXPECT_EQ(listener.disconnects[0].message, c.message);
    EXPECT_EQ(client.LastDisconnectCause(), c.cause);
    EXPECT_FALSE(client.Subscribe({"friends"})) << "nothing is sent on a closed connection";
    EXPECT_EQ(client.PingMs(), 0);
  }
}

TEST_F(ChatOverLinkTest, ALinkWithoutItsOwnKeepAliveGetsProtocolPingsWhosePongsStayOutOfTheGamesSight) {
  wire->needsPings = true;
  ASSERT_TRUE(client.Connect("10.1.2.3", 7400, "com.example.fourinarow", "1", "ticket-1"));
  wire->incoming.push_back(LinkEvent::Connected());
  client.Service();
  wire->pingDue = true;
  client.Service();
  ASSERT_EQ(wire->sent.size(), 1u) << "no ping before the server accepted the ticket";

  wire->incoming.push_back(Authenticated("U1"));
  wire->pingDue = true;
  client.Service();
  ASSERT_EQ(wire->sent.size(), 2u);
  const pb::ChatRequest ping = Sent(*wire, 1);
  ASSERT_TRUE(ping.has_ping());
  wire->incoming.push_back(Pong(ping.request_id(), ping.ping().client_time_ms()));
  client.Service();
  EXPECT_EQ(wire->roundTrips.size(), 1u);
  EXPECT_EQ(listener.pongs, 0);

  ASSERT_TRUE(client.SendPing());
  const pb::ChatRequest gamePing = Sent(*wire, 2);
  wire->incoming.push_back(Pong(gamePing.request_id(), gamePing.ping().client_time_ms()));
  client.Service();
  EXPECT_EQ(wire->roundTrips.size(), 2u);
  EXPECT_EQ(listener.pongs, 1);
}

}  // namespace
}  // namespace fourinarow::chat

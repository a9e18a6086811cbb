// The chat service over WebSocket (/v1/chat/ws on the HTTP port), black box: private messages,
// presence and pushes between a WebSocket player and an ENet player (the game's chat client) with
// senders stamped by the server, and bad input answered as the ENet side answers it while an honest
// conversation goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ChatTestSupport.h"
#include "platform/chat/PushClient.h"
#include "protocol/ChatCodes.h"
#include "support/WebSocketPeer.h"

namespace fourinarow::testing {
namespace {
namespace Code = protocol::ChatCode;
namespace UserStatus = protocol::UserStatus;
namespace limits = protocol::chat_limits;
namespace pb = protocol::chat;

constexpr const char* CHAT_WS_PATH = "/v1/chat/ws";
constexpr int CLOSE_NORMAL = 1000;
constexpr int CLOSE_BAD_TEXT = 1007;

std::string Request(const std::function<void(pb::ChatRequest&)>& fill, uint32_t version = protocol::CHAT_PROTOCOL_VERSION) {
  pb::ChatEnvelope envelope;
  envelope.set_version(version);
  fill(*envelope.mutable_request());
  return envelope.SerializeAsString();
}

std::string AuthenticateWith(const std::string& ticket, uint32_t peerTimeoutMs = 0) {
  return Request([&](pb::ChatRequest& r) {
    r.set_request_id(1);
    r.mutable_authenticate()->set_application_id(CHAT_APP_ID);
    r.mutable_authenticate()->set_chat_version("1");
    r.mutable_authenticate()->set_session_ticket(ticket);
    r.mutable_authenticate()->set_peer_timeout_ms(peerTimeoutMs);
  });
}

// A browser-like chat user: the envelopes over a WebSocketPeer, built and read by hand.
class SocketChatter {
 public:
  bool Open(const ServerProcess& server) { return peer.Connect(server.port(), CHAT_WS_PATH); }
  void Authenticate(const std::string& ticket) { peer.Send(AuthenticateWith(ticket)); }
  void SendPrivate(const std::string& to, const std::string& text) {
    peer.Send(Request([&](pb::ChatRequest& r) {
      r.mutable_send_private()->set_to(to);
      r.mutable_send_private()->set_text(text);
    }));
  }
  void AddFriend(const std::string& id) {
    peer.Send(Request([&](pb::ChatRequest& r) { r.mutable_add_friends()->add_user_ids(id); }));
  }

  void Poll() {
    peer.Poll();
    for (; _parsed < peer.received.size(); ++_parsed) {
      pb::ChatEnvelope envelope;
      if (envelope.ParseFromString(peer.received[_parsed])) envelopes.push_back(std::move(envelope));
      else ++unreadable;
    }
  }

  std::string UserId() const {
    for (const pb::ChatEnvelope& e : envelopes) {
      if (e.reply().has_authenticated()) return e.reply().authenticated().user_id();
    }
    return {};
  }
  std::vector<pb::PrivateMessage> Privates() const {
    std::vector<pb::PrivateMessage> found;
    for (const pb::ChatEnvelope& e : envelopes) {
      if (e.notification().has_private_message()) found.push_back(e.notification().private_message());
    }
    return found;
  }
  std::optional<uint32_t> LastStatusOf(const std::string& id) const {
    std::optional<uint32_t> last;
    for (const pb::ChatEnvelope& e : envelopes) {
      for (const pb::FriendStatus& status : e.notification().status_updates().statuses()) {
        if (status.user_id() == id) last = status.status();
      }
    }
    return last;
  }
  std::vector<pb::PushNotification> Pushes() const {
    std::vector<pb::PushNotification> found;
    for (const pb::ChatEnvelope& e : envelopes) {
      if (e.notification().has_push()) found.push_back(e.notification().push());
    }
    return found;
  }
  bool HasNotice(int code) const {
    return std::any_of(envelopes.begin(), envelopes.end(), [&](const pb::ChatEnvelope& e) {
      return e.notification().has_notice() && e.notification().notice().code() == code;
    });
  }

  WebSocketPeer peer;
  std::vector<pb::ChatEnvelope> envelopes;
  size_t unreadable = 0;

 private:
  size_t _parsed = 0;
};

bool PumpAll(std::initializer_list<ChatUser*> users, std::initializer_list<SocketChatter*> sockets,
             const std::function<bool()>& done, int timeoutMs = CHAT_WAIT_MS,
             std::initializer_list<RawChatPeer*> raws = {}) {
  return PumpChat(
      users,
      [&] {
        for (SocketChatter* socket : sockets) socket->Poll();
        for (RawChatPeer* raw : raws) raw->Service();
        return done();
      },
      timeoutMs);
}

class ChatWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start());
    ann = LoginChat(*server, "ws-ann");
    bob = LoginChat(*server, "ws-bob");
    ASSERT_TRUE(AddBackendFriend(*server, ann, bob));
    ASSERT_TRUE(AddBackendFriend(*server, bob, ann));
  }

  void TearDown() override {
    if (server->running()) {
      EXPECT_EQ(server->Stop(), 0) << server->LogText();
    }
    EXPECT_EQ(server->LogText().find("runtime error"), std::string::npos) << server->LogText();
  }

  void Ready(SocketChatter& chatter, const ChatAccount& account) {
    ASSERT_TRUE(chatter.Open(*server));
    chatter.Authenticate(account.ticket);
    ASSERT_TRUE(PumpAll({}, {&chatter}, [&] { return !chatter.UserId().empty(); })) << server->LogText();
    EXPECT_EQ(chatter.UserId(), account.playerId) << "the chat user id is the ticket's player";
  }

  std::unique_ptr<ServerProcess> server;
  ChatAccount ann, bob;
};

TEST_F(ChatWebSocketTest, PrivateMessagesGoBothWaysBetweenAWebSocketAndAnEnetPlayerStampedByTheServer) {
  SocketChatter a;
  ASSERT_NO_FATAL_FAILURE(Ready(a, ann));
  ChatUser b;
  ASSERT_TRUE(b.ConnectAndWait(bob));

  a.SendPrivate(bob.playerId, "from the browser");
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return !b.messages.empty(); }));
  EXPECT_EQ(b.messages[0].sender, ann.playerId);
  EXPECT_EQ(b.messages[0].text, "from the browser");

  ASSERT_TRUE(b.client.SendPrivateMessage(ann.playerId, "from the desktop"));
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return !a.Privates().empty(); }));
  EXPECT_EQ(a.Privates()[0].sender(), bob.playerId);
  EXPECT_EQ(a.Privates()[0].text(), "from the desktop");

  // A notification forged by the browser, naming Bob as the sender, goes nowhere.
  pb::ChatEnvelope forged;
  forged.set_version(protocol::CHAT_PROTOCOL_VERSION);
  forged.mutable_notification()->mutable_private_message()->set_sender(bob.playerId);
  forged.mutable_notification()->mutable_private_message()->set_text("I am bob");
  a.peer.Send(forged.SerializeAsString());
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return a.HasNotice(Code::BadMessage); }));
  a.SendPrivate(bob.playerId, "marker");
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return b.messages.size() == 2; }));
  EXPECT_EQ(b.messages[1].text, "marker");
  EXPECT_EQ(a.Privates().size(), 1u);
}

TEST_F(ChatWebSocketTest, PresenceCrossesBetweenTheTransports) {
  ChatUser b;
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(b.client.AddFriends({ann.playerId}));
  ASSERT_TRUE(PumpChat({&b}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Offline; }));

  // The browser player comes online, follows Bob back, and goes away with her socket.
  auto a = std::make_unique<SocketChatter>();
  ASSERT_NO_FATAL_FAILURE(Ready(*a, ann));
  ASSERT_TRUE(PumpAll({&b}, {a.get()}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Online; }));
  a->AddFriend(bob.playerId);
  ASSERT_TRUE(PumpAll({&b}, {a.get()}, [&] { return a->LastStatusOf(bob.playerId) == UserStatus::Online; }));
  a->peer.Close();
  ASSERT_TRUE(PumpAll({&b}, {a.get()}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Offline; }));
  EXPECT_EQ(a->peer.closeCode, CLOSE_NORMAL);
}

TEST_F(ChatWebSocketTest, ASilentWebSocketIsGivenUpAfterItsKeepAliveAndItsFollowersHearItOffline) {
  ChatUser b;
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(b.client.AddFriends({ann.playerId}));
  SocketChatter a;
  ASSERT_TRUE(a.Open(*server));
  a.peer.Send(AuthenticateWith(ann.ticket, limits::MIN_PEER_TIMEOUT_MS));
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Online; }));
  const auto online = std::chrono::steady_clock::now();
  // Ann's page froze: nothing more from her. The server waits her keep-alive plus its grace.
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Offline; },
                      static_cast<int>(limits::MIN_PEER_TIMEOUT_MS) + 5000 + CHAT_WAIT_MS));
  EXPECT_GE(std::chrono::steady_clock::now() - online, std::chrono::milliseconds(limits::MIN_PEER_TIMEOUT_MS));
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return a.peer.closed; }));
  EXPECT_EQ(a.peer.closeCode, CLOSE_NORMAL);
  EXPECT_TRUE(b.disconnects.empty());
}

// Runs the push client's answers until the callback ran.
chat::PushResult Await(chat::PushClient& push, const std::function<void(chat::PushClient::Callback)>& start) {
  std::optional<chat::PushResult> result;
  start([&](const chat::PushResult& r) { result = r; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CHAT_WAIT_MS);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    push.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result.value_or(chat::PushResult{});
}

TEST_F(ChatWebSocketTest, APushReachesAWebSocketPlayerStampedWithItsSender) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
  chat::PushClient pushAnn(chat::PushSettings{.serverUrl = url});
  chat::PushClient pushBob(chat::PushSettings{.serverUrl = url});
  pushAnn.SetSessionTicket(ann.ticket);
  pushBob.SetSessionTicket(bob.ticket);
  chat::PushResult registered = Await(pushBob, [&](auto done) { pushBob.RegisterDevice(done); });
  ASSERT_TRUE(registered.ok) << registered.message;

  SocketChatter b;
  ASSERT_NO_FATAL_FAILURE(Ready(b, bob));
  chat::PushResult sent = Await(pushAnn, [&](auto done) {
    pushAnn.PostNotification({.heading = "Ann inviting you", .data = "{ roomName :\"4711\"}",
                              .includePlayerIds = {registered.pushId}},
                             done);
  });
  ASSERT_TRUE(sent.ok) << sent.message;
  ASSERT_TRUE(PumpAll({}, {&b}, [&] { return !b.Pushes().empty(); }));
  EXPECT_EQ(b.Pushes()[0].sender_id(), ann.playerId);
  EXPECT_EQ(b.Pushes()[0].notification_id(), sent.notificationId);
  EXPECT_EQ(b.Pushes()[0].heading(), "Ann inviting you");
}

// The answer one connection gets: a notice with a code, a ChatDisconnected with a code followed by
// the end of the connection, or a close frame of the WebSocket stream itself with this code.
struct Answer {
  enum class Kind { Notice, Disconnected, Closed };
  Kind kind = Kind::Notice;
  int code = 0;
};

bool Matches(const Answer& expected, const std::vector<pb::ChatEnvelope>& received, bool gone, int closeCode) {
  for (const pb::ChatEnvelope& e : received) {
    if (expected.kind == Answer::Kind::Notice && e.notification().has_notice() &&
        e.notification().notice().code() == expected.code) {
      return true;
    }
    if (expected.kind == Answer::Kind::Disconnected && e.notification().has_disconnected() &&
        e.notification().disconnected().code() == expected.code) {
      return gone;
    }
  }
  return expected.kind == Answer::Kind::Closed && gone && closeCode == expected.code;
}

struct BadInput {
  const char* name;
  bool authenticated;
  std::vector<std::string> messages;
  bool asText;  // over WebSocket as text frames (over ENet the same bytes)
  Answer enet;
  Answer web;
  int timeoutMs = CHAT_WAIT_MS;
};

TEST_F(ChatWebSocketTest, BadInputGetsTheEnetSidesAnswerAndLeavesAnHonestConversationAlone) {
  // Attackers on both transports; one connection per player, so one account each.
  ChatAccount overEnet = LoginChat(*server, "ws-attacker-enet");
  ChatAccount overWeb = LoginChat(*server, "ws-attacker-web");
  SocketChatter a;
  ASSERT_NO_FATAL_FAILURE(Ready(a, ann));
  ChatUser b;
  ASSERT_TRUE(b.ConnectAndWait(bob));

  const std::string garbage("\xff\xfe\x01 not protobuf", 16);
  const std::string ping = Request([](pb::ChatRequest& r) { r.mutable_ping()->set_client_time_ms(3); });
  const Answer badMessage{Answer::Kind::Notice, Code::BadMessage};
  const BadInput cases[] = {
      {"garbage bytes", false, {garbage}, false, badMessage, badMessage},
      {"a text frame", false, {"not an envelope"}, true, badMessage, badMessage},
      // The stream itself fails a text frame that is not UTF-8 (RFC 6455, 8.1).
      {"a text frame of invalid UTF-8", false, {garbage}, true, badMessage, Answer{Answer::Kind::Closed, CLOSE_BAD_TEXT}},
      {"a request before authenticating", false, {ping}, false, Answer{Answer::Kind::Notice, Code::NotAuthenticated},
       Answer{Answer::Kind::Notice, Code::NotAuthenticated}},
      // The ENet side's answer, then the cut: a stream cannot read past a message it refused unread.
      {"an oversized message", true, {std::string(limits::MAX_MESSAGE_BYTES + 1, 'x')}, false, badMessage,
       Answer{Answer::Kind::Disconnected, Code::BadMessage}},
      {"garbage, again and again", false, std::vector<std::string>(limits::MAX_BAD_MESSAGES + 1, garbage), false,
       Answer{Answer::Kind::Disconnected, Code::BadMessage}, Answer{Answer::Kind::Disconnected, Code::BadMessage}},
      {"another protocol version", false,
       {Request([](pb::ChatRequest& r) { r.mutable_ping(); }, protocol::CHAT_PROTOCOL_VERSION + 1)}, false,
       Answer{Answer::Kind::Disconnected, Code::WrongVersion}, Answer{Answer::Kind::Disconnected, Code::WrongVersion}},
      {"a forged ticket", false, {AuthenticateWith("qmXaiZ6fl8fsNq6vwB81uMHtTza_YpC-XkaL0RK1pZ0")}, false,
       Answer{Answer::Kind::Disconnected, Code::InvalidTicket}, Answer{Answer::Kind::Disconnected, Code::InvalidTicket}},
      {"a flood of pings", true,
       std::vector<std::string>(static_cast<size_t>(limits::RATE_BURST) + limits::RATE_CUT_DROPS + 40, ping), false,
       Answer{Answer::Kind::Disconnected, Code::RateLimited}, Answer{Answer::Kind::Disconnected, Code::RateLimited}},
      {"silence", false, {}, false, Answer{Answer::Kind::Disconnected, Code::AuthenticationTimeout},
       Answer{Answer::Kind::Disconnected, Code::AuthenticationTimeout}, limits::AUTHENTICATE_TIMEOUT_MS + CHAT_WAIT_MS},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    RawChatPeer raw;
    ASSERT_TRUE(raw.Connect(overEnet));
    SocketChatter socket;
    ASSERT_TRUE(socket.Open(*server));
    if (c.authenticated) {
      raw.Send(AuthenticateWith(overEnet.ticket));
      socket.Authenticate(overWeb.ticket);
      ASSERT_TRUE(PumpAll({&b}, {&a, &socket}, [&] {
        return !socket.UserId().empty() && std::any_of(raw.received.begin(), raw.received.end(), [](const auto& e) {
          return e.reply().has_authenticated();
        });
      }, CHAT_WAIT_MS, {&raw}));
    }
    for (const std::string& bytes : c.messages) {
      raw.Send(bytes);
      if (c.asText) socket.peer.SendText(bytes);
      else socket.peer.Send(bytes);
    }
    const bool answered = PumpAll({&b}, {&a, &socket}, [&] {
      return Matches(c.enet, raw.received, raw.disconnected, 0) &&
             Matches(c.web, socket.envelopes, socket.peer.closed, socket.peer.closeCode);
    }, c.timeoutMs, {&raw});
    ASSERT_TRUE(answered) << server->LogText();
    if (c.web.kind == Answer::Kind::Disconnected) {
      EXPECT_TRUE(socket.envelopes.back().notification().has_disconnected());
      EXPECT_EQ(socket.peer.closeCode, CLOSE_NORMAL);
      // Where ENet answers a notice and reads on, the WebSocket got the same notice before the cut.
      if (c.enet.kind == Answer::Kind::Notice) {
        EXPECT_TRUE(Matches(c.enet, socket.envelopes, true, 0));
      }
    }
    EXPECT_EQ(socket.unreadable, 0u);
  }

  // Ann (over WebSocket) and Bob (over ENet) talk on, undisturbed.
  a.SendPrivate(bob.playerId, "still here?");
  ASSERT_TRUE(b.client.SendPrivateMessage(ann.playerId, "still here."));
  ASSERT_TRUE(PumpAll({&b}, {&a}, [&] { return !b.messages.empty() && !a.Privates().empty(); }));
  EXPECT_FALSE(a.peer.closed);
  EXPECT_FALSE(a.HasNotice(Code::RateLimited));
  EXPECT_TRUE(b.notices.empty());
  EXPECT_TRUE(b.disconnects.empty());
}

}  // namespace
}  // namespace fourinarow::testing

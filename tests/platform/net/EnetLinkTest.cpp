// EnetLink against a tiny ENet echo host in this process: the connection, messages both ways, a
// silent server lost at the keep-alive or, while the link is serviced, at the silence limit, a frozen
// frame that is no lost server, a close from either side, and a packet over the largest the link
// takes. The test's loop services both
// ends; the deadlines on the real clock only decide failure.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/EnetLink.h"

namespace fourinarow::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds WAIT{5000};

// Echoes every message back to its sender; records connections and disconnections.
class EchoHost {
 public:
  EchoHost() {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    host = enet_host_create(&address, 4, 1, 0, 0);
    if (host) host->checksum = enet_crc32;
  }
  ~EchoHost() {
    if (host) enet_host_destroy(host);
  }
  int Port() const { return host ? host->address.port : 0; }

  void Service() {
    ENetEvent event;
    while (host && enet_host_service(host, &event, 0) > 0) {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          peer = event.peer;
          ++connects;
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          received.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
          enet_peer_send(event.peer, 0, event.packet);  // the packet goes back as it came
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          if (event.peer == peer) peer = nullptr;
          ++disconnects;
          break;
        case ENET_EVENT_TYPE_NONE: break;
      }
    }
    if (host) enet_host_flush(host);
  }

  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;  // the last connected
  int connects = 0;
  int disconnects = 0;
  std::vector<std::string> received;
};

class EnetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(echo.host, nullptr); }

  LinkSettings Settings() const {
    LinkSettings settings;
    settings.pingIntervalMs = 100;
    settings.connectTimeoutMs = 500;
    settings.keepAliveMs = 1000;
    return settings;
  }
  LinkAddress Echo() const { return {.host = "127.0.0.1", .port = echo.Port(), .webSocketPath = "/unused"}; }

  // Services the link (collecting its events) and, while `serviceEcho`, the echo host, until `done`.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      LinkEvent event;
      while (link.Service(event)) events.push_back(event);
      if (serviceEcho) echo.Service();
    }
    return true;
  }
  bool HasClosed() const {
    for (const LinkEvent& event : events) {
      if (event.type == LinkEventType::Closed) return true;
    }
    return false;
  }
  void ConnectToEcho() { ConnectToEcho(Settings()); }
  void ConnectToEcho(const LinkSettings& settings) {
    ASSERT_TRUE(link.Connect(Echo(), settings));
    ASSERT_TRUE(PumpUntil([&] { return link.IsConnected() && echo.peer; }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, LinkEventType::Connected);
    events.clear();
  }

  EchoHost echo;
  EnetLink link;
  bool serviceEcho = true;
  std::vector<LinkEvent> events;
};

TEST_F(EnetLinkTest, MessagesGoBothWaysWholeAndInOrder) {
  ASSERT_TRUE(link.Connect(Echo(), Settings()));
  EXPECT_TRUE(link.IsActive());
  EXPECT_FALSE(link.IsConnected());
  EXPECT_FALSE(link.Send("too early")) << "nothing is sent before the connection is up";
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho());

  // Short, binary with zero bytes, and one several times the MTU (ENet fragments and joins it).
  const std::vector<std::string> messages = {"a", std::string("\0\x01\xff\0", 4), std::string(3000, 'x') + "end"};
  for (const std::string& message : messages) ASSERT_TRUE(link.Send(message));
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= messages.size(); }));
  ASSERT_EQ(events.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, LinkEventType::Message);
    EXPECT_EQ(events[i].bytes, messages[i]);
  }
  EXPECT_EQ(echo.received, messages);
  EXPECT_GT(link.RoundTripMs(), 0);
  EXPECT_FALSE(link.PingDue()) << "ENet keeps the connection alive by itself";
}

TEST_F(EnetLinkTest, ASilentServerIsLostAtTheKeepAlive) {
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho());
  constexpr int KEEP_ALIVE_MS = 2000;
  link.SetKeepAlive(KEEP_ALIVE_MS);
  serviceEcho = false;  // the server freezes: it neither answers nor acknowledges
  const auto silentSince = Clock::now();

  // Half the keep-alive on, the connection still stands.
  PumpUntil([] { return false; }, std::chrono::milliseconds(KEEP_ALIVE_MS / 2));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(link.IsConnected());
  // It goes at the keep-alive. NOTE: ENet by itself gives up only at a resend, which its back-off
  // puts about a third past the keep-alive here (2.65 s for 2 s): the bound lies between the two.
  ASSERT_TRUE(PumpUntil([&] { return HasClosed(); }));
  const auto silentFor = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silentSince);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, LinkCloseCause::Timeout);
  EXPECT_LT(silentFor.count(), KEEP_ALIVE_MS + 300);
  EXPECT_FALSE(link.IsActive());
  EXPECT_FALSE(link.Send("after")) << "a lost connection sends nothing";
}

TEST_F(EnetLinkTest, AServerSilentWhileTheLinkIsServicedIsLostAtTheSilenceLimitNotTheKeepAlive) {
  LinkSettings settings = Settings();
  settings.keepAliveMs = 20000;  // as during a match
  settings.silenceLimitMs = 1000;
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho(settings));
  serviceEcho = false;  // the server is killed: nothing answers, nothing is acknowledged
  const auto silentSince = Clock::now();

  PumpUntil([] { return false; }, std::chrono::milliseconds(settings.silenceLimitMs / 2));
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(PumpUntil([&] { return HasClosed(); }));
  const auto silentFor = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silentSince);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, LinkCloseCause::Timeout);
  // The last word came at most a ping interval before the server stopped.
  EXPECT_GE(silentFor.count(), settings.silenceLimitMs - settings.pingIntervalMs - 50);
  EXPECT_LT(silentFor.count(), settings.silenceLimitMs * 3) << "the 20 s keep-alive is not what ended it";
  EXPECT_FALSE(link.Send("after"));
}

TEST_F(EnetLinkTest, AFrozenFrameLongerThanTheSilenceLimitIsNotALostServer) {
  LinkSettings settings = Settings();
  settings.keepAliveMs = 5000;
  settings.silenceLimitMs = 400;
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho(settings));
  // The link reads the server's last datagrams, so that nothing of the server's waits for it when
  // the pause ends: it hears nothing new until the server, serviced again, answers.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  echo.Service();
  LinkEvent drained;
  while (link.Service(drained)) events.push_back(drained);
  ASSERT_TRUE(events.empty());
  // NOTE: the pause is what is tested, not a wait for the other side: neither end is serviced for
  // three times the silence limit (a frozen frame, a machine that slept), then both run again.
  std::this_thread::sleep_for(std::chrono::milliseconds(settings.silenceLimitMs * 3));
  ASSERT_TRUE(link.Send("after the pause"));
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].type, LinkEventType::Message) << "the link was given up at once";
  EXPECT_EQ(events[0].bytes, "after the pause");
  // Listened to again, the server answers well within the limit: nothing more happens.
  PumpUntil([] { return false; }, std::chrono::milliseconds(settings.silenceLimitMs * 2));
  EXPECT_FALSE(HasClosed());
  EXPECT_TRUE(link.IsConnected());
}

TEST_F(EnetLinkTest, TheServerClosingGivesItsCodeAndTheClientClosingTellsTheServer) {
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho());
  enet_peer_disconnect(echo.peer, 32755);
  ASSERT_TRUE(PumpUntil([&] { return HasClosed(); }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, LinkCloseCause::ByServer);
  EXPECT_EQ(events[0].code, 32755u);
  EXPECT_FALSE(link.IsActive());

  // The same link connects again; this time the client closes.
  events.clear();
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho());
  const int disconnects = echo.disconnects;
  link.Close();
  EXPECT_FALSE(link.IsActive());
  EXPECT_FALSE(link.Send("after"));
  ASSERT_TRUE(PumpUntil([&] { return HasClosed() && echo.disconnects > disconnects; }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, LinkCloseCause::ByClient);
  LinkEvent more;
  EXPECT_FALSE(link.Service(more)) << "the close is told once";
  link.Close();
  EXPECT_FALSE(link.Service(more)) << "closing an idle link tells nothing";
}

TEST_F(EnetLinkTest, ANewConnectDropsTheOldConnectionWithoutAnEvent) {
  ASSERT_NO_FATAL_FAILURE(ConnectToEcho());
  ASSERT_TRUE(link.Send("old"));
  link.Close();  // its Closed(ByClient) is not yet delivered when the link connects again
  ASSERT_TRUE(link.Connect(Echo(), Settings()));
  ASSERT_TRUE(PumpUntil([&] { return link.IsConnected() && echo.connects == 2 && echo.disconnects == 1; }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, LinkEventType::Connected);

  // Connecting again over a live connection likewise tells only the server.
  events.clear();
  ASSERT_TRUE(link.Connect(Echo(), Settings()));
  ASSERT_TRUE(PumpUntil([&] { return link.IsConnected() && echo.connects == 3 && echo.disconnects == 2; }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, LinkEventType::Connected);
}

// A packet up to the link's maximum arrives; a larger one is refused at its first fragment and never
// acknowledged: it never becomes a message, and the server, its resends unanswered, gives up.
TEST_F(EnetLinkTest, APacketOverTheMaximumIsRefusedAndTheServerGivesTheConnectionUp) {
  const size_t limit = LinkSettings{}.maxPacketBytes;
  struct Case {
    const char* what;
    size_t bytes;
    bool arrives;
  };
  for (const Case& c : {Case{"at the maximum", limit, true}, Case{"4 MB", size_t{4} << 20, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ConnectToEcho());
    ENetPeer* peer = echo.peer;
    enet_peer_timeout(peer, 0, 500, 1000);
    const int disconnects = echo.disconnects;
    ENetPacket* packet = enet_packet_create(nullptr, c.bytes, ENET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
    auto big = [&] {
      for (const LinkEvent& event : events) {
        if (event.type == LinkEventType::Message && event.bytes.size() == c.bytes) return true;
      }
      return false;
    };
    if (c.arrives) {
      EXPECT_TRUE(PumpUntil(big));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return echo.disconnects > disconnects; })) << "the server gave up";
      EXPECT_FALSE(big());
    }
    link.Close();
    ASSERT_TRUE(PumpUntil([&] { return HasClosed(); }));
    events.clear();
  }
}

TEST_F(EnetLinkTest, AServerThatNeverAnswersRefusesTheConnectionAtTheConnectTimeOut) {
  // ENet by itself fails a connect only at a resend (0.5, 1.5, 3.5, 7.5 s ... after the first).
  serviceEcho = false;
  for (uint32_t timeoutMs : {500u, 2000u}) {
    SCOPED_TRACE(timeoutMs);
    events.clear();
    LinkSettings settings = Settings();
    settings.connectTimeoutMs = timeoutMs;
    const auto started = Clock::now();
    ASSERT_TRUE(link.Connect(Echo(), settings));
    ASSERT_TRUE(PumpUntil([&] { return HasClosed(); }));
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].cause, LinkCloseCause::Refused);
    EXPECT_FALSE(link.IsActive());
    EXPECT_GE(tookMs + 10, timeoutMs);  // whole milliseconds of two clocks
    EXPECT_LT(tookMs, timeoutMs + 1000) << "not at ENet's next resend";
  }
}

}  // namespace
}  // namespace fourinarow::net

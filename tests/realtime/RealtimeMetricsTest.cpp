// What the realtime and chat services show on /metrics, black box: the players and connections of
// each service by transport as they come and go, the room they hold, a match started and ended by
// the rules, and a relay time for each event passed on (none for one the referee dropped).
#include <gtest/gtest.h>

#include "../chat/ChatTestSupport.h"
#include "RealtimeTestSupport.h"
#include "support/MetricsText.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::EventTable;
using realtime::Receivers;

constexpr uint8_t MARKER = 200;

ParsedMetrics Scrape(const ServerProcess& server) {
  TextReply reply = GetText(server.port(), "/metrics");
  ParsedMetrics parsed = ParseMetricsText(reply.body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(parsed.error, "");
  return parsed;
}

double Gauge(const ParsedMetrics& parsed, const char* name, const char* service, const char* transport) {
  return parsed.Value(name, {{"service", service}, {"transport", transport}}).value_or(-1);
}

TEST(RealtimeMetricsTest, PlayersRoomsAndAMatchShowAsTheyHappenAndGoWhenThePlayersLeave) {
  ServerProcess server({.dbPath = "", .extraArgs = {"--metrics", "http"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  const Account annAccount = LoginAccount(server, "metrics-ann");
  const Account bobAccount = LoginAccount(server, "metrics-bob");
  TestClient ann, bob;
  ASSERT_TRUE(ann.ConnectAndWait(annAccount, "1", "ann")) << server.LogText();
  ASSERT_TRUE(bob.ConnectAndWait(bobAccount, "1", "bob")) << server.LogText();
  ChatUser chatter;
  ASSERT_TRUE(chatter.ConnectAndWait(LoginChat(server, "metrics-chat")));

  // The gauges follow within about a second (each service publishes them on its own thread).
  ParsedMetrics now;
  auto online = [&](double realtimePlayers, double chatPlayers, double rooms) {
    chatter.client.Service();
    now = Scrape(server);
    return Gauge(now, "fourinarow_players", "realtime", "enet") == realtimePlayers &&
           Gauge(now, "fourinarow_connections", "realtime", "enet") == realtimePlayers &&
           Gauge(now, "fourinarow_players", "chat", "enet") == chatPlayers &&
           now.Value("fourinarow_rooms") == rooms;
  };
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return online(2, 1, 0); })) << now.samples.size();
  // Nothing of this went over WebSocket.
  EXPECT_EQ(Gauge(now, "fourinarow_players", "realtime", "websocket"), 0);
  EXPECT_EQ(Gauge(now, "fourinarow_connections", "chat", "websocket"), 0);

  ASSERT_TRUE(ann.client.CreateRoom("metrics-room", TwoPlayerRoom()));
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.client.InRoom(); }));
  ASSERT_TRUE(bob.client.JoinRoom("metrics-room"));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return bob.client.InRoom() && !ann.entered.empty(); }));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return online(2, 1, 1); }));

  // The master starts and, holding the turn, gives the match up: a match started and ended.
  const ParsedMetrics before = Scrape(server);
  ASSERT_TRUE(ann.client.RaiseEvent(5, std::monostate{}, Receivers::Others));
  ASSERT_TRUE(ann.client.RaiseEvent(3, EventTable{{"winner", 1}, {"isDraw", false}}, Receivers::Others));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return bob.EventsWithCode(3).size() == 1; }));
  // Then a chip with no match running, which the referee drops, and a marker behind it.
  ASSERT_TRUE(bob.client.RaiseEvent(7, EventTable{{"turnIndex", 1}, {"cellIndex", 0}}, Receivers::Others));
  ASSERT_TRUE(bob.client.RaiseEvent(MARKER, std::string("judged"), Receivers::Others));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return ann.EventsWithCode(MARKER).size() == 1; }));
  EXPECT_TRUE(ann.EventsWithCode(7).empty());
  const ParsedMetrics after = Scrape(server);
  auto rose = [&](const char* name) { return after.Sum(name) - before.Sum(name); };
  EXPECT_EQ(rose("fourinarow_matches_started_total"), 1);
  EXPECT_EQ(rose("fourinarow_matches_finished_total"), 1);
  EXPECT_EQ(rose("fourinarow_relay_latency_seconds_count"), 3);  // start, give-up, marker; not the chip
  EXPECT_GT(rose("fourinarow_relay_latency_seconds_sum"), 0);

  // Everybody leaves: the gauges come down, the room goes once its places' time has run out.
  ann.client.Disconnect();
  bob.client.Disconnect();
  chatter.client.Disconnect();
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return online(0, 0, 0); })) << now.samples.size();
}

}  // namespace
}  // namespace fourinarow

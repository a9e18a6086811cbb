// The realtime room service over WebSocket (/v1/realtime/ws on the HTTP port), black box: the same
// answers as the ENet side for the same bad input, an honest browser player undisturbed beside the
// attacks, and whole matches between a WebSocket player and an ENet player (RealtimeClient) through
// the random queue and through a private room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "RealtimeTestSupport.h"
#include "protocol/RealtimeCodes.h"
#include "support/WebSocketPeer.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::EventTable;
using realtime::Receivers;
namespace Code = protocol::RealtimeCode;
namespace limits = protocol::realtime_limits;

constexpr const char* REALTIME_WS_PATH = "/v1/realtime/ws";
constexpr int CLOSE_NORMAL = 1000;

// A browser-like player: the protocol's envelopes over a WebSocketPeer, built and read by hand.
class SocketPlayer {
 public:
  bool Open(const ServerProcess& server) { return peer.Connect(server.port(), REALTIME_WS_PATH); }

  void Send(const protocol::Envelope& envelope) { peer.Send(envelope.SerializeAsString()); }

  protocol::Envelope NewRequest(uint32_t id) {
    protocol::Envelope envelope = RequestEnvelope();
    envelope.mutable_request()->set_request_id(id);
    return envelope;
  }

  void Authenticate(const std::string& ticket, const std::string& nickname = "web", uint32_t peerTimeoutMs = 0) {
    protocol::Envelope envelope = NewRequest(++_lastId);
    protocol::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
    auth->set_peer_timeout_ms(peerTimeoutMs);
    auth->set_application_id(APP_ID);
    auth->set_app_version("1");
    auth->set_session_ticket(ticket);
    auth->set_nickname(nickname);
    Send(envelope);
  }

  void JoinRandom() {
    protocol::Envelope envelope = NewRequest(++_lastId);
    envelope.mutable_request()->mutable_join_random_room()->set_max_players(2);
    Send(envelope);
  }

  void Create(const std::string& name, bool visible) {
    protocol::Envelope envelope = NewRequest(++_lastId);
    protocol::CreateRoom* create = envelope.mutable_request()->mutable_create_room();
    create->set_name(name);
    create->set_max_players(2);
    create->set_visible(visible);
    create->set_open(true);
    (*create->mutable_custom_properties())["gameMode"] = "OnlineRandom";
    Send(envelope);
  }

  void Join(const std::string& name) {
    protocol::Envelope envelope = NewRequest(++_lastId);
    envelope.mutable_request()->mutable_join_room()->set_name(name);
    Send(envelope);
  }

  void Ping() {
    protocol::Envelope envelope = NewRequest(++_lastId);
    envelope.mutable_request()->mutable_ping()->set_client_time_ms(1);
    Send(envelope);
  }

  void Raise(uint32_t code, const std::map<std::string, int>& table, protocol::Receivers receivers) {
    protocol::Envelope envelope = NewRequest(++_lastId);
    protocol::RaiseEvent* raise = envelope.mutable_request()->mutable_raise_event();
    raise->set_code(code);
    raise->set_receivers(receivers);
    auto* entries = raise->mutable_content()->mutable_table()->mutable_entries();
    for (const auto& [key, value] : table) (*entries)[key].set_int_value(value);
    if (table.empty()) raise->mutable_content()->mutable_nothing();
    Send(envelope);
  }

  // Reads what has arrived into `envelopes`.
  void Poll() {
    peer.Poll();
    for (; _parsed < peer.received.size(); ++_parsed) {
      protocol::Envelope envelope;
      if (envelope.ParseFromString(peer.received[_parsed])) envelopes.push_back(std::move(envelope));
      else ++unreadable;
    }
  }

  const protocol::OperationFailed* Failure(int code) const {
    for (const protocol::Envelope& e : envelopes) {
      if (e.notification().has_operation_failed() && e.notification().operation_failed().code() == code) {
        return &e.notification().operation_failed();
      }
    }
    return nullptr;
  }
  const protocol::Disconnected* Disconnect() const {
    for (const protocol::Envelope& e : envelopes) {
      if (e.notification().has_disconnected()) return &e.notification().disconnected();
    }
    return nullptr;
  }
  std::string PlayerId() const {
    for (const protocol::Envelope& e : envelopes) {
      if (e.reply().has_authenticated()) return e.reply().authenticated().player_id();
    }
    return {};
  }
  bool InLobby() const {
    return std::any_of(envelopes.begin(), envelopes.end(),
                       [](const protocol::Envelope& e) { return e.notification().has_joined_lobby(); });
  }
  const protocol::JoinedRoom* Joined() const {
    for (const protocol::Envelope& e : envelopes) {
      if (e.notification().has_joined_room()) return &e.notification().joined_room();
    }
    return nullptr;
  }
  bool SomeoneEntered() const {
    return std::any_of(envelopes.begin(), envelopes.end(),
                       [](const protocol::Envelope& e) { return e.notification().has_player_entered(); });
  }
  std::vector<protocol::EventDelivered> Events(uint32_t code) const {
    std::vector<protocol::EventDelivered> found;
    for (const protocol::Envelope& e : envelopes) {
      if (e.notification().has_event_delivered() && e.notification().event_delivered().code() == code) {
        found.push_back(e.notification().event_delivered());
      }
    }
    return found;
  }
  size_t Pongs() const {
    return static_cast<size_t>(std::count_if(envelopes.begin(), envelopes.end(),
                                             [](const protocol::Envelope& e) { return e.reply().has_pong(); }));
  }

  WebSocketPeer peer;
  std::vector<protocol::Envelope> envelopes;
  size_t unreadable = 0;

 private:
  size_t _parsed = 0;
  uint32_t _lastId = 0;
};

// Pumps the ENet clients and raw peers, polling the WebSocket players, until `done` or the deadline.
bool PumpAll(std::initializer_list<TestClient*> clients, std::initializer_list<SocketPlayer*> sockets,
             const std::function<bool()>& done, int timeoutMs = WAIT_MS, std::initializer_list<RawPeer*> raws = {}) {
  return PumpUntil(
      clients,
      [&] {
        for (SocketPlayer* socket : sockets) socket->Poll();
        return done();
      },
      timeoutMs, raws);
}

class RealtimeWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(); }

  void TearDown() override {
    // The server ends cleanly after everything a test threw at it (a sanitizer's report fails it).
    if (server->running()) {
      EXPECT_EQ(server->Stop(), 0) << server->LogText();
    }
    EXPECT_EQ(server->LogText().find("runtime error"), std::string::npos) << server->LogText();
  }

  void StartServer(std::vector<std::string> extraArgs = {}) {
    if (server) server->Stop();
    server = std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = "", .extraArgs = std::move(extraArgs)});
    ASSERT_TRUE(server->Start()) << server->LogText();
  }

  // A WebSocket player authenticated and in the lobby.
  void Ready(SocketPlayer& player, const Account& account) {
    ASSERT_TRUE(player.Open(*server));
    player.Authenticate(account.ticket);
    ASSERT_TRUE(PumpAll({}, {&player}, [&] { return player.InLobby(); })) << server->LogText();
  }

  std::unique_ptr<ServerProcess> server;
};

// The board is 7 wide; cell = row * 7 + column. The master (player 0) plays column 0 and wins with
// four in a column; the other plays column 1.
struct Turn {
  bool master;
  int cell;
};
constexpr Turn MATCH[] = {{true, 0}, {false, 1}, {true, 7}, {false, 8}, {true, 14}, {false, 15}, {true, 21}};

// Plays MATCH between a WebSocket player and an ENet player, whichever is the master, and checks
// that every chip, turn and the game over arrived at the other side, stamped with the sender.
void PlayMatch(SocketPlayer& web, TestClient& enet, bool webIsMaster) {
  const protocol::JoinedRoom* joined = web.Joined();
  ASSERT_NE(joined, nullptr);
  const int webActor = static_cast<int>(joined->actor_number());
  const int enetActor = enet.client.InRoom() ? enet.joinedRooms.back().localActorNumber : 0;
  ASSERT_NE(webActor, enetActor);

  auto webSends = [&](uint32_t code, std::map<std::string, int> table, protocol::Receivers to) {
    web.Raise(code, table, to);
  };
  auto enetSends = [&](uint8_t code, EventTable table, Receivers to) { enet.client.RaiseEvent(code, table, to); };

  // The start and the first turn come from the master.
  if (webIsMaster) {
    webSends(5, {}, protocol::RECEIVERS_ALL);
    webSends(2, {{"currentPlayerIndex", 0}, {"cellIndex", -1}}, protocol::RECEIVERS_ALL);
  } else {
    enet.client.RaiseEvent(5, std::monostate{}, Receivers::All);
    enetSends(2, EventTable{{"currentPlayerIndex", 0}, {"cellIndex", -1}}, Receivers::All);
  }
  size_t webChips = 0;
  size_t enetChips = 0;
  size_t turns = 1;
  // NOTE: events of two senders are not ordered against each other: a turn is over once both sides
  // have its turn event (the server has judged it), and only then does the next player move.
  auto turnSeenByBoth = [&] { return enet.EventsWithCode(2).size() == turns && web.Events(2).size() == turns; };
  ASSERT_TRUE(PumpAll({&enet}, {&web}, turnSeenByBoth));
  for (const Turn& turn : MATCH) {
    SCOPED_TRACE("cell " + std::to_string(turn.cell));
    const bool fromWeb = turn.master == webIsMaster;
    const int player = turn.master ? 0 : 1;
    if (fromWeb) {
      webSends(7, {{"turnIndex", player}, {"cellIndex", turn.cell}}, protocol::RECEIVERS_OTHERS);
      webSends(2, {{"currentPlayerIndex", 1 - player}, {"cellIndex", turn.cell}}, protocol::RECEIVERS_ALL);
      ++enetChips;
      ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return enet.EventsWithCode(7).size() == enetChips; }));
      const RecordedEvent chip = enet.EventsWithCode(7).back();
      EXPECT_EQ(chip.sender, webActor);
      EXPECT_EQ(std::get<int32_t>(std::get<EventTable>(chip.content).at("cellIndex")), turn.cell);
    } else {
      enetSends(7, EventTable{{"turnIndex", player}, {"cellIndex", turn.cell}}, Receivers::Others);
      enetSends(2, EventTable{{"currentPlayerIndex", 1 - player}, {"cellIndex", turn.cell}}, Receivers::All);
      ++webChips;
      ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Events(7).size() == webChips; }));
      const protocol::EventDelivered chip = web.Events(7).back();
      EXPECT_EQ(static_cast<int>(chip.sender_actor_number()), enetActor);
      EXPECT_EQ(chip.content().table().entries().at("cellIndex").int_value(), turn.cell);
    }
    ++turns;
    ASSERT_TRUE(PumpAll({&enet}, {&web}, turnSeenByBoth));
  }
  // The master's fourth chip in column 0 won: the game over reaches both.
  if (webIsMaster) {
    webSends(3, {{"winner", 0}}, protocol::RECEIVERS_ALL);
  } else {
    enetSends(3, EventTable{{"winner", 0}, {"isDraw", false}}, Receivers::All);
  }
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return !enet.EventsWithCode(3).empty() && !web.Events(3).empty(); }));
  // Every turn of both (the first included) went to both sides.
  EXPECT_EQ(enet.EventsWithCode(2).size(), std::size(MATCH) + 1);
  EXPECT_EQ(web.Events(2).size(), std::size(MATCH) + 1);
  EXPECT_TRUE(enet.disconnects.empty());
  EXPECT_EQ(web.Disconnect(), nullptr);
}

TEST_F(RealtimeWebSocketTest, AWebSocketPlayerAndAnEnetPlayerMeetInTheRandomQueueAndPlayAMatch) {
  Account webAccount = LoginAccount(*server, "device-web-random");
  Account enetAccount = LoginAccount(*server, "device-enet-random");
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, webAccount));
  EXPECT_EQ(web.PlayerId(), webAccount.playerId);

  // Nobody waits yet: the browser player's random join fails and it opens a room, as the game does.
  web.JoinRandom();
  ASSERT_TRUE(PumpAll({}, {&web}, [&] { return web.Failure(Code::NoRandomMatchFound) != nullptr; }));
  web.Create("", true);
  ASSERT_TRUE(PumpAll({}, {&web}, [&] { return web.Joined() != nullptr; }));
  EXPECT_TRUE(web.Joined()->created());

  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(enetAccount));
  ASSERT_TRUE(enet.client.JoinRandomRoom({}, 2));
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return enet.client.InRoom() && web.SomeoneEntered(); }));
  EXPECT_EQ(enet.joinedRooms.back().name, web.Joined()->room_name());
  // The server named each player from its ticket.
  std::vector<std::string> ids;
  for (const realtime::RoomPlayer& player : enet.joinedRooms.back().players) ids.push_back(player.playerId);
  EXPECT_NE(std::find(ids.begin(), ids.end(), webAccount.playerId), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), enetAccount.playerId), ids.end());

  PlayMatch(web, enet, true);
}

TEST_F(RealtimeWebSocketTest, AnEnetPlayerAndAWebSocketPlayerPlayAMatchInAPrivateRoom) {
  Account webAccount = LoginAccount(*server, "device-web-private");
  Account enetAccount = LoginAccount(*server, "device-enet-private");
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(enetAccount));
  realtime::RoomOptions invisible = TwoPlayerRoom("OnlinePrivate");
  invisible.visible = false;
  ASSERT_TRUE(enet.client.CreateRoom("private-web", invisible));
  ASSERT_TRUE(PumpUntil({&enet}, [&] { return enet.client.InRoom(); }));

  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, webAccount));
  // Invisible: the random queue does not find it; its name does.
  web.JoinRandom();
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Failure(Code::NoRandomMatchFound) != nullptr; }));
  web.Join("private-web");
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Joined() != nullptr && !enet.entered.empty(); }));
  EXPECT_EQ(enet.entered.back().first.playerId, webAccount.playerId);
  EXPECT_EQ(web.Joined()->master_actor_number(), static_cast<uint32_t>(enet.joinedRooms.back().localActorNumber));

  PlayMatch(web, enet, false);
}

// The referee judges a WebSocket player's events as an ENet player's: the waiting browser player's game
// over, turn grab and chip out of turn, and its second chip after naming itself, are dropped; the legal
// chips on both sides arrive.
TEST_F(RealtimeWebSocketTest, AWebSocketPlayerCannotBendARunningMatch) {
  Account webAccount = LoginAccount(*server, "device-web-referee");
  Account enetAccount = LoginAccount(*server, "device-enet-referee");
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(enetAccount));
  ASSERT_TRUE(enet.client.CreateRoom("ws-referee", TwoPlayerRoom("OnlinePrivate")));
  ASSERT_TRUE(PumpUntil({&enet}, [&] { return enet.client.InRoom(); }));
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, webAccount));
  web.Join("ws-referee");
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Joined() != nullptr && !enet.entered.empty(); }));
  auto webMarker = [&] {
    size_t before = enet.EventsWithCode(200).size();
    web.Raise(200, {}, protocol::RECEIVERS_OTHERS);
    return PumpAll({&enet}, {&web}, [&] { return enet.EventsWithCode(200).size() > before; });
  };
  auto enetCells = [&] {
    std::vector<int> cells;
    for (const RecordedEvent& e : enet.EventsWithCode(7)) {
      cells.push_back(std::get<int32_t>(std::get<EventTable>(e.content).at("cellIndex")));
    }
    return cells;
  };

  enet.client.RaiseEvent(5, std::monostate{}, Receivers::All);
  enet.client.RaiseEvent(2, EventTable{{"currentPlayerIndex", 0}, {"cellIndex", -1}}, Receivers::All);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Events(2).size() == 1; }));
  web.Raise(3, {{"winner", 1}}, protocol::RECEIVERS_ALL);                       // the waiting player ends it
  web.Raise(2, {{"currentPlayerIndex", 1}, {"cellIndex", -1}}, protocol::RECEIVERS_ALL);  // takes the turn
  web.Raise(7, {{"turnIndex", 1}, {"cellIndex", 3}}, protocol::RECEIVERS_OTHERS);        // out of turn
  ASSERT_TRUE(webMarker());
  EXPECT_TRUE(enet.EventsWithCode(3).empty());
  EXPECT_TRUE(enetCells().empty());

  enet.client.RaiseEvent(7, EventTable{{"turnIndex", 0}, {"cellIndex", 3}}, Receivers::Others);
  enet.client.RaiseEvent(2, EventTable{{"currentPlayerIndex", 1}, {"cellIndex", 3}}, Receivers::All);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Events(7).size() == 1 && web.Events(2).size() == 3; }));
  web.Raise(7, {{"turnIndex", 1}, {"cellIndex", 10}}, protocol::RECEIVERS_OTHERS);
  web.Raise(2, {{"currentPlayerIndex", 1}, {"cellIndex", 10}}, protocol::RECEIVERS_ALL);  // names itself
  web.Raise(7, {{"turnIndex", 1}, {"cellIndex", 17}}, protocol::RECEIVERS_OTHERS);       // a second chip
  ASSERT_TRUE(webMarker());
  EXPECT_EQ(enetCells(), std::vector<int>{10});
  EXPECT_NE(server->LogText().find("dropped event 3"), std::string::npos);
}

TEST_F(RealtimeWebSocketTest, APlayerOfAnotherVersionMeetsNobodyOverWebSocket) {
  Account webAccount = LoginAccount(*server, "device-web-v2");
  Account enetAccount = LoginAccount(*server, "device-enet-v1");
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(enetAccount, "1"));
  ASSERT_TRUE(enet.client.CreateRoom("v1-room", TwoPlayerRoom()));
  ASSERT_TRUE(PumpUntil({&enet}, [&] { return enet.client.InRoom(); }));

  SocketPlayer web;
  ASSERT_TRUE(web.Open(*server));
  protocol::Envelope envelope = web.NewRequest(1);
  protocol::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
  auth->set_application_id(APP_ID);
  auth->set_app_version("2");
  auth->set_session_ticket(webAccount.ticket);
  web.Send(envelope);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.InLobby(); }));
  web.JoinRandom();
  web.Join("v1-room");
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] {
    return web.Failure(Code::NoRandomMatchFound) != nullptr && web.Failure(Code::RoomDoesNotExist) != nullptr;
  }));
  EXPECT_TRUE(enet.entered.empty());
}

// What one connection sends, and the answer it gets: a failed operation with a code, or a
// Disconnected notice with a cause followed by the end of the connection.
struct Answer {
  enum class Kind { Failure, Disconnected, Pong, Unanswered };
  Kind kind = Kind::Failure;
  int code = 0;
  protocol::DisconnectCause cause = protocol::DISCONNECT_CAUSE_NONE;
};

struct BadInput {
  const char* name;
  bool authenticated;  // sent after a good Authenticate
  std::function<std::vector<std::string>(const Account&)> messages;
  bool asText;  // over WebSocket as text frames (over ENet the same bytes)
  Answer enet;
  Answer web;
  int timeoutMs = WAIT_MS;
};

std::string Serialized(const protocol::Envelope& envelope) { return envelope.SerializeAsString(); }

std::string AuthenticateWith(const std::string& ticket) {
  protocol::Envelope envelope = RequestEnvelope();
  envelope.mutable_request()->set_request_id(1);
  protocol::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
  auth->set_application_id(APP_ID);
  auth->set_app_version("1");
  auth->set_session_ticket(ticket);
  return Serialized(envelope);
}

std::vector<std::string> Repeated(const std::string& bytes, size_t count) { return std::vector<std::string>(count, bytes); }

std::string PingBytes() {
  protocol::Envelope envelope = RequestEnvelope();
  envelope.mutable_request()->mutable_ping()->set_client_time_ms(7);
  return Serialized(envelope);
}

bool Matches(const Answer& expected, const std::vector<protocol::Envelope>& received, bool gone) {
  if (expected.kind == Answer::Kind::Unanswered) return true;
  for (const protocol::Envelope& e : received) {
    if (expected.kind == Answer::Kind::Pong && e.reply().has_pong()) return true;
    if (expected.kind == Answer::Kind::Failure && e.notification().has_operation_failed() &&
        e.notification().operation_failed().code() == expected.code) {
      return true;
    }
    if (expected.kind == Answer::Kind::Disconnected && e.notification().has_disconnected() &&
        e.notification().disconnected().code() == expected.code &&
        e.notification().disconnected().cause() == expected.cause) {
      return gone;
    }
  }
  return false;
}

TEST_F(RealtimeWebSocketTest, BadInputGetsTheEnetSidesAnswerAndLeavesAnHonestMatchAlone) {
  // The honest pair: a browser player and an ENet player in one room, before and after the attacks.
  Account honestWeb = LoginAccount(*server, "device-honest-web");
  Account honestEnet = LoginAccount(*server, "device-honest-enet");
  Account attacker = LoginAccount(*server, "device-attacker");
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, honestWeb));
  web.Create("honest", true);
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(honestEnet));
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.Joined() != nullptr; }));
  ASSERT_TRUE(enet.client.JoinRoom("honest"));
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return enet.client.InRoom() && web.SomeoneEntered(); }));

  const Answer badMessage{Answer::Kind::Failure, Code::BadMessage, {}};
  const BadInput cases[] = {
      {"garbage bytes", false, [](const Account&) { return std::vector<std::string>{"\xff\xfe\x01 not protobuf"}; },
       false, badMessage, badMessage},
      {"a text frame", true, [](const Account&) { return std::vector<std::string>{PingBytes()}; }, true,
       // Over ENet the same bytes are a good ping; over WebSocket a text frame is bad whatever it holds.
       Answer{Answer::Kind::Pong, 0, {}}, badMessage},
      {"an envelope without a request", true,
       [](const Account&) {
         protocol::Envelope envelope;
         envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
         envelope.mutable_notification()->mutable_joined_lobby();
         return std::vector<std::string>{Serialized(envelope)};
       },
       false, badMessage, badMessage},
      {"garbage, again and again", false,
       [](const Account&) { return Repeated("\xff\xff\xff", limits::MAX_BAD_MESSAGES + 1); }, false,
       Answer{Answer::Kind::Disconnected, Code::BadMessage, protocol::DISCONNECT_CAUSE_BAD_MESSAGES},
       Answer{Answer::Kind::Disconnected, Code::BadMessage, protocol::DISCONNECT_CAUSE_BAD_MESSAGES}},
      // ENet reads the whole packet, answers it and reads on; a WebSocket message is refused from its
      // frame header, and the stream cannot read past what it did not read: the same answer, then the cut.
      {"an oversized message", true,
       [](const Account&) { return std::vector<std::string>{std::string(limits::MAX_MESSAGE_BYTES + 1, 'x')}; },
       false, badMessage,
       Answer{Answer::Kind::Disconnected, Code::BadMessage, protocol::DISCONNECT_CAUSE_BAD_MESSAGES}},
      // ENet refuses a packet past its maximum (64 KiB) at its first fragments, unread and unanswered.
      {"a message announced far larger", true,
       [](const Account&) { return std::vector<std::string>{std::string(256 * 1024, 'x')}; }, false,
       Answer{Answer::Kind::Unanswered, 0, protocol::DISCONNECT_CAUSE_NONE},
       Answer{Answer::Kind::Disconnected, Code::BadMessage, protocol::DISCONNECT_CAUSE_BAD_MESSAGES}},
      {"another protocol version", false,
       [](const Account&) { return std::vector<std::string>{Serialized(RequestEnvelope(99))}; }, false,
       Answer{Answer::Kind::Disconnected, Code::WrongVersion, protocol::DISCONNECT_CAUSE_WRONG_VERSION},
       Answer{Answer::Kind::Disconnected, Code::WrongVersion, protocol::DISCONNECT_CAUSE_WRONG_VERSION}},
      {"a forged ticket", false,
       [](const Account&) { return std::vector<std::string>{AuthenticateWith("qmXaiZ6fl8fsNq6vwB81uMHtTza_YpC-XkaL0RK1pZ0")}; },
       false, Answer{Answer::Kind::Disconnected, Code::InvalidTicket, protocol::DISCONNECT_CAUSE_INVALID_TICKET},
       Answer{Answer::Kind::Disconnected, Code::InvalidTicket, protocol::DISCONNECT_CAUSE_INVALID_TICKET}},
      {"no ticket", false, [](const Account&) { return std::vector<std::string>{AuthenticateWith("")}; }, false,
       Answer{Answer::Kind::Disconnected, Code::InvalidTicket, protocol::DISCONNECT_CAUSE_INVALID_TICKET},
       Answer{Answer::Kind::Disconnected, Code::InvalidTicket, protocol::DISCONNECT_CAUSE_INVALID_TICKET}},
      {"a request before authenticating", false, [](const Account&) { return std::vector<std::string>{PingBytes()}; },
       false, Answer{Answer::Kind::Failure, Code::NotAuthenticated, {}},
       Answer{Answer::Kind::Failure, Code::NotAuthenticated, {}}},
      {"a flood of pings", true,
       [](const Account&) {
         return Repeated(PingBytes(), static_cast<size_t>(limits::RATE_BURST) + limits::RATE_CUT_DROPS + 40);
       },
       false, Answer{Answer::Kind::Disconnected, Code::RateLimited, protocol::DISCONNECT_CAUSE_RATE_LIMITED},
       Answer{Answer::Kind::Disconnected, Code::RateLimited, protocol::DISCONNECT_CAUSE_RATE_LIMITED}},
      {"silence", false, [](const Account&) { return std::vector<std::string>{}; }, false,
       Answer{Answer::Kind::Disconnected, Code::AuthenticationTimeout, protocol::DISCONNECT_CAUSE_AUTHENTICATION_TIMEOUT},
       Answer{Answer::Kind::Disconnected, Code::AuthenticationTimeout, protocol::DISCONNECT_CAUSE_AUTHENTICATION_TIMEOUT},
       limits::AUTHENTICATE_TIMEOUT_MS + WAIT_MS},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(attacker));
    SocketPlayer socket;
    ASSERT_TRUE(socket.Open(*server));
    if (c.authenticated) {
      raw.Send(AuthenticateWith(attacker.ticket));
      socket.peer.Send(AuthenticateWith(attacker.ticket));
      ASSERT_TRUE(PumpAll({&enet}, {&web, &socket}, [&] {
        auto authenticated = [](const std::vector<protocol::Envelope>& list) {
          return std::any_of(list.begin(), list.end(), [](const protocol::Envelope& e) { return e.reply().has_authenticated(); });
        };
        return authenticated(raw.received) && authenticated(socket.envelopes);
      }, WAIT_MS, {&raw}));
    }
    for (const std::string& bytes : c.messages(attacker)) {
      raw.Send(bytes);
      if (c.asText) socket.peer.SendText(bytes);
      else socket.peer.Send(bytes);
    }
    bool answered = PumpAll({&enet}, {&web, &socket}, [&] {
      return Matches(c.enet, raw.received, raw.disconnected) && Matches(c.web, socket.envelopes, socket.peer.closed);
    }, c.timeoutMs, {&raw});
    ASSERT_TRUE(answered) << server->LogText();
    if (c.web.kind == Answer::Kind::Disconnected) {
      // The notice is the last envelope, then a normal close frame: the cause is in the notice.
      EXPECT_TRUE(socket.envelopes.back().notification().has_disconnected());
      EXPECT_EQ(socket.peer.closeCode, CLOSE_NORMAL);
      // Where ENet answers a failure and reads on, the WebSocket got the same failure before the cut.
      if (c.enet.kind == Answer::Kind::Failure) {
        EXPECT_TRUE(Matches(c.enet, socket.envelopes, true));
      }
    }
    EXPECT_EQ(socket.unreadable, 0u);
  }

  // The honest pair never noticed: still connected, and an event goes each way.
  web.Raise(42, {{"x", 1}}, protocol::RECEIVERS_OTHERS);
  enet.client.RaiseEvent(43, EventTable{{"y", 2}}, Receivers::Others);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return !enet.EventsWithCode(42).empty() && !web.Events(43).empty(); }));
  EXPECT_EQ(web.Disconnect(), nullptr);
  EXPECT_FALSE(web.peer.closed);
  EXPECT_TRUE(enet.disconnects.empty());
  EXPECT_EQ(web.Failure(Code::RateLimited), nullptr);
  EXPECT_TRUE(enet.failures.empty());
}

TEST_F(RealtimeWebSocketTest, AMessageOfTheLimitItselfPassesAndOneByteMoreIsRefused) {
  Account webAccount = LoginAccount(*server, "device-limit-web");
  Account enetAccount = LoginAccount(*server, "device-limit-enet");
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, webAccount));
  web.Create("limit", true);
  ASSERT_TRUE(PumpAll({}, {&web}, [&] { return web.Joined() != nullptr; }));
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(enetAccount));
  ASSERT_TRUE(enet.client.JoinRoom("limit"));
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return enet.client.InRoom(); }));

  // A text event whose envelope is `size` bytes.
  auto eventOfSize = [](size_t size) {
    for (size_t text = size; text > 0; --text) {
      protocol::Envelope envelope = RequestEnvelope();
      protocol::RaiseEvent* raise = envelope.mutable_request()->mutable_raise_event();
      raise->set_code(44);
      raise->mutable_content()->set_text(std::string(text, 't'));
      if (envelope.ByteSizeLong() == size) return envelope.SerializeAsString();
    }
    return std::string();
  };
  const std::string atTheLimit = eventOfSize(limits::MAX_MESSAGE_BYTES);
  const std::string overTheLimit = eventOfSize(limits::MAX_MESSAGE_BYTES + 1);
  ASSERT_EQ(atTheLimit.size(), limits::MAX_MESSAGE_BYTES);
  ASSERT_EQ(overTheLimit.size(), limits::MAX_MESSAGE_BYTES + 1);

  web.peer.Send(atTheLimit);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return enet.EventsWithCode(44).size() == 1; }));
  protocol::Envelope sent;
  ASSERT_TRUE(sent.ParseFromString(atTheLimit));
  EXPECT_EQ(std::get<std::string>(enet.EventsWithCode(44)[0].content), sent.request().raise_event().content().text());
  EXPECT_EQ(web.Failure(Code::BadMessage), nullptr);

  web.peer.Send(overTheLimit);
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.peer.closed; }));
  EXPECT_NE(web.Failure(Code::BadMessage), nullptr);
  ASSERT_NE(web.Disconnect(), nullptr);
  EXPECT_EQ(web.Disconnect()->cause(), protocol::DISCONNECT_CAUSE_BAD_MESSAGES);
  EXPECT_EQ(enet.EventsWithCode(44).size(), 1u);
  EXPECT_TRUE(enet.client.InRoom());
}

TEST_F(RealtimeWebSocketTest, ASilentWebSocketIsGivenUpAfterItsPeerTimeoutAndAPingingOneIsKept) {
  Account silentAccount = LoginAccount(*server, "device-silent");
  Account pingingAccount = LoginAccount(*server, "device-pinging");
  SocketPlayer silent, pinging;
  ASSERT_TRUE(silent.Open(*server));
  ASSERT_TRUE(pinging.Open(*server));
  // The shortest keep-alive a client may ask for: the server waits that long plus its grace.
  silent.Authenticate(silentAccount.ticket, "silent", limits::MIN_PEER_TIMEOUT_MS);
  pinging.Authenticate(pingingAccount.ticket, "pinging", limits::MIN_PEER_TIMEOUT_MS);
  ASSERT_TRUE(PumpAll({}, {&silent, &pinging}, [&] { return silent.InLobby() && pinging.InLobby(); }));
  const auto start = std::chrono::steady_clock::now();
  auto lastPing = start;
  // The pinging one does what the browser client does: a ping after a second of sending nothing.
  const bool cut = PumpAll({}, {&silent, &pinging}, [&] {
    if (std::chrono::steady_clock::now() - lastPing >= std::chrono::seconds(1)) {
      pinging.Ping();
      lastPing = std::chrono::steady_clock::now();
    }
    return silent.peer.closed;
  }, static_cast<int>(limits::MIN_PEER_TIMEOUT_MS) + 5000 + WAIT_MS);
  ASSERT_TRUE(cut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(limits::MIN_PEER_TIMEOUT_MS));
  EXPECT_EQ(silent.Disconnect(), nullptr) << "a timed-out connection gets no notice, as on ENet";
  EXPECT_FALSE(pinging.peer.closed);
  EXPECT_GT(pinging.Pongs(), 3u);
  EXPECT_NE(server->LogText().find("timed out"), std::string::npos);
}

TEST_F(RealtimeWebSocketTest, AWebSocketThatStopsReadingIsCutAsASlowClientAndTheRoomGoesOn) {
  Account webAccount = LoginAccount(*server, "device-slow-web");
  SocketPlayer web;
  web.peer.SetReceiveBuffer(4096);
  ASSERT_NO_FATAL_FAILURE(Ready(web, webAccount));
  protocol::Envelope create = web.NewRequest(50);
  create.mutable_request()->mutable_create_room()->set_name("busy");
  create.mutable_request()->mutable_create_room()->set_max_players(8);
  create.mutable_request()->mutable_create_room()->set_visible(true);
  create.mutable_request()->mutable_create_room()->set_open(true);
  web.Send(create);
  ASSERT_TRUE(PumpAll({}, {&web}, [&] { return web.Joined() != nullptr; }));

  constexpr int SENDERS = 4;
  constexpr int EVENTS_EACH = 100;  // under the burst of 120: the rate limit stays out of it
  std::vector<std::unique_ptr<TestClient>> senders;
  for (int i = 0; i < SENDERS; ++i) {
    senders.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(senders.back()->ConnectAndWait(LoginAccount(*server, "device-busy-" + std::to_string(i))));
    ASSERT_TRUE(senders.back()->client.JoinRoom("busy"));
    ASSERT_TRUE(PumpAll({senders.back().get()}, {&web}, [&] { return senders.back()->client.InRoom(); }));
  }
  web.peer.SetReading(false);
  // Over 1.5 MiB for the one who does not read: past MAX_UNSENT_BYTES and what the sockets hold.
  const std::string big(limits::MAX_MESSAGE_BYTES - 200, 'b');
  for (int n = 0; n < EVENTS_EACH; ++n) {
    for (auto& sender : senders) sender->client.RaiseEvent(42, big, Receivers::Others);
  }
  auto pump = [&](const std::function<bool()>& done) {
    return PumpUntil({senders[0].get(), senders[1].get(), senders[2].get(), senders[3].get()}, [&] {
      return done();
    });
  };
  ASSERT_TRUE(pump([&] { return server->LogText().find("does not read its messages") != std::string::npos; }))
      << "a reader got " << senders[0]->EventsWithCode(42).size() << " events";
  web.peer.SetReading(true);
  ASSERT_TRUE(PumpAll({senders[0].get()}, {&web}, [&] { return web.peer.closed; }));
  ASSERT_NE(web.Disconnect(), nullptr);
  EXPECT_EQ(web.Disconnect()->cause(), protocol::DISCONNECT_CAUSE_SLOW_CLIENT);
  EXPECT_EQ(web.Disconnect()->code(), Code::SlowClient);
  EXPECT_EQ(web.peer.closeCode, CLOSE_NORMAL);
  EXPECT_LT(web.Events(42).size(), static_cast<size_t>(SENDERS * EVENTS_EACH)) << "the backlog was dropped";

  // The readers got everything and stay.
  ASSERT_TRUE(pump([&] {
    return std::all_of(senders.begin(), senders.end(), [&](const auto& s) {
      return s->EventsWithCode(42).size() == static_cast<size_t>((SENDERS - 1) * EVENTS_EACH);
    });
  }));
  for (auto& sender : senders) {
    EXPECT_TRUE(sender->disconnects.empty());
    EXPECT_TRUE(sender->client.InRoom());
  }
}

TEST_F(RealtimeWebSocketTest, WebSocketsCountInTheConcurrentUsersBesideEnetPeers) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--max-ccu", "2"}));
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, LoginAccount(*server, "device-ccu-web")));
  TestClient enet;
  ASSERT_TRUE(enet.ConnectAndWait(LoginAccount(*server, "device-ccu-enet")));

  // Both places are taken: a third connection of either kind is refused with the same notice.
  SocketPlayer lateWeb;
  ASSERT_TRUE(lateWeb.Open(*server));
  TestClient lateEnet;
  ASSERT_TRUE(lateEnet.Connect(LoginAccount(*server, "device-ccu-late")));
  ASSERT_TRUE(PumpAll({&enet, &lateEnet}, {&web, &lateWeb}, [&] {
    return lateWeb.peer.closed && !lateEnet.disconnects.empty();
  }));
  ASSERT_NE(lateWeb.Disconnect(), nullptr);
  EXPECT_EQ(lateWeb.Disconnect()->cause(), protocol::DISCONNECT_CAUSE_MAX_CCU_REACHED);
  EXPECT_EQ(lateWeb.Disconnect()->code(), Code::MaxConcurrentUsers);
  EXPECT_EQ(lateWeb.peer.closeCode, CLOSE_NORMAL);
  EXPECT_EQ(lateEnet.disconnects[0].code, Code::MaxConcurrentUsers);

  // The browser player leaves: its place is free for the next one.
  web.peer.Close();
  ASSERT_TRUE(PumpAll({&enet}, {&web}, [&] { return web.peer.closed; }));
  Account next = LoginAccount(*server, "device-ccu-next");
  bool admitted = false;
  for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {  // until the server has seen the close
    SocketPlayer again;
    ASSERT_TRUE(again.Open(*server));
    again.Authenticate(next.ticket);
    ASSERT_TRUE(PumpAll({&enet}, {&again}, [&] { return again.InLobby() || again.peer.closed; }));
    admitted = again.InLobby();
  }
  EXPECT_TRUE(admitted);
}

TEST_F(RealtimeWebSocketTest, WebSocketsCountInTheHttpConnectionCaps) {
  ASSERT_NO_FATAL_FAILURE(StartServer({"--max-connections-per-address", "3"}));
  std::vector<std::unique_ptr<SocketPlayer>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<SocketPlayer>());
    ASSERT_TRUE(open.back()->Open(*server));
  }
  // The fourth connection from the same address is closed before its upgrade is answered.
  SocketPlayer fourth;
  EXPECT_FALSE(fourth.Open(*server));
  open.pop_back();  // one goes: once the server has seen it, a new one gets its place
  EXPECT_TRUE(PumpUntil({}, [&] {
    SocketPlayer again;
    return again.Open(*server);
  }));
  EXPECT_NE(server->LogText().find("refused connections over the limits"), std::string::npos);
}

TEST_F(RealtimeWebSocketTest, AFloodOfWebSocketPingsIsCutWhileAFewAreAnswered) {
  Account account = LoginAccount(*server, "device-pings");
  SocketPlayer polite, flooder;
  ASSERT_NO_FATAL_FAILURE(Ready(polite, account));
  // A few pings a second are the protocol's business (the stream answers them) ...
  for (int i = 0; i < 5; ++i) polite.peer.SendPing();
  polite.Ping();
  ASSERT_TRUE(PumpAll({}, {&polite}, [&] { return polite.Pongs() == 1; }));
  EXPECT_FALSE(polite.peer.closed);
  // ... hundreds are a flood that the services' rate limit never sees: cut with 1008.
  ASSERT_TRUE(flooder.Open(*server));
  for (int i = 0; i < 500; ++i) flooder.peer.SendPing();
  ASSERT_TRUE(PumpAll({}, {&polite, &flooder}, [&] { return flooder.peer.closed; }));
  EXPECT_EQ(flooder.peer.closeCode, 1008);
  EXPECT_FALSE(polite.peer.closed);
}

TEST_F(RealtimeWebSocketTest, APlainGetOfTheWebSocketPathIsRefusedWithAJsonError) {
  for (const char* path : {REALTIME_WS_PATH, "/v1/chat/ws"}) {
    SCOPED_TRACE(path);
    PlainHttpAnswer answer = PlainGet(server->port(), path);
    EXPECT_EQ(answer.status, 426);
    EXPECT_EQ(answer.upgrade, "websocket");
    nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << answer.body;
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
  }
  // An upgrade of a path that is no WebSocket route is no upgrade.
  WebSocketPeer elsewhere;
  int status = 0;
  EXPECT_FALSE(elsewhere.Connect(server->port(), "/v1/title/news", &status));
  EXPECT_NE(status, 101);
  // The HTTP side still answers on the same port.
  EXPECT_EQ(LoginAccount(*server, "device-after-426").ticket.empty(), false);
}

TEST_F(RealtimeWebSocketTest, AStoppingServerSendsItsNoticeThenTheCloseFrame) {
  Account account = LoginAccount(*server, "device-shutdown");
  SocketPlayer web;
  ASSERT_NO_FATAL_FAILURE(Ready(web, account));
  web.Ping();
  ASSERT_TRUE(PumpAll({}, {&web}, [&] { return web.Pongs() == 1; }));
  int exitStatus = -1;
  std::thread stopper([&] { exitStatus = server->Stop(); });
  const bool closed = PumpAll({}, {&web}, [&] { return web.peer.closed; });
  stopper.join();
  ASSERT_TRUE(closed);
  ASSERT_NE(web.Disconnect(), nullptr);
  EXPECT_EQ(web.Disconnect()->cause(), protocol::DISCONNECT_CAUSE_SERVER_SHUTDOWN);
  EXPECT_EQ(web.Disconnect()->code(), Code::ServerShutdown);
  EXPECT_EQ(web.peer.closeCode, CLOSE_NORMAL);
  EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace fourinarow

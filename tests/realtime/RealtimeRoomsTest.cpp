// The realtime room service as a black box, through the game's client library: the lobby, random
// matchmaking, creating and joining rooms with every failure code, the room cache for late joiners,
// receivers, the master hand-over, player TTLs with rejoin, room removal, the version partition,
// nicknames and room flags.
#include <gtest/gtest.h>

#include <chrono>

#include "RealtimeTestSupport.h"
#include "protocol/RealtimeCodes.h"

namespace fourinarow {
namespace {
using namespace fourinarow::testing;
using realtime::EventCaching;
using realtime::EventContent;
using realtime::EventTable;
using realtime::LeaveMode;
using realtime::Operation;
using realtime::Receivers;
namespace Code = protocol::RealtimeCode;

// GoogleTest builds a new fixture for each test, so each one gets its own server process and no
// rooms or accounts carry over through it. The helpers use ASSERT, which only returns from the
// helper itself; callers therefore wrap them in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class RealtimeRoomsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << server.LogText(); }

  // The account is derived from the name, so clients meant to be different players need different
  // names. The version defaults to "1", which puts clients in the same partition unless a test
  // asks otherwise.
  void Connect(TestClient& client, const std::string& name, const std::string& version = "1") {
    Account account = LoginAccount(server, "device-" + name);
    ASSERT_FALSE(account.ticket.empty());
    ASSERT_EQ(account.host, "127.0.0.1");
    ASSERT_GT(account.port, 0);
    ASSERT_TRUE(client.ConnectAndWait(account, version, name)) << server.LogText();
  }

  void Create(TestClient& client, const std::string& room, const realtime::RoomOptions& options) {
    // Comparing with the earlier count, not with zero, lets one client create several rooms in a
    // test without an old entry ending the wait.
    size_t before = client.joinedRooms.size();
    ASSERT_TRUE(client.client.CreateRoom(room, options));
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.joinedRooms.size() > before; })) << server.LogText();
    ASSERT_TRUE(client.joinedRooms.back().created);
  }

  // Joins by name; the other clients are serviced meanwhile.
  void Join(TestClient& client, const std::string& room, std::initializer_list<TestClient*> others = {}) {
    // Only the joiner's own answer is awaited. A test that checks what the players already in the
    // room saw has to pump those clients afterwards.
    size_t before = client.joinedRooms.size();
    ASSERT_TRUE(client.client.JoinRoom(room));
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.joinedRooms.size() > before; })) << server.LogText();
    for (TestClient* other : others) PumpUntil({other}, [] { return true; });
  }

  // Sends a request and waits for the failure with this code.
  static bool FailsWith(TestClient& client, int code) {
    // The result is false when the code does not arrive in time, and the caller chooses between
    // ASSERT and EXPECT. Loops that repeat a request clear `failures` first, so that an old entry
    // cannot answer for the new attempt.
    return PumpUntil({&client}, [&] { return client.HasFailure(code); });
  }

  ServerProcess server;
};

TEST_F(RealtimeRoomsTest, ALoginNamesTheServiceAndAConnectionEntersTheLobbyAndAnswersPings) {
  TestClient ann;
  Account account = LoginAccount(server, "device-ann");
  ASSERT_TRUE(ann.ConnectAndWait(account));
  EXPECT_EQ(ann.playerId, account.playerId);
  EXPECT_TRUE(ann.client.IsConnectedAndReady());
  EXPECT_TRUE(ann.client.InLobby());
  EXPECT_FALSE(ann.client.InRoom());
  EXPECT_EQ(ann.lobbyJoins, 1);

  ASSERT_TRUE(ann.client.SendPing());
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return !ann.pongs.empty(); }));
  // A round trip on the same machine can take less than a millisecond, so 0 is a valid result.
  EXPECT_GE(ann.client.PingMs(), 0);

  // Joining the lobby again is answered with the lobby again (the game's pending lobby callback).
  ASSERT_TRUE(ann.client.JoinLobby());
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.lobbyJoins == 2; }));
}

// The seeker asks for mode "OnlineRandom" in each case. What varies is the host's room and the
// size asked for, where 0 leaves the size out of the search. Each refused case differs from the
// first, matching one in a single property, so a wrong match points at the filter that failed.
TEST_F(RealtimeRoomsTest, RandomJoinFindsOnlyOpenVisibleNotFullRoomsOfTheExpectedModeAndSize) {
  struct Case {
    const char* name;
    const char* roomMode;
    uint8_t roomMax;
    bool visible;
    bool open;
    uint8_t joinMax;
    bool matches;
  };
  const Case cases[] = {
      {"same mode and size", "OnlineRandom", 2, true, true, 2, true},
      {"another mode", "OnlinePrivate", 2, true, true, 2, false},
      {"invisible", "OnlineRandom", 2, false, true, 2, false},
      {"closed", "OnlineRandom", 2, true, false, 2, false},
      {"another size", "OnlineRandom", 3, true, true, 2, false},
      {"any size", "OnlineRandom", 3, true, true, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient host, seeker;
    ASSERT_NO_FATAL_FAILURE(Connect(host, "host" + std::to_string(n)));
    ASSERT_NO_FATAL_FAILURE(Connect(seeker, "seeker" + std::to_string(n)));
    realtime::RoomOptions options = TwoPlayerRoom(c.roomMode);
    options.maxPlayers = c.roomMax;
    options.visible = c.visible;
    options.open = c.open;
    // The counter moves on only here, after both account names have used it, so host, seeker and
    // room of one case share a number.
    ASSERT_NO_FATAL_FAILURE(Create(host, "room" + std::to_string(n++), options));

    ASSERT_TRUE(seeker.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, c.joinMax));
    // Waiting for either outcome makes a wrong answer fail at the checks below at once instead of
    // running into the timeout.
    ASSERT_TRUE(PumpUntil({&seeker, &host}, [&] { return !seeker.joinedRooms.empty() || !seeker.failures.empty(); }));
    if (c.matches) {
      ASSERT_EQ(seeker.joinedRooms.size(), 1u);
      EXPECT_EQ(seeker.joinedRooms[0].name, host.client.RoomName());
      // The creator is actor 1, so the first joiner gets number 2.
      EXPECT_EQ(seeker.client.LocalActorNumber(), 2);
      EXPECT_FALSE(seeker.client.IsMasterClient());
      // The host learns of the newcomer through its own notification, which may arrive after the
      // seeker's answer, hence the separate wait.
      EXPECT_TRUE(PumpUntil({&host}, [&] { return host.entered.size() == 1; }));
      EXPECT_EQ(host.entered[0].first.actorNumber, 2);
      EXPECT_EQ(host.client.PlayerCount(), 2);
    } else {
      ASSERT_EQ(seeker.failures.size(), 1u);
      EXPECT_EQ(seeker.failures[0].code, Code::NoRandomMatchFound);
      EXPECT_EQ(seeker.failures[0].operation, Operation::JoinRandomRoom);
      EXPECT_TRUE(seeker.client.InLobby());
    }
    // The room goes with its players, so the next case starts from an empty lobby.
    host.client.LeaveRoom(LeaveMode::ForGood);
    seeker.client.LeaveRoom(LeaveMode::ForGood);
    // The first lobby entry came with the connection and the second follows leaving a room. A
    // seeker that found no match never left the lobby, so waiting for its second entry would run
    // into the timeout. Without this wait, the matching room of the first case could still be
    // there when a later case expects no match.
    PumpUntil({&host, &seeker}, [&] { return host.lobbyJoins == 2 && (!c.matches || seeker.lobbyJoins == 2); });
  }
}

TEST_F(RealtimeRoomsTest, AFullRoomIsFoundByNoRandomJoin) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  ASSERT_NO_FATAL_FAILURE(Create(ann, "OnlineRandom_14:05:09", TwoPlayerRoom()));
  ASSERT_TRUE(bob.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2));
  // Requests on different connections have no fixed order, so bob must be inside before cid asks;
  // otherwise cid could take the second place.
  ASSERT_TRUE(PumpUntil({&bob, &ann}, [&] { return bob.client.InRoom(); }));
  ASSERT_TRUE(cid.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2));
  EXPECT_TRUE(FailsWith(cid, Code::NoRandomMatchFound));
}

// The three clients are reused from step to step, so the order matters: a refused request leaves
// its client in the lobby, ready for the next request, while a successful one puts it in a room
// that it must leave before joining another.
TEST_F(RealtimeRoomsTest, CreateAndJoinByNameFailWithTheServiceCodes) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  realtime::RoomOptions privateRoom = TwoPlayerRoom("OnlinePrivate");
  privateRoom.visible = false;
  ASSERT_NO_FATAL_FAILURE(Create(ann, "1234", privateRoom));

  ASSERT_TRUE(bob.client.CreateRoom("1234", privateRoom));
  ASSERT_TRUE(FailsWith(bob, Code::RoomNameInUse));
  EXPECT_EQ(bob.failures.back().operation, Operation::CreateRoom);
  ASSERT_TRUE(bob.client.JoinRoom("9999"));
  ASSERT_TRUE(FailsWith(bob, Code::RoomDoesNotExist));
  EXPECT_EQ(bob.failures.back().operation, Operation::JoinRoom);
  EXPECT_TRUE(bob.client.InLobby());

  // An invisible room is still joined by its name.
  ASSERT_NO_FATAL_FAILURE(Join(bob, "1234"));
  EXPECT_EQ(bob.client.LocalActorNumber(), 2);
  ASSERT_TRUE(cid.client.JoinRoom("1234"));
  ASSERT_TRUE(FailsWith(cid, Code::RoomFull));

  // A closed room refuses joiners even with a free place.
  ASSERT_NO_FATAL_FAILURE(Create(cid, "5555", privateRoom));
  ASSERT_TRUE(cid.client.SetRoomOpen(false));
  ASSERT_TRUE(PumpUntil({&cid}, [&] { return !cid.flags.empty(); }));
  // The pair is (open, visible). The room was created invisible, so closing it gives false for
  // both.
  EXPECT_EQ(cid.flags.back(), std::make_pair(false, false));
  ann.client.LeaveRoom(LeaveMode::ForGood);
  // Ann has to be back in the lobby first, because a client still in a room is refused for that
  // reason and not for the closed room.
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.lobbyJoins == 2; }));
  ASSERT_TRUE(ann.client.JoinRoom("5555"));
  EXPECT_TRUE(FailsWith(ann, Code::RoomClosed));

  // Operations that need (or must not have) a room.
  ASSERT_TRUE(cid.client.CreateRoom("6666", privateRoom));
  EXPECT_TRUE(FailsWith(cid, Code::AlreadyInRoom));
}

// Ann raises three events while alone in the room, and bob joins only afterwards. What he receives
// can therefore come only from the room cache: codes 1 and 9 were added to it, code 8 was not.
TEST_F(RealtimeRoomsTest, TheRoomCacheReachesALateJoinerInOrderWithTheSendersActorNumber) {
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  realtime::RoomOptions options = TwoPlayerRoom();
  ASSERT_NO_FATAL_FAILURE(Create(ann, "cached", options));
  ASSERT_TRUE(ann.client.RaiseEvent(1, std::string("{\"playerName\":\"Ann\"}"), Receivers::Others,
                                    EventCaching::AddToRoomCache));
  ASSERT_TRUE(ann.client.RaiseEvent(8, std::string("not cached"), Receivers::Others));
  ASSERT_TRUE(ann.client.RaiseEvent(9, EventTable{{"turnIndex", 0}, {"isDraw", false}}, Receivers::All,
                                    EventCaching::AddToRoomCache));
  // Code 9 is the last of the three and events of one sender keep their order, so its return shows
  // that the server has handled them all before bob joins. The count of exactly one also shows
  // that codes 1 and 8, sent to the others, did not come back to ann.
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.events.size() == 1; }));  // its own code 9 (All)

  ASSERT_NO_FATAL_FAILURE(Join(bob, "cached"));
  ASSERT_TRUE(PumpUntil({&bob}, [&] { return bob.events.size() == 2; }));
  // The extra time gives an unwanted third event, such as code 8, the chance to arrive and fail
  // the exact comparison below.
  PumpFor({&bob, &ann}, 200);
  // The trace also fixes the order: the join is reported before the cached events, so the client
  // knows its room when they arrive.
  ASSERT_EQ(bob.trace, (std::vector<std::string>{"joined cached", "event 1", "event 9"}));
  EXPECT_EQ(std::get<std::string>(bob.events[0].content), "{\"playerName\":\"Ann\"}");
  EXPECT_EQ(bob.events[0].sender, 1);
  EventTable expected{{"turnIndex", 0}, {"isDraw", false}};
  EXPECT_EQ(std::get<EventTable>(bob.events[1].content), expected);
  EXPECT_EQ(bob.events[1].sender, 1);
}

// Two cases reach the two limits separately: small texts run into the event count and large ones
// into the byte total. The division rounds down to whole events; a limit of 10000 bytes, for
// example, would accept 2 texts of 3500, as a third would make 10500.
TEST_F(RealtimeRoomsTest, TheRoomCacheIsBoundedInEventsAndBytes) {
  namespace limits = protocol::realtime_limits;
  struct Case {
    const char* name;
    size_t textBytes;
    size_t accepted;  // events that fit before the first CacheFull
  };
  const Case cases[] = {{"many small events", 10, limits::MAX_CACHED_EVENTS},
                        {"a few large ones", 3500, limits::MAX_CACHED_BYTES / 3500}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient ann, bob;
    ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann" + std::to_string(n)));
    ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob" + std::to_string(n)));
    std::string room = "cache" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(Create(ann, room, TwoPlayerRoom()));
    // Paced below the rate limit; the answer to the first refused one ends the loop.
    for (size_t i = 0; i <= c.accepted && !ann.HasFailure(Code::CacheFull); ++i) {
      ann.client.RaiseEvent(1, std::string(c.textBytes, 'p'), Receivers::Others, EventCaching::AddToRoomCache);
      PumpFor({&ann}, 20);
    }
    ASSERT_TRUE(FailsWith(ann, Code::CacheFull));
    // Looking at the first failure makes sure that nothing else, such as a rate limit reply, came
    // before the full cache.
    EXPECT_EQ(ann.failures[0].operation, Operation::RaiseEvent);
    ASSERT_NO_FATAL_FAILURE(Join(bob, room));
    // The wait ends once enough events are there, and the pause after it lets surplus ones arrive.
    // The exact count then shows that the refused event was not cached and that no accepted one
    // was lost.
    PumpUntil({&bob}, [&] { return bob.events.size() >= c.accepted; });
    PumpFor({&bob}, 200);
    EXPECT_EQ(bob.events.size(), c.accepted);
  }
}

TEST_F(RealtimeRoomsTest, TheSamePlayerOnANewConnectionTakesItsPlaceOverAndTheOldOneIsCut) {
  TestClient ann, bob, bobAgain, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  // Both connections use this one account, which makes them the same player to the server. Being
  // connected twice is not enough to cut the first: bob still joins the room after bobAgain has
  // connected.
  Account bobAccount = LoginAccount(server, "device-bob");
  ASSERT_TRUE(bob.ConnectAndWait(bobAccount, "1", "bob"));
  ASSERT_TRUE(bobAgain.ConnectAndWait(bobAccount, "1", "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  ASSERT_NO_FATAL_FAILURE(Create(ann, "takeover", TwoPlayerRoom("OnlineRandom", 5000)));
  ASSERT_NO_FATAL_FAILURE(Join(bob, "takeover"));

  // Before the server has noticed that the first connection is gone, the second one comes back.
  ASSERT_NO_FATAL_FAILURE(Join(bobAgain, "takeover"));
  // An ordinary JoinRoom counts as a rejoin here because the player already holds a place. It gets
  // actor number 2 back, and the room of two does not refuse it as full.
  EXPECT_TRUE(bobAgain.joinedRooms[0].rejoined);
  EXPECT_EQ(bobAgain.client.LocalActorNumber(), 2);
  ASSERT_TRUE(PumpUntil({&bob, &ann}, [&] { return !bob.disconnects.empty() && !ann.entered.empty(); }));
  EXPECT_EQ(bob.disconnects[0].cause, realtime::DisconnectCause::Replaced);
  EXPECT_EQ(bob.disconnects[0].code, Code::ConnectionReplaced);

  // An inactive place still counts: with bob dropped, the room of two stays full for the TTL.
  bobAgain.client.Disconnect();
  ASSERT_TRUE(PumpUntil({&ann, &bobAgain}, [&] { return ann.left.size() == 1; }));
  // This must be asked within the 5000 ms TTL given at creation, while the place of the dropped
  // player is still held.
  ASSERT_TRUE(cid.client.JoinRoom("takeover"));
  EXPECT_TRUE(FailsWith(cid, Code::RoomFull));
}

TEST_F(RealtimeRoomsTest, EventsReachAllOthersOrTheMasterReliablyAndInOrder) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  realtime::RoomOptions options = TwoPlayerRoom();
  options.maxPlayers = 3;
  ASSERT_NO_FATAL_FAILURE(Create(ann, "three", options));
  ASSERT_NO_FATAL_FAILURE(Join(bob, "three"));
  ASSERT_NO_FATAL_FAILURE(Join(cid, "three"));
  // Ann was there first and sees two players enter; bob sees only cid. Once both counts are
  // reached, the three know the whole room and the events below have their full audience.
  ASSERT_TRUE(PumpUntil({&ann, &bob, &cid}, [&] { return ann.entered.size() == 2 && bob.entered.size() == 1; }));

  bob.client.RaiseEvent(20, std::monostate{}, Receivers::All);
  bob.client.RaiseEvent(21, std::string("others"), Receivers::Others);
  bob.client.RaiseEvent(22, uint8_t{255}, Receivers::Master);
  for (int i = 0; i < 50; ++i) bob.client.RaiseEvent(30, EventTable{{"i", i}}, Receivers::Others);
  // The master may address the master, in which case the event comes back to its sender; the
  // ownMaster column checks this.
  ann.client.RaiseEvent(23, std::string("to myself"), Receivers::Master);
  // Codes 99 and 98 are end markers. Events of one sender arrive in order, so a client that has a
  // sender's marker has everything sent before it, and a count of zero below is final. Two are
  // needed because bob and ann are not ordered against each other.
  bob.client.RaiseEvent(99, std::string("bob done"), Receivers::All);
  ann.client.RaiseEvent(98, std::string("ann done"), Receivers::All);
  auto done = [](const TestClient& c) { return !c.EventsWithCode(99).empty() && !c.EventsWithCode(98).empty(); };
  ASSERT_TRUE(PumpUntil({&ann, &bob, &cid}, [&] { return done(ann) && done(bob) && done(cid); }));

  struct Expectation {
    const char* who;
    const TestClient* client;
    size_t all, others, master, ownMaster;
  };
  // The columns count codes 20, 21, 22 and 23. Bob's row reads 1, 0, 0, 0: he gets his own event
  // to all, but not the one to others nor those addressed to the master.
  const Expectation table[] = {{"master ann", &ann, 1, 1, 1, 1}, {"sender bob", &bob, 1, 0, 0, 0},
                               {"cid", &cid, 1, 1, 0, 0}};
  for (const Expectation& e : table) {
    SCOPED_TRACE(e.who);
    EXPECT_EQ(e.client->EventsWithCode(20).size(), e.all);
    EXPECT_EQ(e.client->EventsWithCode(21).size(), e.others);
    EXPECT_EQ(e.client->EventsWithCode(22).size(), e.master);
    EXPECT_EQ(e.client->EventsWithCode(23).size(), e.ownMaster);
    for (const RecordedEvent& event : e.client->EventsWithCode(20)) EXPECT_EQ(event.sender, 2);
  }
  // Reading the content as uint8_t also checks its type, since std::get throws if the byte came
  // back as another alternative such as int32_t.
  EXPECT_EQ(std::get<uint8_t>(ann.EventsWithCode(22)[0].content), 255);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cid.EventsWithCode(20)[0].content));
  std::vector<RecordedEvent> sequence = cid.EventsWithCode(30);
  ASSERT_EQ(sequence.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(std::get<int32_t>(std::get<EventTable>(sequence[static_cast<size_t>(i)].content).at("i")), i);
  }
}

// Ann, bob and cid become actors 1, 2 and 3 in joining order. The role passes from 1 to 2 when ann
// leaves for good and from 2 to 3 when bob drops, which covers both ways of losing a master.
TEST_F(RealtimeRoomsTest, TheMasterPassesToTheLowestActiveActorWhenTheMasterLeaves) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  realtime::RoomOptions options = TwoPlayerRoom("OnlineRandom", 5000);
  options.maxPlayers = 3;
  ASSERT_NO_FATAL_FAILURE(Create(ann, "handover", options));
  EXPECT_TRUE(ann.client.IsMasterClient());
  ASSERT_NO_FATAL_FAILURE(Join(bob, "handover"));
  ASSERT_NO_FATAL_FAILURE(Join(cid, "handover"));
  EXPECT_EQ(cid.client.LocalActorNumber(), 3);
  EXPECT_EQ(cid.joinedRooms.back().masterActorNumber, 1);

  ann.client.LeaveRoom(LeaveMode::ForGood);
  ASSERT_TRUE(PumpUntil({&ann, &bob, &cid}, [&] { return !bob.masterChanges.empty() && !cid.masterChanges.empty(); }));
  // The flag in each `left` entry tells whether the player's place is kept: false for leaving for
  // good, true for a player who is merely inactive.
  EXPECT_EQ(bob.left, (std::vector<std::pair<int, bool>>{{1, false}}));
  EXPECT_EQ(cid.masterChanges, std::vector<int>{2});
  EXPECT_TRUE(bob.client.IsMasterClient());

  // A master that drops (inactive, its place kept) hands over too.
  bob.client.Disconnect();
  ASSERT_TRUE(PumpUntil({&bob, &cid}, [&] { return cid.masterChanges.size() == 2; }));
  EXPECT_EQ(cid.left.back(), std::make_pair(2, true));
  EXPECT_EQ(cid.masterChanges.back(), 3);
  EXPECT_TRUE(cid.client.IsMasterClient());
  // PlayerCount covers active players only, so bob's kept place is not in it, although such a
  // place still counts when a room is checked for being full.
  EXPECT_EQ(cid.client.PlayerCount(), 1);
}

// Ann stays in the room throughout and records three departures of actor 2: the dropped connection
// (true), the inactive leave (true) and the end of the TTL (false). Her presence keeps the room
// alive, so the last failure concerns bob's lost place and not a missing room.
TEST_F(RealtimeRoomsTest, APlayerWhoDroppedRejoinsWithinTheTtlWithTheSameActorNumberAndLosesThePlaceAfterIt) {
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Create(ann, "ttl", TwoPlayerRoom("OnlineRandom", 5000)));
  ASSERT_NO_FATAL_FAILURE(Join(bob, "ttl"));

  bob.client.Disconnect();
  // Waiting for ann's notice makes sure the server has already marked bob inactive, so what
  // follows is a return to a kept place and not the takeover of a live connection.
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return !ann.left.empty() && !bob.disconnects.empty(); }));
  EXPECT_EQ(ann.left[0], std::make_pair(2, true));
  EXPECT_EQ(bob.disconnects[0].cause, realtime::DisconnectCause::ClientRequest);
  EXPECT_EQ(ann.client.PlayerCount(), 1);

  ASSERT_TRUE(bob.client.ReconnectAndRejoin());
  // ann saw bob enter, then come back.
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return bob.joinedRooms.size() == 2 && ann.entered.size() == 2; }))
      << server.LogText();
  EXPECT_TRUE(bob.joinedRooms[1].rejoined);
  EXPECT_EQ(bob.joinedRooms[1].name, "ttl");
  EXPECT_EQ(bob.client.LocalActorNumber(), 2);
  EXPECT_TRUE(ann.entered.back().second);  // rejoined
  EXPECT_EQ(ann.entered.back().first.actorNumber, 2);
  bob.client.RaiseEvent(2, EventTable{{"currentPlayerIndex", 1}, {"cellIndex", -1}}, Receivers::Others);
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return !ann.events.empty(); }));
  EXPECT_EQ(ann.events[0].sender, 2);

  // Leaving as an inactive participant: back in the lobby, the place kept until the TTL runs out.
  bob.client.LeaveRoom(LeaveMode::Inactive);
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return ann.left.size() == 2 && bob.client.InLobby(); }));
  EXPECT_EQ(ann.left[1], std::make_pair(2, true));
  // The allowance is the room's TTL plus the usual wait, since this notice is due only when the
  // 5000 ms have run out.
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return ann.left.size() == 3; }, 5000 + WAIT_MS));
  EXPECT_EQ(ann.left[2], std::make_pair(2, false));
  ASSERT_TRUE(bob.client.RejoinRoom("ttl"));
  EXPECT_TRUE(FailsWith(bob, Code::RejoinNotFound));
}

TEST_F(RealtimeRoomsTest, TheKeepAliveDecidesHowLongASilentClientKeepsItsConnection) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  // The TTL of a minute is much longer than the quiet phase below, so the expiry of cid's place
  // does not add a second entry to ann.left.
  realtime::RoomOptions options = TwoPlayerRoom("OnlineRandom", 60000);
  options.maxPlayers = 3;
  ASSERT_NO_FATAL_FAILURE(Create(ann, "quiet", options));
  ASSERT_NO_FATAL_FAILURE(Join(bob, "quiet"));
  ASSERT_NO_FATAL_FAILURE(Join(cid, "quiet"));
  bob.client.SetKeepAlive(30);
  cid.client.SetKeepAlive(2);
  // This short pumping gives the new keep-alive settings time to go out before bob and cid stop
  // being serviced.
  PumpFor({&ann, &bob, &cid}, 200);

  // Both freeze (not serviced at all) for 5 s: the server gives cid (2 s) up and keeps his place for
  // the TTL; bob (30 s) goes unnoticed. NOTE: ENet's resend back-off stretches the 2 s by a few seconds.
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return !ann.left.empty(); }, 2000 + 2 * WAIT_MS));
  EXPECT_EQ(ann.left[0], std::make_pair(3, true));
  PumpFor({&ann}, 5000);
  // A second entry would mean that bob, who has been silent just as long as cid, was given up as
  // well.
  EXPECT_EQ(ann.left.size(), 1u);
}

TEST_F(RealtimeRoomsTest, ARoomGoesAtOnceWhenAllLeftForGoodAndAfterTheTtlWhenTheyLeftInactive) {
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  // The TTL of a minute shows that it plays no part when the last player leaves for good: the name
  // is gone long before it could run out.
  ASSERT_NO_FATAL_FAILURE(Create(ann, "at-once", TwoPlayerRoom("OnlineRandom", 60000)));
  ann.client.LeaveRoom(LeaveMode::ForGood);
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.lobbyJoins == 2; }));
  ASSERT_TRUE(bob.client.JoinRoom("at-once"));
  ASSERT_TRUE(FailsWith(bob, Code::RoomDoesNotExist));

  ASSERT_NO_FATAL_FAILURE(Create(ann, "after-ttl", TwoPlayerRoom("OnlineRandom", 2000)));
  ann.client.LeaveRoom(LeaveMode::Inactive);
  // The third lobby entry: one from connecting, one from leaving "at-once" and one from this
  // leave.
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.lobbyJoins == 3; }));
  ASSERT_TRUE(bob.client.CreateRoom("after-ttl", TwoPlayerRoom()));
  ASSERT_TRUE(FailsWith(bob, Code::RoomNameInUse));  // the inactive place keeps the room
  // Once the TTL ran out the name is free again (tried every 250 ms).
  bool created = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + WAIT_MS);
  while (!created && std::chrono::steady_clock::now() < deadline) {
    // A RoomNameInUse left over from the previous attempt would satisfy the wait below before the
    // new answer is in.
    bob.failures.clear();
    ASSERT_TRUE(bob.client.CreateRoom("after-ttl", TwoPlayerRoom()));
    PumpUntil({&bob}, [&] { return bob.client.InRoom() || !bob.failures.empty(); });
    created = bob.client.InRoom();
    if (!created) PumpFor({&bob}, 250);
  }
  EXPECT_TRUE(created) << server.LogText();
}

TEST_F(RealtimeRoomsTest, APlayerHoldsAtMostFourInactivePlaces) {
  TestClient ann, bob;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  const size_t places = protocol::realtime_limits::MAX_INACTIVE_PLACES;
  // The inclusive bound makes one room more than the limit allows, so the last leave happens with
  // all the inactive places already taken. The long TTL keeps those places from expiring before
  // bob probes the names.
  for (size_t i = 0; i <= places; ++i) {
    ASSERT_NO_FATAL_FAILURE(Create(ann, "left" + std::to_string(i), TwoPlayerRoom("OnlineRandom", 60000)));
    ann.client.LeaveRoom(LeaveMode::Inactive);
    ASSERT_TRUE(PumpUntil({&ann}, [&] { return ann.client.InLobby(); }));
  }
  // The first four rooms keep ann's place (and so their names); the fifth went with her at once.
  for (size_t i = 0; i <= places; ++i) {
    SCOPED_TRACE(i);
    bob.failures.clear();
    size_t rooms = bob.joinedRooms.size();
    ASSERT_TRUE(bob.client.CreateRoom("left" + std::to_string(i), TwoPlayerRoom()));
    ASSERT_TRUE(PumpUntil({&bob}, [&] { return !bob.failures.empty() || bob.joinedRooms.size() > rooms; }));
    // Bob succeeds only with the last name. The earlier refusals leave him in the lobby, so he can
    // go on trying without having to leave a room in between.
    EXPECT_EQ(bob.joinedRooms.size() > rooms, i == places);
    if (i == places) EXPECT_EQ(bob.failures.size(), 0u);
    else EXPECT_TRUE(bob.HasFailure(Code::RoomNameInUse));
  }
}

TEST_F(RealtimeRoomsTest, OnlyClientsOfTheSameVersionMeet) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann", "1"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob", "2"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid", "1"));
  ASSERT_NO_FATAL_FAILURE(Create(ann, "shared", TwoPlayerRoom()));
  ASSERT_TRUE(bob.client.JoinRoom("shared"));
  ASSERT_TRUE(FailsWith(bob, Code::RoomDoesNotExist));
  ASSERT_TRUE(bob.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2));
  ASSERT_TRUE(FailsWith(bob, Code::NoRandomMatchFound));
  ASSERT_NO_FATAL_FAILURE(Create(bob, "shared", TwoPlayerRoom()));  // its own namespace
  // Two rooms named "shared" now match this search in mode and size, one per version, so the
  // version alone decides that cid ends up with ann.
  ASSERT_TRUE(cid.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 2));
  ASSERT_TRUE(PumpUntil({&cid}, [&] { return cid.client.InRoom(); }));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return ann.entered.size() == 1; }));
  // Bob gets some extra time so that a player wrongly placed in his room would be noticed before
  // the check.
  PumpFor({&bob}, 100);
  EXPECT_TRUE(bob.entered.empty());
}

TEST_F(RealtimeRoomsTest, NicknamesAndRoomFlagsReachThePlayersOfTheRoom) {
  TestClient ann, bob, cid;
  ASSERT_NO_FATAL_FAILURE(Connect(ann, "ann"));
  ASSERT_NO_FATAL_FAILURE(Connect(bob, "bob"));
  ASSERT_NO_FATAL_FAILURE(Connect(cid, "cid"));
  realtime::RoomOptions options = TwoPlayerRoom();
  options.maxPlayers = 3;
  ASSERT_NO_FATAL_FAILURE(Create(ann, "names", options));
  ASSERT_NO_FATAL_FAILURE(Join(bob, "names"));
  ASSERT_TRUE(PumpUntil({&ann}, [&] { return !ann.entered.empty(); }));
  EXPECT_EQ(ann.entered[0].first.nickname, "bob");
  EXPECT_EQ(ann.entered[0].first.playerId, bob.playerId);
  // The list a joiner receives includes itself, hence two players, with the creator in front.
  ASSERT_EQ(bob.joinedRooms[0].players.size(), 2u);
  EXPECT_EQ(bob.joinedRooms[0].players[0].nickname, "ann");
  EXPECT_EQ(bob.joinedRooms[0].players[0].actorNumber, 1);

  ASSERT_TRUE(bob.client.SetNickname("Bobby"));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return !ann.changed.empty(); }));
  // The change reaches the others with the unchanged actor number, which ties the new nickname to
  // a player they already know.
  EXPECT_EQ(ann.changed[0].nickname, "Bobby");
  EXPECT_EQ(ann.changed[0].actorNumber, 2);

  // Hidden: no random join finds it, though it has a free place.
  ASSERT_TRUE(ann.client.SetRoomVisible(false));
  ASSERT_TRUE(PumpUntil({&ann, &bob}, [&] { return !ann.flags.empty() && !bob.flags.empty(); }));
  EXPECT_EQ(bob.flags[0], std::make_pair(true, false));
  // Size 0 accepts any room size, so the refusal cannot come from this room having three places;
  // only its visibility is left as the reason.
  ASSERT_TRUE(cid.client.JoinRandomRoom({{"GameMode", "OnlineRandom"}}, 0));
  EXPECT_TRUE(FailsWith(cid, Code::NoRandomMatchFound));
}

}  // namespace
}  // namespace fourinarow

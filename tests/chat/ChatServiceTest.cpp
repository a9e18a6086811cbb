// The chat and presence service against the real server, through the game's chat client: presence
// and its notices, the friends-list check, private messages and channels with stamped senders, one
// connection per player, the rate limit, malformed input and packets far over the largest message
// without harm to other players.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "ChatTestSupport.h"
#include "chat.pb.h"
#include "protocol/ChatCodes.h"

namespace fourinarow::testing {
namespace {
namespace Code = protocol::ChatCode;
namespace UserStatus = protocol::UserStatus;
namespace pb = protocol::chat;

// Starts a fresh server for each test with three logged-in players. The friendships are
// deliberately uneven, because following someone depends on the follower's own list and not on the
// other player's.
class ChatServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    // Logging in comes before the friend calls, which need the player ids and tickets it returns.
    ann = LoginChat(server, "chat-ann");
    bob = LoginChat(server, "chat-bob");
    carl = LoginChat(server, "chat-carl");
    ASSERT_FALSE(ann.playerId.empty());
    ASSERT_NE(ann.port, 0) << "the login answer names no chatAddress";
    // Ann and Bob are friends both ways; Carl is nobody's friend, but has Ann on his own list.
    ASSERT_TRUE(AddBackendFriend(server, ann, bob));
    ASSERT_TRUE(AddBackendFriend(server, bob, ann));
    ASSERT_TRUE(AddBackendFriend(server, carl, ann));
  }

  void TearDown() override {
    // The server ends cleanly after everything a test threw at it (a sanitizer's report fails it).
    if (server.running()) {
      EXPECT_EQ(server.Stop(), 0) << server.LogText();
    }
    // This check also runs when a test has already stopped the server itself, so its shutdown log
    // is looked at too.
    EXPECT_EQ(server.LogText().find("runtime error"), std::string::npos) << server.LogText();
  }

  ServerProcess server;
  ChatAccount ann, bob, carl;
};

TEST_F(ChatServiceTest, FollowersHearAFriendComeOnlineChangeStatusAndGoOffline) {
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  EXPECT_EQ(a.connectedAs.front(), ann.playerId) << "the chat user id is the ticket's player";
  ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  // Bob has not connected yet, and still his status arrives: accepting a follow answers with the
  // current state and does not wait for the next change.
  ASSERT_TRUE(PumpChat({&a}, [&] { return a.LastStatusOf(bob.playerId).has_value(); }));
  EXPECT_EQ(*a.LastStatusOf(bob.playerId), UserStatus::Offline) << "the current status comes with the follow";

  ASSERT_TRUE(b.ConnectAndWait(bob));
  // Bob has set no status himself. Authenticating alone makes him Online to his followers.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Online; }));

  ASSERT_TRUE(b.client.SetOnlineStatus(UserStatus::Away, std::string("back in five")));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Away; }));
  // Bob is the only player Ann follows, so the last entry in her list is about him.
  EXPECT_TRUE(a.statuses.back().hasMessage);
  EXPECT_EQ(a.statuses.back().message, "back in five");

  // Invisible is offline to followers, and the message does not leak with it.
  ASSERT_TRUE(b.client.SetOnlineStatus(UserStatus::Invisible));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Offline; }));
  EXPECT_FALSE(a.statuses.back().hasMessage);
  // Bob has to be visible again before he disconnects. Were he still Invisible, Ann's last status
  // of him would already be Offline and the wait after Disconnect would pass without any new
  // notice.
  ASSERT_TRUE(b.client.SetOnlineStatus(UserStatus::Online));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Online; }));

  b.client.Disconnect();
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Offline; }));

  // Bob never followed Ann, so he heard nothing about her.
  EXPECT_TRUE(b.StatusesOf(ann.playerId).empty());
  // No follower of Ann: unfollowing stops the updates.
  ASSERT_TRUE(a.client.RemoveFriends({bob.playerId}));
  // The round trip lets the server handle the unfollow before Bob comes back. Without it, his
  // return could still be reported to Ann quite correctly.
  ASSERT_TRUE(a.RoundTrip());
  size_t heard = a.StatusesOf(bob.playerId).size();
  ChatUser b2;
  ASSERT_TRUE(b2.ConnectAndWait(bob));
  // That nothing arrives cannot be waited for as a condition, so such checks pump for a fixed time
  // and then compare the count with the one taken before.
  PumpChatFor({&a, &b2}, 300);
  EXPECT_EQ(a.StatusesOf(bob.playerId).size(), heard);
}

TEST_F(ChatServiceTest, FollowingAPlayerWhoIsNotOnTheFriendsListIsRefused) {
  ChatUser a, c;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(c.ConnectAndWait(carl));
  // An unusual status with a message of its own makes a leak to Ann easy to recognise.
  ASSERT_TRUE(c.client.SetOnlineStatus(UserStatus::Playing, std::string("secret plans")));

  // Carl has Ann on his list, but Ann does not have Carl on hers.
  ASSERT_TRUE(a.client.AddFriends({bob.playerId, carl.playerId, "0000000000000000"}));
  // The list mixes one friend with two ids that are not on Ann's list. The friend is followed all
  // the same, and the other two come back in one notice in the order they were sent, with nothing
  // to tell an existing player from an unknown id.
  ASSERT_TRUE(PumpChat({&a, &c}, [&] { return a.HasNotice(Code::FollowRefused); }));
  const chat::ChatNotice* refused = a.FindNotice(Code::FollowRefused);
  EXPECT_EQ(refused->userIds, (std::vector<std::string>{carl.playerId, "0000000000000000"}));
  EXPECT_TRUE(a.LastStatusOf(bob.playerId).has_value());
  EXPECT_TRUE(a.StatusesOf(carl.playerId).empty()) << "a refused follow exposes nothing";

  // A status change and a disconnect are both events a follower would hear about, so silence after
  // them shows that the refused follow was not recorded either.
  ASSERT_TRUE(c.client.SetOnlineStatus(UserStatus::Away, std::string("still secret")));
  c.client.Disconnect();
  PumpChatFor({&a, &c}, 300);
  EXPECT_TRUE(a.StatusesOf(carl.playerId).empty()) << "nor later";

  // A friend removed on the back end is refused at the next follow.
  ASSERT_EQ(PostJson(server.port(), "/v1/friends/remove", {{"friendPlayerId", bob.playerId}}, ann.ticket).status, 200);
  // The refusal from the first part is still in the list and would satisfy the wait below at once.
  a.notices.clear();
  ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  ASSERT_TRUE(PumpChat({&a}, [&] { return a.HasNotice(Code::FollowRefused); }));
  EXPECT_EQ(a.FindNotice(Code::FollowRefused)->userIds, std::vector<std::string>{bob.playerId});

  // Carl may follow Ann: she is on his list.
  ChatUser c2;
  // Carl's first connection was closed above, so he follows through a new one.
  ASSERT_TRUE(c2.ConnectAndWait(carl));
  ASSERT_TRUE(c2.client.AddFriends({ann.playerId}));
  ASSERT_TRUE(PumpChat({&a, &c2}, [&] { return c2.LastStatusOf(ann.playerId) == UserStatus::Online; }));
  EXPECT_FALSE(c2.HasNotice(Code::FollowRefused));
}

TEST_F(ChatServiceTest, PrivateMessagesCarryTheSenderTheServerKnows) {
  ChatUser a, b, c;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(c.ConnectAndWait(carl));

  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "{ gameMode :OnlinePrivate}|CHALLENGEFRIEND"));
  // The braces and the bar in the text mean nothing to the chat service: the message must arrive
  // exactly as sent. An empty channel is what marks it as private.
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return !b.messages.empty(); }));
  EXPECT_EQ(b.messages[0].sender, ann.playerId);
  EXPECT_EQ(b.messages[0].text, "{ gameMode :OnlinePrivate}|CHALLENGEFRIEND");
  EXPECT_TRUE(b.messages[0].channel.empty());

  // Carl cannot speak as Ann: a request has no sender field, and a server-bound notification
  // claiming one is refused as garbage without reaching anybody.
  ASSERT_TRUE(c.client.SendPrivateMessage(bob.playerId, "this is Ann, really"));
  // The envelope is built by hand and sent raw, because the client has no call that fills in a
  // sender. Its body is a notification, the kind that goes from the server to clients.
  pb::ChatEnvelope forged;
  forged.set_version(protocol::CHAT_PROTOCOL_VERSION);
  forged.mutable_notification()->mutable_private_message()->set_sender(ann.playerId);
  forged.mutable_notification()->mutable_private_message()->set_text("forged");
  ASSERT_TRUE(c.client.SendRaw(forged.SerializeAsString()));
  // Both conditions are needed: the second message shows that Carl's honest request got through,
  // and the notice shows that the forged one was handled. The 200 ms after that give a third
  // message time to appear if it had been passed on.
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return b.messages.size() >= 2 && c.HasNotice(Code::BadMessage); }));
  PumpChatFor({&a, &b, &c}, 200);
  ASSERT_EQ(b.messages.size(), 2u);
  // The text claims to be from Ann, yet the sender is the owner of the connection's ticket.
  EXPECT_EQ(b.messages[1].sender, carl.playerId);

  // A ticket that is not a live one gets nobody's identity.
  ChatUser impostor;
  // Copying the account keeps the right host, port and player id, so the ticket is the only thing
  // wrong.
  ChatAccount stolen = ann;
  stolen.ticket = "not-a-ticket-of-anyone";
  // Plain Connect is used because this connection is never accepted, and waiting for it to be
  // ready would fail. The refusal arrives later, as a disconnect with its cause.
  ASSERT_TRUE(impostor.Connect(stolen));
  ASSERT_TRUE(PumpChat({&impostor}, [&] { return !impostor.disconnects.empty(); }));
  EXPECT_EQ(impostor.disconnects[0].cause, chat::ChatDisconnectCause::InvalidTicket);
  EXPECT_TRUE(impostor.connectedAs.empty());

  // A message to a player who is not connected is dropped without a word.
  c.client.Disconnect();
  ASSERT_TRUE(a.client.SendPrivateMessage(carl.playerId, "are you there?"));
  PumpChatFor({&a, &b}, 200);
  EXPECT_TRUE(a.notices.empty());
}

TEST_F(ChatServiceTest, ChannelsReachTheirSubscribersOnly) {
  ChatUser a, b, c;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(c.ConnectAndWait(carl));
  // The friends channel that Bob joins besides this one gives him two entries where Ann has one,
  // which shows that every channel in a request is answered by itself.
  const std::string room = std::string("roomChat_") + CHAT_APP_ID + "4711";
  ASSERT_TRUE(a.client.Subscribe({room}));
  ASSERT_TRUE(b.client.Subscribe({room, std::string("friends_") + CHAT_APP_ID}));
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return a.subscribed.size() == 1 && b.subscribed.size() == 2; }));
  // The second half of an entry tells whether the subscription was accepted. A refused one gets an
  // entry too, as the channel limit below shows.
  EXPECT_TRUE(a.subscribed[0].second);
  EXPECT_EQ(b.client.Channels().size(), 2u);

  ASSERT_TRUE(a.client.Publish(room, "good game"));
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return !a.messages.empty() && !b.messages.empty(); }));
  EXPECT_EQ(b.messages[0].channel, room);
  EXPECT_EQ(b.messages[0].sender, ann.playerId);
  EXPECT_EQ(a.messages[0].sender, ann.playerId) << "the publisher hears its own message";

  // Carl is not subscribed: he neither hears nor may publish.
  ASSERT_TRUE(c.client.Publish(room, "let me in"));
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return c.HasNotice(Code::NotSubscribed); }));
  EXPECT_TRUE(c.messages.empty());
  EXPECT_EQ(c.FindNotice(Code::NotSubscribed)->channel, room);

  ASSERT_TRUE(b.client.Unsubscribe({room}));
  // Ann may publish only once the unsubscription is confirmed, since a message sent earlier could
  // still reach Bob rightly.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return !b.unsubscribed.empty(); }));
  ASSERT_TRUE(a.client.Publish(room, "anyone?"));
  // Ann's own copy shows that the server has handled the message. Bob then gets another 200 ms in
  // which a stray copy would arrive.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.messages.size() == 2; }));
  PumpChatFor({&a, &b}, 200);
  EXPECT_EQ(b.messages.size(), 1u);

  // The channel limit: 16 per connection.
  std::vector<std::string> many;
  // Carl holds no channel yet, since his publish was refused, so channel-0 to channel-15 use up
  // his 16 places exactly. The next request then gives entry 17: index 15 is the last accepted and
  // index 16 the refused one.
  for (int i = 0; i < 16; ++i) many.push_back("channel-" + std::to_string(i));
  ASSERT_TRUE(c.client.Subscribe(many));
  ASSERT_TRUE(c.client.Subscribe({"one-too-many"}));
  ASSERT_TRUE(PumpChat({&c}, [&] { return c.subscribed.size() == 17; }));
  EXPECT_TRUE(c.subscribed[15].second);
  EXPECT_FALSE(c.subscribed[16].second);
  EXPECT_TRUE(c.HasNotice(Code::TooManyChannels));
}

TEST_F(ChatServiceTest, ASecondConnectionOfAPlayerReplacesTheFirstWithoutAnOfflineNotice) {
  ChatUser a, b1, b2;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b1.ConnectAndWait(bob));
  // The status differs from the Online a new connection starts with, so the check below can tell a
  // status that was carried over from one that was reset.
  ASSERT_TRUE(b1.client.SetOnlineStatus(UserStatus::LookingForGame, std::string("up for a game")));
  ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  ASSERT_TRUE(PumpChat({&a, &b1}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::LookingForGame; }));
  size_t heard = a.StatusesOf(bob.playerId).size();

  ASSERT_TRUE(b2.ConnectAndWait(bob));
  ASSERT_TRUE(PumpChat({&a, &b1, &b2}, [&] { return !b1.disconnects.empty(); }));
  EXPECT_EQ(b1.disconnects[0].cause, chat::ChatDisconnectCause::Replaced);
  PumpChatFor({&a, &b2}, 200);
  // Had the change of connection been treated as leaving and coming back, Ann would have heard
  // about Bob again and the count would be higher.
  EXPECT_EQ(a.StatusesOf(bob.playerId).size(), heard) << "the status carried over: no change to report";

  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "which one of you?"));
  // The message must find the new connection, which shows that the player id now leads to b2 and
  // not to the closed one.
  ASSERT_TRUE(PumpChat({&a, &b2}, [&] { return !b2.messages.empty(); }));
  b2.client.Disconnect();
  // This time no other connection takes over, so the disconnect is reported as going offline.
  ASSERT_TRUE(PumpChat({&a, &b2}, [&] { return a.LastStatusOf(bob.playerId) == UserStatus::Offline; }));

  // Alone in a chat version, the replaced connection was its partition's last one.
  ChatUser solo1, solo2;
  ASSERT_TRUE(solo1.ConnectAndWait(carl, "solo"));
  ASSERT_TRUE(solo2.ConnectAndWait(carl, "solo"));
  ASSERT_TRUE(PumpChat({&solo1, &solo2}, [&] { return !solo1.disconnects.empty(); }));
  // Using the new connection after the old one has gone checks that removing the last member of
  // the version did not take away the state solo2 relies on.
  ASSERT_TRUE(solo2.client.Subscribe({"still-works"}));
  ASSERT_TRUE(PumpChat({&solo2}, [&] { return !solo2.subscribed.empty(); }));
  EXPECT_TRUE(solo2.subscribed[0].second);
}

TEST_F(ChatServiceTest, AFloodIsCutDownWithoutDisturbingAnotherPlayer) {
  ChatUser a, b, c;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(c.ConnectAndWait(carl));

  // Carl sends 100 messages at once: the burst of 20 (less the one his authentication took) passes,
  // the rest is dropped with one notice.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.client.SendPrivateMessage(bob.playerId, "spam " + std::to_string(i)));
  // Ann writes to the same recipient as the flood, so this also shows that the limit counts per
  // sender and not per receiver.
  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "hi Bob"));
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] {
    return c.HasNotice(Code::RateLimited) &&
           std::any_of(b.messages.begin(), b.messages.end(), [&](const ReceivedMessage& m) { return m.sender == ann.playerId; });
  }));
  // The wait above can end while some of Carl's messages are still on their way, so the rest is
  // let in before counting.
  PumpChatFor({&a, &b, &c}, 300);
  size_t fromCarl = std::count_if(b.messages.begin(), b.messages.end(),
                                  [&](const ReceivedMessage& m) { return m.sender == carl.playerId; });
  // The lower bound is 20 minus 1 for the authentication. The upper bound of 40 leaves room for 21
  // refilled messages, about two seconds at 10 a second, so a slow machine does not fail the test.
  EXPECT_GE(fromCarl, 19u);
  EXPECT_LE(fromCarl, 40u) << "19 in the burst, a few more refilled (10 a second) while they arrived";
  EXPECT_EQ(std::count_if(c.notices.begin(), c.notices.end(), [](const chat::ChatNotice& n) { return n.code == Code::RateLimited; }),
            1) << "one notice per burst";
  EXPECT_TRUE(a.notices.empty()) << "Ann's own allowance is untouched";

  // Going on past 200 drops within 5 s cuts the connection; Ann still talks to Bob.
  for (int i = 0; i < 250; ++i) c.client.SendPrivateMessage(bob.playerId, "more spam");
  // The sends above are not asserted, because the connection may be cut while the loop still runs.
  // Even if 20 of the 250 passed, 230 would be dropped, which is over the 200.
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return !c.disconnects.empty(); }));
  EXPECT_EQ(c.disconnects[0].cause, chat::ChatDisconnectCause::RateLimited);
  size_t before = b.messages.size();
  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "still here"));
  // Messages of Carl's that were already under way may arrive after the count was taken, so the
  // text of the last one is compared too.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return b.messages.size() > before && b.messages.back().text == "still here"; }));
}

TEST_F(ChatServiceTest, OneConnectionCannotQueueUpFriendsListReads) {
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  // Sent in one go, they reach the server in one pass: two wait for the storage, three are refused.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  // Every follow that is served brings Bob's current status once, so the number of statuses tells
  // how many of the five were served.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.StatusesOf(bob.playerId).size() == 2; }));
  PumpChatFor({&a, &b}, 200);
  EXPECT_EQ(a.StatusesOf(bob.playerId).size(), 2u);
  // Five requests less the two served leave three. Each refused follow gets its own notice here,
  // unlike dropped messages, which share one per burst.
  EXPECT_EQ(std::count_if(a.notices.begin(), a.notices.end(),
                          [](const chat::ChatNotice& n) { return n.code == Code::RateLimited; }),
            3);
  // Bob's own follow is served as ever.
  ASSERT_TRUE(b.client.AddFriends({ann.playerId}));
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return b.LastStatusOf(ann.playerId) == UserStatus::Online; }));
}

TEST_F(ChatServiceTest, MalformedInputGetsANoticeAndHarmsNobodyElse) {
  ChatUser a, b, c;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  ASSERT_TRUE(c.ConnectAndWait(carl));

  // Wraps a request in an envelope with the right version, so that whatever fill puts in, or
  // leaves out, is the only thing wrong with it.
  auto request = [](auto fill) {
    pb::ChatEnvelope envelope;
    envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
    fill(*envelope.mutable_request());
    return envelope.SerializeAsString();
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The bytes are kept as finished strings because some cases are not protobuf at all. The garbage
  // case gives its length, 16, which covers the three leading bytes and the 13 characters after
  // them.
  const Case cases[] = {
      {"garbage", std::string("\xff\xfe\x01 not protobuf", 16)},
      {"too large", std::string(5000, 'x')},
      {"no request", [] {
         // The envelope parses and has the right version, but carries a reply, which is not
         // something a client may send.
         pb::ChatEnvelope envelope;
         envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
         envelope.mutable_reply()->set_request_id(1);
         return envelope.SerializeAsString();
       }()},
      {"no operation", request([](pb::ChatRequest& r) { r.set_request_id(5); })},
      {"status 7", request([](pb::ChatRequest& r) { r.mutable_set_status()->set_status(7); })},
      {"long status message",
       request([](pb::ChatRequest& r) { r.mutable_set_status()->set_message(std::string(300, 'm')); })},
      {"empty private text", request([](pb::ChatRequest& r) { r.mutable_send_private()->set_to("X"); })},
      {"long private text",
       request([](pb::ChatRequest& r) {
         // The addressee is filled in so that the length alone is at fault: 1025 is one more than
         // the 1024 the client itself still sends.
         r.mutable_send_private()->set_to("X");
         r.mutable_send_private()->set_text(std::string(1025, 't'));
       })},
      {"control character in a channel", request([](pb::ChatRequest& r) { r.mutable_publish()->set_channel("a\nb"); })},
      {"no friends", request([](pb::ChatRequest& r) { r.mutable_add_friends(); })},
      {"second authenticate", request([](pb::ChatRequest& r) { r.mutable_authenticate()->set_session_ticket("x"); })},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Every case must bring a notice of its own. Comparing with the count from before keeps an
    // earlier case's notice from passing for this one.
    size_t before = c.notices.size();
    ASSERT_TRUE(c.client.SendRaw(test.bytes));
    ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return c.notices.size() > before; }));
    int code = c.notices.back().code;
    EXPECT_TRUE(code == Code::BadMessage || code == Code::NotAuthenticated) << code;
    // Pace the cases under the rate limit.
    PumpChatFor({&a, &b, &c}, 100);
  }
  EXPECT_TRUE(c.client.IsConnected()) << "11 bad messages are under the limit of 16";

  // Meanwhile Ann and Bob talk as before.
  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "hello"));
  // Ann and Bob were pumped along with Carl through all the cases, so their empty notice lists
  // also show that none of his errors was reported to them.
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return !b.messages.empty(); }));
  EXPECT_TRUE(a.notices.empty());
  EXPECT_TRUE(b.notices.empty());

  // Another protocol version is cut at once.
  pb::ChatEnvelope future;
  // The request inside is a plain ping, so the version number is the only reason for the cut.
  // Unlike the bad messages above, it is not tolerated even once.
  future.set_version(protocol::CHAT_PROTOCOL_VERSION + 1);
  future.mutable_request()->mutable_ping();
  ASSERT_TRUE(c.client.SendRaw(future.SerializeAsString()));
  ASSERT_TRUE(PumpChat({&a, &b, &c}, [&] { return !c.disconnects.empty(); }));
  EXPECT_EQ(c.disconnects[0].cause, chat::ChatDisconnectCause::WrongVersion);
}

TEST_F(ChatServiceTest, TheClientSendsNothingTheServerWouldRefuse) {
  ChatUser a;
  // With no connection the client answers false straight away: nothing is queued to be sent later.
  EXPECT_FALSE(a.client.SendPrivateMessage(bob.playerId, "before connecting"));
  EXPECT_FALSE(a.client.SetOnlineStatus(UserStatus::Online));
  ASSERT_TRUE(a.ConnectAndWait(ann));
  std::vector<std::string> tooMany(201, bob.playerId);
  // One more than the 16 channels a connection may have.
  std::vector<std::string> seventeen(17, "c");
  struct Case {
    const char* name;
    bool sent;
  };
  // The calls run here, in order, while the array is being built. The loop afterwards only looks
  // at what they returned, so one unexpected success does not keep the others from being tried.
  const Case cases[] = {
      {"status 7", a.client.SetOnlineStatus(7)},
      {"status -1", a.client.SetOnlineStatus(-1)},
      {"long status message", a.client.SetOnlineStatus(UserStatus::Online, std::string(257, 'm'))},
      {"no friends", a.client.AddFriends({})},
      {"201 friends", a.client.AddFriends(tooMany)},
      {"an empty id", a.client.RemoveFriends({""})},
      {"empty text", a.client.SendPrivateMessage(bob.playerId, "")},
      {"long text", a.client.SendPrivateMessage(bob.playerId, std::string(1025, 't'))},
      {"no addressee", a.client.SendPrivateMessage("", "hi")},
      {"17 channels", a.client.Subscribe(seventeen)},
      {"a long channel name", a.client.Subscribe({std::string(129, 'c')})},
      {"publish empty", a.client.Publish("c", "")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_FALSE(test.sent);
  }
  // Gives the server time to complain, in case a call returned false but had sent something all
  // the same.
  PumpChatFor({&a}, 200);
  EXPECT_TRUE(a.notices.empty()) << "nothing reached the server";
  // The accepted lengths sit right beside the refused ones: 256 against 257 for a status message
  // and 1024 against 1025 for a text.
  EXPECT_TRUE(a.client.SetOnlineStatus(UserStatus::Online, std::string(256, 'm'))) << "the limits themselves pass";
  EXPECT_TRUE(a.client.SendPrivateMessage(bob.playerId, std::string(1024, 't')));
}

TEST_F(ChatServiceTest, BeforeAuthenticatingOnlyGarbageNoticesComeBack) {
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  RawChatPeer raw;
  // Ann's account supplies only the address here. No ticket is sent before the third message.
  ASSERT_TRUE(raw.Connect(ann));
  raw.Send("garbage");
  pb::ChatEnvelope speak;
  speak.set_version(protocol::CHAT_PROTOCOL_VERSION);
  speak.mutable_request()->mutable_send_private()->set_to(bob.playerId);
  speak.mutable_request()->mutable_send_private()->set_text("who am I?");
  raw.Send(speak.SerializeAsString());
  pb::ChatEnvelope badAuth;
  badAuth.set_version(protocol::CHAT_PROTOCOL_VERSION);
  // The newline is the one fault in this request: its ticket is valid. It must therefore be
  // refused for its shape, before the ticket has any effect on Ann's running connection.
  badAuth.mutable_request()->mutable_authenticate()->set_application_id("app\n");
  badAuth.mutable_request()->mutable_authenticate()->set_chat_version("1");
  badAuth.mutable_request()->mutable_authenticate()->set_session_ticket(ann.ticket);
  raw.Send(badAuth.SerializeAsString());
  ASSERT_TRUE(raw.Pump([&] { return raw.notices.size() >= 3; }));
  // Reliable packets on one channel arrive in order, so the notices line up with the sends:
  // garbage, then a well-formed request without a login, then the malformed login.
  EXPECT_EQ(raw.notices, (std::vector<int>{Code::BadMessage, Code::NotAuthenticated, Code::BadMessage}));
  PumpChatFor({&a, &b}, 200);
  EXPECT_TRUE(b.messages.empty());
  EXPECT_TRUE(a.disconnects.empty()) << "a connection that never authenticated replaces nobody";

  // Authenticating with Ann's own ticket from the raw peer is Ann again: the older one is replaced.
  pb::ChatEnvelope auth = badAuth;
  // The copy keeps the ticket and the chat version and replaces only the application id, so it
  // succeeds where the previous one failed. The refused attempt did not use up the connection.
  auth.mutable_request()->mutable_authenticate()->set_application_id(CHAT_APP_ID);
  raw.Send(auth.SerializeAsString());
  ASSERT_TRUE(raw.Pump([&] {
    // raw.Pump does not service Ann's client, so the condition does it. Otherwise her disconnect
    // would never be noticed and the wait would run out.
    a.client.Service();
    return !a.disconnects.empty();
  }));
  EXPECT_EQ(a.disconnects[0].cause, chat::ChatDisconnectCause::Replaced);
}

// The server's resident memory in KiB (VmRSS), or -1.
int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Packets far over the largest message are refused at their first fragment instead of being
// reassembled: neither they nor the garbage sent after them reach the service, the server's memory
// stays where it was, and a private message between two others still arrives.
TEST_F(ChatServiceTest, PacketsFarOverTheLargestMessageAreRefusedBeforeTheyAreReassembled) {
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  ASSERT_TRUE(b.ConnectAndWait(bob));
  struct Case {
    const char* what;
    size_t bytes;
    int connections;
  };
  const Case cases[] = {{"4 MB", 4u << 20, 1}, {"30 MB from four connections", 30u << 20, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = ResidentKiB(server.pid());
    std::vector<std::unique_ptr<RawChatPeer>> raws;
    for (int i = 0; i < c.connections; ++i) {
      raws.push_back(std::make_unique<RawChatPeer>());
      ASSERT_TRUE(raws.back()->Connect(carl));
      raws.back()->Send(std::string(c.bytes, 'x'));
      raws.back()->Send("garbage");  // answered (BadMessage) only if the big one got through
    }
    // Long enough for the whole of a 4 MB packet to cross loopback when nothing refuses it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& raw : raws) raw->Service();
      PumpChatFor({&a, &b}, 10);
    }
    for (auto& raw : raws) EXPECT_TRUE(raw->received.empty()) << raw->received.size() << " answers";
    const int64_t after = ResidentKiB(server.pid());
    std::printf("%s: server VmRSS %lld KiB before, %lld KiB after\n", c.what, static_cast<long long>(before),
                static_cast<long long>(after));
    EXPECT_LT(after - before, 20 * 1024);
    const size_t heard = b.messages.size();
    ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, std::string("still here")));
    EXPECT_TRUE(PumpChat({&a, &b}, [&] { return b.messages.size() > heard; }));
  }
}

TEST_F(ChatServiceTest, ApplicationsAndChatVersionsNeverMeet) {
  ChatUser a, b;
  ASSERT_TRUE(a.ConnectAndWait(ann, "1"));
  ASSERT_TRUE(b.ConnectAndWait(bob, "2"));
  ASSERT_TRUE(a.client.AddFriends({bob.playerId}));
  // Bob is on Ann's friends list, so the follow itself is accepted and answered. Only the status
  // in it shows that she cannot see him.
  ASSERT_TRUE(PumpChat({&a, &b}, [&] { return a.LastStatusOf(bob.playerId).has_value(); }));
  EXPECT_EQ(*a.LastStatusOf(bob.playerId), UserStatus::Offline) << "Bob is online in another chat version";
  // True means only that the client sent the message. The recipient is looked for within Ann's own
  // version, so nothing reaches Bob.
  ASSERT_TRUE(a.client.SendPrivateMessage(bob.playerId, "hello?"));
  PumpChatFor({&a, &b}, 200);
  EXPECT_TRUE(b.messages.empty());
}

TEST_F(ChatServiceTest, AStoppingServerTellsItsClients) {
  ChatUser a;
  ASSERT_TRUE(a.ConnectAndWait(ann));
  // Stopping runs on a second thread so that this one can go on pumping the client, which needs
  // servicing to receive the farewell.
  std::thread stopper([&] { EXPECT_EQ(server.Stop(), 0); });
  bool told = PumpChat({&a}, [&] { return !a.disconnects.empty(); });
  // The join has to come before the assertion: a failed ASSERT leaves the function, and destroying
  // a thread that is still joinable ends the whole process.
  stopper.join();
  ASSERT_TRUE(told);
  EXPECT_EQ(a.disconnects[0].cause, chat::ChatDisconnectCause::ServerShutdown);
  EXPECT_FALSE(a.client.IsConnected());
}

TEST(ChatCommandLine, TheOptionsAreDocumentedAndChecked) {
  auto run = ServerProcess::RunCommand;
  std::string help;
  ASSERT_EQ(run({"--help"}, &help), 0);
  // The text looked for includes the value's placeholder, so the help must show the form of the
  // argument and not just the option's name.
  for (const char* option : {"--chat HOST:PORT", "--push-ttl SECONDS"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // In turn: no port, a port above 65535, no host, a lifetime of zero and a lifetime that is not a
  // number.
  const std::vector<std::vector<std::string>> refused = {{"--chat", "127.0.0.1"},     {"--chat", "127.0.0.1:70000"},
                                                         {"--chat", ":7400"},         {"--push-ttl", "0"},
                                                         {"--push-ttl", "two minutes"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::string ignored;
    // Exit code 2 sets a refused command line apart from the 0 that --help returns.
    EXPECT_EQ(run(args, &ignored), 2);
  }
}

}  // namespace
}  // namespace fourinarow::testing

// A room's chat channel ("roomChat_" + the game's app identifier + the room name) against the real
// server: only the players who hold a place in the realtime room may subscribe, post and read, however
// an outsider tries (a subscription before the room existed, a room of its own whose name ends the
// channel's, a place given up), while the room's players chat undisturbed; a channel that names no room
// stays an ordinary one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChatTestSupport.h"
#include "protocol/ChatCodes.h"
#include "realtime/RealtimeTestSupport.h"

namespace fourinarow::testing {
namespace {
namespace Code = protocol::ChatCode;

const std::string PACKAGE = "com.fourinarow.game";  // the game's own identifier in the channel name
const std::string ROOM = "4821";
const std::string CHANNEL = "roomChat_" + PACKAGE + ROOM;

class RoomChatTest : public ::testing::Test {
 protected:
  // A player both services know: its chat connection, and its realtime connection in the lobby.
  struct Player {
    ChatAccount chatAccount;
    Account realtimeAccount;
    ChatUser chat;
    TestClient rooms;
  };

  void SetUp() override {
    ASSERT_TRUE(server.Start());
    for (auto [player, name] : {std::pair{&ann, "ann"}, {&bob, "bob"}, {&eve, "eve"}}) {
      player->chatAccount = LoginChat(server, std::string("room-chat-") + name);
      player->realtimeAccount = LoginAccount(server, std::string("room-chat-") + name);
      ASSERT_EQ(player->chatAccount.playerId, player->realtimeAccount.playerId);
      ASSERT_TRUE(player->chat.ConnectAndWait(player->chatAccount));
      ASSERT_TRUE(player->rooms.ConnectAndWait(player->realtimeAccount)) << server.LogText();
    }
  }

  void CreateRoom(Player& player, const std::string& name) {
    ASSERT_TRUE(player.rooms.client.CreateRoom(name, TwoPlayerRoom("OnlinePrivate")));
    ASSERT_TRUE(PumpUntil({&player.rooms}, [&] { return player.rooms.client.InRoom(); }));
  }

  // Subscribes and waits for the answer: the channel's result, and whether a NotInRoom notice came.
  static std::pair<bool, bool> Subscribe(Player& player, const std::string& channel) {
    size_t before = player.chat.subscribed.size();
    EXPECT_TRUE(player.chat.client.Subscribe({channel}));
    EXPECT_TRUE(PumpChat({&player.chat}, [&] { return player.chat.subscribed.size() > before; }));
    EXPECT_TRUE(player.chat.RoundTrip());
    bool result = player.chat.subscribed.size() > before && player.chat.subscribed.back().second;
    return {result, player.chat.HasNotice(Code::NotInRoom)};
  }

  // The texts a player has read on a channel.
  static std::vector<std::string> Read(const Player& player, const std::string& channel) {
    std::vector<std::string> texts;
    for (const ReceivedMessage& m : player.chat.messages) {
      if (m.channel == channel) texts.push_back(m.text);
    }
    return texts;
  }

  // `from` posts; returns once `witness` (a reader who must get it) has it and everyone else has
  // answered a ping, so that whatever the post would have sent them has arrived.
  void Post(Player& from, const std::string& text, Player& witness) {
    ASSERT_TRUE(from.chat.client.Publish(CHANNEL, text));
    ASSERT_TRUE(PumpChat({&ann.chat, &bob.chat, &eve.chat}, [&] {
      std::vector<std::string> read = Read(witness, CHANNEL);
      return std::find(read.begin(), read.end(), text) != read.end();
    }));
    for (Player* each : {&ann, &bob, &eve}) ASSERT_TRUE(each->chat.RoundTrip());
  }

  ServerProcess server;
  Player ann, bob, eve;
};

TEST_F(RoomChatTest, OnlyTheRoomsPlayersSubscribePostAndRead) {
  // Before any room of that name exists, the channel is an ordinary one: Eve waits in it.
  EXPECT_EQ(Subscribe(eve, CHANNEL), std::make_pair(true, false));

  ASSERT_NO_FATAL_FAILURE(CreateRoom(ann, ROOM));
  ASSERT_TRUE(bob.rooms.client.JoinRoom(ROOM));
  ASSERT_TRUE(PumpUntil({&ann.rooms, &bob.rooms}, [&] { return bob.rooms.client.InRoom() && !ann.rooms.entered.empty(); }));
  // A room of Eve's own whose name ends the channel's gives her nothing.
  ASSERT_NO_FATAL_FAILURE(CreateRoom(eve, "821"));

  struct Attempt {
    const char* name;
    Player* who;
    std::string channel;
    bool subscribed;
    bool notInRoom;
  };
  const Attempt attempts[] = {
      {"the room's master", &ann, CHANNEL, true, false},
      {"the room's joiner", &bob, CHANNEL, true, false},
      {"an outsider in a room named as the channel's end", &eve, "roomChat_" + ROOM, false, true},
      {"an outsider, under another app identifier", &eve, "roomChat_com.example.other" + ROOM, false, true},
      {"a player in its own room", &eve, "roomChat_" + PACKAGE + "821", true, false},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    a.who->chat.notices.clear();
    EXPECT_EQ(Subscribe(*a.who, a.channel), std::make_pair(a.subscribed, a.notInRoom));
  }

  // The players chat; Eve, subscribed from before the room, neither reads nor posts.
  ASSERT_NO_FATAL_FAILURE(Post(ann, "good luck", bob));
  ASSERT_NO_FATAL_FAILURE(Post(bob, "you too", ann));
  eve.chat.notices.clear();
  ASSERT_TRUE(eve.chat.client.Publish(CHANNEL, "let me in"));
  ASSERT_TRUE(PumpChat({&eve.chat}, [&] { return eve.chat.HasNotice(Code::NotInRoom); }));
  EXPECT_EQ(eve.chat.FindNotice(Code::NotInRoom)->channel, CHANNEL);
  ASSERT_NO_FATAL_FAILURE(Post(ann, "still here?", bob));
  EXPECT_EQ(Read(ann, CHANNEL), (std::vector<std::string>{"good luck", "you too", "still here?"}));
  EXPECT_EQ(Read(bob, CHANNEL), (std::vector<std::string>{"good luck", "you too", "still here?"}));
  EXPECT_TRUE(Read(eve, CHANNEL).empty());

  // Bob gives his place up for good: he no longer reads the room's channel, nor posts there.
  ASSERT_TRUE(bob.rooms.client.LeaveRoom(realtime::LeaveMode::ForGood));
  ASSERT_TRUE(PumpUntil({&ann.rooms, &bob.rooms}, [&] { return !ann.rooms.left.empty(); }));
  ASSERT_NO_FATAL_FAILURE(Post(ann, "bye", ann));
  EXPECT_EQ(Read(bob, CHANNEL).back(), "still here?");
  bob.chat.notices.clear();
  ASSERT_TRUE(bob.chat.client.Publish(CHANNEL, "wait"));
  ASSERT_TRUE(PumpChat({&bob.chat}, [&] { return bob.chat.HasNotice(Code::NotInRoom); }));
  bob.chat.notices.clear();
  EXPECT_EQ(Subscribe(bob, CHANNEL), std::make_pair(false, true));
}

}  // namespace
}  // namespace fourinarow::testing

// The room membership view the chat service reads: which room owns a room channel's name (the longest
// room name that ends it), the players it gives, places counted over partitions, and a channel naming no
// room, with rooms on this node only and with rooms elsewhere.
#include <gtest/gtest.h>

#include "server/realtime/RoomMembership.h"

namespace fourinarow::server::realtime {
namespace {
using Players = std::optional<std::set<std::string>>;

TEST(RoomMembershipTest, TheLongestRoomNameThatEndsTheChannelOwnsIt) {
  struct Case {
    const char* tail;  // the channel's name after "roomChat_"
    Players alone;     // this node alone
    Players clustered;  // rooms may be on other nodes
  };
  const std::set<std::string> players{"ann", "bob"};
  const Case cases[] = {
      {"com.fourinarow.game4821", players, players},
      {"4821", players, players},
      {"x821", std::set<std::string>{"eve"}, std::set<std::string>{"eve"}},
      {"com.fourinarow.gameplay4821", std::set<std::string>{"zed"}, std::set<std::string>{"zed"}},
      {"com.fourinarow.game9999", std::nullopt, std::set<std::string>()},
      {"", std::nullopt, std::set<std::string>()},
  };
  RoomMembership alone(false), clustered(true);
  for (RoomMembership* members : {&alone, &clustered}) {
    members->Enter("4821", "ann");
    members->Enter("4821", "bob");
    members->Enter("821", "eve");
    members->Enter("ay4821", "zed");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(alone.ChannelPlayers(c.tail), c.alone);
    EXPECT_EQ(clustered.ChannelPlayers(c.tail), c.clustered);
  }
}

TEST(RoomMembershipTest, APlaceCountsUntilItsLastPartitionGivesItUp) {
  RoomMembership members(false);
  // Rooms named "4821" in two partitions (two game versions), Ann in both.
  members.Enter("4821", "ann");
  members.Enter("4821", "ann");
  members.Enter("4821", "bob");
  members.Leave("4821", "ann");
  EXPECT_EQ(members.ChannelPlayers("g4821"), (Players{{"ann", "bob"}}));
  members.Leave("4821", "ann");
  EXPECT_EQ(members.ChannelPlayers("g4821"), (Players{{"bob"}}));
  members.Leave("4821", "carl");  // never there: nothing changes
  members.Leave("1234", "bob");
  EXPECT_EQ(members.ChannelPlayers("g4821"), (Players{{"bob"}}));
  members.Leave("4821", "bob");
  EXPECT_EQ(members.ChannelPlayers("g4821"), std::nullopt) << "the room is gone: an ordinary channel";
}

}  // namespace
}  // namespace fourinarow::server::realtime

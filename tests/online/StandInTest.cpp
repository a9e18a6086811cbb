// The choice of whom the computer opponent of a lone random room poses as: which leaderboard
// profiles may be shown (never the player, a friend or a player seen online, by id or by name), the
// draw among them, and the made-up guest when none may be.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "online/StandIn.h"
#include "platform/Random.h"

namespace fourinarow::testing {
namespace {

std::vector<std::shared_ptr<FakeProfile>> Profiles(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
  std::vector<std::shared_ptr<FakeProfile>> out;
  for (const auto& [id, name] : idsAndNames) out.push_back(std::make_shared<FakeProfile>(name, id));
  return out;
}

std::vector<std::string> Ids(const std::vector<const FakeProfile*>& profiles) {
  std::vector<std::string> ids;
  for (const FakeProfile* p : profiles) ids.push_back(p->playfabID);
  return ids;
}

TEST(StandInTest, OnlyPlayersWhoAreNeitherThePlayerNorAFriendNorSeenOnlineMayBeShown) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> board;  // id, display name
    std::vector<std::string> avoidIds, avoidNames;
    std::vector<std::string> usable;
  };
  const std::vector<Case> cases = {
      {"empty leaderboard", {}, {}, {}, {}},
      {"only the player", {{"ME", "Annie"}}, {}, {}, {}},
      {"the player's name under another id", {{"X1", "annie "}}, {}, {}, {}},
      {"only friends, by id", {{"F1", "Bobby"}, {"F2", "Cleo"}}, {"F1", "F2"}, {"Bobby", "Cleo"}, {}},
      {"a friend's name under another id, other case", {{"X2", "BOBBY"}, {"X3", " Cleo"}}, {"F1"}, {"Bobby", "Cleo"}, {}},
      {"a player met online, known by id only", {{"M1", "Dora"}, {"P1", "Zed"}}, {"M1"}, {}, {"P1"}},
      {"no display name", {{"P2", ""}, {"P3", "   "}, {"P4", "Yves"}}, {}, {}, {"P4"}},
      {"no id", {{"", "Xena"}, {"P5", "Walt"}}, {}, {}, {"P5"}},
      {"a mix keeps the others in order",
       {{"P1", "Zed"}, {"ME", "Annie"}, {"F1", "Bobby"}, {"P2", "Yves"}, {"M1", "Dora"}, {"P3", "Walt"}},
       {"F1", "M1"},
       {"Bobby", "Dora"},
       {"P1", "P2", "P3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto board = Profiles(c.board);
    StandInRules rules;
    rules.borrowed = &board;
    rules.localId = "ME";
    rules.localName = "Annie";
    rules.avoidIds = c.avoidIds;
    rules.avoidNames = c.avoidNames;
    EXPECT_EQ(Ids(UsableStandIns(rules)), c.usable);
  }
  StandInRules unread;  // the read failed or has not answered
  unread.localId = "ME";
  EXPECT_TRUE(UsableStandIns(unread).empty());
}

TEST(StandInTest, TheStandInIsDrawnEvenlyAmongTheUsableProfilesOnly) {
  Random::InitState(11);
  auto board = Profiles({{"P1", "Zed"}, {"ME", "Annie"}, {"P2", "Yves"}, {"F1", "Bobby"}, {"P3", "Walt"}});
  board[2]->guestAvatarID = 7;
  StandInRules rules;
  rules.borrowed = &board;
  rules.localId = "ME";
  rules.localName = "Annie";
  rules.avoidIds = {"F1"};
  rules.guestNames = {"Maya"};
  std::map<std::string, int> seen;
  for (int i = 0; i < 3000; ++i) {
    StandIn who = ChooseStandIn(rules);
    ASSERT_FALSE(who.madeUp);
    ++seen[who.playfabID];
    if (who.playfabID == "P2") {
      ASSERT_EQ(who.playerName, "Yves");
      ASSERT_EQ(who.guestAvatarID, 7) << "the borrowed player's own avatar";
    }
  }
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& [id, count] : seen) {
    EXPECT_TRUE(id == "P1" || id == "P2" || id == "P3") << id;
    EXPECT_GT(count, 850) << id << ": each of the three about 1000 times";
  }
}

TEST(StandInTest, WithNobodyToBorrowAMadeUpGuestComesUnderAFreeNameAndAnotherAvatar) {
  struct Case {
    const char* what;
    std::vector<std::string> guestNames;
    std::vector<std::string> avoidNames;
    int avatarCount, localAvatar;
    std::set<std::string> names;  // the names it may take; empty: "Guest" and four digits
    std::set<int> avatars;
  };
  const std::vector<Case> cases = {
      {"names of the list", {"Maya", "Nora", "Felix"}, {}, 12, 3, {"Maya", "Nora", "Felix"}, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"not the player's own name nor a friend's", {"Maya", "annie", "Nora", "Bobby"}, {"bobby"}, 3, 0, {"Maya", "Nora"}, {1, 2}},
      {"every listed name taken", {"Annie", "Bobby"}, {"Bobby"}, 2, 1, {}, {0}},
      {"no list", {}, {}, 2, -1, {}, {0, 1}},
      {"one avatar only, the player's", {"Maya"}, {}, 1, 0, {"Maya"}, {0}},
  };
  Random::InitState(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto onlyFriends = Profiles({{"F1", "Bobby"}, {"ME", "Annie"}});
    StandInRules rules;
    rules.borrowed = &onlyFriends;
    rules.localId = "ME";
    rules.localName = "Annie";
    rules.localAvatar = c.localAvatar;
    rules.avoidIds = {"F1"};
    rules.avoidNames = c.avoidNames;
    rules.guestNames = c.guestNames;
    rules.avatarCount = c.avatarCount;
    std::set<std::string> names;
    std::set<int> avatars;
    for (int i = 0; i < 600; ++i) {
      StandIn who = ChooseStandIn(rules);
      ASSERT_TRUE(who.madeUp);
      ASSERT_TRUE(who.playfabID.empty()) << "no real player's id";
      names.insert(who.playerName);
      avatars.insert(who.guestAvatarID);
    }
    EXPECT_EQ(avatars, c.avatars);
    if (!c.names.empty()) {
      EXPECT_EQ(names, c.names);
      continue;
    }
    EXPECT_GT(names.size(), 100u) << "drawn, not fixed";
    for (const std::string& name : names) {
      ASSERT_EQ(name.size(), 9u) << name;
      EXPECT_EQ(name.rfind("Guest", 0), 0u) << name;
      int number = std::stoi(name.substr(5));
      EXPECT_GE(number, 1000) << name;
      EXPECT_LE(number, 9999) << name;
    }
  }
}

}  // namespace
}  // namespace fourinarow::testing

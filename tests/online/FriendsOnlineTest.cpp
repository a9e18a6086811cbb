// Friends between real game programs: two or three `fourinarow` windows on SDL's offscreen driver,
// each with its own profile folder, against one real fourinarow-server (back end, realtime rooms and
// the chat service on free loopback ports), driven by scripts and read through their status reports.
// The scripts run on the game's steady 60-frames-a-second clock.
//
// Covered: following the opponent from the opponent's panel, the friend's online and offline notices
// (and online again when the friend starts the game again, which an open invitation list shows),
// quick chat during a match seen on the other side only, a declined challenge, an accepted one that
// puts both in the same private room playing a match, a friend back online challenged from the list
// that showed him offline, and a push invitation to a friend who starts the game within its
// time-to-live.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "online/GameProcess.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

constexpr double LINE_WAIT = 120;
constexpr double GAME_END = 300;

const std::string CREATE_PRIVATE =
    "tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face\n"
    "wait-until dialog ALERT\n"
    "answer yes\n"
    "wait-until dialog \"ONLINE PRIVATE GAME\"\n"
    "answer yes\n"
    "wait-until room-code 300\n";

std::string JoinPrivate(const std::string& code) {
  return "tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face\n"
         "wait-until dialog ALERT\n"
         "answer yes\n"
         "wait-until dialog \"ONLINE PRIVATE GAME\"\n"
         "answer no\n"
         "wait-until window JoinPrivateGameWindow\n"
         "tap MainScene/JoinPrivateGameWindow/Panel/RoomCode\n"
         "type " + code + "\n"
         "tap MainScene/JoinPrivateGameWindow/Panel/Join\n";
}

// The first row of the share window's invitation list, once it shows `row` ("NAME online").
std::string InviteFirstFriend(const std::string& row) {
  return "wait-until friend \"" + row + "\" 300\n"
         "tap MainScene/SharePrivateGameWindow/Panel/InviteList/Rows/Friend0/Challenge\n";
}

const std::string FOLLOW_OPPONENT =
    "wait 1.5\n"
    "tap MainScene/GamePlayScreen/Opponent/AddFriendButton\n";

// A returning player: the game logs in by itself.
const std::string RETURN = "wait-until screen GamePlayScreen 300\nwait-until no-window 60\n";

class FriendsOnlineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << server.LogText(); }
  void Go(const std::string& name) { std::ofstream(dir.File(name)) << "go\n"; }
  std::string WaitFile(const std::string& name, int seconds = 900) const {
    return "wait-until file " + dir.File(name) + " " + std::to_string(seconds) + "\n";
  }
  // The room code of a window's share window, once it shows one.
  std::string RoomCode(GameProcess& game, int from = 0) {
    int at = game.WaitForLine("room-code: ", LINE_WAIT, from);
    return at >= 0 ? game.Lines()[static_cast<size_t>(at)].substr(11) : std::string();
  }

  TempDir dir;
  ServerProcess server;
};

TEST_F(FriendsOnlineTest, FollowedFriendsSeeEachOtherComeAndGoChatAndChallenge) {
  // Annie and Bobby meet in Annie's private room and follow each other from the opponent's panel.
  GameProcess annie(dir.path(), "annie");
  annie.Start(LoginScript("Annie") + CREATE_PRIVATE +
                  "wait-until opponent Bobby 600\n" + FOLLOW_OPPONENT +
                  "wait-until toast \"Player Bobby is Online\" 300\n" +
                  "wait-until chat-bubble Hi! 300\n" +
                  WaitFile("annie.1") +
                  // Bobby left: the notice, then the computer. Annie opens a room: her
                  // invitation list says Bobby is offline.
                  "wait-until opponent AI 300\n" + CREATE_PRIVATE +
                  "wait-until friend \"Bobby offline\" 300\n" +
                  WaitFile("annie.2") +
                  // Bobby is back (the test waits for the notice): the list, open all along, says
                  // so, and Annie invites him from it.
                  InviteFirstFriend("Bobby online") +
                  "wait-until toast \"Bobby Rejected Your Request\" 600\n" +
                  // Bobby's challenge comes back: accepted.
                  "wait-until challenge \"Bobby sent a game challenge\" 600\n"
                  "tap MainScene/GameRequestNotification/Panel/Accept\n"
                  "wait-until opponent Bobby 600\n"
                  "wait-until status Turn 300\n" +
                  WaitFile("annie.3"),
              server.port(), 5);
  std::string code = RoomCode(annie);
  ASSERT_EQ(code.size(), 4u) << annie.Output();

  GameProcess bobby(dir.path(), "bobby");
  bobby.Start(LoginScript("Bobby") + JoinPrivate(code) +
                  "wait-until opponent Annie 600\n" + FOLLOW_OPPONENT +
                  "wait-until toast \"Player Annie is Online\" 300\n"
                  "tap MainScene/GamePlayScreen/ChatButton\n"
                  "wait-until window ChatWindow\n"
                  "tap MainScene/ChatWindow/Panel/Presets/Preset0\n"
                  "wait 2\n" +
                  WaitFile("bobby.1"),
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("chat-bubble: Hi!", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  Go("bobby.1");
  ASSERT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  int offline = annie.WaitForLine("toast: Player Bobby went Offline", LINE_WAIT);
  ASSERT_GE(offline, 0) << annie.Output();
  Go("annie.1");
  const int listedOffline = annie.WaitForLine("friends: Bobby offline", LINE_WAIT, offline);
  ASSERT_GE(listedOffline, 0) << annie.Output();

  // Bobby starts again: Annie hears it, and her open invitation list shows it. He declines her
  // challenge and sends one of his own.
  GameProcess bobby2(dir.path(), "bobby");
  bobby2.Start(RETURN + "wait-until challenge \"Annie sent a game challenge\" 900\n"
                        "tap MainScene/GameRequestNotification/Panel/Reject\n"
                        "wait 3\n" + CREATE_PRIVATE + InviteFirstFriend("Annie online") +
                        "wait-until toast \"Annie Joining The Game.\" 600\n"
                        "wait-until opponent Annie 600\n"
                        "wait-until status Turn 300\n" +
                        WaitFile("bobby.2"),
               server.port(), 7);
  ASSERT_GE(annie.WaitForLine("toast: Player Bobby is Online", LINE_WAIT, offline), 0) << annie.Output() << bobby2.Output();
  ASSERT_GE(annie.WaitForLine("friends: Bobby online", LINE_WAIT, listedOffline), 0) << annie.Output();
  Go("annie.2");
  int bobbyRoom = bobby2.WaitForLine("room-code: ", LINE_WAIT * 3);
  ASSERT_GE(bobbyRoom, 0) << annie.Output() << bobby2.Output();
  const std::string bobbyCode = bobby2.Lines()[static_cast<size_t>(bobbyRoom)].substr(11);
  ASSERT_GE(annie.WaitForLine("room: " + bobbyCode + " | joined", LINE_WAIT * 2), 0) << annie.Output() << bobby2.Output();
  ASSERT_GE(bobby2.WaitForLine("opponent: Annie", LINE_WAIT), 0) << bobby2.Output();
  ASSERT_GE(annie.WaitForLine("status: ", LINE_WAIT), 0) << annie.Output();
  Go("annie.3");
  Go("bobby.2");
  EXPECT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  EXPECT_EQ(bobby2.Finish(GAME_END), 0) << bobby2.Output();

  std::vector<std::string> a = annie.Lines(), b = bobby.Lines(), b2 = bobby2.Lines();
  // Quick chat shows on the other side only.
  EXPECT_EQ(FindLine(b, "chat-bubble: Hi!"), -1) << bobby.Output();
  // The notices on Annie's side, in order.
  int on = FindLine(a, "toast: Player Bobby is Online");
  ASSERT_GE(on, 0);
  int off = FindLine(a, "toast: Player Bobby went Offline", on);
  ASSERT_GE(off, 0);
  EXPECT_GE(FindLine(a, "toast: Player Bobby is Online", off), 0);
  EXPECT_GE(FindLine(b, "toast: Player Annie is Online"), 0);
  // The declined challenge: Bobby saw it, Annie was told; the accepted one: the same room, playing.
  EXPECT_GE(FindLine(b2, "challenge: Annie sent a game challenge"), 0);
  EXPECT_GE(FindLine(a, "toast: Bobby Rejected Your Request"), 0);
  EXPECT_GE(FindLine(b2, "room: " + bobbyCode + " | master"), 0);
  int accepted = FindLine(a, "challenge: Bobby sent a game challenge");
  ASSERT_GE(accepted, 0) << annie.Output();
  int joined = FindLine(a, "room: " + bobbyCode + " | joined", accepted);
  ASSERT_GE(joined, 0) << annie.Output();
  EXPECT_GE(FindLine(a, "opponent: Bobby", accepted), 0) << annie.Output();
  EXPECT_GE(FindLine(a, "status: ", joined), 0) << annie.Output();
  EXPECT_GE(FindLine(b2, "toast: Annie Joining The Game."), 0) << bobby2.Output();
}

// Annie and Bobby meet in Annie's room; Annie follows Bobby; Bobby's window then closes. Returns
// Annie's script up to there (she then waits for `next`).
std::string MeetAndFollow() {
  return LoginScript("Annie") + CREATE_PRIVATE + "wait-until opponent Bobby 600\n" + FOLLOW_OPPONENT +
         "wait-until toast \"Player Bobby is Online\" 300\n";
}

TEST_F(FriendsOnlineTest, AFriendBackOnlineIsChallengedAndOneAwayGetsAPushThatJoinsWhenHeStarts) {
  GameProcess annie(dir.path(), "annie");
  annie.Start(MeetAndFollow() + WaitFile("annie.1") + "wait-until opponent AI 300\n" +
                  // Bobby has gone: his row says offline ...
                  CREATE_PRIVATE + "wait-until friend \"Bobby offline\" 300\n" + WaitFile("annie.2") +
                  // ... until his game runs again: the open list says so, and the invitation goes
                  // as a challenge, which he accepts.
                  "wait-until friend \"Bobby online\" 300\n"
                  "tap MainScene/SharePrivateGameWindow/Panel/InviteList/Rows/Friend0/Challenge\n"
                  "wait-until toast \"Invite Sent To Bobby\" 300\n"
                  "wait-until opponent Bobby 600\n" +
                  WaitFile("annie.3") + "wait-until opponent AI 300\n" +
                  // Bobby has gone again; invited while away (by push), he comes when he starts.
                  CREATE_PRIVATE + "wait-until friend \"Bobby offline\" 300\n"
                  "tap MainScene/SharePrivateGameWindow/Panel/InviteList/Rows/Friend0/Challenge\n"
                  "wait-until toast \"Invite sent\" 300\n" +
                  WaitFile("annie.4") + "wait-until opponent Bobby 600\n" + WaitFile("annie.5"),
              server.port(), 5);
  std::string code = RoomCode(annie);
  ASSERT_EQ(code.size(), 4u) << annie.Output();
  {
    GameProcess bobby(dir.path(), "bobby");
    bobby.Start(LoginScript("Bobby") + JoinPrivate(code) + "wait-until opponent Annie 600\nwait 2\n", server.port(), 6);
    ASSERT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  }
  Go("annie.1");
  ASSERT_GE(annie.WaitForLine("friends: Bobby offline", LINE_WAIT), 0) << annie.Output();

  GameProcess running(dir.path(), "bobby");
  running.Start(RETURN + "wait-until challenge \"Annie sent a game challenge\" 600\n"
                         "tap MainScene/GameRequestNotification/Panel/Accept\n"
                         "wait-until opponent Annie 600\n" + WaitFile("bobby.2"),
                server.port(), 7);
  int back = annie.WaitForLine("toast: Player Bobby is Online", LINE_WAIT, FindLine(annie.Lines(), "friends: Bobby offline"));
  ASSERT_GE(back, 0) << annie.Output() << running.Output();
  Go("annie.2");
  ASSERT_GE(running.WaitForLine("opponent: Annie", LINE_WAIT), 0) << annie.Output() << running.Output();
  Go("bobby.2");
  ASSERT_EQ(running.Finish(GAME_END), 0) << running.Output();
  Go("annie.3");

  ASSERT_GE(annie.WaitForLine("toast: Invite sent", LINE_WAIT, back + 1), 0) << annie.Output();
  GameProcess starting(dir.path(), "bobby");
  starting.Start(RETURN + "wait-until opponent Annie 600\n" + WaitFile("bobby.3"), server.port(), 8);
  Go("annie.4");
  ASSERT_GE(starting.WaitForLine("opponent: Annie", LINE_WAIT), 0) << annie.Output() << starting.Output();
  Go("bobby.3");
  Go("annie.5");
  EXPECT_EQ(starting.Finish(GAME_END), 0) << starting.Output();
  EXPECT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  // Online, the challenge asked Bobby first (his script accepted it, or it would have failed); the
  // push brought him straight into the room, without a question.
  EXPECT_EQ(FindLine(starting.Lines(), "challenge: Annie"), -1) << starting.Output();
  EXPECT_GE(FindLine(starting.Lines(), "loading: Joining private game. Please wait..."), 0) << starting.Output();
}

TEST(FriendsPushExpiryTest, AnInvitationOlderThanTheTimeToLiveDoesNothing) {
  TempDir dir;
  ServerProcess server(ServerProcessOptions{.dbPath = "", .extraArgs = {"--push-ttl", "2"}});
  ASSERT_TRUE(server.Start()) << server.LogText();
  GameProcess annie(dir.path(), "annie");
  annie.Start(MeetAndFollow() + "wait-until opponent AI 300\n" + CREATE_PRIVATE +
                  "wait-until friend \"Bobby offline\" 300\n"
                  "tap MainScene/SharePrivateGameWindow/Panel/InviteList/Rows/Friend0/Challenge\n"
                  "wait-until toast \"Invite sent\" 300\n" +
                  "wait-until file " + dir.File("annie.done") + " 900\n",
              server.port(), 5);
  int at = annie.WaitForLine("room-code: ", LINE_WAIT);
  ASSERT_GE(at, 0) << annie.Output();
  const std::string code = annie.Lines()[static_cast<size_t>(at)].substr(11);
  {
    GameProcess bobby(dir.path(), "bobby");
    bobby.Start(LoginScript("Bobby") + JoinPrivate(code) + "wait-until opponent Annie 600\nwait 2\n", server.port(), 6);
    ASSERT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  }
  ASSERT_GE(annie.WaitForLine("toast: Invite sent", LINE_WAIT), 0) << annie.Output();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the server's 2 s
  GameProcess late(dir.path(), "bobby");
  late.Start(RETURN + "wait 8\n", server.port(), 7);
  EXPECT_EQ(late.Finish(GAME_END), 0) << late.Output();
  std::ofstream(dir.File("annie.done")) << "go\n";
  EXPECT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  EXPECT_EQ(FindLine(late.Lines(), "loading: Joining private game"), -1) << late.Output();
  EXPECT_EQ(FindLine(late.Lines(), "room: " + code), -1) << late.Output();
  EXPECT_GE(FindLine(late.Lines(), "opponent: AI"), 0) << late.Output();
}

}  // namespace
}  // namespace fourinarow::testing

// The computer stand-in of an online random search, between real game programs (`fourinarow` on
// SDL's offscreen driver, the game's steady 60-frames-a-second clock) and one real fourinarow-server
// per case (back end, realtime rooms and chat on free loopback ports), read through the status
// reports.
//
// Covered: the stand-in comes after 19 s and soon after 20 s into the search whatever the
// leaderboard holds: only the player, only the player's friends (one of them online in a private
// room), friends and one other player (that one is borrowed), a player who logged in after the
// launch's read (the leaderboard is read again); and a real opponent just met is never posed as in
// the next search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "online/GameProcess.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

constexpr double LINE_WAIT = 120;
constexpr double GAME_END = 300;

const std::string ONLINE_RANDOM =
    "tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face\n"
    "wait-until dialog ALERT\n"
    "answer yes\n"
    "wait-until no-dialog\n";
// From the search's loading screen: still searching at 19 s, the stand-in's game soon after 20 s.
// NOTE: the room is entered and the stand-in's start comes back from the server some frames after
// the check; on the steady clock a loaded machine stretches those into game seconds, hence the
// 8 s of room above. The 20 s themselves are pinned on the virtual clock (PhotonManagerTest).
const std::string STAND_IN_BY_20_S =
    "wait-until loading \"Searching for opponent. Please wait...\" 60\n"
    "wait 19\n"
    "wait-until loading \"Searching for opponent. Please wait...\" 0.2\n"
    "wait-until no-loading 8\n";

// The names the game gives its made-up guests (the scene data).
std::set<std::string> StandInNames() {
  const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
  std::ifstream in(std::string(assets ? assets : "assets") + "/scenes/GameScene.json");
  nlohmann::json scene = nlohmann::json::parse(in, nullptr, false);
  std::set<std::string> names;
  if (scene.is_object() && scene.contains("online"))
    for (const auto& name : scene["online"].value("standInNames", nlohmann::json::array())) names.insert(name.get<std::string>());
  return names;
}

struct Account {
  std::string id;
  std::string ticket;
};

// An account logged in by `device`, named `name` (none when empty), with a "HighScore" of `highScore`
// (none when 0).
Account MakeAccount(int port, const std::string& device, const std::string& name, int highScore) {
  JsonReply login = PostJson(port, "/v1/login/custom-id", {{"titleId", "4INAROW"}, {"customId", device}});
  EXPECT_EQ(login.status, 200) << login.text;
  Account account{login.body.value("playerId", ""), login.body.value("sessionTicket", "")};
  if (!name.empty()) {
    EXPECT_EQ(PostJson(port, "/v1/account/display-name", {{"displayName", name}}, account.ticket).status, 200);
  }
  if (highScore > 0) {
    EXPECT_EQ(PostJson(port, "/v1/statistics/update", {{"statistics", {{{"name", "HighScore"}, {"value", highScore}}}}},
                       account.ticket)
                  .status,
              200);
  }
  return account;
}

// A game's profile folder made beforehand with the device id (32 hex digits) it will log in with.
std::string PresetDevice(const GameProcess& game, const std::string& device) {
  std::filesystem::create_directories(game.File("profile"));
  std::ofstream(game.File("profile") + "/device-id") << device << "\n";
  return device;
}

// The name on the opponent's panel in the first "opponent: " line at or after `from`.
std::string OpponentName(const std::vector<std::string>& lines, int from) {
  int at = FindLine(lines, "opponent: ", from);
  if (at < 0) return {};
  std::string line = lines[static_cast<size_t>(at)].substr(10);
  return line.substr(0, line.find(" | "));
}

// The first line at or after `from` that is exactly `text`, or -1.
int FindExact(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int at = FindLine(lines, text, from); at >= 0; at = FindLine(lines, text, at + 1))
    if (lines[static_cast<size_t>(at)] == text) return at;
  return -1;
}

struct Other {
  std::string name;
  bool friendOfAnnie;
  bool online;  // plays the game meanwhile, in a private room of its own
};
struct StandInCase {
  const char* what;
  std::vector<Other> others;  // on the leaderboard before Annie starts
  std::string later;          // logs in after Annie's launch, before her search
  std::string expected;       // the borrowed name; empty: a made-up guest
};

// One case on a server of its own: Annie (an account made beforehand, so that friends can be added
// to it) logs in, searches once the others are there, and gets the stand-in.
void RunStandInCase(const StandInCase& c, const std::set<std::string>& guestNames) {
  TempDir dir;
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  GameProcess annie(dir.path(), "annie");
  Account me = MakeAccount(server.port(), PresetDevice(annie, std::string(32, 'a')), "", 0);
  std::vector<std::unique_ptr<GameProcess>> running;
  int score = 100;
  for (const Other& other : c.others) {
    const std::string device(32, "bcdef"[score - 100]);
    Account account = MakeAccount(server.port(), device, other.name, score++);
    if (other.friendOfAnnie) {
      EXPECT_EQ(PostJson(server.port(), "/v1/friends/add", {{"friendPlayerId", account.id}}, me.ticket).status, 200);
    }
    if (!other.online) continue;
    auto game = std::make_unique<GameProcess>(dir.path(), "other" + std::to_string(running.size()));
    PresetDevice(*game, device);
    game->Start(LoginScript(other.name) +
                    "tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face\n"
                    "wait-until dialog ALERT\n"
                    "answer yes\n"
                    "wait-until dialog \"ONLINE PRIVATE GAME\"\n"
                    "answer yes\n"
                    "wait-until room-code 300\n"
                    "wait-until file " + dir.File("done") + " 900\n",
                server.port(), 7);
    ASSERT_GE(game->WaitForLine("room-code: ", LINE_WAIT), 0) << game->Output();
    running.push_back(std::move(game));
  }

  annie.Start(LoginScript("Annie") + "wait-until file " + dir.File("search") + " 900\n" + ONLINE_RANDOM +
                  STAND_IN_BY_20_S + "wait 1\n",
              server.port(), 5);
  int tutorial = annie.WaitForLine("window: TutorialWindow", LINE_WAIT);
  ASSERT_GE(tutorial, 0) << annie.Output();
  ASSERT_GE(annie.WaitForLine("window: none", LINE_WAIT, tutorial), 0) << annie.Output();
  if (!c.later.empty()) MakeAccount(server.port(), std::string(32, '9'), c.later, 500);
  std::ofstream(dir.File("search")) << "go\n";
  const int finished = annie.Finish(GAME_END);
  std::ofstream(dir.File("done")) << "go\n";
  for (auto& game : running) EXPECT_EQ(game->Finish(GAME_END), 0) << game->Output();
  ASSERT_EQ(finished, 0) << annie.Output();

  std::vector<std::string> a = annie.Lines();
  int room = FindLine(a, "room: OnlineRandom_");
  ASSERT_GE(room, 0) << annie.Output();
  std::string shown = OpponentName(a, room);
  ASSERT_FALSE(shown.empty()) << annie.Output();
  EXPECT_GE(FindExact(a, "opponent: " + shown + " | wins 0", room), 0) << annie.Output();
  EXPECT_NE(shown, "Annie");
  EXPECT_NE(shown, "Player");
  for (const Other& other : c.others) {
    if (other.friendOfAnnie) {
      EXPECT_NE(shown, other.name) << annie.Output();
    }
  }
  if (c.expected.empty()) {
    EXPECT_EQ(guestNames.count(shown), 1u) << shown << " is none of the made-up guests\n" << annie.Output();
  } else {
    EXPECT_EQ(shown, c.expected) << annie.Output();
  }
}

TEST(StandInOnlineTest, TheStandInComesAt20SecondsAndIsNeverThePlayerNorAFriend) {
  const std::vector<StandInCase> cases = {
      {"only the player on the leaderboard", {}, "", ""},
      {"only the player's friends, offline", {{"Bobby", true, false}, {"Cleo", true, false}}, "", ""},
      {"only the player's friends, one online in a private room", {{"Bobby", true, true}, {"Cleo", true, false}}, "", ""},
      {"friends and one other player", {{"Bobby", true, false}, {"Zed Ayers", false, false}, {"Cleo", true, false}}, "",
       "Zed Ayers"},
      {"a player who came after the launch's read", {}, "Zed Ayers", "Zed Ayers"},
  };
  const std::set<std::string> guestNames = StandInNames();
  ASSERT_GE(guestNames.size(), 5u);
  for (const StandInCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunStandInCase(c, guestNames);
  }
}

TEST(StandInOnlineTest, AnOpponentJustMetIsNotPosedAsInTheNextSearch) {
  // Carl and Annie are the only players; they meet in a random room, Carl closes his window, and
  // Annie's new search ends with the stand-in, which must not wear Carl's name.
  TempDir dir;
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  GameProcess carl(dir.path(), "carl"), annie(dir.path(), "annie");
  carl.Start(LoginScript("Carl") + "wait-until file " + dir.File("carl.go") + " 900\n" + ONLINE_RANDOM +
                 "wait-until opponent Annie 900\n"
                 "wait 2\n",
             server.port(), 6);
  int tutorial = carl.WaitForLine("window: TutorialWindow", LINE_WAIT);
  ASSERT_GE(tutorial, 0) << carl.Output();
  ASSERT_GE(carl.WaitForLine("window: none", LINE_WAIT, tutorial), 0) << carl.Output();
  // Carl is on the leaderboard before Annie's launch reads it.
  annie.Start(LoginScript("Annie") + "wait-until file " + dir.File("annie.go") + " 900\n" + ONLINE_RANDOM +
                  "wait-until opponent Carl 900\n"
                  "wait-until loading \"Opponent left the game.\\nLooking for a new game\" 300\n" +
                  STAND_IN_BY_20_S + "wait 1\n",
              server.port(), 5);
  tutorial = annie.WaitForLine("window: TutorialWindow", LINE_WAIT);
  ASSERT_GE(tutorial, 0) << annie.Output();
  ASSERT_GE(annie.WaitForLine("window: none", LINE_WAIT, tutorial), 0) << annie.Output();
  std::ofstream(dir.File("carl.go")) << "go\n";
  ASSERT_GE(carl.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << carl.Output();
  std::ofstream(dir.File("annie.go")) << "go\n";
  ASSERT_EQ(carl.Finish(GAME_END), 0) << carl.Output() << annie.Output();
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output() << carl.Output();

  std::vector<std::string> a = annie.Lines();
  int met = FindLine(a, "opponent: Carl | wins 0");
  ASSERT_GE(met, 0) << annie.Output();
  int left = FindLine(a, "loading: Opponent left the game.\\nLooking for a new game", met);
  ASSERT_GE(left, 0) << annie.Output();
  int room = FindLine(a, "room: OnlineRandom_", left);
  ASSERT_GE(room, 0) << annie.Output();
  EXPECT_NE(a[static_cast<size_t>(room)].find(" | master"), std::string::npos) << annie.Output();
  std::string shown = OpponentName(a, room);
  EXPECT_EQ(StandInNames().count(shown), 1u) << shown << "\n" << annie.Output();
}

}  // namespace
}  // namespace fourinarow::testing

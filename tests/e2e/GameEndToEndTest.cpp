// The whole game from the outside: fourinarow-server on a free loopback port and the fourinarow
// program in its window (SDL's offscreen driver), driven by a script of clicks, finger drags, keys
// and typed text through SDL's own event queue, reporting what its screens show on standard output.
//
// A first launch logs in through the guest login window and wins a pass-and-play match; the same
// device then returns, goes straight to the game screen with the win counted by the server, and
// plays a match against the computer to its end. A profile that cannot keep its device id is told
// so once per run, and each such run is a player of its own on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

struct GameRun {
  int exitCode = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GameEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(server.Start()) << server.LogText();
  }

  GameRun Play(const std::string& script) {
    std::string scriptPath = dir.File("script.txt");
    std::ofstream(scriptPath) << script;
    std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    std::string command = Quote(ServerProcess::BinDir() + "/fourinarow") + " --script " + Quote(scriptPath) +
                          " --print-status --seed 5 --profile " + Quote(dir.File("profile")) +
                          " --server http://127.0.0.1:" + std::to_string(server.port()) + " >" + Quote(out) + " 2>" +
                          Quote(err);
    int status = std::system(command.c_str());
    GameRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    run.errors = ReadFile(err);
    return run;
  }

  // The position of `line` in the output at or after `from`, or -1.
  static int Find(const GameRun& run, const std::string& line, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < run.lines.size(); ++i)
      if (run.lines[i] == line) return static_cast<int>(i);
    return -1;
  }
  static std::string Output(const GameRun& run) {
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    return all + run.errors;
  }

  TempDir dir;
  ServerProcess server;
};

TEST_F(GameEndToEndTest, FirstLaunchThenReturningPlayer) {
  // Columns are counted from 0 at the left. Player 1 stacks four in column 0 (the third chip by a
  // finger dragged from column 1), Player 2 answers in column 1.
  GameRun first = Play(R"(
wait-until window GuestLoginWindow
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until dialog ALERT
answer yes
wait-until no-dialog
tap-avatar 2
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie Lee"
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until screen GamePlayScreen
wait-until window TutorialWindow
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
tap MainScene/GamePlayScreen/ModeButtons/PlayerVsPlayer/Face
wait-until dialog ALERT
answer yes
wait-until no-dialog
wait-until status "Player 1 Turn"
drop 0
wait-until status "Player 2 Turn"
drop 1
wait-until status "Player 1 Turn"
drop 0
wait-until status "Player 2 Turn"
drop 1
wait-until status "Player 1 Turn"
drag 1 0
wait-until status "Player 2 Turn"
key Right
key Return
wait-until status "Player 1 Turn"
drop 0
wait-until game-over
wait 1
)");
  ASSERT_EQ(first.exitCode, 0) << Output(first);
  int at = Find(first, "window: GuestLoginWindow");
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "dialog: ALERT | Choose a suitable Avatar", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "screen: GamePlayScreen", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "player: Annie | wins 0", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "window: TutorialWindow", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "dialog: ALERT | Are you sure \\n you want to leave the game?", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "status: Player 1 Turn", at);
  ASSERT_GE(at, 0) << Output(first);
  at = Find(first, "status: Player 1 won", at);
  ASSERT_GE(at, 0) << Output(first);
  EXPECT_GE(Find(first, "player: Annie | wins 1"), 0) << Output(first);

  // The same device again: no login window, the server's count of wins, a match against the computer.
  GameRun second = Play(R"(
wait-until screen GamePlayScreen
wait-until status "Your Turn"
play-to-end
wait 1
)");
  ASSERT_EQ(second.exitCode, 0) << Output(second);
  EXPECT_EQ(Find(second, "window: GuestLoginWindow"), -1) << Output(second);
  EXPECT_EQ(Find(second, "window: TutorialWindow"), -1) << Output(second);
  ASSERT_GE(Find(second, "player: Annie | wins 1"), 0) << Output(second);
  int you = Find(second, "status: You won"), ai = Find(second, "status: AI won"), draw = Find(second, "status: Game Draw");
  ASSERT_EQ((you >= 0) + (ai >= 0) + (draw >= 0), 1) << Output(second);
  EXPECT_EQ(Find(second, "player: Annie | wins 2") >= 0, you >= 0) << Output(second);
}

TEST_F(GameEndToEndTest, AProfileThatCannotKeepTheDeviceIdIsANewPlayerEachRunAndIsToldSo) {
  // A folder where the id file cannot be written: its name is taken by a folder.
  std::filesystem::create_directories(dir.File("profile") + "/device-id");
  const std::string script = R"(
wait-until dialog "PROGRESS NOT SAVED"
answer yes
wait-until no-dialog
wait-until window GuestLoginWindow
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until dialog ALERT
answer yes
wait-until no-dialog
tap-avatar 2
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie Lee"
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until screen GamePlayScreen
wait 1
)";
  GameRun first = Play(script);
  ASSERT_EQ(first.exitCode, 0) << Output(first);
  const std::string notice =
      "dialog: PROGRESS NOT SAVED | Your progress cannot be saved on this device: this game starts as a new "
      "player each time.";
  int shown = static_cast<int>(std::count(first.lines.begin(), first.lines.end(), notice));
  EXPECT_EQ(shown, 1) << Output(first);
  GameRun second = Play(R"(
wait-until dialog "PROGRESS NOT SAVED"
answer yes
wait-until no-dialog
wait-until screen GamePlayScreen
wait 1
)");
  ASSERT_EQ(second.exitCode, 0) << Output(second);

  // Two runs, two accounts: no run logs in as a shared, fixed id.
  std::string events;
  ASSERT_EQ(RunServerAdmin(server.dbPath(), {"events", "--limit", "200"}, &events), 0);
  std::set<std::string> players;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) players.insert(nlohmann::json::parse(line)["playerId"]);
  EXPECT_EQ(players.size(), 2u) << events;
}

// A new player wins a pass-and-play match with the mouse; in the next match (the loser, Player 2,
// first) the keyboard still aims and drops.
TEST_F(GameEndToEndTest, TheKeyboardStillPlaysAfterAFinishedMatch) {
  std::string script =
      "wait-until window GuestLoginWindow\n"
      "tap-avatar 2\n"
      "tap MainScene/GuestLoginWindow/Panel/NameField\n"
      "type \"Annie Lee\"\n"
      "tap MainScene/GuestLoginWindow/Panel/Submit\n"
      "wait-until screen GamePlayScreen\n"
      "wait-until window TutorialWindow\n"
      "tap MainScene/TutorialWindow/Panel/GotIt\n"
      "wait-until no-window\n"
      "tap MainScene/GamePlayScreen/ModeButtons/PlayerVsPlayer/Face\n"
      "wait-until dialog ALERT\n"
      "answer yes\n"
      "wait-until no-dialog\n";
  for (int move = 0; move < 7; ++move) {
    script += std::string("wait-until status \"Player ") + (move % 2 == 0 ? "1" : "2") + " Turn\"\n";
    script += "drop " + std::to_string(move % 2) + "\n";
  }
  script +=
      "wait-until game-over\n"
      "wait-until status \"Player 2 Turn\"\n"
      "wait-until my-turn\n"
      "wait 1\n"
      "key Left\n"
      "key Return\n"
      "wait-until status \"Player 1 Turn\" 5\n";
  GameRun run = Play(script);
  EXPECT_EQ(run.exitCode, 0) << Output(run);
  int won = Find(run, "status: Player 1 won");
  EXPECT_GE(won, 0) << Output(run);
  EXPECT_GE(Find(run, "status: Player 1 Turn", won + 1), 0) << Output(run);
}

// The mouse moved over the board without a button held aims the line indicator at the column
// under it, as the arrow keys would; Return then drops there.
TEST_F(GameEndToEndTest, AHoveringMouseAimsAtTheColumnUnderIt) {
  GameRun run = Play(R"(
wait-until window GuestLoginWindow
tap-avatar 2
tap MainScene/GuestLoginWindow/Panel/NameField
type "Annie Lee"
tap MainScene/GuestLoginWindow/Panel/Submit
wait-until window TutorialWindow
tap MainScene/TutorialWindow/Panel/GotIt
wait-until no-window
wait-until my-turn
hover 1
wait-until aim 1 2
hover 5
wait-until aim 5 2
hover 0
wait-until aim 0 2
wait 0.5
wait-until my-turn 0.1
key Return
wait-until status "AI's Turn" 5
)");
  EXPECT_EQ(run.exitCode, 0) << Output(run);
}

TEST_F(GameEndToEndTest, AScriptErrorNamesItsLine) {
  GameRun bad = Play("wait 1\nfly away\n");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.errors.find("line 2: unknown command 'fly'"), std::string::npos) << bad.errors;

  GameRun stuck = Play("wait-until window PauseWindow 3\n");
  EXPECT_EQ(stuck.exitCode, 3);
  EXPECT_NE(stuck.errors.find("timed out waiting for window PauseWindow"), std::string::npos) << stuck.errors;
}

}  // namespace
}  // namespace fourinarow::testing

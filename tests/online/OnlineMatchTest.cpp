// Online matches between real game programs: two (or three) `fourinarow` windows on SDL's offscreen
// driver, each with its own profile folder, against one real fourinarow-server (HTTP back end and
// realtime rooms on free loopback ports), driven by scripts and read through their status reports.
//
// Covered: a random match played to a win (both windows name the same winner, the winner's count
// goes up), the next game started by the loser, the opponent leaving a random game (a new search)
// and a private one (a game against the computer), a private room by its code, a wrong code, a full
// room, the disguised computer opponent after 20 s under a leaderboard player's name with 0 wins, and
// the server going away mid-match ("Oops" in both windows; on the wall clock, noticed within seconds,
// with no chip taken after).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>
#include <string>

#include "online/GameProcess.h"
#include "online/UdpRelay.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

// Real seconds; every wait of the scripts is bounded in game time too.
constexpr double LINE_WAIT = 90;
constexpr double GAME_END = 240;

const std::string ONLINE_RANDOM =
    "tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face\n"
    "wait-until dialog ALERT\n"
    "answer yes\n"
    "wait-until no-dialog\n";
// "Create" in the create-or-join question.
const std::string CREATE_PRIVATE =
    "tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face\n"
    "wait-until dialog ALERT\n"
    "answer yes\n"
    "wait-until dialog \"ONLINE PRIVATE GAME\"\n"
    "answer yes\n";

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

class OnlineMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << server.LogText(); }

  // Writes the file a script's `wait-until file` waits for.
  void Go(const std::string& name) { std::ofstream(dir.File(name)) << "go\n"; }
  std::string GoFile(const std::string& name) const { return dir.File(name); }

  TempDir dir;
  ServerProcess server;
};

TEST_F(OnlineMatchTest, RandomMatchToAWinThenTheLoserStartsThenTheOpponentLeaves) {
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  // Annie waits alone in a random room; Bobby searches once it exists, so he finds it (both
  // searching at once could make two rooms).
  annie.Start(LoginScript("Annie") + ONLINE_RANDOM +
                  "wait-until opponent Bobby 900\n"
                  "play-to-end 900\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              server.port(), 5);
  bobby.Start(LoginScript("Bobby") + "wait-until file " + GoFile("bobby.go") + " 900\n" + ONLINE_RANDOM +
                  "wait-until opponent Annie 900\n"
                  "play-to-end 900\n"
                  "wait-until status Turn 60\n"
                  "wait-until loading \"Opponent left the game.\\nLooking for a new game\" 300\n"
                  "wait-until loading \"Searching for opponent. Please wait...\" 60\n"
                  "wait 3\n",
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  Go("bobby.go");
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output() << bobby.Output();
  ASSERT_EQ(bobby.Finish(GAME_END), 0) << annie.Output() << bobby.Output();

  std::vector<std::string> a = annie.Lines(), b = bobby.Lines();
  const std::string all = annie.Output() + bobby.Output();
  // One room: Annie made it, Bobby joined it.
  int room = FindLine(a, "room: OnlineRandom_");
  ASSERT_GE(room, 0) << all;
  const std::string roomLine = a[static_cast<size_t>(room)];
  EXPECT_NE(roomLine.find(" | master"), std::string::npos) << all;
  ASSERT_GE(FindLine(b, roomLine.substr(0, roomLine.find(" |")) + " | joined"), 0) << all;
  ASSERT_GE(FindLine(a, "opponent: Bobby | wins 0"), 0) << all;
  ASSERT_GE(FindLine(b, "opponent: Annie | wins 0"), 0) << all;

  // Both windows name the same winner; the winner's count went up.
  int aWon = FindLine(a, "status: Annie won"), bWon = FindLine(a, "status: Bobby won");
  ASSERT_EQ((aWon >= 0) + (bWon >= 0), 1) << all;
  const bool annieWon = aWon >= 0;
  const std::string result = annieWon ? "status: Annie won" : "status: Bobby won";
  int aResult = FindLine(a, result), bResult = FindLine(b, result);
  ASSERT_GE(bResult, 0) << all;
  EXPECT_GE(FindLine(annieWon ? a : b, annieWon ? "player: Annie | wins 1" : "player: Bobby | wins 1"), 0) << all;
  EXPECT_EQ(FindLine(annieWon ? b : a, annieWon ? "player: Bobby | wins 1" : "player: Annie | wins 1"), -1) << all;

  // The next game: the loser moves first.
  int aNext = FindLine(a, "status: ", aResult + 1), bNext = FindLine(b, "status: ", bResult + 1);
  ASSERT_GE(aNext, 0) << all;
  ASSERT_GE(bNext, 0) << all;
  EXPECT_EQ(a[static_cast<size_t>(aNext)], annieWon ? "status: Opponent's Turn" : "status: Your Turn") << all;
  EXPECT_EQ(b[static_cast<size_t>(bNext)], annieWon ? "status: Your Turn" : "status: Opponent's Turn") << all;

  // Annie's window closed: Bobby is told and searches again, in a room of his own.
  int left = FindLine(b, "loading: Opponent left the game.\\nLooking for a new game", bNext);
  ASSERT_GE(left, 0) << all;
  EXPECT_GE(FindLine(b, "room: OnlineRandom_", left), 0) << all;
}

TEST_F(OnlineMatchTest, PrivateRoomByCodeWrongCodeFullRoomAndTheOpponentLeaving) {
  GameProcess annie(dir.path(), "annie");
  annie.Start(LoginScript("Annie") + CREATE_PRIVATE +
                  "wait-until room-code 300\n"
                  "wait-until opponent Bobby 900\n"
                  "wait-until file " + GoFile("annie.done") + " 900\n"
                  "wait-until loading \"Opponent left the game.\" 300\n"
                  "wait-until opponent AI 60\n"
                  "wait-until status \"Your Turn\" 60\n",
              server.port(), 5);
  int at = annie.WaitForLine("room-code: ", LINE_WAIT);
  ASSERT_GE(at, 0) << annie.Output();
  const std::string code = annie.Lines()[static_cast<size_t>(at)].substr(11);
  ASSERT_EQ(code.size(), 4u) << annie.Output();
  EXPECT_GE(std::stoi(code), 1000);
  EXPECT_LE(std::stoi(code), 9998);

  // 9999 is never a room code: the join window opens again after the alert.
  GameProcess bobby(dir.path(), "bobby");
  bobby.Start(LoginScript("Bobby") + JoinPrivate("9999") +
                  "wait-until dialog ALERT 300\n"
                  "answer yes\n"
                  "wait-until window JoinPrivateGameWindow\n"
                  "tap MainScene/JoinPrivateGameWindow/Panel/RoomCode\n"
                  "type " + code + "\n"
                  "tap MainScene/JoinPrivateGameWindow/Panel/Join\n"
                  "wait-until opponent Annie 300\n"
                  "wait-until file " + GoFile("bobby.done") + " 900\n",
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("opponent: Bobby", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  ASSERT_GE(bobby.WaitForLine("room: " + code + " | joined", LINE_WAIT), 0) << bobby.Output();

  // A third player finds the room full.
  GameProcess cathy(dir.path(), "cathy");
  cathy.Start(LoginScript("Cathy") + JoinPrivate(code) +
                  "wait-until dialog ALERT 300\n"
                  "answer yes\n"
                  "wait-until no-dialog\n"
                  "wait-until opponent AI 60\n",
              server.port(), 7);
  EXPECT_EQ(cathy.Finish(GAME_END), 0) << cathy.Output();
  EXPECT_GE(FindLine(cathy.Lines(), "dialog: ALERT | Room is full. \\nYou cannot join"), 0) << cathy.Output();

  // Bobby closes his window: Annie is told, then plays the computer.
  Go("bobby.done");
  EXPECT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  Go("annie.done");
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  std::vector<std::string> a = annie.Lines(), b = bobby.Lines();
  EXPECT_GE(FindLine(b, "dialog: ALERT | Invalid room code \\nor host disconnected the game"), 0) << bobby.Output();
  EXPECT_GE(FindLine(a, "room: " + code + " | master"), 0) << annie.Output();
  int left = FindLine(a, "loading: Opponent left the game.");
  ASSERT_GE(left, 0) << annie.Output();
  EXPECT_EQ(a[static_cast<size_t>(left)], "loading: Opponent left the game.") << annie.Output();
  EXPECT_GE(FindLine(a, "opponent: AI | wins 0", left), 0) << annie.Output();
}

// The drops of one seat of a fixed game (columns 1-7, first seat first): each waits for this
// window's turn.
std::string SeatDrops(const std::string& moves, int seat) {
  std::string script;
  for (size_t i = static_cast<size_t>(seat); i < moves.size(); i += 2)
    script += "wait-until my-turn 300\ndrop " + std::to_string(moves[i] - '1') + "\n";
  return script;
}

TEST_F(OnlineMatchTest, ADrawFillsTheBoardEndsOnceOnBothSidesThenTheMasterStarts) {
  // 42 drops without four in a row (fourinarow-rules play ... says "draw").
  const std::string moves = "467542311242375735765675733135661624214421";
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  annie.Start(LoginScript("Annie") + ONLINE_RANDOM + "wait-until opponent Bobby 900\n" + SeatDrops(moves, 0) +
                  "wait-until status \"Game Draw\" 300\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              server.port(), 5);
  bobby.Start(LoginScript("Bobby") + "wait-until file " + GoFile("bobby.go") + " 900\n" + ONLINE_RANDOM +
                  "wait-until opponent Annie 900\n" + SeatDrops(moves, 1) +
                  "wait-until status \"Game Draw\" 300\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  Go("bobby.go");
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output() << bobby.Output();
  ASSERT_EQ(bobby.Finish(GAME_END), 0) << annie.Output() << bobby.Output();

  const std::string all = annie.Output() + bobby.Output();
  for (GameProcess* game : {&annie, &bobby}) {
    SCOPED_TRACE(game == &annie ? "Annie (master)" : "Bobby");
    std::vector<std::string> lines = game->Lines();
    ASSERT_GE(FindLine(lines, "room: OnlineRandom_"), 0) << all;
    int draw = FindLine(lines, "status: Game Draw");
    ASSERT_GE(draw, 0) << all;
    // Neither side saw a win, and the draw was shown once although both sides sent it.
    EXPECT_EQ(FindLine(lines, "status: Annie won"), -1) << all;
    EXPECT_EQ(FindLine(lines, "status: Bobby won"), -1) << all;
    EXPECT_EQ(FindLine(lines, "status: Game Draw", draw + 1), -1) << all;
    EXPECT_GE(FindLine(lines, "loading: Game Draw. Starting new game...", draw), 0) << all;
    // The next game: the master (player 0) moves first.
    int next = FindLine(lines, "status: ", draw + 1);
    ASSERT_GE(next, 0) << all;
    EXPECT_EQ(lines[static_cast<size_t>(next)], game == &annie ? "status: Your Turn" : "status: Opponent's Turn") << all;
  }
}

TEST_F(OnlineMatchTest, ThePlayerWhoLetsItsTurnTimeOutLosesAndStartsTheNextGame) {
  // Annie (the master) drops first; Bobby never drops. His 30 s turn timer runs on his game's clock,
  // so the scripts bound it in game time: still his turn after 27 s, lost within 12 s more.
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  annie.Start(LoginScript("Annie") + ONLINE_RANDOM +
                  "wait-until opponent Bobby 900\n"
                  "wait-until my-turn 300\n"
                  "drop 3\n"
                  "wait-until status \"Annie won\" 300\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              server.port(), 5);
  bobby.Start(LoginScript("Bobby") + "wait-until file " + GoFile("bobby.go") + " 900\n" + ONLINE_RANDOM +
                  "wait-until opponent Annie 900\n"
                  "wait-until my-turn 300\n"
                  "wait 27\n"
                  "wait-until status \"Your Turn\" 1\n"
                  "wait-until status \"Annie won\" 12\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  Go("bobby.go");
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output() << bobby.Output();
  ASSERT_EQ(bobby.Finish(GAME_END), 0) << annie.Output() << bobby.Output();

  const std::string all = annie.Output() + bobby.Output();
  std::vector<std::string> a = annie.Lines(), b = bobby.Lines();
  // Only the player who ran out of time is told so.
  EXPECT_GE(FindLine(b, "toast: Oops. You did not play \\nyour turn in time"), 0) << all;
  EXPECT_EQ(FindLine(a, "toast: Oops. You did not play"), -1) << all;
  EXPECT_GE(FindLine(a, "player: Annie | wins 1"), 0) << all;
  for (GameProcess* game : {&annie, &bobby}) {
    SCOPED_TRACE(game == &annie ? "Annie (master)" : "Bobby");
    std::vector<std::string> lines = game->Lines();
    int won = FindLine(lines, "status: Annie won");
    ASSERT_GE(won, 0) << all;
    EXPECT_EQ(FindLine(lines, "status: Bobby won"), -1) << all;
    // The next game: the loser, Bobby (player 1), moves first.
    int next = FindLine(lines, "status: ", won + 1);
    ASSERT_GE(next, 0) << all;
    EXPECT_EQ(lines[static_cast<size_t>(next)], game == &annie ? "status: Opponent's Turn" : "status: Your Turn") << all;
  }
}

// The number after `key` in the line, or -1.
int NumberAfter(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

TEST_F(OnlineMatchTest, ANetworkDropPastTheSilenceLimitIsRejoinedAndTheMatchPlaysOn) {
  // The games reach the realtime rooms through a relay that can cut one connection off.
  // Two hosts: the rooms name the least busy one, so the second game's answer names the second.
  UdpRelay relay;
  ASSERT_TRUE(relay.Start(2));
  ServerProcess relayed({.dbPath = "", .extraArgs = {"--realtime-public", "127.0.0.1:" + std::to_string(relay.port())}});
  ASSERT_TRUE(relayed.Start()) << relayed.LogText();
  std::smatch ports;
  const std::string log = relayed.LogText();
  ASSERT_TRUE(std::regex_search(log, ports, std::regex("UDP ports ([0-9]+)"))) << log;
  relay.SetTarget(std::stoi(ports[1]));

  // On the wall clock from the match on: the 30 s turn timer must outlast the link's silence limit
  // and the rejoin.
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  annie.Start(LoginScript("Annie") + "clock real\n" + ONLINE_RANDOM +
                  "wait-until opponent Bobby 300\n"
                  "wait-until my-turn 60\n"
                  "drop 3\n"
                  "wait-until file " + GoFile("annie.go") + " 120\n"
                  "play-to-end 300\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              relayed.port(), 5);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output();
  // Bobby's connection is the one after Annie's.
  const int bobbyLink = relay.Connections();
  bobby.Start(LoginScript("Bobby") + "clock real\n" + ONLINE_RANDOM +
                  "wait-until opponent Annie 300\n"
                  "play-to-end 300\n"
                  "wait-until status Turn 60\n"
                  "wait 1\n",
              relayed.port(), 6);
  int joined = bobby.WaitForLine("room: OnlineRandom_", LINE_WAIT);
  ASSERT_GE(joined, 0) << annie.Output() << bobby.Output() << relayed.LogText() << relay.Connections();
  ASSERT_EQ(relay.Connections(), bobbyLink + 1) << annie.Output() << bobby.Output();
  const std::string bobbyRoom = bobby.Lines()[static_cast<size_t>(joined)];
  const int actor = NumberAfter(bobbyRoom, "| actor ");
  ASSERT_GT(actor, 0) << bobbyRoom;

  // Annie dropped, Bobby dropped: Annie's turn, and Bobby's connection goes silent both ways.
  int annieTurn = annie.WaitForLine("status: Your Turn", LINE_WAIT);
  ASSERT_GE(annie.WaitForLine("status: Your Turn", LINE_WAIT, annie.WaitForLine("status: Opponent's Turn", LINE_WAIT, annieTurn + 1) + 1), 0)
      << annie.Output() << bobby.Output();
  relay.CutOff(bobbyLink);
  const auto cut = std::chrono::steady_clock::now();
  // Bobby gives the connection up after the silence limit and connects again (a new connection).
  ASSERT_TRUE(relay.WaitForConnections(bobbyLink + 2, 40)) << annie.Output() << bobby.Output();
  const double gaveUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
  // Not at the first missing answer: the last word came at most a ping interval before the cut.
  EXPECT_GE(gaveUp, 3.0);
  // Not at the 20 s match keep-alive (which is for an app in the background).
  EXPECT_LT(gaveUp, 15.0) << "the silence limit is 5 s";
  int left = bobby.WaitForLine("room: none", 10, joined + 1);
  ASSERT_GE(left, 0) << annie.Output() << bobby.Output();
  int back = bobby.WaitForLine("room: OnlineRandom_", 10, left + 1);
  ASSERT_GE(back, 0) << annie.Output() << bobby.Output() << relayed.LogText();
  // The same place in the same room.
  EXPECT_EQ(bobby.Lines()[static_cast<size_t>(back)], bobbyRoom) << bobby.Output();
  Go("annie.go");

  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output() << bobby.Output();
  ASSERT_EQ(bobby.Finish(GAME_END), 0) << annie.Output() << bobby.Output();
  const std::string all = annie.Output() + bobby.Output();
  std::vector<std::string> a = annie.Lines(), b = bobby.Lines();
  int aWon = FindLine(a, "status: Annie won"), bWon = FindLine(a, "status: Bobby won");
  ASSERT_EQ((aWon >= 0) + (bWon >= 0), 1) << all;
  const std::string result = aWon >= 0 ? "status: Annie won" : "status: Bobby won";
  EXPECT_GE(FindLine(b, result, back), 0) << all;
  EXPECT_EQ(FindLine(b, aWon >= 0 ? "status: Bobby won" : "status: Annie won"), -1) << all;
  EXPECT_EQ(FindLine(a, "dialog: OOPS"), -1) << all;
  EXPECT_EQ(FindLine(b, "dialog: OOPS"), -1) << all;
  EXPECT_EQ(FindLine(a, "loading: Opponent left"), -1) << all;
}

TEST_F(OnlineMatchTest, NobodyComesSoTheComputerPlaysUnderALeaderboardName) {
  // A player on the leaderboard whose name the disguised opponent borrows, with wins of its own
  // that the disguise does not show.
  JsonReply login = PostJson(server.port(), "/v1/login/custom-id", {{"titleId", "4INAROW"}, {"customId", "zed-device"}});
  ASSERT_EQ(login.status, 200) << login.text;
  std::string ticket = login.body.value("sessionTicket", "");
  ASSERT_EQ(PostJson(server.port(), "/v1/account/display-name", {{"displayName", "Zed Ayers"}}, ticket).status, 200);
  ASSERT_EQ(PostJson(server.port(), "/v1/statistics/update",
                     {{"statistics", {{{"name", "HighScore"}, {"value", 100}}, {{"name", "Score"}, {"value", 7}}}}},
                     ticket)
                .status,
            200);

  GameProcess annie(dir.path(), "annie");
  annie.Start(LoginScript("Annie") + ONLINE_RANDOM +
                  "wait-until opponent \"Zed Ayers\" 120\n"
                  "play-to-end 900\n"
                  "wait 1\n",
              server.port(), 5);
  ASSERT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  std::vector<std::string> a = annie.Lines();
  int room = FindLine(a, "room: OnlineRandom_");
  ASSERT_GE(room, 0) << annie.Output();
  EXPECT_NE(a[static_cast<size_t>(room)].find(" | master"), std::string::npos) << annie.Output();
  int shown = FindLine(a, "opponent: Zed Ayers | wins 0", room);
  ASSERT_GE(shown, 0) << annie.Output();
  // It looks like an online game: the opponent's turn texts, and a result under the borrowed name.
  EXPECT_GE(FindLine(a, "status: Opponent's Turn", shown), 0) << annie.Output();
  int won = FindLine(a, "status: Annie won", shown), lost = FindLine(a, "status: Zed Ayers won", shown),
      draw = FindLine(a, "status: Game Draw", shown);
  EXPECT_EQ((won >= 0) + (lost >= 0) + (draw >= 0), 1) << annie.Output();
}

TEST_F(OnlineMatchTest, TheServerGoesAwayMidMatchAndBothWindowsSayOops) {
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  const std::string afterOops =
      "wait-until dialog OOPS 600\n"
      "answer yes\n"
      "wait-until opponent AI 60\n";
  annie.Start(LoginScript("Annie") + ONLINE_RANDOM + "wait-until opponent Bobby 900\n" + afterOops, server.port(), 5);
  bobby.Start(LoginScript("Bobby") + "wait-until file " + GoFile("bobby.go") + " 900\n" + ONLINE_RANDOM +
                  "wait-until opponent Annie 900\n" + afterOops,
              server.port(), 6);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  Go("bobby.go");
  ASSERT_GE(annie.WaitForLine("status: Your Turn", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  ASSERT_GE(bobby.WaitForLine("status: Opponent's Turn", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  server.Kill();
  EXPECT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  EXPECT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  for (GameProcess* game : {&annie, &bobby}) {
    std::vector<std::string> lines = game->Lines();
    int oops = FindLine(lines, "dialog: OOPS | You got disconnected \\nfrom the game.");
    ASSERT_GE(oops, 0) << game->Output();
    EXPECT_GE(FindLine(lines, "opponent: AI | wins 0", oops), 0) << game->Output();
  }
}

// The seconds from `since` to now on the real clock.
double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(OnlineMatchTest, AServerKilledMidMatchIsNoticedWithinSecondsAndTakesNoChipAfter) {
  // On the wall clock, as a person plays: the link's silence and the 30 s turn run on the same time.
  // Annie (the master) has the first turn when the server dies; once her game shows it is out of the
  // room, she drops two chips before any dialog is up.
  GameProcess annie(dir.path(), "annie"), bobby(dir.path(), "bobby");
  const std::string afterOops =
      "wait-until dialog OOPS 60\n"
      "answer yes\n"
      "wait-until opponent AI 60\n";
  annie.Start(LoginScript("Annie") + "clock real\n" + ONLINE_RANDOM +
                  "wait-until opponent Bobby 300\n"
                  "wait-until my-turn 60\n"
                  "wait-until file " + GoFile("annie.go") + " 120\n"
                  "wait-until no-dialog 1\n"
                  "drop 3\n"
                  "wait 0.5\n"
                  "drop 2\n"
                  "wait 0.5\n" + afterOops,
              server.port(), 5);
  ASSERT_GE(annie.WaitForLine("room: OnlineRandom_", LINE_WAIT), 0) << annie.Output();
  bobby.Start(LoginScript("Bobby") + "clock real\n" + ONLINE_RANDOM + "wait-until opponent Annie 300\n" + afterOops,
              server.port(), 6);
  const int annieTurn = annie.WaitForLine("status: Your Turn", LINE_WAIT);
  ASSERT_GE(annieTurn, 0) << annie.Output() << bobby.Output();
  ASSERT_GE(bobby.WaitForLine("status: Opponent's Turn", LINE_WAIT), 0) << annie.Output() << bobby.Output();
  const int annieBefore = static_cast<int>(annie.Lines().size());
  const int bobbyBefore = static_cast<int>(bobby.Lines().size());
  server.Kill();
  const auto killed = std::chrono::steady_clock::now();

  // Both games leave the room once the silence passes the link's limit: well before the 20 s match
  // keep-alive, which alone used to decide it. (A poll's bound, generous for a busy machine.)
  constexpr double NOTICE_BOUND = 12;
  const int annieOut = annie.WaitForLine("room: none", NOTICE_BOUND, annieBefore);
  const double annieNoticed = SecondsSince(killed);
  ASSERT_GE(annieOut, 0) << annie.Output();
  Go("annie.go");
  const int bobbyOut = bobby.WaitForLine("room: none", NOTICE_BOUND, bobbyBefore);
  const double bobbyNoticed = SecondsSince(killed);
  ASSERT_GE(bobbyOut, 0) << bobby.Output();
  const int annieOops = annie.WaitForLine("dialog: OOPS", LINE_WAIT, annieOut);
  const double oopsAfter = SecondsSince(killed);
  ASSERT_GE(annieOops, 0) << annie.Output();
  RecordProperty("noticed_ms", static_cast<int>(annieNoticed * 1000));
  RecordProperty("oops_ms", static_cast<int>(oopsAfter * 1000));
  std::printf("server killed: out of the room after %.1f s (Annie) and %.1f s (Bobby), \"Oops\" after %.1f s\n",
              annieNoticed, bobbyNoticed, oopsAfter);

  EXPECT_EQ(annie.Finish(GAME_END), 0) << annie.Output();
  EXPECT_EQ(bobby.Finish(GAME_END), 0) << bobby.Output();
  for (GameProcess* game : {&annie, &bobby}) {
    SCOPED_TRACE(game == &annie ? "Annie (master, her turn)" : "Bobby");
    std::vector<std::string> lines = game->Lines();
    const int out = FindLine(lines, "room: none", game == &annie ? annieBefore : bobbyBefore);
    const int oops = FindLine(lines, "dialog: OOPS | You got disconnected \\nfrom the game.", out);
    ASSERT_GE(oops, 0) << game->Output();
    EXPECT_GE(FindLine(lines, "opponent: AI | wins 0", oops), 0) << game->Output();
    // From the notice to the dialog the board only empties: the drops after the loss were refused.
    ASSERT_GE(FindLine(lines, "board: "), 0) << "the board is reported";
    for (int i = out; i < oops; ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      if (line.starts_with("board: ")) {
        EXPECT_EQ(line, "board: 0000000") << game->Output();
      }
    }
    // Nobody's turn ran out against a dead server, and no game ended or began on it.
    EXPECT_EQ(FindLine(lines, "toast: Oops. You did not play"), -1) << game->Output();
    EXPECT_EQ(FindLine(lines, "status: Annie won"), -1) << game->Output();
    EXPECT_EQ(FindLine(lines, "status: Bobby won"), -1) << game->Output();
    EXPECT_EQ(FindLine(lines, "loading: Searching for opponent", out), -1) << game->Output();
  }
}

}  // namespace
}  // namespace fourinarow::testing

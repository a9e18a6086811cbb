// fourinarow-loadgen as a process against a server it starts: a short counted run finishes every
// match it promised without an error, and a bad command line is refused before anything starts.
#include <gtest/gtest.h>

#include <regex>

#include "tools/RunProgram.h"

namespace fourinarow::testing {
namespace {

TEST(LoadgenRunTest, EightClientsPlayTwoMatchesEachWithoutErrors) {
  ProgramRun run = RunProgram("fourinarow-loadgen", {"--start-server", "--clients", "8", "--matches-per-client", "2",
                                                     "--duration", "15", "--quiet", "--seed", "5"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // 8 clients x 2 matches, two clients a match.
  EXPECT_NE(run.out.find("matches: 8 finished of 8"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nerrors: 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("logins: 8 ok"), std::string::npos) << run.out;
  // Every game both bots saw start, both saw end; and the chips were measured on their way.
  std::smatch games;
  ASSERT_TRUE(std::regex_search(run.out, games, std::regex(R"(games started (\d+), ended (\d+))"))) << run.out;
  EXPECT_EQ(games[1], "16");
  EXPECT_EQ(games[2], "16");
  std::smatch latency;
  ASSERT_TRUE(std::regex_search(run.out, latency, std::regex(R"(event latency \(code 7[^:]*: n=(\d+))"))) << run.out;
  EXPECT_GE(std::stoi(latency[1]), 8 * 7) << "at least seven chips a match";
}

TEST(LoadgenRunTest, RefusesAServerOffThisMachineAndAMissingServer) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--server", "http://192.0.2.1:7350"}, "loopback"},
      {{"--clients", "4"}, "give one of --server URL and --start-server"},
      {{"--server", "http://127.0.0.1:7350", "--start-server"}, "give one of"},
      {{"--server", "127.0.0.1:7350"}, "--server needs http://HOST:PORT"},
      {{"--start-server", "--rate", "0"}, "--rate needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ProgramRun run = RunProgram("fourinarow-loadgen", c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace fourinarow::testing

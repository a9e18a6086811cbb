// What an operator of several nodes relies on, against real fourinarow-server processes and a real
// redis-server: a node id is one node's (a second node with it is refused, a node restarted after a
// crash takes it back), and a Redis with a password or an ACL user is used with the right password
// only, also after it restarts, without the password ever reaching the logs, the help or the
// command line. And the systemd unit in deploy/ verifies and starts a node from its environment file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/RedisServer.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A node on its own SQLite file and the given Redis.
std::unique_ptr<ServerProcess> Node(int id, const std::string& redisUrl) {
  std::vector<std::string> args = {"--node-id", std::to_string(id)};
  if (!redisUrl.empty()) args.insert(args.end(), {"--redis", redisUrl});
  return std::make_unique<ServerProcess>(ServerProcessOptions{.dbPath = {}, .extraArgs = args});
}

// The environment variable of a test, set for its scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : _name(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(_name); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* _name;
};

class ClusterOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RedisServer::BinaryPath().empty()) GTEST_SKIP() << RedisServer::UnavailableReason();
  }
};

TEST_F(ClusterOperationsTest, ASecondNodeWithAnIdInUseIsRefusedAndLeavesTheFirstAlone) {
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  auto first = Node(3, redis->Url());
  ASSERT_TRUE(first->Start()) << first->LogText();
  const std::string beat = redis->Cli("GET fourinarow:node:3");
  ASSERT_NE(beat.find("\"pid\":" + std::to_string(first->pid())), std::string::npos) << beat;

  auto twin = Node(3, redis->Url());
  EXPECT_FALSE(twin->Start());
  EXPECT_EQ(twin->lastExitStatus(), 1);
  const std::string log = twin->LogText();
  std::vector<std::string> refusals = LinesWith(log, "[error]");
  ASSERT_EQ(refusals.size(), 1u) << log;
  EXPECT_NE(refusals[0].find("node id 3 is in use"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("pid " + std::to_string(first->pid())), std::string::npos)
      << "it names the node that holds the id: " << refusals[0];
  EXPECT_NE(refusals[0].find("--node-id"), std::string::npos) << "it says what to change: " << refusals[0];

  EXPECT_TRUE(first->running());
  EXPECT_EQ(redis->Cli("GET fourinarow:node:3"), beat) << "the refused node neither wrote nor removed the key";
  // A node with an id of its own joins beside it.
  auto other = Node(4, redis->Url());
  ASSERT_TRUE(other->Start()) << other->LogText();
  EXPECT_EQ(other->Stop(), 0);
  EXPECT_EQ(first->Stop(), 0);
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:3"), "0");
}

TEST_F(ClusterOperationsTest, ANodeRestartedAfterACrashTakesItsIdBackOnceItsOldHeartbeatRunsOut) {
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  auto crashed = Node(5, redis->Url());
  ASSERT_TRUE(crashed->Start()) << crashed->LogText();
  crashed->Kill();
  ASSERT_EQ(redis->Cli("EXISTS fourinarow:node:5"), "1") << "the dead run's heartbeat is still there";

  auto restarted = Node(5, redis->Url());
  ASSERT_TRUE(restarted->Start()) << restarted->LogText();
  const std::string log = restarted->LogText();
  std::vector<std::string> waits = LinesWith(log, "waiting up to");
  ASSERT_EQ(waits.size(), 1u) << log;
  EXPECT_NE(waits[0].find("node id 5"), std::string::npos) << waits[0];
  EXPECT_NE(redis->Cli("GET fourinarow:node:5").find("\"pid\":" + std::to_string(restarted->pid())), std::string::npos)
      << "the key is the new run's";
  EXPECT_GT(std::atoll(redis->Cli("PTTL fourinarow:node:5").c_str()), 0);
  EXPECT_EQ(restarted->Stop(), 0);
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:5"), "0");
}

TEST_F(ClusterOperationsTest, ANodeWhoseIdIsTakenWhileItRunsSaysSoAndLeavesTheKeyAlone) {
  std::unique_ptr<RedisServer> redis = RedisServer::Start();
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  auto node = Node(6, redis->Url());
  ASSERT_TRUE(node->Start()) << node->LogText();
  // Another process holds the id now (as when Redis lost the key and another node with the id came).
  const std::string other = R"({"node":6,"pid":4242,"host":"elsewhere"})";
  ASSERT_EQ(redis->Cli("SET fourinarow:node:6 '" + other + "' PX 60000"), "OK");
  ASSERT_TRUE(WaitFor([&] { return !LinesWith(node->LogText(), "is held by another node").empty(); }))
      << node->LogText();
  EXPECT_NE(LinesWith(node->LogText(), "is held by another node")[0].find("pid 4242 on host elsewhere"),
            std::string::npos);
  EXPECT_EQ(redis->Cli("GET fourinarow:node:6"), other) << "the running node does not take the key back";

  // Once the other holder is gone, the node renews its key again; the fault was said once.
  ASSERT_EQ(redis->Cli("DEL fourinarow:node:6"), "1");
  ASSERT_TRUE(WaitFor([&] { return !LinesWith(node->LogText(), "is this node's again").empty(); })) << node->LogText();
  EXPECT_NE(redis->Cli("GET fourinarow:node:6").find("\"pid\":" + std::to_string(node->pid())), std::string::npos);
  EXPECT_EQ(LinesWith(node->LogText(), "is held by another node").size(), 1u) << node->LogText();
  EXPECT_EQ(node->Stop(), 0);
}

TEST_F(ClusterOperationsTest, ARedisWithAPasswordTakesTheRightOneOnly) {
  const std::string PASSWORD = "default-pass-7f3a";
  const std::string CAROL = "carol-pass-9d2e";
  const std::string WRONG = "wrong-pass-1b2c";
  std::unique_ptr<RedisServer> redis = RedisServer::Start({.password = PASSWORD});
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  ASSERT_EQ(redis->Cli("ACL SETUSER carol on '>" + CAROL + "' '~fourinarow:*' '&fourinarow:*' +@all"), "OK");
  const std::string at = "127.0.0.1:" + std::to_string(redis->port());
  struct Case {
    const char* name;
    std::string url;
    bool fromEnvironment;  // FOURINAROW_REDIS_URL instead of --redis
    bool starts;
    std::string says;  // in the log
    int database;
  };
  const Case cases[] = {
      {"the default user's password", "redis://" + PASSWORD + "@" + at, false, true, "redis://:***@" + at, 0},
      {"an ACL user and a database", "redis://carol:" + CAROL + "@" + at + "/2", false, true,
       "redis://carol:***@" + at + "/2", 2},
      {"the URL from the environment", "redis://carol:" + CAROL + "@" + at, true, true, "redis://carol:***@" + at, 0},
      {"a wrong password", "redis://" + WRONG + "@" + at, false, false, "the password was refused", 0},
      {"an ACL user's wrong password", "redis://carol:" + WRONG + "@" + at, false, false,
       "the password of user carol was refused", 0},
      {"no password", "redis://" + at, false, false, "asks for a password", 0},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    std::unique_ptr<ScopedEnv> environment;
    if (c.fromEnvironment) environment = std::make_unique<ScopedEnv>("FOURINAROW_REDIS_URL", c.url);
    auto node = Node(id, c.fromEnvironment ? std::string() : c.url);
    EXPECT_EQ(node->Start(), c.starts) << node->LogText();
    if (c.starts) {
      const std::string key = "fourinarow:node:" + std::to_string(id);
      EXPECT_EQ(redis->Cli("-n " + std::to_string(c.database) + " EXISTS " + key), "1");
      if (c.fromEnvironment) {
        std::string commandLine = ReadFile("/proc/" + std::to_string(node->pid()) + "/cmdline");
        EXPECT_FALSE(commandLine.empty());
        EXPECT_EQ(commandLine.find(CAROL), std::string::npos) << "the password is not on the command line";
      }
      EXPECT_EQ(node->Stop(), 0);
    } else {
      EXPECT_EQ(node->lastExitStatus(), 1);
      EXPECT_EQ(LinesWith(node->LogText(), "[error]").size(), 1u) << node->LogText();
    }
    const std::string log = node->LogText();
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    for (const std::string& secret : {PASSWORD, CAROL, WRONG}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
  }

  // The help names where the URL may come from and shows nothing of the one set there.
  ScopedEnv environment("FOURINAROW_REDIS_URL", "redis://carol:" + CAROL + "@" + at);
  std::string help;
  EXPECT_EQ(ServerProcess::RunCommand({"--help"}, &help), 0);
  EXPECT_NE(help.find("FOURINAROW_REDIS_URL"), std::string::npos) << help;
  EXPECT_EQ(help.find(CAROL), std::string::npos) << help;
}

TEST_F(ClusterOperationsTest, ANodeAuthenticatesAgainWhenRedisComesBack) {
  const std::string PASSWORD = "restart-pass-42c1";
  std::unique_ptr<RedisServer> redis = RedisServer::Start({.password = PASSWORD});
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  auto node = Node(1, redis->Url());
  ASSERT_TRUE(node->Start()) << node->LogText();

  ASSERT_TRUE(redis->Restart());
  ASSERT_EQ(redis->Cli("EXISTS fourinarow:node:1"), "0") << "Redis came back empty";
  EXPECT_TRUE(WaitFor([&] { return redis->Cli("EXISTS fourinarow:node:1") == "1"; }))
      << "the heartbeat is written again over a new, authenticated connection\n" << node->LogText();
  EXPECT_EQ(node->Stop(), 0);
  const std::string log = node->LogText();
  EXPECT_NE(log.find("redis: connected again"), std::string::npos) << log;
  EXPECT_EQ(log.find(PASSWORD), std::string::npos) << log;
}

// The unit file and its environment file, as deploy/ holds them.
struct DeployFiles {
  std::string unit;
  std::map<std::string, std::string> environment;  // VARIABLE -> value
  std::vector<std::string> execStart;  // the program, then its arguments as written
};

DeployFiles ReadDeployFiles() {
  DeployFiles files;
  files.unit = ReadFile(std::string(FOURINAROW_SOURCE_DIR) + "/deploy/fourinarow-server.service");
  for (const std::string& line : Lines(ReadFile(std::string(FOURINAROW_SOURCE_DIR) + "/deploy/fourinarow-server.env"))) {
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    if (equals != std::string::npos) files.environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // ExecStart= and its continuation lines (ending in a backslash).
  std::string command;
  bool inCommand = false;
  for (std::string line : Lines(files.unit)) {
    if (!inCommand && line.rfind("ExecStart=", 0) != 0) continue;
    if (!inCommand) line.erase(0, 10);
    inCommand = !line.empty() && line.back() == '\\';
    if (inCommand) line.pop_back();
    command += line + " ";
    if (!inCommand) break;
  }
  std::istringstream words(command);
  for (std::string word; words >> word;) files.execStart.push_back(word);
  return files;
}

// The unit's arguments with ${NAME} and $NAME replaced from `values` ($NAME split at spaces, as
// systemd does).
std::vector<std::string> Expand(const std::vector<std::string>& words, const std::map<std::string, std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& word : words) {
    if (word.rfind("${", 0) == 0 && word.back() == '}') {
      out.push_back(values.at(word.substr(2, word.size() - 3)));
    } else if (word[0] == '$') {
      std::istringstream parts(values.at(word.substr(1)));
      for (std::string part; parts >> part;) out.push_back(part);
    } else {
      out.push_back(word);
    }
  }
  return out;
}

TEST_F(ClusterOperationsTest, TheUnitsVariablesAreTheEnvironmentFilesAndItsOptionsStartANode) {
  DeployFiles files = ReadDeployFiles();
  ASSERT_GE(files.execStart.size(), 2u) << files.unit;
  EXPECT_EQ(files.execStart[0], "/usr/local/bin/fourinarow-server");
  // Every variable the command names is set in the environment file, and every one set there is used
  // by the command or read by the server from its environment.
  const std::set<std::string> READ_BY_THE_SERVER = {"FOURINAROW_REDIS_URL", "PGPASSWORD"};
  std::set<std::string> named;
  for (const std::string& word : files.execStart) {
    if (word[0] != '$') continue;
    std::string name = word.rfind("${", 0) == 0 ? word.substr(2, word.size() - 3) : word.substr(1);
    named.insert(name);
    EXPECT_EQ(files.environment.count(name), 1u) << name << " is not in the environment file";
  }
  for (const auto& [name, value] : files.environment) {
    EXPECT_TRUE(named.count(name) || READ_BY_THE_SERVER.count(name)) << name << " is set but used by nothing";
  }

  // The command with the file's values (addresses and storage on this machine's loopback) starts a node.
  const std::string PASSWORD = "unit-pass-5e6f";
  std::unique_ptr<RedisServer> redis = RedisServer::Start({.password = PASSWORD});
  ASSERT_TRUE(redis) << RedisServer::UnavailableReason();
  TempDir dir;
  std::map<std::string, std::string> values = files.environment;
  for (const char* address : {"HTTP_ADDRESS", "REALTIME_ADDRESS", "CHAT_ADDRESS"}) values[address] = "127.0.0.1:0";
  values["DATABASE_URL"] = dir.File("server.db");
  ScopedEnv redisUrl("FOURINAROW_REDIS_URL", redis->Url());
  auto node = std::make_unique<ServerProcess>(ServerProcessOptions{
      .dbPath = {}, .extraArgs = Expand({files.execStart.begin() + 1, files.execStart.end()}, values)});
  ASSERT_TRUE(node->Start()) << node->LogText();
  EXPECT_EQ(redis->Cli("EXISTS fourinarow:node:" + values.at("NODE_ID")), "1");
  EXPECT_EQ(node->Stop(), 0);
  const std::string log = node->LogText();
  EXPECT_EQ(log.find(PASSWORD), std::string::npos) << log;
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << "the file asks for JSON lines: " << line;
  }
}

TEST_F(ClusterOperationsTest, SystemdVerifiesTheUnit) {
  if (std::system("command -v systemd-analyze > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed: the unit file is not verified here";
  }
  DeployFiles files = ReadDeployFiles();
  // The unit as installed, with the program and the environment file where this build has them.
  TempDir dir;
  std::string unit = files.unit;
  for (auto [from, to] : {std::pair<std::string, std::string>{"/usr/local/bin/fourinarow-server", ServerProcess::BinaryPath()},
                          {"/etc/fourinarow/fourinarow-server.env", dir.File("fourinarow-server.env")}}) {
    size_t at = unit.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    unit.replace(at, from.size(), to);
  }
  std::ofstream(dir.File("fourinarow-server.service")) << unit;
  std::ofstream(dir.File("fourinarow-server.env")) << ReadFile(std::string(FOURINAROW_SOURCE_DIR) + "/deploy/fourinarow-server.env");
  // It exits 0 also for lines it ignores; those name the unit on standard error.
  std::string output;
  std::string command = "systemd-analyze verify '" + dir.File("fourinarow-server.service") + "' 2>&1";
  int status = -1;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    status = pclose(pipe);
  }
  EXPECT_EQ(status, 0) << output;
  for (const std::string& line : Lines(output)) {
    EXPECT_EQ(line.find("fourinarow-server"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace fourinarow::testing

// The server's log line formats: the UTC time stamp, the text line kept on one line, and the JSON line
// with the line's fields; then the log of a real fourinarow-server in both formats.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "server/ServerLog.h"
#include "support/ServerProcess.h"

namespace fourinarow::testing {
namespace {
using server::FormatLogLine;
using server::LogFormat;
using server::Rfc3339Utc;
using Clock = std::chrono::system_clock;
using nlohmann::json;

Clock::time_point At(int64_t millis) { return Clock::time_point(std::chrono::milliseconds(millis)); }

TEST(ServerLogTest, TimeStampsAreUtcWithMilliseconds) {
  struct Case {
    int64_t millis;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1799075045123, "2027-01-04T15:04:05.123Z"},
      {951782400999, "2000-02-29T00:00:00.999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Rfc3339Utc(At(c.millis)), c.text);
  }
}

TEST(ServerLogTest, ATextLineIsTheTimeTheLevelAndTheMessageOnOneLine) {
  struct Case {
    LogLevel level;
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {LogLevel::Info, "listening", "2027-01-04T15:04:05.123Z [info] listening"},
      {LogLevel::Warning, "redis: connection lost", "2027-01-04T15:04:05.123Z [warning] redis: connection lost"},
      {LogLevel::Error, "connection failed:\n\tIs the server running?\r\n",
       "2027-01-04T15:04:05.123Z [error] connection failed:\\n\tIs the server running?\\r\\n"},
  };
  const LogField fields[] = {{"status", "200", LogField::NUMBER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FormatLogLine(LogFormat::Text, At(1799075045123), c.level, c.message, fields), c.line)
        << "the fields are in the message already";
  }
}

TEST(ServerLogTest, AJsonLineHoldsTheTimeTheLevelTheMessageAndEachField) {
  const LogField fields[] = {{"method", "POST"},
                             {"status", "404", LogField::NUMBER},
                             {"ms", "0.25", LogField::NUMBER},
                             {"player", "12", /*number=*/false},
                             {"code", "not a number", LogField::NUMBER},
                             {"message", "a field named like a member"}};
  std::string line = FormatLogLine(LogFormat::Json, At(1799075045123), LogLevel::Warning,
                                   "POST /v1/x\n404 \xFF", fields);
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(value.is_object()) << line;
  EXPECT_EQ(value["time"], "2027-01-04T15:04:05.123Z");
  EXPECT_EQ(value["level"], "warning");
  EXPECT_EQ(value["message"], "POST /v1/x\n404 \xEF\xBF\xBD") << "bytes that are not UTF-8 are replaced";
  EXPECT_EQ(value["method"], "POST");
  EXPECT_EQ(value["status"], 404);
  EXPECT_DOUBLE_EQ(value["ms"].get<double>(), 0.25);
  EXPECT_EQ(value["player"], "12") << "a player id stays text";
  EXPECT_EQ(value["code"], "not a number");
  EXPECT_EQ(value["field.message"], "a field named like a member");
  EXPECT_EQ(line.rfind("{\"time\":", 0), 0u) << "time first, for a reader that sorts lines";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Login(int port, const std::string& device) {
  JsonReply reply = PostJson(port, "/v1/login/custom-id", {{"titleId", "T"}, {"customId", device}});
  EXPECT_EQ(reply.status, 200) << reply.text;
  return reply.body.value("playerId", std::string());
}

TEST(ServerLogLinesTest, EveryLineOfARunningServerStartsWithItsUtcTime) {
  const std::string before = Rfc3339Utc(Clock::now());
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  Login(server.port(), "log-time-device");
  ASSERT_EQ(server.Stop(), 0);
  const std::string after = Rfc3339Utc(Clock::now());
  const std::vector<std::string> lines = Lines(server.LogText());
  ASSERT_GE(lines.size(), 3u);
  int requests = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 25u);
    const std::string time = line.substr(0, 24);
    EXPECT_TRUE(IsLogTime(time));
    EXPECT_LE(before, time);
    EXPECT_GE(after, time);
    const std::string text = LogLineText(line);
    EXPECT_TRUE(text.rfind("[info] ", 0) == 0 || text.rfind("[warning] ", 0) == 0 || text.rfind("[error] ", 0) == 0);
    if (text.rfind("[info] POST /v1/login/custom-id 200 ", 0) == 0) ++requests;
  }
  EXPECT_EQ(requests, 1);
}

TEST(ServerLogLinesTest, TheJsonFormatWritesOneObjectALineWithTheRequestsFields) {
  ServerProcess server({.dbPath = {}, .extraArgs = {"--log-format", "json"}});
  ASSERT_TRUE(server.Start()) << server.LogText() << "and the first line on standard output is still the address";
  const std::string player = Login(server.port(), "log-json-device");
  EXPECT_EQ(PostJson(server.port(), "/v1/friends/list", json::object(), "forged-ticket").status, 401);
  ASSERT_EQ(server.Stop(), 0);
  std::vector<json> requests;
  for (const std::string& line : Lines(server.LogText())) {
    SCOPED_TRACE(line);
    json value = json::parse(line, nullptr, false);
    ASSERT_TRUE(value.is_object());
    EXPECT_TRUE(IsLogTime(value.value("time", std::string())));
    EXPECT_TRUE(value.contains("level") && value.contains("message"));
    if (value.contains("path")) requests.push_back(value);
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v1/login/custom-id");
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["status"], 200);
  EXPECT_EQ(requests[0]["player"], player);
  EXPECT_TRUE(requests[0]["ms"].is_number());
  EXPECT_EQ(requests[0].count("code"), 0u);
  EXPECT_EQ(requests[1]["path"], "/v1/friends/list");
  EXPECT_EQ(requests[1]["status"], 401);
  EXPECT_EQ(requests[1]["code"], 1011);
  EXPECT_NE(requests[1]["message"].get<std::string>().find("POST /v1/friends/list 401 code=1011"), std::string::npos)
      << "the message is the text line's";
}

TEST(ServerLogLinesTest, AStartupFaultIsOneLineInEitherFormatWhateverTheLevel) {
  struct Case {
    const char* format;
    const char* level;
  };
  const Case cases[] = {{"text", "info"}, {"text", "off"}, {"json", "info"}, {"json", "off"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.level);
    // Nothing listens on port 1: the database's error is the reason the server does not start.
    ServerProcess server({.dbPath = "postgresql://nobody@127.0.0.1:1/none",
                          .extraArgs = {"--log-format", c.format, "--log-level", c.level}});
    EXPECT_FALSE(server.Start());
    EXPECT_EQ(server.lastExitStatus(), 1);
    const std::vector<std::string> lines = Lines(server.LogText());
    ASSERT_EQ(lines.size(), 1u) << server.LogText();
    EXPECT_NE(lines[0].find("cannot connect"), std::string::npos) << lines[0];
    if (std::string(c.format) == "json") {
      json value = json::parse(lines[0], nullptr, false);
      ASSERT_TRUE(value.is_object()) << lines[0];
      EXPECT_EQ(value["level"], "error");
      EXPECT_EQ(value["message"].get<std::string>().rfind("fourinarow-server: ", 0), 0u);
    } else {
      EXPECT_EQ(LogLineText(lines[0]).rfind("[error] fourinarow-server: ", 0), 0u) << lines[0];
    }
  }
}

}  // namespace
}  // namespace fourinarow::testing

// The server's log line formats: the UTC time stamp, the text line kept on one line, and the JSON line
// with the line's fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/ServerLog.h"

namespace fourinarow::testing {
namespace {
using server::FormatLogLine;
using server::LogFormat;
using server::Rfc3339Utc;
using Clock = std::chrono::system_clock;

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

}  // namespace
}  // namespace fourinarow::testing

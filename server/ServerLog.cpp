// ServerLog: the time stamp, the two formats and the record sink on standard error.
#include "server/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace fourinarow::server {
namespace {

std::atomic<LogFormat> gFormat{LogFormat::Text};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: break;
  }
  return "";
}

// The text of a line kept on one line: a newline or carriage return written as the two characters
// \n or \r.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void WriteLine(LogLevel level, std::string_view message, std::span<const LogField> fields) {
  std::string line = FormatLogLine(gFormat.load(), std::chrono::system_clock::now(), level, message, fields);
  line.push_back('\n');
  // NOTE: one write a line, so that lines of threads writing at once never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string Rfc3339Utc(std::chrono::system_clock::time_point time) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  int fraction = static_cast<int>(millis % 1000);
  if (fraction < 0) {  // before 1970: the fraction counts up from the second below
    fraction += 1000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}

std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view message, std::span<const LogField> fields) {
  if (format == LogFormat::Text) {
    return Rfc3339Utc(time) + " [" + LevelName(level) + "] " + OneLine(message);
  }
  nlohmann::ordered_json line = {{"time", Rfc3339Utc(time)}, {"level", LevelName(level)}, {"message", message}};
  for (const LogField& field : fields) {
    std::string key(field.key);
    if (key == "time" || key == "level" || key == "message") key = "field." + key;
    if (field.number) {
      nlohmann::json number = nlohmann::json::parse(field.value, nullptr, false);
      if (number.is_number()) {
        line[key] = number;
        continue;
      }
    }
    line[key] = field.value;
  }
  // Text that is not UTF-8 (a client's bytes) is replaced, not a reason to lose the line.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void UseServerLog(LogFormat format) {
  gFormat.store(format);
  Log::SetRecordSink(WriteLine);
}

void LogStartupFault(std::string_view message) {
  WriteLine(LogLevel::Error, "fourinarow-server: " + std::string(message), {});
}

}  // namespace fourinarow::server

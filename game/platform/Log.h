// The diagnostic log. Lines go to standard error with a level; the match controller switches
// the logger off at start, so normal play writes nothing (warnings and errors can be kept on).
//
//   Log::Info("GAME_ drop in column " + std::to_string(column));
//   Log::Write(LogLevel::Info, "POST /v1/x 200", {{"status", "200", LogField::NUMBER}});   // a record sink
//                                                                                        // sees the fields
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace fourinarow {

enum class LogLevel { Info = 0, Warning = 1, Error = 2, Off = 3 };

// A named value of a log line beside its text (which already says it in words). A structured sink
// writes each one; the plain sinks and standard error see the text alone.
struct LogField {
  static constexpr bool NUMBER = true;
  std::string_view key;
  std::string value;
  bool number = false;  // the value is a number (written unquoted)
};

class Log {
 public:
  static void Info(std::string_view line) { Write(LogLevel::Info, line); }
  static void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
  static void Error(std::string_view line) { Write(LogLevel::Error, line); }
  static void Write(LogLevel level, std::string_view line);
  static void Write(LogLevel level, std::string_view line, std::span<const LogField> fields);
  static void Write(LogLevel level, std::string_view line, std::initializer_list<LogField> fields) {
    Write(level, line, std::span<const LogField>(fields.begin(), fields.size()));
  }

  // Lines below this level are dropped. Default: Info.
  static void SetLevel(LogLevel level);
  static LogLevel GetLevel();
  // Routes lines somewhere else (tests capture them); an empty sink restores standard error.
  using Sink = std::function<void(LogLevel, std::string_view)>;
  static void SetSink(Sink sink);
  // Routes lines with their fields (the server's formats); it takes the place of the plain sink and
  // of standard error while set. An empty one removes it.
  using RecordSink = std::function<void(LogLevel, std::string_view, std::span<const LogField>)>;
  static void SetRecordSink(RecordSink sink);
};

}  // namespace fourinarow

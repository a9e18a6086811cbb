// The diagnostic log. Lines go to standard error with a level; the match controller switches
// the logger off at start, so normal play writes nothing (warnings and errors can be kept on).
//
//   Log::Info("GAME_ drop in column " + std::to_string(column));
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fourinarow {

enum class LogLevel { Info = 0, Warning = 1, Error = 2, Off = 3 };

class Log {
 public:
  static void Info(std::string_view line) { Write(LogLevel::Info, line); }
  static void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
  static void Error(std::string_view line) { Write(LogLevel::Error, line); }
  static void Write(LogLevel level, std::string_view line);

  // Lines below this level are dropped. Default: Info.
  static void SetLevel(LogLevel level);
  static LogLevel GetLevel();
  // Routes lines somewhere else (tests capture them); an empty sink restores standard error.
  using Sink = std::function<void(LogLevel, std::string_view)>;
  static void SetSink(Sink sink);
};

}  // namespace fourinarow

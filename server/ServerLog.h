// The server's log lines on standard error: each begins with its UTC time (RFC 3339, milliseconds),
// and is always one line (a newline or carriage return in a message is written as \n or \r). Two
// formats: text, as the lines have always read after the time ("2027-01-04T15:04:05.123Z [info]
// POST /v1/login/custom-id 200 0.41ms"), or JSON, one object a line with time, level, message and the
// line's fields ({"time":"2027-01-04T15:04:05.123Z","level":"info","message":"POST ...","status":200}).
//
//   UseServerLog(LogFormat::Json);                  // before the first line
//   LogStartupFault("cannot open the database");     // whatever the level, e.g. before exit(1)
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "platform/Log.h"

namespace fourinarow::server {

enum class LogFormat { Text, Json };

// 2027-01-04T15:04:05.123Z
std::string Rfc3339Utc(std::chrono::system_clock::time_point time);

// One log line in a format, without the line end.
std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view message, std::span<const LogField> fields);

// Writes every line of Log (at its level) to standard error in `format`.
void UseServerLog(LogFormat format);

// A fault that stops the server, as "fourinarow-server: MESSAGE" at level error in the chosen
// format, also when the level hides errors (an operator must see why the node did not start).
void LogStartupFault(std::string_view message);

}  // namespace fourinarow::server

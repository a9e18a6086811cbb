// Log: levels, an optional sink, standard error by default. Safe to call from any thread.
#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "ProcessState.h"

namespace fourinarow {
namespace {
std::atomic<LogLevel> gLevel{LogLevel::Info};
std::mutex gSinkMutex;
Log::Sink gSink;
Log::RecordSink gRecordSink;
const ProcessState::Registrar gLogState{"Log", StateLayer::ENGINE, StateScope::Host, [] {
                                          Log::SetLevel(LogLevel::Info);
                                          Log::SetSink({});
                                          Log::SetRecordSink({});
                                        }};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: break;
  }
  return "";
}
}  // namespace

void Log::Write(LogLevel level, std::string_view line) { Write(level, line, std::span<const LogField>()); }

void Log::Write(LogLevel level, std::string_view line, std::span<const LogField> fields) {
  if (level < gLevel.load() || level == LogLevel::Off) return;
  std::lock_guard<std::mutex> lock(gSinkMutex);
  if (gRecordSink) {
    gRecordSink(level, line, fields);
    return;
  }
  if (gSink) {
    gSink(level, line);
    return;
  }
  std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(line.size()), line.data());
}

void Log::SetLevel(LogLevel level) { gLevel.store(level); }
LogLevel Log::GetLevel() { return gLevel.load(); }

void Log::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

void Log::SetRecordSink(RecordSink sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gRecordSink = std::move(sink);
}

}  // namespace fourinarow

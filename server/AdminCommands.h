// The operator's commands: title-wide data (the write policy among it), news, bans, ending sessions
// and a look at the telemetry, run straight on the database file (SQLite's WAL and busy timeout let
// them run beside a live server).
//
//   fourinarow-server admin --db server.db set-title-data photongameversion 2
#pragma once

#include <string>
#include <vector>

#include "server/storage/Storage.h"

namespace fourinarow::server {

// Runs one command; returns the process exit code (0 done, 1 failed, 2 bad usage) after writing
// what happened to standard output or standard error.
int RunAdminCommand(Storage& storage, const std::vector<std::string>& args);

}  // namespace fourinarow::server

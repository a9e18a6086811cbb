// Opens the storage a server or an admin command names with --db: a postgresql:// (or postgres://)
// URL opens PostgresStorage, anything else is the path of an SQLite file (created with its folder
// when missing).
//
//   Result<std::unique_ptr<Storage>> storage = OpenStorage({.location = options.dbPath, .connections = 48});
#pragma once

#include <memory>
#include <string>

#include "server/storage/Storage.h"

namespace fourinarow::server {

struct StorageLocation {
  std::string location;  // a file path or a database URL
  int connections = 8;   // PostgreSQL: the pool's size (the workers that may use the storage at once)
};

Result<std::unique_ptr<Storage>> OpenStorage(const StorageLocation& where);

// The location as it may be logged or shown: a URL's password masked.
std::string DescribeLocation(const std::string& location);

}  // namespace fourinarow::server

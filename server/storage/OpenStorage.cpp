// OpenStorage: the choice between the SQLite file and the PostgreSQL database.
#include "server/storage/OpenStorage.h"

#include <filesystem>
#include <system_error>

#include "server/storage/PgDb.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"

namespace fourinarow::server {

// Picks the storage backend from the form of the location and returns it behind the common Storage
// interface. A PostgreSQL URL passes on the pool size; a file path ignores it and has its parent
// folder created first. An opening error is returned as its Status.
Result<std::unique_ptr<Storage>> OpenStorage(const StorageLocation& where) {
  if (IsPostgresUrl(where.location)) {
    auto opened = PostgresStorage::Open({.url = where.location, .poolSize = where.connections});
    if (!opened.ok()) return opened.status();
    return std::unique_ptr<Storage>(std::move(*opened));
  }
  std::error_code error;
  std::filesystem::path parent = std::filesystem::path(where.location).parent_path();
  // A bare file name has no parent, so nothing is created and the error code stays clear.
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (error) return Status(StatusCode::IoError, "cannot create " + parent.string() + ": " + error.message());
  auto opened = SqliteStorage::Open({.path = where.location});
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<Storage>(std::move(*opened));
}

std::string DescribeLocation(const std::string& location) { return MaskDatabaseUrl(location); }

}  // namespace fourinarow::server

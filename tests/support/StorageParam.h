// Tests that run once per storage implementation: parameterise the fixture over StorageKind; the
// PostgreSQL instance is skipped, with the reason, only where no PostgreSQL server is installed.
//
//   class ServerHttpTest : public ::testing::TestWithParam<StorageKind> {
//     void SetUp() override { FOURINAROW_REQUIRE_STORAGE(GetParam()); ... }
//   };
//   INSTANTIATE_TEST_SUITE_P(Storages, ServerHttpTest, FOURINAROW_ALL_STORAGES);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "PgCluster.h"
#include "ServerProcess.h"

namespace fourinarow::testing {

// Test names and ctest's listing show "Postgres", not the enum's bytes.
inline void PrintTo(StorageKind kind, std::ostream* out) { *out << StorageName(kind); }

inline std::string StorageParamName(const ::testing::TestParamInfo<StorageKind>& info) {
  return StorageName(info.param);
}

}  // namespace fourinarow::testing

#define FOURINAROW_ALL_STORAGES                                                                                 \
  ::testing::Values(::fourinarow::testing::StorageKind::Sqlite, ::fourinarow::testing::StorageKind::Postgres), \
      ::fourinarow::testing::StorageParamName

// Skips the PostgreSQL instance when no PostgreSQL server is installed; fails it when one is
// installed and its cluster does not start. Returns from the calling function (SetUp or a test body).
#define FOURINAROW_REQUIRE_STORAGE(kind)                                                    \
  if ((kind) == ::fourinarow::testing::StorageKind::Postgres) {                             \
    if (::fourinarow::testing::PgCluster::ServerBinDir().empty())                           \
      GTEST_SKIP() << ::fourinarow::testing::PgCluster::UnavailableReason();                \
    ASSERT_NE(::fourinarow::testing::PgCluster::Shared(), nullptr)                          \
        << ::fourinarow::testing::PgCluster::UnavailableReason();                           \
  }

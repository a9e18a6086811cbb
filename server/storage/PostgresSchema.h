// The PostgreSQL schema, as a list of migrations: entry i brings a database from version i to
// version i + 1. A new version appends an entry; entries already released never change. The tables
// are those of the SQLite schema at its version 3, with PostgreSQL's types (identity columns,
// BOOLEAN, BIGINT; player-data values as BYTEA, since a value may hold any byte, NUL included).
#pragma once

#include <array>

namespace fourinarow::server {

// The version lives in a table of one row; the storage creates it before the first migration.
inline constexpr const char* PG_VERSION_TABLE =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL); "
    "INSERT INTO schema_version (version) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM schema_version);";

inline constexpr std::array<const char*, 2> PG_MIGRATIONS = {
    // Version 1: accounts and sessions (in the order they were issued), player data, currencies,
    // statistics with their per-bucket counts, friends (in the order they were added), telemetry,
    // title-wide data and news; title data seeded with the online protocol version.
    R"sql(
CREATE TABLE accounts (
  id             BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  player_id      TEXT NOT NULL UNIQUE,
  custom_id_hash TEXT NOT NULL UNIQUE,
  display_name   TEXT NOT NULL DEFAULT '',
  avatar_url     TEXT NOT NULL DEFAULT '',
  banned         BOOLEAN NOT NULL DEFAULT FALSE,
  created_at     BIGINT NOT NULL,
  last_login_at  BIGINT NOT NULL
);
CREATE TABLE sessions (
  id          BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  ticket_hash TEXT NOT NULL UNIQUE,
  account_id  BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at  BIGINT NOT NULL
);
CREATE INDEX sessions_by_account ON sessions(account_id, id);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE player_data (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key        TEXT NOT NULL,
  value      BYTEA NOT NULL,
  is_public  BOOLEAN NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (account_id, key)
);
CREATE TABLE currencies (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code       TEXT NOT NULL,
  balance    BIGINT NOT NULL,
  PRIMARY KEY (account_id, code)
);
CREATE TABLE statistics (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  value      BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (account_id, name)
);
CREATE INDEX statistics_board ON statistics(name, value DESC, account_id);
CREATE TABLE statistic_buckets (
  name   TEXT NOT NULL,
  bucket BIGINT NOT NULL,
  count  BIGINT NOT NULL,
  PRIMARY KEY (name, bucket)
);
CREATE TABLE friends (
  id         BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  friend_id  BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  UNIQUE (account_id, friend_id)
);
CREATE TABLE events (
  id         BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  body       TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX events_by_account ON events(account_id, id);
CREATE TABLE title_data (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE news (
  id         BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  title      TEXT NOT NULL,
  body       TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
INSERT INTO title_data (key, value) VALUES ('photongameversion', '1');
)sql",
    // Version 2: the house ads, with their impression and click counts.
    R"sql(
CREATE TABLE house_ads (
  id          BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  format      TEXT NOT NULL,
  unit_key    TEXT NOT NULL,
  image       TEXT NOT NULL,
  title       TEXT NOT NULL,
  url         TEXT NOT NULL,
  impressions BIGINT NOT NULL DEFAULT 0,
  clicks      BIGINT NOT NULL DEFAULT 0,
  created_at  BIGINT NOT NULL
);
CREATE INDEX house_ads_by_format ON house_ads(format, unit_key);
)sql",
};

}  // namespace fourinarow::server

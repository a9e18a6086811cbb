// The SQLite schema, as a list of migrations: entry i brings a file from version i to version i + 1.
// A new version appends an entry; entries already released never change.
#pragma once

#include <array>

namespace fourinarow::server {

// Statistic values are counted per bucket of 256 consecutive values (value >> 8), so that a player's
// rank is a sum over buckets plus a count within one bucket instead of a count over the whole board.
#define FOURINAROW_BUCKET_SHIFT "8"

inline constexpr std::array<const char*, 4> SQLITE_MIGRATIONS = {
    // Version 1: accounts and sessions, player data, currencies, statistics, friends, telemetry,
    // title-wide data and news; title data seeded with the online protocol version.
    R"sql(
CREATE TABLE accounts (
  id             INTEGER PRIMARY KEY,
  player_id      TEXT NOT NULL UNIQUE,
  custom_id_hash TEXT NOT NULL UNIQUE,
  display_name   TEXT NOT NULL DEFAULT '',
  avatar_url     TEXT NOT NULL DEFAULT '',
  banned         INTEGER NOT NULL DEFAULT 0,
  created_at     INTEGER NOT NULL,
  last_login_at  INTEGER NOT NULL
);
CREATE TABLE sessions (
  ticket_hash TEXT PRIMARY KEY,
  account_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at  INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_account ON sessions(account_id, expires_at);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE player_data (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  key        TEXT NOT NULL,
  value      TEXT NOT NULL,
  is_public  INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, key)
) WITHOUT ROWID;
CREATE TABLE currencies (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code       TEXT NOT NULL,
  balance    INTEGER NOT NULL,
  PRIMARY KEY (account_id, code)
) WITHOUT ROWID;
CREATE TABLE statistics (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  value      INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, name)
) WITHOUT ROWID;
CREATE INDEX statistics_board ON statistics(name, value DESC, account_id);
CREATE TABLE friends (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  friend_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, friend_id)
);
CREATE TABLE events (
  id         INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  body       TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX events_by_account ON events(account_id, id);
CREATE TABLE title_data (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE news (
  id         INTEGER PRIMARY KEY,
  title      TEXT NOT NULL,
  body       TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
INSERT INTO title_data (key, value) VALUES ('photongameversion', '1');
)sql",
    // Version 2: the number of values of each statistic per bucket, for ranks on large boards.
    R"sql(
CREATE TABLE statistic_buckets (
  name   TEXT NOT NULL,
  bucket INTEGER NOT NULL,
  count  INTEGER NOT NULL,
  PRIMARY KEY (name, bucket)
) WITHOUT ROWID;
INSERT INTO statistic_buckets (name, bucket, count)
  SELECT name, value >> )sql" FOURINAROW_BUCKET_SHIFT R"sql(, COUNT(*) FROM statistics
  GROUP BY name, value >> )sql" FOURINAROW_BUCKET_SHIFT R"sql(;
)sql",
    // Version 3: sessions in the order they were issued (the row id), so that a cap on the sessions
    // of an account ends the oldest first.
    R"sql(
CREATE TABLE sessions_v3 (
  id          INTEGER PRIMARY KEY,
  ticket_hash TEXT NOT NULL UNIQUE,
  account_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at  INTEGER NOT NULL
);
INSERT INTO sessions_v3 (ticket_hash, account_id, expires_at)
  SELECT ticket_hash, account_id, expires_at FROM sessions ORDER BY expires_at;
DROP TABLE sessions;
ALTER TABLE sessions_v3 RENAME TO sessions;
CREATE INDEX sessions_by_account ON sessions(account_id, id);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
)sql",
    // Version 4: the house ads the operator adds, with their impression and click counts.
    R"sql(
CREATE TABLE house_ads (
  id          INTEGER PRIMARY KEY,
  format      TEXT NOT NULL,
  unit_key    TEXT NOT NULL,
  image       TEXT NOT NULL,
  title       TEXT NOT NULL,
  url         TEXT NOT NULL,
  impressions INTEGER NOT NULL DEFAULT 0,
  clicks      INTEGER NOT NULL DEFAULT 0,
  created_at  INTEGER NOT NULL
);
CREATE INDEX house_ads_by_format ON house_ads(format, unit_key);
)sql",
};

}  // namespace fourinarow::server

// Session tickets: issued at login, carried by every later request, resolved to the player they
// belong to. A ticket is 32 bytes from the operating system's secure random source in base64url;
// only its SHA-256 is stored, so a copy of the database does not let anyone act as a player.
// The realtime and chat services use Resolve to authenticate their connections the same way.
//
//   NewSession session = sessions.Issue();                 // then stored by Storage::Login
//   Result<std::optional<std::string>> player = sessions.Resolve(ticketFromRequest);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/storage/Storage.h"

namespace fourinarow::server {

// Unix seconds; injected so that tests can move time.
using Clock = std::function<int64_t()>;
Clock SystemClock();

struct NewSession {
  std::string ticket;      // handed to the client once, never stored or logged
  std::string ticketHash;  // what the storage keeps
  int64_t expiresAt = 0;
};

class SessionStore {
 public:
  static constexpr int64_t DEFAULT_TTL_SECONDS = 24 * 60 * 60;
  static constexpr size_t TICKET_BYTES = 32;
  static constexpr size_t MAX_TICKET_LENGTH = 128;

  SessionStore(Storage& storage, Clock clock, int64_t ttlSeconds = DEFAULT_TTL_SECONDS);

  // A fresh ticket expiring ttlSeconds from now.
  NewSession Issue() const;
  // The player id of a live ticket; none for a ticket that is malformed, unknown, expired or of a
  // banned account. An error only when the storage fails.
  Result<std::optional<std::string>> Resolve(const std::string& ticket) const;

  int64_t Now() const { return _clock(); }
  int64_t ttlSeconds() const { return _ttlSeconds; }

  // The hash under which a ticket is stored.
  static std::string HashTicket(const std::string& ticket);

 private:
  Storage& _storage;
  Clock _clock;
  int64_t _ttlSeconds;
};

}  // namespace fourinarow::server

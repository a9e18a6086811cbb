// SessionStore: ticket issue and resolution over Storage.
#include "server/storage/SessionStore.h"

#include <chrono>

#include "server/storage/Crypto.h"

namespace fourinarow::server {
namespace {
// Issues random login tickets and resolves them to player ids through Storage, which sees only
// their hash. Issue stores nothing itself: its hash and expiry must reach the storage before
// Resolve can find the ticket. Both methods read the same injected clock.
bool IsTicketCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
}  // namespace

Clock SystemClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

SessionStore::SessionStore(Storage& storage, Clock clock, int64_t ttlSeconds)
    : _storage(storage), _clock(std::move(clock)), _ttlSeconds(ttlSeconds) {}

std::string SessionStore::HashTicket(const std::string& ticket) { return Sha256Hex(ticket); }

NewSession SessionStore::Issue() const {
  NewSession session;
  session.ticket = SecureRandom::Base64Url(TICKET_BYTES);
  session.ticketHash = HashTicket(session.ticket);
  session.expiresAt = _clock() + _ttlSeconds;
  return session;
}

Result<std::optional<std::string>> SessionStore::Resolve(const std::string& ticket) const {
  // Malformed input ends here as "no player", before the cost of a hash or a query.
  if (ticket.empty() || ticket.size() > MAX_TICKET_LENGTH) return std::optional<std::string>();
  for (char c : ticket) {
    if (!IsTicketCharacter(c)) return std::optional<std::string>();
  }
  Result<std::optional<SessionRecord>> session = _storage.FindSession(HashTicket(ticket), _clock());
  // A storage failure stays an error, so that callers can tell it from a ticket that nobody holds.
  if (!session.ok()) return session.status();
  if (!session->has_value()) return std::optional<std::string>();
  return std::optional<std::string>((*session)->playerId);
}

}  // namespace fourinarow::server

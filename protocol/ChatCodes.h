// The chat and presence service's protocol version, codes, user statuses and limits, shared by the
// server (server/chat) and the game's client library (game/platform/chat). A refused request or a
// dropped message comes back as a Notice with one of these codes; a refused or cut connection as a
// ChatDisconnected notification (and the same code as the ENet disconnect data).
//
//   if (notice.code == protocol::ChatCode::FollowRefused) ...   // notice.userIds were not followed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fourinarow::protocol {

// ChatEnvelope.version of this build.
inline constexpr uint32_t CHAT_PROTOCOL_VERSION = 1;

// The own status a player shows to its followers.
namespace UserStatus {
inline constexpr int Offline = 0;
inline constexpr int Invisible = 1;  // connected, but followers see Offline
inline constexpr int Online = 2;
inline constexpr int Away = 3;
inline constexpr int DoNotDisturb = 4;
inline constexpr int LookingForGame = 5;
inline constexpr int Playing = 6;
inline constexpr int Max = 6;
}  // namespace UserStatus

namespace ChatCode {
inline constexpr int Ok = 0;
// The session ticket is missing, malformed, unknown, expired, or its account is banned (connection cut).
inline constexpr int InvalidTicket = 32767;
// The connection was refused: the chat service holds its maximum of connections.
inline constexpr int MaxConcurrentUsers = 32757;
// Envelope.version is not CHAT_PROTOCOL_VERSION (connection cut).
inline constexpr int WrongVersion = 32101;
// Not an envelope, too large, no request or operation, a field out of range (an empty or too long
// text, a status above UserStatus::Max, control characters in a name).
inline constexpr int BadMessage = 32102;
// More messages than the rate limit allows: the excess is dropped (one notice per burst); a
// connection that goes on is cut.
inline constexpr int RateLimited = 32103;
// A request before Authenticate, or a second Authenticate.
inline constexpr int NotAuthenticated = 32104;
// AddFriends: these ids (Notice.user_ids) are not on the caller's back-end friends list, or would pass
// MAX_FOLLOWED; they are not followed and nothing about them is sent.
inline constexpr int FollowRefused = 32105;
// Subscribe beyond MAX_CHANNELS (the channel's result is false).
inline constexpr int TooManyChannels = 32106;
// Publish to a channel the caller is not subscribed to.
inline constexpr int NotSubscribed = 32107;
// Publish to a channel with more than MAX_PUBLISH_AUDIENCE subscribers (a broadcast to everyone).
inline constexpr int ChannelTooLarge = 32108;
// The server could not check the ticket or the friends list (storage failure); try again later.
inline constexpr int ServerError = 32109;
// No Authenticate within AUTHENTICATE_TIMEOUT_MS of connecting (connection cut).
inline constexpr int AuthenticationTimeout = 32110;
// The same player connected again; this older connection is cut.
inline constexpr int ConnectionReplaced = 32111;
// The server is stopping.
inline constexpr int ServerShutdown = 32112;
// More than MAX_QUEUED_MESSAGES waited for this client (it stopped reading); the connection is cut.
inline constexpr int SlowClient = 32113;
// Subscribe or Publish to a room's channel by a player who has no place in that room (Notice.channel;
// a refused subscription's result is false).
inline constexpr int NotInRoom = 32120;
}  // namespace ChatCode

constexpr std::string_view ChatCodeName(int code) {
  switch (code) {
    case ChatCode::Ok: return "Ok";
    case ChatCode::InvalidTicket: return "InvalidTicket";
    case ChatCode::MaxConcurrentUsers: return "MaxConcurrentUsers";
    case ChatCode::WrongVersion: return "WrongVersion";
    case ChatCode::BadMessage: return "BadMessage";
    case ChatCode::RateLimited: return "RateLimited";
    case ChatCode::NotAuthenticated: return "NotAuthenticated";
    case ChatCode::FollowRefused: return "FollowRefused";
    case ChatCode::TooManyChannels: return "TooManyChannels";
    case ChatCode::NotSubscribed: return "NotSubscribed";
    case ChatCode::ChannelTooLarge: return "ChannelTooLarge";
    case ChatCode::ServerError: return "ServerError";
    case ChatCode::AuthenticationTimeout: return "AuthenticationTimeout";
    case ChatCode::ConnectionReplaced: return "ConnectionReplaced";
    case ChatCode::ServerShutdown: return "ServerShutdown";
    case ChatCode::SlowClient: return "SlowClient";
    case ChatCode::NotInRoom: return "NotInRoom";
    default: return "Unknown";
  }
}

// Limits, the same on both ends (the server enforces them; the client library checks before sending).
namespace chat_limits {
// One packet's payload (the serialised envelope).
inline constexpr size_t MAX_MESSAGE_BYTES = 4096;
// A private message's or a channel message's text.
inline constexpr size_t MAX_TEXT_BYTES = 1024;
inline constexpr size_t MAX_STATUS_MESSAGE_BYTES = 256;
// Application id, chat version text, a player id.
inline constexpr size_t MAX_NAME_BYTES = 64;
inline constexpr size_t MAX_CHANNEL_NAME_BYTES = 128;
// Players one connection follows at once.
inline constexpr size_t MAX_FOLLOWED = 200;
// Channels one connection is subscribed to at once.
inline constexpr size_t MAX_CHANNELS = 16;
// A channel with more subscribers takes no publications (the friends channel that every player joins
// is for presence, not for broadcasts).
inline constexpr size_t MAX_PUBLISH_AUDIENCE = 100;
// The token bucket of each connection: RATE_PER_SECOND messages a second, bursts of RATE_BURST; a
// message without a token is dropped and the first drop of a burst gets a RateLimited notice.
// RATE_CUT_DROPS drops within RATE_CUT_WINDOW_MS cut the connection.
inline constexpr double RATE_PER_SECOND = 10;
inline constexpr double RATE_BURST = 20;
inline constexpr int RATE_CUT_DROPS = 200;
inline constexpr int RATE_CUT_WINDOW_MS = 5000;
inline constexpr int MAX_BAD_MESSAGES = 16;
inline constexpr size_t MAX_QUEUED_MESSAGES = 512;
// The same bound for a WebSocket connection, in bytes queued on the server and not yet written to its
// socket (checked at every send): as many largest messages.
inline constexpr size_t MAX_UNSENT_BYTES = MAX_QUEUED_MESSAGES * MAX_MESSAGE_BYTES;
// How long after connecting the first request (Authenticate) may take to arrive. Long enough for a lossy
// network: ENet doubles its resend delay after each loss (0.5, 1, 2, 4, 8 s...), so five losses of the
// same datagram in a row take about 15 s; a 10 s deadline cut such clients while their Authenticate was
// still on its way. The caps per address and the eviction of unauthenticated connections from nearly
// full hosts keep the longer wait from letting a crowd of silent connections hold the places.
inline constexpr int AUTHENTICATE_TIMEOUT_MS = 30000;
// While its answer is late, a client on a lossy transport (ENet) sends its Authenticate again this often,
// unsequenced, beside ENet's own resends: ENet resends the first copy after 0.5, 1, 2, 4, 8 and 16 s, six
// tries in the deadline, so at 20 % loss about one connection in 15,000 would still be cut; a copy every
// 2 s adds fourteen more. The server answers the first copy it gets and drops the others silently (same
// request id and ticket).
inline constexpr int AUTHENTICATE_RESEND_MS = 2000;
// A client on a lossy transport whose Authenticate is still unanswered this long after connecting gives
// the connection up and connects afresh, at most AUTHENTICATE_REDIALS times: at one datagram in five lost
// each way ENet itself now and then loses a connection's first messages for good (each of its six tries
// in 30 s fails when the datagram or its acknowledgement is lost: one connection in 500), and a new
// connection starts its resends from scratch.
inline constexpr int AUTHENTICATE_REDIAL_MS = 12000;
inline constexpr int AUTHENTICATE_REDIALS = 2;
// Authenticated connections of one player at once (all partitions together): the next one closes the
// oldest. A player has a device or two; the bound keeps one ticket from holding the hosts' places.
inline constexpr size_t MAX_CONNECTIONS_PER_PLAYER = 8;
// When a host has fewer free places than this, each new connection closes the host's oldest one that
// has not authenticated yet.
inline constexpr int HOST_RESERVE = 32;
inline constexpr uint32_t MIN_PEER_TIMEOUT_MS = 2000;
inline constexpr uint32_t DEFAULT_PEER_TIMEOUT_MS = 30000;
inline constexpr uint32_t MAX_PEER_TIMEOUT_MS = 120000;
inline constexpr uint32_t MTU = 520;
inline constexpr size_t CHANNELS = 1;
}  // namespace chat_limits

// The push notification record (HTTP /v1/push/notify) and its delivery.
namespace push_limits {
inline constexpr size_t MAX_HEADING_BYTES = 256;   // "contents"/"en"
inline constexpr size_t MAX_DATA_BYTES = 2048;     // "data"/"data"
inline constexpr size_t MAX_RECIPIENTS = 8;        // "include_player_ids"
inline constexpr size_t MAX_PENDING_PER_PLAYER = 16;  // waiting for a player who is not connected
inline constexpr int64_t DEFAULT_TTL_SECONDS = 120;  // --push-ttl
}  // namespace push_limits

}  // namespace fourinarow::protocol

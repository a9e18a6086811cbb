// The realtime room service's error codes, protocol version and limits, shared by the server
// (server/realtime) and the game's client library (game/platform/realtime). A failed operation comes
// back as an OperationFailed notification with one of these codes; a refused or cut connection as a
// Disconnected notification (and the same code as the ENet disconnect data).
//
//   if (failed.code() == protocol::RealtimeCode::NoRandomMatchFound) CreateRoom(...);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fourinarow::protocol {

// Envelope.version of this build. A server answers another version with WrongVersion and cuts.
inline constexpr uint32_t REALTIME_PROTOCOL_VERSION = 1;

namespace RealtimeCode {
inline constexpr int Ok = 0;
// The session ticket is missing, malformed, unknown, expired, or its account is banned: log in again.
inline constexpr int InvalidTicket = 32767;
// CreateRoom with a name that a room of the same application id and version already has.
inline constexpr int RoomNameInUse = 32766;
// JoinRoom: the room has reached its maximum players (inactive players keep their places).
inline constexpr int RoomFull = 32765;
// JoinRoom: the room is closed (its open flag is false).
inline constexpr int RoomClosed = 32764;
// JoinRandomRoom: no open, visible, not full room matches; the client usually creates one.
inline constexpr int NoRandomMatchFound = 32760;
// JoinRoom: no room of that name in this application id and version.
inline constexpr int RoomDoesNotExist = 32758;
// The connection was refused: the server holds its maximum of concurrent users (--max-ccu).
inline constexpr int MaxConcurrentUsers = 32757;
// RejoinRoom: the room is gone, or it holds no place of this player (its TTL ran out).
inline constexpr int RejoinNotFound = 32748;

// This service's own codes.
// Envelope.version is not REALTIME_PROTOCOL_VERSION; the connection is cut.
inline constexpr int WrongVersion = 32001;
// The packet is not an Envelope, is larger than MAX_MESSAGE_BYTES, has no request, or a field is out
// of range (empty or too long text, a code above 255, too many properties).
inline constexpr int BadMessage = 32002;
// More messages than the rate limit allows; the excess is dropped (one reply per burst), and a
// connection that goes on is cut.
inline constexpr int RateLimited = 32003;
// The operation needs a room (RaiseEvent, LeaveRoom, SetRoomFlags) and the client is in none.
inline constexpr int NotInRoom = 32004;
// The operation needs the client outside a room (JoinRandomRoom, CreateRoom, JoinRoom, RejoinRoom,
// JoinLobby) and it is in one.
inline constexpr int AlreadyInRoom = 32005;
// A request other than Authenticate before the connection was authenticated, or a second Authenticate.
inline constexpr int NotAuthenticated = 32006;
// The room's event cache is full (MAX_CACHED_EVENTS or MAX_CACHED_BYTES); the event was not sent.
inline constexpr int CacheFull = 32007;
// The server could not check the ticket (its storage failed); try again later.
inline constexpr int ServerError = 32008;
// No Authenticate within AUTHENTICATE_TIMEOUT_MS of connecting; the connection is cut.
inline constexpr int AuthenticationTimeout = 32009;
// The same player connected again and took this connection's place over.
inline constexpr int ConnectionReplaced = 32010;
// The server is stopping.
inline constexpr int ServerShutdown = 32011;
// More than MAX_QUEUED_MESSAGES messages waited for this client (it stopped reading); the connection
// is cut and its queue dropped.
inline constexpr int SlowClient = 32012;
// With several server nodes: the room asked for (by JoinRandomRoom or JoinRoom) lives on another
// node; OperationFailed names its realtime address and the room. The client library connects there
// with the same ticket and joins it by name by itself.
inline constexpr int RoomOnOtherNode = 32013;
// The node is draining before it stops (SIGTERM): it takes no new rooms. CreateRoom, and JoinRoom into a
// room of this node, fail with it; a JoinRandomRoom looks only at other nodes' rooms meanwhile. The
// player's running match plays on. Log in again (the load balancer sends the login to a ready node).
inline constexpr int NodeDraining = 32014;
}  // namespace RealtimeCode

constexpr std::string_view RealtimeCodeName(int code) {
  switch (code) {
    case RealtimeCode::Ok: return "Ok";
    case RealtimeCode::InvalidTicket: return "InvalidTicket";
    case RealtimeCode::RoomNameInUse: return "RoomNameInUse";
    case RealtimeCode::RoomFull: return "RoomFull";
    case RealtimeCode::RoomClosed: return "RoomClosed";
    case RealtimeCode::NoRandomMatchFound: return "NoRandomMatchFound";
    case RealtimeCode::RoomDoesNotExist: return "RoomDoesNotExist";
    case RealtimeCode::MaxConcurrentUsers: return "MaxConcurrentUsers";
    case RealtimeCode::RejoinNotFound: return "RejoinNotFound";
    case RealtimeCode::WrongVersion: return "WrongVersion";
    case RealtimeCode::BadMessage: return "BadMessage";
    case RealtimeCode::RateLimited: return "RateLimited";
    case RealtimeCode::NotInRoom: return "NotInRoom";
    case RealtimeCode::AlreadyInRoom: return "AlreadyInRoom";
    case RealtimeCode::NotAuthenticated: return "NotAuthenticated";
    case RealtimeCode::CacheFull: return "CacheFull";
    case RealtimeCode::ServerError: return "ServerError";
    case RealtimeCode::AuthenticationTimeout: return "AuthenticationTimeout";
    case RealtimeCode::ConnectionReplaced: return "ConnectionReplaced";
    case RealtimeCode::ServerShutdown: return "ServerShutdown";
    case RealtimeCode::SlowClient: return "SlowClient";
    case RealtimeCode::RoomOnOtherNode: return "RoomOnOtherNode";
    case RealtimeCode::NodeDraining: return "NodeDraining";
    default: return "Unknown";
  }
}

// Limits, the same on both ends (the server enforces them; the client library checks before sending).
namespace realtime_limits {
// One packet's payload (the serialised Envelope). ENet fragments it above the MTU of 520 bytes.
inline constexpr size_t MAX_MESSAGE_BYTES = 4096;
inline constexpr size_t MAX_NAME_BYTES = 64;        // room name, application id, version text
inline constexpr size_t MAX_NICKNAME_BYTES = 64;
inline constexpr size_t MAX_PROPERTIES = 16;        // custom properties and lobby keys of a room
inline constexpr size_t MAX_PROPERTY_BYTES = 256;   // one key or value
inline constexpr uint32_t MAX_PLAYERS_PER_ROOM = 16;
inline constexpr uint32_t MAX_PLAYER_TTL_MS = 5 * 60 * 1000;
// Several nodes: how long the answer to a CreateRoom (and what follows it to that player) waits for the
// room directory to hold the new room, so that a join through another node finds it at once. Past it the
// answer goes anyway (the directory lists the room when it can).
inline constexpr int LISTING_WAIT_MS = 1000;
// Places one player may hold as inactive at once (over all rooms); a further leave is for good.
inline constexpr size_t MAX_INACTIVE_PLACES = 4;
inline constexpr size_t MAX_CACHED_EVENTS = 32;      // per room
inline constexpr size_t MAX_CACHED_BYTES = 16 * 1024;  // per room, contents added up
// The token bucket of each connection: RATE_PER_SECOND tokens a second up to RATE_BURST; a message
// without a token is dropped. RATE_CUT_DROPS drops within RATE_CUT_WINDOW_MS cut the connection.
inline constexpr double RATE_PER_SECOND = 60;
inline constexpr double RATE_BURST = 120;
inline constexpr int RATE_CUT_DROPS = 240;
inline constexpr int RATE_CUT_WINDOW_MS = 5000;
// Malformed packets (not an Envelope, too large, no request) tolerated before the connection is cut.
inline constexpr int MAX_BAD_MESSAGES = 16;
// Messages waiting for one client (queued or sent and not yet acknowledged), checked every second.
inline constexpr size_t MAX_QUEUED_MESSAGES = 256;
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
// The ENet peer timeout (how long a silent connection is kept) that a client may ask for.
inline constexpr uint32_t MIN_PEER_TIMEOUT_MS = 2000;
inline constexpr uint32_t DEFAULT_PEER_TIMEOUT_MS = 30000;
inline constexpr uint32_t MAX_PEER_TIMEOUT_MS = 120000;
// The ENet settings of both ends.
inline constexpr uint32_t MTU = 520;
inline constexpr size_t CHANNELS = 1;
}  // namespace realtime_limits

}  // namespace fourinarow::protocol

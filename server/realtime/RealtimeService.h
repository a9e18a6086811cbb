// The service thread's state and work, private to server/realtime: the ENet hosts polled with epoll,
// the connections (Session: an ENet peer or a WebSocket connection of the HTTP server), the partitions
// of application id and version, their lobby and rooms. Everything here runs on the service thread
// only, without locks; the ticket thread and the WebSocket connections' I/O threads talk to it
// through queues and an eventfd.
//
// Files: RealtimeService.cpp (loop, hosts, connections, decoding, rate limit, tickets),
// RealtimeRooms.cpp (lobby and room operations, events, the cache, player TTLs).
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "realtime.pb.h"
#include "server/realtime/RealtimeServer.h"
#include "server/realtime/Referee.h"
#include "server/websocket/WebSocketInbox.h"

namespace fourinarow::server::realtime {

// The generated messages, by their short names (this header is private to server/realtime).
using namespace ::fourinarow::protocol;

struct Partition;
struct Room;

struct Session {
  enum class Phase : uint8_t { Connected, Authenticating, Ready, Closing };

  // How the connection's bytes travel. Everything after "bytes arrived" and "send these bytes" is the
  // same code for both (OnReceive, SendBytes).
  enum class Transport : uint8_t { Enet, WebSocket };

  uint64_t id = 0;
  Transport transport = Transport::Enet;
  ENetPeer* peer = nullptr;  // Enet; null once the peer is gone
  uint16_t hostIndex = 0;    // Enet
  std::shared_ptr<WebSocketLink> socket;  // WebSocket
  // WebSocket: what ENet's peer timeout does for a peer (the client's keep-alive plus a grace).
  uint32_t silenceLimitMs = 0;
  int64_t heardAtMs = 0;
  bool slow = false;  // WebSocket: its unsent bytes passed MAX_UNSENT_BYTES; cut on the next pass
  bool backlogDropped = false;  // WebSocket: cut as slow; its closing notice goes out past the bound
  Phase phase = Phase::Connected;
  bool inLobby = false;
  bool listed = false;  // counted in _byPlayer
  uint8_t badMessages = 0;
  bool rateReplySent = false;
  uint32_t actorNumber = 0;  // in `room`
  Partition* partition = nullptr;
  Room* room = nullptr;
  std::string playerId;
  std::string nickname;
  // Token bucket (see realtime_limits).
  float tokens = 0;
  int64_t refilledAtMs = 0;
  int64_t dropWindowStartMs = 0;
  int32_t dropsInWindow = 0;
  int64_t connectedAtMs = 0;
  // Several nodes: the room this player just created is not yet in the directory, where another
  // node's players look it up; what is sent to it waits in `held` (in order) until it is, so that the
  // room's name reaches nobody before a join through another node can find it.
  bool holding = false;
  int64_t holdingSinceMs = 0;
  std::vector<std::string> held;
  // The Authenticate taken (its request id and a digest of its fields): a copy of it that a client sent
  // again while the answer was late is dropped without an answer.
  uint32_t authenticateId = 0;
  size_t authenticateDigest = 0;
};

struct Actor {
  uint32_t number = 0;
  Session* session = nullptr;  // none while inactive
  std::string playerId;
  std::string nickname;
  int64_t inactiveUntilMs = 0;  // while inactive: when the place is given up
};

struct CachedEvent {
  uint32_t sender = 0;
  uint32_t code = 0;
  std::string content;  // a serialised EventContent
};

struct Room {
  Partition* partition = nullptr;
  uint64_t sequence = 0;  // creation order: random joins fill the oldest room first
  std::string name;
  uint32_t maxPlayers = 2;
  std::map<std::string, std::string> properties;
  std::vector<std::string> lobbyKeys;
  bool visible = true;
  bool open = true;
  uint32_t playerTtlMs = 0;
  // Several nodes: the realtime address other nodes' players are sent to for this room, one of this
  // node's hosts chosen as for a login when the room is first listed (so that the players arriving
  // from elsewhere spread over the hosts as those logging in do).
  std::string directoryAddress;
  std::vector<Actor> actors;  // by actor number, ascending
  uint32_t nextActor = 1;
  uint32_t master = 0;
  std::vector<CachedEvent> cache;
  size_t cacheBytes = 0;
  Referee referee;

  Actor* FindActor(uint32_t number);
  Actor* FindPlayer(const std::string& playerId);
  size_t ActiveCount() const;
};

// The players of one application id and version text: they share a lobby and rooms, and meet nobody
// else.
struct Partition {
  std::string appId;
  std::string version;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
  size_t lobbyCount = 0;
  size_t sessionCount = 0;  // authenticated connections; the partition goes with its last session and room
};

struct TicketJob {
  uint64_t sessionId = 0;
  uint32_t requestId = 0;
  std::string ticket;
  std::string appId;  // NOTE: the partition is made only for a valid ticket, so that connections
  std::string version;  // without one cannot make the server keep partitions
};

struct TicketAnswer {
  uint64_t sessionId = 0;
  uint32_t requestId = 0;
  std::string appId;
  std::string version;
  int code = 0;  // RealtimeCode
  std::string playerId;
  std::string message;
};

struct DirectoryReply {
  uint64_t sessionId = 0;
  Operation operation = OPERATION_UNKNOWN;
  uint32_t requestId = 0;
  std::optional<RoomDirectory::Found> found;
};

class RealtimeService {
 public:
  RealtimeService(RealtimeOptions options, TicketResolver resolver);
  ~RealtimeService();

  Status Bind();
  void StartThreads();
  void StopThreads();
  std::string ChooseAddress() const;
  void Drain();
  int RunningMatches() const { return _runningMatches.load(); }
  const std::vector<int>& ports() const { return _ports; }
  WebSocketEndpoint& webSockets() { return _webSockets; }

 private:
  // RealtimeService.cpp
  void Run();
  void TicketLoop();
  void ServiceHost(size_t index);
  void OnConnect(size_t hostIndex, ENetPeer* peer);
  void MakeRoom(size_t hostIndex);
  void ListPlayer(Session& session);  // counts an authenticated connection of its player
  void UnlistPlayer(Session& session);
  void OnDisconnect(ENetPeer* peer);
  Session& AddSession(Session::Transport transport);
  void OnWebSocketEvents();
  void OnSocketOpened(std::shared_ptr<WebSocketLink> link);
  void OnReceive(Session& session, const uint8_t* data, size_t size);
  void KeepAlive(Session& session, uint32_t peerTimeoutMs);
  void CheckSilentSockets(int64_t now);
  void CutSlowSockets();
  bool TakeToken(Session& session);
  void OnBadMessage(Session& session, const std::string& why, uint32_t requestId);
  void Dispatch(Session& session, const Request& request);
  void Authenticate(Session& session, const Request& request);
  void OnTicketAnswers();
  void CheckAuthenticationTimeouts();
  void CheckSendQueues();
  void SendEnvelope(Session& session, const Envelope& envelope);
  void SendPacket(Session& session, ENetPacket* packet);
  void SendBytes(Session& session, const void* data, size_t size);
  void Fail(Session& session, Operation operation, uint32_t requestId, int code, const std::string& message);
  void Close(Session& session, DisconnectCause cause, int code, const std::string& message);
  void Forget(Session& session);  // leaves room and lobby, erases the session
  static int64_t NowMs();
  // Publishes the connection, player and room counts to _options.metrics.
  void PublishGauges();

  // RealtimeRooms.cpp
  void EnterLobby(Session& session, uint32_t requestId);
  void LeaveLobby(Session& session);
  void JoinRandom(Session& session, const Request& request);
  void Create(Session& session, const Request& request);
  void Join(Session& session, const Request& request);
  void Rejoin(Session& session, const Request& request);
  void Leave(Session& session, LeaveMode mode);
  void Reactivate(Session& session, Room& room, Actor& actor, uint32_t requestId);
  bool OutsideRoom(Session& session, Operation operation, uint32_t requestId);
  void SetNickname(Session& session, const Request& request);
  void SetFlags(Session& session, const Request& request);
  void Raise(Session& session, const Request& request);
  void EnterRoom(Session& session, Room& room, Actor& actor, uint32_t requestId, bool created, bool rejoined);
  void Broadcast(Room& room, const Envelope& envelope, uint32_t except);
  void UpdateMaster(Room& room);
  void MaybeRemoveRoom(Room& room);
  void ExpireInactive();
  void ReleaseInactivePlace(const std::string& playerId);
  // A player took (gave up) a place in the room: tells the membership view, if any.
  void NotePlace(const Room& room, const std::string& playerId, bool taken);
  Partition& PartitionOf(const std::string& appId, const std::string& version);
  void MaybeRemovePartition(Partition& partition);
  std::string DrawRoomName(Partition& partition);
  // Several nodes (_options.directory): the room's entry in the shared directory, and the answers of
  // the directory's lookups, handed to the service thread.
  static std::string PartitionKey(const Partition& partition);
  void ListRoom(Room& room, std::function<void()> stored = {});
  RoomDirectory::Answer DirectoryAnswer(const Session& session, Operation operation, uint32_t requestId);
  void OnListings();
  void ReleaseHeld(Session& session);  // sends what waited for the directory, in order
  void ReleaseLateHolds(int64_t now);  // the directory did not answer within LISTING_WAIT_MS
  void OnDirectoryAnswers();
  // While draining: takes this node's rooms out of the random queue once, then counts the running
  // matches for RunningMatches().
  void CheckDrain();

  RealtimeOptions _options;
  size_t _connectionsPerPlayer = 0;  // 0: no cap
  TicketResolver _resolver;
  std::vector<ENetHost*> _hosts;
  std::vector<int> _ports;
  std::string _answerHost;
  std::unique_ptr<std::atomic<uint32_t>[]> _hostLoads;
  // Addresses handed out in login answers whose clients have not connected yet, per host: a burst of
  // logins answered before its clients connect spreads over the hosts instead of naming the one that
  // looked emptiest. Cleared every PROMISE_EXPIRY_MS, so promises of clients that never come expire.
  std::unique_ptr<std::atomic<uint32_t>[]> _hostPromised;
  mutable std::atomic<uint32_t> _nextChoice{0};
  int64_t _lastPromiseExpiryMs = 0;
  std::vector<bool> _dirty;
  int _epoll = -1;
  int _wake = -1;  // eventfd: ticket answers, WebSocket input and the stop request
  WebSocketInbox _webSockets;

  std::atomic<bool> _stopping{false};
  // NOTE: set by Drain() on any thread; _runningMatches stays -1 until the service thread has counted
  // with the drain in force, so that a caller never reads a count taken before it.
  std::atomic<bool> _draining{false};
  std::atomic<int> _runningMatches{-1};
  bool _drainListed = false;  // service thread: the rooms left the random queue
  std::thread _serviceThread;
  std::thread _ticketThread;

  std::mutex _ticketMutex;
  std::condition_variable _ticketReady;
  std::deque<TicketJob> _ticketJobs;
  std::vector<TicketAnswer> _ticketAnswers;
  bool _ticketStop = false;

  std::mutex _directoryMutex;
  std::vector<DirectoryReply> _directoryAnswers;
  std::vector<uint64_t> _listedFor;  // sessions whose created room the directory now holds

  // Service thread only.
  uint64_t _nextSessionId = 1;
  uint64_t _nextRoomSequence = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Session>> _sessions;
  std::unordered_map<uint64_t, Session*> _bySocket;  // WebSocket sessions by their link's id
  // The authenticated connections of each player, oldest first (session ids).
  std::unordered_map<std::string, std::vector<uint64_t>> _byPlayer;
  std::vector<uint64_t> _slowSessions;  // session ids
  std::map<std::string, std::unique_ptr<Partition>> _partitions;
  std::set<Room*> _roomsWithInactive;
  // Inactive places per player id: bounded, so that leaving rooms as inactive cannot pile rooms up.
  std::unordered_map<std::string, size_t> _inactivePlaces;
  int64_t _lastTimersMs = 0;
  int64_t _lastQueueCheckMs = 0;
  // When the message being handled arrived (OnReceive): the start of its relay time.
  std::chrono::steady_clock::time_point _receivedAt;
};

}  // namespace fourinarow::server::realtime

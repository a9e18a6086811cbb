// The chat and presence service of fourinarow-server: the players' own status and their friends'
// status, private messages, channels, and the delivery of push notifications, over ENet (UDP) with
// protobuf envelopes (protocol/chat.proto). One service thread runs its ENet hosts and all chat
// state; a second thread asks the storage (session tickets, friends lists) so that it never blocks
// the service. docs/PROTOCOL.md ("Chat, presence and push") describes the protocol.
//
//   ChatServer chat(ChatOptions{.host = "127.0.0.1", .port = 7400},
//                   [&](const std::string& ticket) { return sessions.Resolve(ticket); },
//                   [&](const std::string& playerId) { return FriendIds(storage, playerId); });
//   if (Status started = chat.Start(); !started.ok()) ...
//   std::string address = chat.ChooseAddress();   // for the login answer, any thread
//   chat.DeliverPush({...});                      // from the push route, any thread
//   chat.Stop();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "server/metrics/NodeMetrics.h"
#include "server/realtime/RoomMembership.h"
#include "server/websocket/WebSocketLink.h"

namespace fourinarow::server::chat {

struct ChatOptions {
  std::string host = "127.0.0.1";
  int port = 7400;  // the first host's port; host i listens on port + i. 0: any free ports
  // Concurrent connections; 0: unlimited (up to hostCount * peersPerHost).
  int maxCcu = 0;
  // ENet hosts and peers per host (as for the realtime rooms: many small hosts serve better than few
  // large ones). hostCount 0: enough hosts for maxCcu plus a margin, or DEFAULT_HOSTS.
  int hostCount = 0;
  int peersPerHost = 256;
  // Places one IP address may take on each ENet host, half-open connections included (ENet ignores
  // its next connect); 0: half of peersPerHost, so that one address never holds more than half of the
  // service; negative: no cap (a load test from one address).
  int peersPerAddress = 0;
  // Authenticated connections one player may hold at once, over all partitions; the next one closes
  // the player's oldest (ConnectionReplaced). 0: MAX_CONNECTIONS_PER_PLAYER; negative: no cap.
  int connectionsPerPlayer = 0;
  // How long a push notification waits for a recipient who is not connected.
  int64_t pushTtlMs = 120 * 1000;
  // Who is in which realtime room (written by the realtime service of this process): a room's channel
  // is for its players only. Null: no room channels are known, every channel is an ordinary one.
  // NOTE: must outlive the server.
  const realtime::RoomMembership* roomMembers = nullptr;
  // Where the service counts its connections; null: nowhere. NOTE: must outlive the server.
  metrics::NodeMetrics* metrics = nullptr;
};

// Resolves a session ticket to its player id; none for a ticket that is not live. Called on the
// storage thread, never on the service thread.
using TicketResolver = std::function<Result<std::optional<std::string>>(const std::string& ticket)>;
// The player ids on a player's back-end friends list. Called on the storage thread.
using FriendsLoader = std::function<Result<std::vector<std::string>>(const std::string& playerId)>;

// A push notification for one recipient, as the push route made it.
struct PushDelivery {
  std::string notificationId;
  std::string pushId;
  std::string recipientId;  // the player the push id belongs to
  std::string senderId;     // the authenticated poster
  std::string heading;
  std::string data;
};

// A private message for a player who is not connected to this node, passed to the other nodes (and
// handed back by theirs): the sender is the authenticated one.
struct RelayedPrivate {
  std::string appId;
  std::string version;
  std::string to;
  std::string sender;
  std::string text;
};
// Called on the service thread; must not block (it queues).
using PrivateRelay = std::function<void(RelayedPrivate)>;

// A player's shown status as the nodes share it (server/cluster keeps it in Redis).
struct SharedStatus {
  std::string appId;
  std::string version;
  std::string playerId;
  uint32_t status = 0;  // protocol::UserStatus; Offline (0) when the player went
  bool hasMessage = false;
  std::string message;
};

// With several nodes: where players' statuses are announced and looked up beyond this node. Called
// on the service thread, must not block (it queues); a lookup answers on another thread with the
// statuses of the ids that are online elsewhere.
class PresenceDirectory {
 public:
  virtual ~PresenceDirectory() = default;
  virtual void Announce(const SharedStatus& status) = 0;
  virtual void Lookup(const std::string& appId, const std::string& version, const std::vector<std::string>& playerIds,
                      std::function<void(std::vector<SharedStatus>)> answer) = 0;
};

class ChatServer {
 public:
  static constexpr int DEFAULT_HOSTS = 40;  // 10,240 connections at 256 peers per host

  ChatServer(ChatOptions options, TicketResolver resolver, FriendsLoader friends);
  ~ChatServer();  // stops
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  // Binds every host and starts the threads.
  Status Start();
  // Tells every client (ServerShutdown), closes the hosts and joins the threads. Idempotent.
  void Stop();

  // "HOST:PORT" of the least loaded host, for the back end's login answer. Thread-safe.
  std::string ChooseAddress() const;
  // The bound UDP ports, host by host (after Start).
  const std::vector<int>& ports() const;
  // Where the HTTP server hands the WebSocket connections of /v1/chat/ws (after Start, before the
  // HTTP server starts; it must stop before this server is destroyed).
  WebSocketEndpoint& webSockets();
  // Hands a notification to the service thread: delivered at once to the recipient's connections, or
  // kept for its next connection within the push TTL. Thread-safe.
  void DeliverPush(PushDelivery delivery);
  // With several nodes: where private messages to players not connected here go (set before Start),
  // and how those of the other nodes come in (delivered when the addressee is connected here,
  // dropped otherwise). Thread-safe.
  void SetPrivateRelay(PrivateRelay relay);
  void DeliverRelayedPrivate(RelayedPrivate message);
  // Presence across nodes (set before Start; must outlive the server), and the statuses other nodes
  // announced, for the followers connected here. Thread-safe.
  void SetPresenceDirectory(PresenceDirectory* directory);
  // Pushes: told (on the service thread; must not block) when this node delivered one, so that the
  // other nodes drop the copy they keep for the recipient's next connection (ForgetPush). Thread-safe.
  void SetPushDelivered(std::function<void(const std::string& recipientId, const std::string& notificationId)> hook);
  void ForgetPush(std::string recipientId, std::string notificationId);
  void DeliverRelayedStatus(SharedStatus status);

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace fourinarow::server::chat

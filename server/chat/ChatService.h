// The chat service thread's state and work, private to server/chat: the ENet hosts polled with
// epoll, the connections (ChatSession: an ENet peer or a WebSocket connection of the HTTP server), the
// partitions of application id and chat version with their
// players, followers and channels, and the push notifications waiting for their recipients.
// Everything here runs on the service thread only, without locks; the storage thread, the push route
// and the WebSocket connections' I/O threads talk to it through queues and an eventfd.
#pragma once

#include <enet/enet.h>

#include <atomic>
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

#include "chat.pb.h"
#include "server/chat/ChatServer.h"
#include "server/websocket/WebSocketInbox.h"

namespace fourinarow::server::chat {

// The generated messages, by their short names (this header is private to server/chat).
using namespace ::fourinarow::protocol::chat;

struct ChatPartition;

struct ChatSession {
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
  bool replaced = false;  // cut because the same player connected again: followers are not told
  uint8_t badMessages = 0;
  bool rateNoticeSent = false;
  uint8_t friendsJobs = 0;  // AddFriends waiting for the storage
  ChatPartition* partition = nullptr;
  std::string playerId;
  uint32_t status = 0;
  bool hasMessage = false;
  std::string message;
  // The followed players' ids, at most MAX_FOLLOWED. NOTE: each points at the key of the partition's
  // `followers` entry for that player, which lives as long as it has a follower (this session).
  std::vector<const std::string*> following;
  std::vector<std::string> channels;   // at most MAX_CHANNELS
  // Token bucket (see chat_limits).
  float tokens = 0;
  int64_t refilledAtMs = 0;
  int64_t dropWindowStartMs = 0;
  int32_t dropsInWindow = 0;
  int64_t connectedAtMs = 0;
  // The ChatAuthenticate taken (its request id and a digest of its fields): a copy of it that a client
  // sent again while the answer was late is dropped without an answer.
  uint32_t authenticateId = 0;
  size_t authenticateDigest = 0;
};

struct ChatChannel {
  std::vector<ChatSession*> subscribers;
};

// The players of one application id and chat version text: they see each other's status, message
// each other and share channels, and meet nobody else.
struct ChatPartition {
  std::string appId;
  std::string version;
  std::unordered_map<std::string, ChatSession*> players;  // by player id, authenticated sessions
  // Who follows a player: by the followed player's id.
  std::unordered_map<std::string, std::vector<ChatSession*>> followers;
  std::unordered_map<std::string, ChatChannel> channels;
};

struct StorageJob {
  enum class Kind : uint8_t { Ticket, Friends };
  Kind kind = Kind::Ticket;
  uint64_t sessionId = 0;
  uint32_t requestId = 0;
  std::string ticket;  // Ticket
  std::string appId;
  std::string version;
  std::string playerId;              // Friends: whose list
  std::vector<std::string> userIds;  // Friends: the ids asked for
};

struct StorageAnswer {
  StorageJob job;
  int code = 0;  // ChatCode
  std::string message;
  std::string playerId;              // Ticket
  std::vector<std::string> friends;  // Friends: the player's whole list
};

struct PendingPush {
  PushDelivery delivery;
  int64_t createdAtMs = 0;
};

class ChatService {
 public:
  ChatService(ChatOptions options, TicketResolver resolver, FriendsLoader friends);
  ~ChatService();

  Status Bind();
  void StartThreads();
  void StopThreads();
  std::string ChooseAddress() const;
  const std::vector<int>& ports() const { return _ports; }
  WebSocketEndpoint& webSockets() { return _webSockets; }
  void DeliverPush(PushDelivery delivery);
  void SetPrivateRelay(PrivateRelay relay) { _privateRelay = std::move(relay); }
  void DeliverRelayedPrivate(RelayedPrivate message);
  void SetPresenceDirectory(PresenceDirectory* directory) { _presence = directory; }
  void DeliverRelayedStatus(SharedStatus status);
  void SetPushDelivered(std::function<void(const std::string&, const std::string&)> hook) {
    _pushDelivered = std::move(hook);
  }
  void ForgetPush(std::string recipientId, std::string notificationId);
  static int64_t NowMs();

 private:
  void Run();
  // Publishes the connection and player counts to _options.metrics.
  void PublishGauges();
  void StorageLoop();
  void ServiceHost(size_t index);
  void OnConnect(size_t hostIndex, ENetPeer* peer);
  void MakeRoom(size_t hostIndex);
  void OnDisconnect(ENetPeer* peer);
  ChatSession& AddSession(ChatSession::Transport transport);
  void OnWebSocketEvents();
  void OnSocketOpened(std::shared_ptr<WebSocketLink> link);
  void OnReceive(ChatSession& session, const uint8_t* data, size_t size);
  void KeepAlive(ChatSession& session, uint32_t peerTimeoutMs);
  void CheckSilentSockets(int64_t now);
  void CutSlowSockets();
  bool TakeToken(ChatSession& session);
  void OnBadMessage(ChatSession& session, const std::string& why, uint32_t requestId);
  void Dispatch(ChatSession& session, const ChatRequest& request);
  void Authenticate(ChatSession& session, const ChatRequest& request);
  void OnStorageAnswers();
  void OnAuthenticated(ChatSession& session, StorageAnswer& answer);
  void OnFriendsLoaded(ChatSession& session, const StorageAnswer& answer);
  void SetStatus(ChatSession& session, const ChatRequest& request);
  void AddFriends(ChatSession& session, const ChatRequest& request);
  void RemoveFriends(ChatSession& session, const ChatRequest& request);
  void Unfollow(ChatSession& session, const std::string& userId);
  void SendPrivate(ChatSession& session, const ChatRequest& request);
  void Subscribe(ChatSession& session, const ChatRequest& request);
  // A room's channel (ROOM_CHANNEL_PREFIX, a room of that name known): the players who may use it;
  // none for an ordinary channel.
  std::optional<std::set<std::string>> ChannelPlayers(const std::string& name) const;
  bool MayUseChannel(const ChatSession& session, const std::string& name) const;
  void Unsubscribe(ChatSession& session, const ChatRequest& request);
  void LeaveChannel(ChatSession& session, const std::string& name);
  void Publish(ChatSession& session, const ChatRequest& request);
  // Sends the player's shown status to every follower.
  void TellFollowers(ChatSession& session, uint32_t shownStatus);
  void FillStatus(const ChatSession* session, const std::string& userId, FriendStatus* out) const;
  void OnPushes();
  void OnRelayedPrivates();
  void OnRelayedStatuses();
  // Statuses of followed players connected elsewhere: relayed ones, and the answers of lookups.
  void TellFollowersOf(const SharedStatus& status);
  void SendLookedUp(uint64_t sessionId, const std::vector<std::string>& asked, const std::vector<SharedStatus>& found);
  void DeliverPending(ChatSession& session);
  void ExpirePushes();
  void CheckAuthenticationTimeouts();
  void CheckSendQueues();
  void SendEnvelope(ChatSession& session, const ChatEnvelope& envelope);
  void SendPacket(ChatSession& session, ENetPacket* packet);
  void SendBytes(ChatSession& session, const void* data, size_t size);
  void Notice(ChatSession& session, int code, const std::string& message, uint32_t requestId,
              const std::vector<std::string>& userIds = {}, const std::string& channel = {});
  void Close(ChatSession& session, int code, const std::string& message);
  void Detach(ChatSession& session);  // leaves partition, followers and channels
  void Forget(ChatSession& session);  // detaches and erases the session
  ChatPartition& PartitionOf(const std::string& appId, const std::string& version);
  void MaybeRemovePartition(ChatPartition& partition);

  ChatOptions _options;
  size_t _connectionsPerPlayer = 0;  // 0: no cap
  TicketResolver _resolver;
  FriendsLoader _friends;
  std::vector<ENetHost*> _hosts;
  std::vector<int> _ports;
  std::unique_ptr<std::atomic<uint32_t>[]> _hostLoads;
  mutable std::atomic<uint32_t> _nextChoice{0};
  std::vector<bool> _dirty;
  int _epoll = -1;
  int _wake = -1;  // eventfd: storage answers, pushes, WebSocket input and the stop request
  WebSocketInbox _webSockets;

  std::atomic<bool> _stopping{false};
  std::thread _serviceThread;
  std::thread _storageThread;

  std::mutex _storageMutex;
  std::condition_variable _storageReady;
  std::deque<StorageJob> _storageJobs;
  std::vector<StorageAnswer> _storageAnswers;
  bool _storageStop = false;

  std::mutex _pushMutex;
  std::vector<PendingPush> _pushInbox;
  std::vector<RelayedPrivate> _privateInbox;  // under _pushMutex
  PrivateRelay _privateRelay;  // set before the threads start
  PresenceDirectory* _presence = nullptr;  // set before the threads start
  std::vector<SharedStatus> _statusInbox;  // under _pushMutex
  struct LookupAnswer {
    uint64_t sessionId;
    std::vector<std::string> asked;
    std::vector<SharedStatus> found;
  };
  std::vector<LookupAnswer> _lookupInbox;  // under _pushMutex
  std::vector<std::pair<std::string, std::string>> _forgetInbox;  // recipient, notification; under _pushMutex
  std::function<void(const std::string&, const std::string&)> _pushDelivered;  // set before the threads start

  // Service thread only.
  uint64_t _nextSessionId = 1;
  std::unordered_map<uint64_t, std::unique_ptr<ChatSession>> _sessions;
  std::unordered_map<uint64_t, ChatSession*> _bySocket;  // WebSocket sessions by their link's id
  std::vector<uint64_t> _slowSessions;  // session ids
  std::map<std::string, std::unique_ptr<ChatPartition>> _partitions;
  // Authenticated sessions of a player over all partitions, for push delivery.
  std::unordered_map<std::string, std::vector<ChatSession*>> _byPlayer;
  std::unordered_map<std::string, std::deque<PendingPush>> _pendingPushes;
  int64_t _lastTimersMs = 0;
  int64_t _lastQueueCheckMs = 0;
};

}  // namespace fourinarow::server::chat

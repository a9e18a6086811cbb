// ChatService: the ENet hosts and the WebSocket inbox on one epoll loop, connections, decoding, the
// rate limit, tickets and friends lists from the storage thread, presence, private messages, channels
// and push delivery.
#include "server/chat/ChatService.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/Log.h"
#include "server/enet/EnetHostGroup.h"
#include "protocol/ChatCodes.h"

namespace fourinarow::server::chat {
namespace limits = protocol::chat_limits;
namespace push_limits = protocol::push_limits;
namespace Code = protocol::ChatCode;
namespace Status_ = protocol::UserStatus;

namespace {
// Runs the chat on two threads: Run services the ENet hosts and owns sessions, partitions and
// waiting pushes without a lock, while StorageLoop makes the blocking ticket and friends-list
// calls. A packet goes from ServiceHost through OnReceive and Dispatch to a handler, whose answers
// leave at the latest with the flush ending the loop's turn. Other threads put their work in an
// inbox under a mutex and write to the eventfd _wake. A session moves from Connected through
// Authenticating and Ready to Closing; in Ready its partition is set, which the handlers rely on.
// Bind must come before StartThreads.
constexpr int BUSY_TICK_MS = 20;
// The wait while nobody is connected, and the servicing interval of a host without connected
// peers. A datagram or a write to _wake ends the wait early, so this delays no new connection.
constexpr int IDLE_TICK_MS = 500;
// The timers are looked at this often, so a deadline is noticed up to about a quarter of a second
// late.
constexpr int TIMERS_MS = 250;
// Bounds one ServiceHost call, so that a busy host cannot hold up the other hosts and the inboxes.
// What is left waits for the next call.
constexpr int MAX_EVENTS_PER_SERVICE = 2048;
constexpr int SOCKET_BUFFER_BYTES = 4 * 1024 * 1024;
// Spare peers beyond maxCcu. A connection over the limit needs a free ENet peer before OnConnect
// can tell it why it is refused.
constexpr int CCU_MARGIN = 16;
// The longest time Run keeps servicing the hosts after the goodbye, for clients that do not
// acknowledge it.
constexpr int SHUTDOWN_GRACE_MS = 500;
// Rarer than the other timers, because measuring a queue walks the whole ENet list of each peer.
constexpr int QUEUE_CHECK_MS = 1000;
// As for the realtime rooms: the clients ping every second, the server rarely.
constexpr uint32_t SERVER_PING_INTERVAL_MS = 2000;
// The server keeps a silent connection this much longer than the client's keep-alive, so that the
// client gives up first and reconnects.
constexpr uint32_t SERVER_TIMEOUT_GRACE_MS = 5000;
// AddFriends requests of one connection waiting for the storage at once: the storage thread serves
// every connection, so one connection must not fill its queue.
constexpr uint8_t MAX_FRIENDS_JOBS = 2;

// The buffer starts zeroed, so a failed address conversion still leaves a terminated string and
// the log line merely lacks the host.
std::string PeerText(const ENetPeer* peer) {
  char host[64] = {0};
  enet_address_get_host_ip(&peer->address, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(peer->address.port);
}

// The player id is empty until OnAuthenticated sets it, so earlier log lines name the connection
// number alone.
std::string Who(const ChatSession& session) {
  std::string text = "chat: connection " + std::to_string(session.id);
  if (!session.playerId.empty()) text += " (player " + session.playerId + ")";
  return text;
}

// How long the server keeps a silent connection whose client asked for `ms` (0: the default).
uint32_t SilenceLimitMs(uint32_t ms) {
  ms = ms == 0 ? limits::DEFAULT_PEER_TIMEOUT_MS : std::clamp(ms, limits::MIN_PEER_TIMEOUT_MS, limits::MAX_PEER_TIMEOUT_MS);
  return ms + SERVER_TIMEOUT_GRACE_MS;
}

void ApplyPeerTimeout(ENetPeer* peer, uint32_t ms) {
  ms = SilenceLimitMs(ms);
  enet_peer_timeout(peer, 0, ms, ms);
}

// The answer to a connection past --max-ccu.
std::string MaxCcuRefusal() {
  ChatEnvelope refusal;
  refusal.set_version(protocol::CHAT_PROTOCOL_VERSION);
  ChatDisconnected* disconnected = refusal.mutable_notification()->mutable_disconnected();
  disconnected->set_code(Code::MaxConcurrentUsers);
  disconnected->set_message("the chat service holds its maximum of connections");
  return refusal.SerializeAsString();
}

// 1..max bytes without control characters.
bool ValidName(const std::string& text, size_t max) {
  if (text.empty() || text.size() > max) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would compare as -61,
    // fall below 0x20 and be refused as a control character.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Unlike ValidName this lets control characters through, so a message text may hold line breaks.
bool ValidText(const std::string& text, size_t max) { return !text.empty() && text.size() <= max; }

// The status others may see. An invisible player looks exactly like one who is offline; code that
// tells followers has to go through this and not read session.status directly.
uint32_t Shown(const ChatSession& session) {
  return session.status == Status_::Invisible ? static_cast<uint32_t>(Status_::Offline) : session.status;
}

ChatEnvelope NewEnvelope() {
  ChatEnvelope envelope;
  envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
  return envelope;
}

// ENet copies the bytes, so the local string may go. The new packet has no references: it belongs
// to the caller until a peer's queue takes it.
ENetPacket* PacketOf(const ChatEnvelope& envelope) {
  std::string bytes = envelope.SerializeAsString();
  return enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
}

// Destroys a shared packet that no peer took.
void Release(ENetPacket* packet) {
  // A successful enet_peer_send raises the count for each peer that queued the packet, and ENet
  // destroys it when the last reference goes. A count of zero means nobody took it, and it would
  // leak. Call this before the host is serviced or flushed again, while the pointer is sure to be
  // valid.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}
}  // namespace

// Milliseconds of the steady clock, which never jumps back when the system time is set. The values
// serve for ages and intervals within this process and mean nothing on another node.
int64_t ChatService::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ChatService::ChatService(ChatOptions options, TicketResolver resolver, FriendsLoader friends)
    : _options(std::move(options)),
      _resolver(std::move(resolver)),
      _friends(std::move(friends)),
      _webSockets(limits::MAX_MESSAGE_BYTES) {
  if (_options.peersPerHost < 1) _options.peersPerHost = 1;
  _options.peersPerHost = std::min(_options.peersPerHost, static_cast<int>(ENET_PROTOCOL_MAXIMUM_PEER_ID));
  if (_options.hostCount <= 0) {
    _options.hostCount = _options.maxCcu > 0
                             ? (_options.maxCcu + CCU_MARGIN + _options.peersPerHost - 1) / _options.peersPerHost
                             : ChatServer::DEFAULT_HOSTS;
  }
  _connectionsPerPlayer = _options.connectionsPerPlayer < 0   ? 0
                          : _options.connectionsPerPlayer == 0 ? limits::MAX_CONNECTIONS_PER_PLAYER
                                                               : static_cast<size_t>(_options.connectionsPerPlayer);
  if (_options.peersPerAddress == 0) _options.peersPerAddress = std::max(1, _options.peersPerHost / 2);
}

// The threads are joined first, because both use _wake and the service thread uses the hosts until
// it ends.
ChatService::~ChatService() {
  StopThreads();
  EnetHostGroup::Close(_epoll, _wake, _hosts);
}

Status ChatService::Bind() {
  const EnetHostGroup::Spec spec{"chat",          _options.host,   _options.port, _options.hostCount,
                                 _options.peersPerHost, limits::CHANNELS, limits::MTU,   SOCKET_BUFFER_BYTES,
                                 EnetHostGroup::MAX_PACKET_MESSAGES * limits::MAX_MESSAGE_BYTES,
                                 static_cast<size_t>(limits::RATE_BURST) * limits::MAX_MESSAGE_BYTES,
                                 std::max(0, _options.peersPerAddress)};
  if (Status bound = EnetHostGroup::Bind(spec, _epoll, _wake, _hosts, _ports); !bound.ok()) return bound;
  _dirty.assign(_hosts.size(), false);
  _webSockets.SetWake(_wake);
  _hostLoads = std::make_unique<std::atomic<uint32_t>[]>(_hosts.size());
  return Status();
}

void ChatService::StartThreads() {
  _serviceThread = std::thread([this] { Run(); });
  _storageThread = std::thread([this] { StorageLoop(); });
}

// The joinable tests make this harmless when no thread was started or when it is called again. The
// service thread goes first, so its goodbye to the clients does not wait for a storage call in
// progress.
void ChatService::StopThreads() {
  if (_serviceThread.joinable()) {
    _stopping = true;
    // Wakes epoll_wait at once; without the write an idle loop would see _stopping only after its
    // tick of up to 500 ms.
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
    _serviceThread.join();
  }
  if (_storageThread.joinable()) {
    {
      std::lock_guard lock(_storageMutex);
      // Set under the mutex so that the storage thread cannot miss it between testing its
      // condition and going to sleep, which would make the join hang.
      _storageStop = true;
    }
    _storageReady.notify_all();
    _storageThread.join();
  }
}

// Picks the host with the fewest sessions, beginning the search one host further on at each call
// so that equal loads are spread. With loads 5, 2, 2 a search from host 0 finds host 1, and one
// from host 2 finds host 2. The counters are read without ordering: they may lag a little, which
// costs balance and nothing else. Before Bind there is no host and the answer is empty.
std::string ChatService::ChooseAddress() const {
  if (_hosts.empty()) return {};
  const size_t count = _hosts.size();
  const size_t start = _nextChoice.fetch_add(1, std::memory_order_relaxed) % count;
  size_t best = start;
  uint32_t bestLoad = UINT32_MAX;
  for (size_t step = 0; step < count; ++step) {
    const size_t i = (start + step) % count;
    const uint32_t load = _hostLoads[i].load(std::memory_order_relaxed);
    // Strictly less, so the first of several equal hosts in search order wins; this is what makes
    // the rotating start count.
    if (load < bestLoad) {
      best = i;
      bestLoad = load;
    }
  }
  return _options.host + ":" + std::to_string(_ports[best]);
}

void ChatService::DeliverPush(PushDelivery delivery) {
  {
    std::lock_guard lock(_pushMutex);
    // The time is taken here, under the lock, so a push's age includes its wait in the inbox and
    // the inbox stays ordered by age. ExpirePushes depends on that order.
    _pushInbox.push_back({std::move(delivery), NowMs()});
  }
  uint64_t one = 1;
  (void)!write(_wake, &one, sizeof(one));
}

// May be called from any thread. The message is only queued; the lookup of the addressee happens
// in OnRelayedPrivates on the service thread, which owns the partitions.
void ChatService::DeliverRelayedPrivate(RelayedPrivate message) {
  {
    std::lock_guard lock(_pushMutex);
    _privateInbox.push_back(std::move(message));
  }
  uint64_t one = 1;
  (void)!write(_wake, &one, sizeof(one));
}

// Delivers the private messages that came from other nodes. They are not passed to _privateRelay
// again when the addressee is missing, since they would then bounce between the nodes.
void ChatService::OnRelayedPrivates() {
  std::vector<RelayedPrivate> inbox;
  {
    std::lock_guard lock(_pushMutex);
    if (_privateInbox.empty()) return;
    // Swapping empties the inbox in one step, so the posting threads do not wait on the mutex
    // while messages are encoded and sent.
    inbox.swap(_privateInbox);
  }
  for (const RelayedPrivate& message : inbox) {
    // Looked up with find and not PartitionOf, which would create a partition for an application
    // nobody here uses. Such a partition would stay, because removal is tried when a session
    // leaves.
    auto partition = _partitions.find(message.appId + '\n' + message.version);
    if (partition == _partitions.end()) continue;
    auto it = partition->second->players.find(message.to);
    if (it == partition->second->players.end()) continue;
    ChatEnvelope envelope = NewEnvelope();
    PrivateMessage* delivered = envelope.mutable_notification()->mutable_private_message();
    delivered->set_sender(message.sender);
    delivered->set_text(message.text);
    SendEnvelope(*it->second, envelope);
  }
}

void ChatService::DeliverRelayedStatus(SharedStatus status) {
  {
    std::lock_guard lock(_pushMutex);
    _statusInbox.push_back(std::move(status));
  }
  uint64_t one = 1;
  (void)!write(_wake, &one, sizeof(one));
}

// Takes statuses and lookup answers out under one lock and handles the statuses first.
void ChatService::OnRelayedStatuses() {
  std::vector<SharedStatus> statuses;
  std::vector<LookupAnswer> lookups;
  {
    std::lock_guard lock(_pushMutex);
    if (_statusInbox.empty() && _lookupInbox.empty()) return;
    statuses.swap(_statusInbox);
    lookups.swap(_lookupInbox);
  }
  for (const SharedStatus& status : statuses) TellFollowersOf(status);
  for (const LookupAnswer& answer : lookups) SendLookedUp(answer.sessionId, answer.asked, answer.found);
}

// Passes another node's status on to the local followers. The status is sent as received: the
// announcing side has already turned Invisible into Offline, because TellFollowers is given the
// shown status.
void ChatService::TellFollowersOf(const SharedStatus& shared) {
  auto partition = _partitions.find(shared.appId + '\n' + shared.version);
  if (partition == _partitions.end()) return;
  // NOTE: a player connected here is told about by this node; another node's word would be stale.
  if (partition->second->players.count(shared.playerId)) return;
  auto it = partition->second->followers.find(shared.playerId);
  if (it == partition->second->followers.end() || it->second.empty()) return;
  ChatEnvelope envelope = NewEnvelope();
  FriendStatus* status = envelope.mutable_notification()->mutable_status_updates()->add_statuses();
  status->set_user_id(shared.playerId);
  status->set_status(shared.status);
  if (shared.status != Status_::Offline && shared.hasMessage) {
    status->set_has_message(true);
    status->set_message(shared.message);
  }
  // One packet is shared by all followers, so the envelope is encoded once however many there are.
  ENetPacket* packet = PacketOf(envelope);
  for (ChatSession* follower : it->second) SendPacket(*follower, packet);
  Release(packet);
}

// Finishes an AddFriends whose players were not connected here. The session is found by id because
// it may have gone while the lookup ran; one that is no longer Ready gets nothing. Each asked id
// gets an entry, and one without an answer counts as offline.
void ChatService::SendLookedUp(uint64_t sessionId, const std::vector<std::string>& asked,
                               const std::vector<SharedStatus>& found) {
  auto it = _sessions.find(sessionId);
  if (it == _sessions.end() || it->second->phase != ChatSession::Phase::Ready || !it->second->partition) return;
  ChatSession& session = *it->second;
  ChatPartition& partition = *session.partition;
  ChatEnvelope envelope = NewEnvelope();
  StatusUpdates* updates = envelope.mutable_notification()->mutable_status_updates();
  for (const std::string& id : asked) {
    auto local = partition.players.find(id);
    // The player may have connected here since the question was asked. This node's own state is
    // then newer than the answer.
    if (local != partition.players.end()) {
      FillStatus(local->second, id, updates->add_statuses());  // connected here meanwhile
      continue;
    }
    auto remote = std::find_if(found.begin(), found.end(), [&](const SharedStatus& s) { return s.playerId == id; });
    FriendStatus* status = updates->add_statuses();
    status->set_user_id(id);
    status->set_status(remote == found.end() ? static_cast<uint32_t>(Status_::Offline) : remote->status);
    if (remote != found.end() && remote->status != Status_::Offline && remote->hasMessage) {
      status->set_has_message(true);
      status->set_message(remote->message);
    }
  }
  SendEnvelope(session, envelope);
}

// Takes one job at a time and answers it through _storageAnswers. The mutex is held except during
// the storage call itself, so the service thread can queue jobs while a slow call runs. On a stop,
// jobs still waiting are dropped.
void ChatService::StorageLoop() {
  std::unique_lock lock(_storageMutex);
  while (true) {
    _storageReady.wait(lock, [&] { return _storageStop || !_storageJobs.empty(); });
    if (_storageStop) return;
    StorageAnswer answer;
    answer.job = std::move(_storageJobs.front());
    _storageJobs.pop_front();
    // From here until the lock is taken again only the local answer is touched. Holding the mutex
    // through the call would block Authenticate and AddFriends, and with them the whole service
    // loop.
    lock.unlock();
    if (answer.job.kind == StorageJob::Kind::Ticket) {
      Result<std::optional<std::string>> player = std::optional<std::string>();
      // Without a resolver the empty result stands, so the ticket is refused as invalid; nobody
      // gets in by a missing resolver.
      if (_resolver) player = _resolver(answer.job.ticket);
      // A storage failure and an unknown ticket get different codes, so that the client can tell
      // trying again from logging in again.
      if (!player.ok()) {
        answer.code = Code::ServerError;
        answer.message = "the server could not check the ticket; try again later";
      } else if (!player->has_value()) {
        answer.code = Code::InvalidTicket;
        answer.message = "the session ticket is unknown, expired, or its account is banned: log in again";
      } else {
        answer.playerId = **player;
      }
    } else {
      Result<std::vector<std::string>> friends = std::vector<std::string>();
      // Without a loader the list stays empty, and OnFriendsLoaded then refuses each follow.
      if (_friends) friends = _friends(answer.job.playerId);
      if (!friends.ok()) {
        answer.code = Code::ServerError;
        answer.message = "the server could not read the friends list; try again later";
      } else {
        answer.friends = std::move(*friends);
      }
    }
    lock.lock();
    _storageAnswers.push_back(std::move(answer));
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
  }
}

void ChatService::Run() {
  std::vector<int64_t> lastService(_hosts.size(), 0);
  epoll_event events[64];
  while (!_stopping.load()) {
    int timeout = _sessions.empty() ? IDLE_TICK_MS : BUSY_TICK_MS;
    int ready = epoll_wait(_epoll, events, 64, timeout);
    for (int i = 0; i < ready; ++i) {
      uint32_t index = events[i].data.u32;
      if (index == UINT32_MAX) {
        uint64_t count = 0;
        (void)!read(_wake, &count, sizeof(count));
        continue;
      }
      ServiceHost(index);
      lastService[index] = NowMs();
    }
    if (_stopping.load()) break;
    OnWebSocketEvents();
    OnStorageAnswers();
    OnPushes();
    OnRelayedPrivates();
    OnRelayedStatuses();
    int64_t now = NowMs();
    for (size_t i = 0; i < _hosts.size(); ++i) {
      int every = _hosts[i]->connectedPeers > 0 ? BUSY_TICK_MS : IDLE_TICK_MS;
      if (now - lastService[i] >= every) {
        ServiceHost(i);
        lastService[i] = now;
      }
    }
    if (now - _lastTimersMs >= TIMERS_MS) {
      _lastTimersMs = now;
      CheckAuthenticationTimeouts();
      ExpirePushes();
    }
    if (now - _lastQueueCheckMs >= QUEUE_CHECK_MS) {
      _lastQueueCheckMs = now;
      CheckSendQueues();
      CheckSilentSockets(now);
      PublishGauges();
    }
    CutSlowSockets();
    for (size_t i = 0; i < _hosts.size(); ++i) {
      if (_dirty[i]) {
        enet_host_flush(_hosts[i]);
        _dirty[i] = false;
      }
    }
  }

  // Shutting down: tell everybody, send it, and let the peers go.
  ChatEnvelope bye = NewEnvelope();
  ChatDisconnected* disconnected = bye.mutable_notification()->mutable_disconnected();
  disconnected->set_code(Code::ServerShutdown);
  disconnected->set_message("the server is stopping");
  for (auto& [id, session] : _sessions) {
    if (!session->peer && !session->socket) continue;
    SendEnvelope(*session, bye);
    session->phase = ChatSession::Phase::Closing;
    if (session->peer) enet_peer_disconnect_later(session->peer, static_cast<enet_uint32>(Code::ServerShutdown));
    if (session->socket) session->socket->Close();
  }
  int64_t graceEnd = NowMs() + SHUTDOWN_GRACE_MS;
  while (!_sessions.empty() && NowMs() < graceEnd) {
    epoll_wait(_epoll, events, 64, BUSY_TICK_MS);
    for (size_t i = 0; i < _hosts.size(); ++i) ServiceHost(i);
    OnWebSocketEvents();
  }
  _webSockets.Shut();
  for (auto& [id, session] : _sessions) {
    if (session->peer) {
      session->peer->data = nullptr;
      enet_peer_disconnect_now(session->peer, static_cast<enet_uint32>(Code::ServerShutdown));
    }
    if (session->socket) session->socket->Close();
  }
  _bySocket.clear();
  _byPlayer.clear();
  _partitions.clear();
  _sessions.clear();
  Log::Info("chat: stopped");
}

void ChatService::ServiceHost(size_t index) {
  ENetHost* host = _hosts[index];
  ENetEvent event;
  for (int n = 0; n < MAX_EVENTS_PER_SERVICE; ++n) {
    int got = enet_host_service(host, &event, 0);
    if (got < 0) {
      Log::Warning("chat: host " + std::to_string(index) + " failed to service");
      break;
    }
    if (got == 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: OnConnect(index, event.peer); break;
      case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(event.peer); break;
      case ENET_EVENT_TYPE_RECEIVE: {
        auto* session = static_cast<ChatSession*>(event.peer->data);
        if (session && session->phase != ChatSession::Phase::Closing) {
          OnReceive(*session, event.packet->data, event.packet->dataLength);
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  _dirty[index] = true;
}

void ChatService::OnConnect(size_t hostIndex, ENetPeer* peer) {
  peer->mtu = limits::MTU;
  enet_peer_ping_interval(peer, SERVER_PING_INTERVAL_MS);
  ApplyPeerTimeout(peer, 0);
  MakeRoom(hostIndex);
  if (_options.maxCcu > 0 && _sessions.size() >= static_cast<size_t>(_options.maxCcu)) {
    Log::Warning("chat: refused " + PeerText(peer) + ": " + std::to_string(_options.maxCcu) + " connections reached");
    std::string bytes = MaxCcuRefusal();
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
    peer->data = nullptr;
    enet_peer_disconnect_later(peer, static_cast<enet_uint32>(Code::MaxConcurrentUsers));
    return;
  }
  ChatSession& session = AddSession(ChatSession::Transport::Enet);
  session.peer = peer;
  session.hostIndex = static_cast<uint16_t>(hostIndex);
  peer->data = &session;
  _hostLoads[hostIndex].fetch_add(1, std::memory_order_relaxed);
}

void ChatService::MakeRoom(size_t hostIndex) {
  // NOTE: the peer that has just connected counts, but has no session yet: it is never the one closed.
  const ENetHost* host = _hosts[hostIndex];
  if (host->connectedPeers + static_cast<size_t>(limits::HOST_RESERVE) < host->peerCount) return;
  ChatSession* oldest = nullptr;
  for (auto& [id, session] : _sessions) {
    if (session->peer && session->hostIndex == hostIndex && session->phase == ChatSession::Phase::Connected &&
        (!oldest || session->connectedAtMs < oldest->connectedAtMs)) {
      oldest = session.get();
    }
  }
  if (!oldest) return;
  Log::Warning(Who(*oldest) + " cut: host " + std::to_string(hostIndex) + " is nearly full and it has not authenticated");
  Close(*oldest, Code::AuthenticationTimeout, "the server is busy: authenticate as soon as you connect");
}

void ChatService::PublishGauges() {
  if (!_options.metrics) return;
  int64_t connections[2] = {0, 0};
  int64_t players[2] = {0, 0};
  for (const auto& [id, session] : _sessions) {
    const size_t transport = session->transport == ChatSession::Transport::Enet ? 0 : 1;
    ++connections[transport];
    if (session->phase == ChatSession::Phase::Ready) ++players[transport];
  }
  using metrics::Service;
  using metrics::Transport;
  metrics::NodeMetrics& m = *_options.metrics;
  m.Connections(Service::Chat, Transport::Enet).Set(connections[0]);
  m.Connections(Service::Chat, Transport::WebSocket).Set(connections[1]);
  m.Players(Service::Chat, Transport::Enet).Set(players[0]);
  m.Players(Service::Chat, Transport::WebSocket).Set(players[1]);
}

ChatSession& ChatService::AddSession(ChatSession::Transport transport) {
  auto session = std::make_unique<ChatSession>();
  session->id = _nextSessionId++;
  session->transport = transport;
  session->connectedAtMs = NowMs();
  session->heardAtMs = session->connectedAtMs;
  session->silenceLimitMs = SilenceLimitMs(0);
  session->refilledAtMs = session->connectedAtMs;
  session->tokens = static_cast<float>(limits::RATE_BURST);
  ChatSession& added = *session;
  _sessions.emplace(added.id, std::move(session));
  return added;
}

void ChatService::OnWebSocketEvents() {
  for (WebSocketInbox::Event& event : _webSockets.Take()) {
    if (event.kind == WebSocketInbox::Event::Kind::Opened) {
      OnSocketOpened(std::move(event.link));
      continue;
    }
    auto it = _bySocket.find(event.linkId);
    if (it == _bySocket.end()) continue;  // refused, or forgotten already (silent too long)
    ChatSession& session = *it->second;
    if (event.kind == WebSocketInbox::Event::Kind::Closed) {
      if (session.phase != ChatSession::Phase::Closing) Log::Info(Who(session) + " disconnected");
      Forget(session);
      continue;
    }
    if (session.phase == ChatSession::Phase::Closing) continue;
    session.heardAtMs = NowMs();
    switch (event.message) {
      case WebSocketMessage::Binary:
        OnReceive(session, reinterpret_cast<const uint8_t*>(event.bytes.data()), event.bytes.size());
        break;
      case WebSocketMessage::Text:
        if (TakeToken(session)) OnBadMessage(session, "a text message (envelopes travel in binary messages)", 0);
        break;
      case WebSocketMessage::TooLarge:
        // The ENet side's answer, then the cut: the connection reads no further than the refused
        // message's first bytes.
        if (TakeToken(session)) {
          OnBadMessage(session, "a message of more than " + std::to_string(limits::MAX_MESSAGE_BYTES) + " bytes", 0);
        }
        Close(session, Code::BadMessage, "a stream cannot read past a message it refused: the connection is cut");
        break;
    }
  }
}

void ChatService::OnSocketOpened(std::shared_ptr<WebSocketLink> link) {
  if (_options.maxCcu > 0 && _sessions.size() >= static_cast<size_t>(_options.maxCcu)) {
    Log::Warning("chat: refused WebSocket " + link->remoteAddress() + ": " + std::to_string(_options.maxCcu) +
                 " connections reached");
    link->Send(MaxCcuRefusal());
    link->Close();
    return;
  }
  ChatSession& session = AddSession(ChatSession::Transport::WebSocket);
  _bySocket.emplace(link->id(), &session);
  session.socket = std::move(link);
}

void ChatService::KeepAlive(ChatSession& session, uint32_t peerTimeoutMs) {
  if (session.peer) ApplyPeerTimeout(session.peer, peerTimeoutMs);
  session.silenceLimitMs = SilenceLimitMs(peerTimeoutMs);
}

void ChatService::CheckSilentSockets(int64_t now) {
  // Once a second (the limits are seconds long), over the WebSocket sessions only.
  std::vector<ChatSession*> silent;
  for (auto& [linkId, session] : _bySocket) {
    if (now - session->heardAtMs > session->silenceLimitMs) silent.push_back(session);
  }
  for (ChatSession* session : silent) {
    // As ENet gives a silent peer up: no notice, the connection is just gone.
    Log::Info(Who(*session) + " timed out: silent for " + std::to_string(session->silenceLimitMs) + " ms");
    session->socket->Close();
    Forget(*session);
  }
}

void ChatService::CutSlowSockets() {
  if (_slowSessions.empty()) return;
  std::vector<uint64_t> slow;
  slow.swap(_slowSessions);
  for (uint64_t id : slow) {
    auto it = _sessions.find(id);
    if (it == _sessions.end() || it->second->phase == ChatSession::Phase::Closing) continue;
    ChatSession& session = *it->second;
    Log::Warning(Who(session) + " cut: it does not read its messages");
    // As enet_peer_disconnect drops a peer's queue: the backlog goes, the notice and the close follow.
    session.socket->DropQueued();
    session.slow = false;
    session.backlogDropped = true;
    Close(session, Code::SlowClient, "the client does not keep up");
  }
}

// Reached for orderly goodbyes and for timeouts alike. A session that Close has already detached
// is merely destroyed; for one that dropped by itself, Forget also tells the followers.
void ChatService::OnDisconnect(ENetPeer* peer) {
  auto* session = static_cast<ChatSession*>(peer->data);
  peer->data = nullptr;
  if (!session) return;
  if (session->phase != ChatSession::Phase::Closing) Log::Info(Who(*session) + " disconnected");
  // The peer is cleared before Forget, so that nothing sent while detaching goes to a connection
  // that no longer exists.
  session->peer = nullptr;
  Forget(*session);
}

// Takes a session out of everything that points to it: players, followers, channels and _byPlayer.
// It runs once, because it ends by clearing the partition and starts by testing it; the later
// Forget of a closed session thus finds nothing to do.
void ChatService::Detach(ChatSession& session) {
  ChatPartition* partition = session.partition;
  if (!partition) return;
  auto it = partition->players.find(session.playerId);
  // The player's entry may belong to another session by now; that one must stay.
  const bool current = it != partition->players.end() && it->second == &session;
  // NOTE: followers hear of the drop before the session leaves the partition, while its status is
  // still known; a replaced session says nothing (its successor holds the status now).
  if (current && !session.replaced && Shown(session) != Status_::Offline) TellFollowers(session, Status_::Offline);
  if (current) partition->players.erase(it);
  // NOTE: Unfollow may erase the followers entry whose key `*id` is, but only after its last use.
  for (const std::string* id : std::vector<const std::string*>(session.following)) Unfollow(session, *id);
  for (const std::string& name : std::vector<std::string>(session.channels)) LeaveChannel(session, name);
  // _byPlayer spans the partitions: a player connected under two applications has two sessions
  // here, and the entry goes with the last one.
  auto own = _byPlayer.find(session.playerId);
  if (own != _byPlayer.end()) {
    std::erase(own->second, &session);
    if (own->second.empty()) _byPlayer.erase(own);
  }
  // Cleared before the partition may be destroyed, so the session is never left pointing to a
  // removed one.
  session.partition = nullptr;
  MaybeRemovePartition(*partition);
}

void ChatService::Forget(ChatSession& session) {
  Detach(session);
  if (session.peer) session.peer->data = nullptr;
  if (session.transport == ChatSession::Transport::Enet) {
    _hostLoads[session.hostIndex].fetch_sub(1, std::memory_order_relaxed);
  } else {
    _bySocket.erase(session.socket->id());
  }
  _sessions.erase(session.id);  // NOTE: destroys `session`
}

// A token bucket: each message costs one token, and time refills them up to the burst. At a rate
// of 10 a second, 250 ms would bring back 2.5 tokens; fractions are kept, so frequent small
// refills lose nothing. Returns false for a message to be dropped, after which the session may
// also have been closed.
bool ChatService::TakeToken(ChatSession& session) {
  int64_t now = NowMs();
  double refill = static_cast<double>(now - session.refilledAtMs) * limits::RATE_PER_SECOND / 1000.0;
  session.tokens = static_cast<float>(std::min(limits::RATE_BURST, session.tokens + refill));
  session.refilledAtMs = now;
  if (session.tokens >= 1.0f) {
    session.tokens -= 1.0f;
    // The notice may be sent again only once half the burst has come back. Otherwise a client
    // hovering at the limit would get a notice and a log line again and again.
    if (session.tokens >= limits::RATE_BURST / 2) session.rateNoticeSent = false;
    return true;
  }
  // Drops are counted in windows. A drop after the window's end starts a new one, so occasional
  // excess never adds up to a cut.
  if (now - session.dropWindowStartMs > limits::RATE_CUT_WINDOW_MS) {
    session.dropWindowStartMs = now;
    session.dropsInWindow = 0;
  }
  ++session.dropsInWindow;
  if (session.dropsInWindow > limits::RATE_CUT_DROPS) {
    Log::Warning(Who(session) + " cut: " + std::to_string(session.dropsInWindow) + " messages over the rate limit");
    Close(session, Code::RateLimited, "too many messages: the connection is cut");
    return false;
  }
  if (!session.rateNoticeSent) {
    session.rateNoticeSent = true;
    Log::Warning(Who(session) + " over the rate limit; dropping messages");
    Notice(session, Code::RateLimited,
           "more than " + std::to_string(static_cast<int>(limits::RATE_PER_SECOND)) +
               " messages a second: the excess is dropped",
           0);
  }
  return false;
}

// Reports a malformed request and counts it against the connection. Up to MAX_BAD_MESSAGES are
// tolerated and the next one cuts. Callers must return afterwards, because the session may be
// closing.
void ChatService::OnBadMessage(ChatSession& session, const std::string& why, uint32_t requestId) {
  Log::Warning(Who(session) + ": bad message: " + why);
  Notice(session, Code::BadMessage, why, requestId);
  if (++session.badMessages > limits::MAX_BAD_MESSAGES) {
    Close(session, Code::BadMessage, "too many bad messages: the connection is cut");
  }
}

void ChatService::OnReceive(ChatSession& session, const uint8_t* data, size_t size) {
  if (!TakeToken(session)) return;
  if (size > limits::MAX_MESSAGE_BYTES) {
    OnBadMessage(session, "a message of " + std::to_string(size) + " bytes (at most " +
                              std::to_string(limits::MAX_MESSAGE_BYTES) + ")", 0);
    return;
  }
  ChatEnvelope envelope;
  if (!envelope.ParseFromArray(data, static_cast<int>(size))) {
    OnBadMessage(session, "not an envelope", 0);
    return;
  }
  if (envelope.version() != protocol::CHAT_PROTOCOL_VERSION) {
    Log::Warning(Who(session) + ": protocol version " + std::to_string(envelope.version()));
    Close(session, Code::WrongVersion,
          "this server speaks chat protocol version " + std::to_string(protocol::CHAT_PROTOCOL_VERSION));
    return;
  }
  if (envelope.body_case() != ChatEnvelope::kRequest) {
    OnBadMessage(session, "an envelope without a request", 0);
    return;
  }
  Dispatch(session, envelope.request());
}

void ChatService::Dispatch(ChatSession& session, const ChatRequest& request) {
  const uint32_t id = request.request_id();
  if (request.operation_case() == ChatRequest::kAuthenticate) {
    const size_t digest = std::hash<std::string>{}(request.authenticate().SerializeAsString());
    if (session.phase != ChatSession::Phase::Connected) {
      if (id == session.authenticateId && digest == session.authenticateDigest) return;  // a late copy
      Notice(session, Code::NotAuthenticated, "already authenticated", id);
      return;
    }
    session.authenticateId = id;
    session.authenticateDigest = digest;
    Authenticate(session, request);
    return;
  }
  if (session.phase != ChatSession::Phase::Ready) {
    if (request.operation_case() == ChatRequest::OPERATION_NOT_SET) {
      OnBadMessage(session, "a request without an operation", id);
    } else {
      Notice(session, Code::NotAuthenticated, "authenticate first", id);
    }
    return;
  }
  switch (request.operation_case()) {
    case ChatRequest::kSetStatus: SetStatus(session, request); return;
    case ChatRequest::kAddFriends: AddFriends(session, request); return;
    case ChatRequest::kRemoveFriends: RemoveFriends(session, request); return;
    case ChatRequest::kSendPrivate: SendPrivate(session, request); return;
    case ChatRequest::kSubscribe: Subscribe(session, request); return;
    case ChatRequest::kUnsubscribe: Unsubscribe(session, request); return;
    case ChatRequest::kPublish: Publish(session, request); return;
    case ChatRequest::kSetKeepAlive:
      KeepAlive(session, request.set_keep_alive().peer_timeout_ms());
      return;
    case ChatRequest::kPing: {
      ChatEnvelope envelope = NewEnvelope();
      envelope.mutable_reply()->set_request_id(id);
      envelope.mutable_reply()->mutable_pong()->set_client_time_ms(request.ping().client_time_ms());
      SendEnvelope(session, envelope);
      return;
    }
    default: OnBadMessage(session, "a request without a known operation", id); return;
  }
}

void ChatService::Authenticate(ChatSession& session, const ChatRequest& request) {
  const ChatAuthenticate& auth = request.authenticate();
  if (!ValidName(auth.application_id(), limits::MAX_NAME_BYTES) ||
      !ValidName(auth.chat_version(), limits::MAX_NAME_BYTES)) {
    OnBadMessage(session, "application id and chat version need 1 to 64 printable bytes", request.request_id());
    return;
  }
  if (auth.session_ticket().empty() || auth.session_ticket().size() > 128) {
    Log::Warning(Who(session) + " refused: no usable session ticket");
    Close(session, Code::InvalidTicket, "a session ticket is needed: log in first");
    return;
  }
  session.phase = ChatSession::Phase::Authenticating;
  KeepAlive(session, auth.peer_timeout_ms());
  StorageJob job;
  job.kind = StorageJob::Kind::Ticket;
  job.sessionId = session.id;
  job.requestId = request.request_id();
  job.ticket = auth.session_ticket();
  job.appId = auth.application_id();
  job.version = auth.chat_version();
  {
    std::lock_guard lock(_storageMutex);
    _storageJobs.push_back(std::move(job));
  }
  _storageReady.notify_one();
}

// Brings the storage thread's results back to the service thread, where sessions may be changed.
// Answers for sessions that have gone are dropped.
void ChatService::OnStorageAnswers() {
  std::vector<StorageAnswer> answers;
  {
    std::lock_guard lock(_storageMutex);
    answers.swap(_storageAnswers);
  }
  for (StorageAnswer& answer : answers) {
    auto it = _sessions.find(answer.job.sessionId);
    if (it == _sessions.end()) continue;
    ChatSession& session = *it->second;
    if (answer.job.kind == StorageJob::Kind::Ticket) {
      // The session may have been closed while its ticket was checked. Letting it in then would
      // put a closing connection back into a partition.
      if (session.phase != ChatSession::Phase::Authenticating) continue;
      if (answer.code != Code::Ok) {
        Log::Warning(Who(session) + " refused: " + answer.message);
        Close(session, answer.code, answer.message);
        continue;
      }
      OnAuthenticated(session, answer);
    } else {
      // The place is given back whatever the phase or the result, as AddFriends counted the job
      // when it queued it.
      if (session.friendsJobs > 0) --session.friendsJobs;
      if (session.phase == ChatSession::Phase::Ready) OnFriendsLoaded(session, answer);
    }
  }
}

void ChatService::OnAuthenticated(ChatSession& session, StorageAnswer& answer) {
  session.playerId = std::move(answer.playerId);
  ChatPartition* partition = &PartitionOf(answer.job.appId, answer.job.version);
  bool inherited = false;
  auto older = partition->players.find(session.playerId);
  if (older != partition->players.end()) {
    // The same player again (a new device session, a reconnect the server has not seen drop yet): the
    // new connection takes the status over, and the followers see no change.
    ChatSession& previous = *older->second;
    session.status = previous.status;
    session.hasMessage = previous.hasMessage;
    session.message = previous.message;
    inherited = true;
    previous.replaced = true;
    Log::Info(Who(previous) + " replaced by connection " + std::to_string(session.id));
    Close(previous, Code::ConnectionReplaced, "the same player connected again");
    // NOTE: the older session may have been the partition's last: it is gone with it then.
    partition = &PartitionOf(answer.job.appId, answer.job.version);
  }
  // One player's connections over all partitions are bounded: the oldest makes way, so that one
  // ticket cannot hold the hosts' places (or open partitions) without end.
  if (_connectionsPerPlayer > 0) {
    auto own = _byPlayer.find(session.playerId);
    while (own != _byPlayer.end() && own->second.size() >= _connectionsPerPlayer) {
      ChatSession& oldest = *own->second.front();
      Log::Warning(Who(oldest) + " closed: its player holds " + std::to_string(_connectionsPerPlayer) + " connections");
      // NOTE: Close detaches `oldest`, which takes it off the list and may erase the list itself.
      Close(oldest, Code::ConnectionReplaced,
            "the same player opened more than " + std::to_string(_connectionsPerPlayer) + " connections");
      own = _byPlayer.find(session.playerId);
    }
    partition = &PartitionOf(answer.job.appId, answer.job.version);
  }
  session.partition = partition;
  partition->players[session.playerId] = &session;
  _byPlayer[session.playerId].push_back(&session);
  session.phase = ChatSession::Phase::Ready;
  Log::Info(Who(session) + " authenticated for " + partition->appId + " " + partition->version);

  ChatEnvelope envelope = NewEnvelope();
  ChatReply* reply = envelope.mutable_reply();
  reply->set_request_id(answer.job.requestId);
  ChatAuthenticated* authenticated = reply->mutable_authenticated();
  authenticated->set_user_id(session.playerId);
  ChatLimits* sent = authenticated->mutable_limits();
  sent->set_max_message_bytes(static_cast<uint32_t>(limits::MAX_MESSAGE_BYTES));
  sent->set_max_text_bytes(static_cast<uint32_t>(limits::MAX_TEXT_BYTES));
  sent->set_max_followed(static_cast<uint32_t>(limits::MAX_FOLLOWED));
  sent->set_max_channels(static_cast<uint32_t>(limits::MAX_CHANNELS));
  sent->set_messages_per_second(static_cast<uint32_t>(limits::RATE_PER_SECOND));
  SendEnvelope(session, envelope);

  if (!inherited) {
    session.status = Status_::Online;
    TellFollowers(session, Status_::Online);
  }
  DeliverPending(session);
}

// A null session stands for a player who is not connected. The message is withheld together with
// the status, so it cannot give an invisible player away.
void ChatService::FillStatus(const ChatSession* session, const std::string& userId, FriendStatus* out) const {
  out->set_user_id(userId);
  uint32_t shown = session ? Shown(*session) : static_cast<uint32_t>(Status_::Offline);
  out->set_status(shown);
  if (session && shown != Status_::Offline && session->hasMessage) {
    out->set_has_message(true);
    out->set_message(session->message);
  }
}

// The status comes as an argument because it can differ from the session's own: Detach passes
// Offline while the session still holds its last one. The presence directory is told even when
// nobody here follows the player, since followers may be on other nodes.
void ChatService::TellFollowers(ChatSession& session, uint32_t shownStatus) {
  if (!session.partition) return;
  if (_presence) {
    _presence->Announce({session.partition->appId, session.partition->version, session.playerId, shownStatus,
                         shownStatus != Status_::Offline && session.hasMessage, session.message});
  }
  auto it = session.partition->followers.find(session.playerId);
  if (it == session.partition->followers.end() || it->second.empty()) return;
  ChatEnvelope envelope = NewEnvelope();
  FriendStatus* status = envelope.mutable_notification()->mutable_status_updates()->add_statuses();
  status->set_user_id(session.playerId);
  status->set_status(shownStatus);
  if (shownStatus != Status_::Offline && session.hasMessage) {
    status->set_has_message(true);
    status->set_message(session.message);
  }
  // One packet for every follower (ENet counts its references).
  ENetPacket* packet = PacketOf(envelope);
  for (ChatSession* follower : it->second) SendPacket(*follower, packet);
  Release(packet);
}

void ChatService::SetStatus(ChatSession& session, const ChatRequest& request) {
  const protocol::chat::SetStatus& set = request.set_status();
  if (set.status() > static_cast<uint32_t>(Status_::Max)) {
    OnBadMessage(session, "status " + std::to_string(set.status()) + " (at most 6)", request.request_id());
    return;
  }
  if (set.has_message() && set.message().size() > limits::MAX_STATUS_MESSAGE_BYTES) {
    OnBadMessage(session, "a status message of more than 256 bytes", request.request_id());
    return;
  }
  // The values from before are kept so that followers hear only of visible changes. Going from
  // Online to Invisible tells them Offline; a new message set while Invisible tells them nothing;
  // returning to Online then shows the status with that message.
  const uint32_t shownBefore = Shown(session);
  const bool hadMessage = session.hasMessage;
  const std::string messageBefore = session.message;
  session.status = set.status();
  // A request without a message keeps the earlier one. An empty message that is present replaces
  // it.
  if (set.has_message()) {
    session.hasMessage = true;
    session.message = set.message();
  }
  const uint32_t shown = Shown(session);
  if (shown != shownBefore || (shown != Status_::Offline &&
                               (session.hasMessage != hadMessage || session.message != messageBefore))) {
    TellFollowers(session, shown);
  }
}

// Checks the request and queues the reading of the friends list; OnFriendsLoaded does the
// following. All ids are validated before the job is made, so one bad id refuses the whole request
// and nothing is half done.
void ChatService::AddFriends(ChatSession& session, const ChatRequest& request) {
  const auto& ids = request.add_friends().user_ids();
  if (ids.empty() || static_cast<size_t>(ids.size()) > limits::MAX_FOLLOWED) {
    OnBadMessage(session, "AddFriends needs 1 to 200 ids", request.request_id());
    return;
  }
  for (const std::string& id : ids) {
    if (!ValidName(id, limits::MAX_NAME_BYTES)) {
      OnBadMessage(session, "a player id needs 1 to 64 printable bytes", request.request_id());
      return;
    }
  }
  if (session.friendsJobs >= MAX_FRIENDS_JOBS) {
    Notice(session, Code::RateLimited, "wait for the answer to the last AddFriends", request.request_id(),
           {ids.begin(), ids.end()});
    return;
  }
  ++session.friendsJobs;
  // NOTE: the friends list is read at every request, so that a friend removed on the back end is not
  // followed again with a list the server read earlier.
  StorageJob job;
  job.kind = StorageJob::Kind::Friends;
  job.sessionId = session.id;
  job.requestId = request.request_id();
  job.playerId = session.playerId;
  job.userIds.assign(ids.begin(), ids.end());
  {
    std::lock_guard lock(_storageMutex);
    _storageJobs.push_back(std::move(job));
  }
  _storageReady.notify_one();
}

// Follows those asked ids that are on the player's back-end list and tells their current status.
// An id already followed is accepted again without a second entry, and its status is sent anew.
// Repeats within the request are passed over.
void ChatService::OnFriendsLoaded(ChatSession& session, const StorageAnswer& answer) {
  if (answer.code != Code::Ok) {
    Log::Warning(Who(session) + ": " + answer.message);
    Notice(session, answer.code, answer.message, answer.job.requestId, answer.job.userIds);
    return;
  }
  ChatPartition& partition = *session.partition;
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
  for (const std::string& id : answer.job.userIds) {
    if (std::find(accepted.begin(), accepted.end(), id) != accepted.end() ||
        std::find(refused.begin(), refused.end(), id) != refused.end()) {
      continue;
    }
    const bool onList = std::find(answer.friends.begin(), answer.friends.end(), id) != answer.friends.end();
    const bool already = std::any_of(session.following.begin(), session.following.end(),
                                     [&](const std::string* followed) { return *followed == id; });
    // The limit applies to new follows only. With 199 followed and two new friends asked, the
    // first is accepted and the second refused.
    if (!onList || (!already && session.following.size() >= limits::MAX_FOLLOWED)) {
      refused.push_back(id);
      continue;
    }
    accepted.push_back(id);
    if (!already) {
      auto entry = partition.followers.try_emplace(id).first;
      entry->second.push_back(&session);
      // Holds the address of the map's key instead of a copy of the id. It stays valid because
      // Unfollow removes the entry only when its last follower has left.
      session.following.push_back(&entry->first);
    }
  }
  if (!accepted.empty()) {
    ChatEnvelope envelope = NewEnvelope();
    StatusUpdates* updates = envelope.mutable_notification()->mutable_status_updates();
    std::vector<std::string> elsewhere;
    for (const std::string& id : accepted) {
      auto player = partition.players.find(id);
      if (player == partition.players.end() && _presence) {
        elsewhere.push_back(id);  // maybe online on another node: told after the lookup
        continue;
      }
      FillStatus(player == partition.players.end() ? nullptr : player->second, id, updates->add_statuses());
    }
    // Empty when all accepted players have to be looked up elsewhere; SendLookedUp then brings
    // their statuses.
    if (updates->statuses_size() > 0) SendEnvelope(session, envelope);
    if (!elsewhere.empty()) {
      // The answer comes on another thread, so the callback touches nothing but the inbox and
      // _wake. It keeps the session's id and its own copy of the asked ids, because this call has
      // long returned by then.
      _presence->Lookup(partition.appId, partition.version, elsewhere,
                        [this, sessionId = session.id, elsewhere](std::vector<SharedStatus> found) {
                          {
                            std::lock_guard lock(_pushMutex);
                            _lookupInbox.push_back({sessionId, elsewhere, std::move(found)});
                          }
                          uint64_t one = 1;
                          (void)!write(_wake, &one, sizeof(one));
                        });
    }
  }
  if (!refused.empty()) {
    Log::Info(Who(session) + ": " + std::to_string(refused.size()) + " follows refused");
    Notice(session, Code::FollowRefused,
           "only players on your friends list can be followed (at most " + std::to_string(limits::MAX_FOLLOWED) + ")",
           answer.job.requestId, refused);
  }
}

// Gets no reply, and ids that are not followed are passed over. No storage is asked, since leaving
// needs no permission.
void ChatService::RemoveFriends(ChatSession& session, const ChatRequest& request) {
  for (const std::string& id : request.remove_friends().user_ids()) Unfollow(session, id);
}

// Removes the link from both sides: the session's list and the partition's followers. The userId
// may refer to the key of the entry erased at the end, so nothing may read it after that.
void ChatService::Unfollow(ChatSession& session, const std::string& userId) {
  auto mine = std::find_if(session.following.begin(), session.following.end(),
                           [&](const std::string* followed) { return *followed == userId; });
  if (mine == session.following.end()) return;
  session.following.erase(mine);
  if (!session.partition) return;
  auto it = session.partition->followers.find(userId);
  if (it == session.partition->followers.end()) return;
  std::erase(it->second, &session);
  if (it->second.empty()) session.partition->followers.erase(it);
}

// Delivers within the sender's partition, so players of another application or chat version are
// not reached. The sender's name comes from the session and never from the request.
void ChatService::SendPrivate(ChatSession& session, const ChatRequest& request) {
  const protocol::chat::SendPrivate& message = request.send_private();
  if (!ValidName(message.to(), limits::MAX_NAME_BYTES) || !ValidText(message.text(), limits::MAX_TEXT_BYTES)) {
    OnBadMessage(session, "a private message needs an addressee and 1 to 1024 bytes of text", request.request_id());
    return;
  }
  auto it = session.partition->players.find(message.to());
  // NOTE: a message to a player who is not connected is dropped without a word: a notice would tell
  // anyone whether that player is online. With several nodes it goes to the others first.
  if (it == session.partition->players.end()) {
    if (_privateRelay) {
      _privateRelay({session.partition->appId, session.partition->version, message.to(), session.playerId, message.text()});
    }
    return;
  }
  ChatEnvelope envelope = NewEnvelope();
  PrivateMessage* delivered = envelope.mutable_notification()->mutable_private_message();
  delivered->set_sender(session.playerId);
  delivered->set_text(message.text());
  SendEnvelope(*it->second, envelope);
}

void ChatService::Subscribe(ChatSession& session, const ChatRequest& request) {
  const auto& names = request.subscribe().channels();
  if (names.empty() || static_cast<size_t>(names.size()) > limits::MAX_CHANNELS) {
    OnBadMessage(session, "Subscribe needs 1 to 16 channels", request.request_id());
    return;
  }
  ChatEnvelope envelope = NewEnvelope();
  envelope.mutable_reply()->set_request_id(request.request_id());
  Subscribed* subscribed = envelope.mutable_reply()->mutable_subscribed();
  bool tooMany = false;
  std::vector<std::string> notInRoom;
  for (const std::string& name : names) {
    subscribed->add_channels(name);
    bool ok = ValidName(name, limits::MAX_CHANNEL_NAME_BYTES);
    if (ok && !MayUseChannel(session, name)) {
      ok = false;
      notInRoom.push_back(name);
    }
    if (ok && std::find(session.channels.begin(), session.channels.end(), name) == session.channels.end()) {
      if (session.channels.size() >= limits::MAX_CHANNELS) {
        ok = false;
        tooMany = true;
      } else {
        session.channels.push_back(name);
        session.partition->channels[name].subscribers.push_back(&session);
      }
    }
    subscribed->add_results(ok);
  }
  SendEnvelope(session, envelope);
  if (tooMany) {
    Notice(session, Code::TooManyChannels,
           "at most " + std::to_string(limits::MAX_CHANNELS) + " channels per connection", request.request_id());
  }
  for (const std::string& name : notInRoom) {
    Notice(session, Code::NotInRoom, "a room's channel is for the room's players", request.request_id(), {}, name);
  }
}

std::optional<std::set<std::string>> ChatService::ChannelPlayers(const std::string& name) const {
  const std::string_view prefix = realtime::ROOM_CHANNEL_PREFIX;
  if (!_options.roomMembers || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  return _options.roomMembers->ChannelPlayers(std::string_view(name).substr(prefix.size()));
}

bool ChatService::MayUseChannel(const ChatSession& session, const std::string& name) const {
  std::optional<std::set<std::string>> players = ChannelPlayers(name);
  return !players || players->count(session.playerId) > 0;
}

// Names that are not subscribed are confirmed too, so the request can be repeated without an
// error.
void ChatService::Unsubscribe(ChatSession& session, const ChatRequest& request) {
  const auto& names = request.unsubscribe().channels();
  if (names.empty() || static_cast<size_t>(names.size()) > limits::MAX_CHANNELS) {
    OnBadMessage(session, "Unsubscribe needs 1 to 16 channels", request.request_id());
    return;
  }
  ChatEnvelope envelope = NewEnvelope();
  envelope.mutable_reply()->set_request_id(request.request_id());
  for (const std::string& name : names) {
    LeaveChannel(session, name);
    envelope.mutable_reply()->mutable_unsubscribed()->add_channels(name);
  }
  SendEnvelope(session, envelope);
}

// Undoes a subscription on both sides. Dropping an empty channel matters beyond its memory:
// MaybeRemovePartition keeps a partition that still has one.
void ChatService::LeaveChannel(ChatSession& session, const std::string& name) {
  auto mine = std::find(session.channels.begin(), session.channels.end(), name);
  if (mine == session.channels.end()) return;
  session.channels.erase(mine);
  if (!session.partition) return;
  auto it = session.partition->channels.find(name);
  if (it == session.partition->channels.end()) return;
  std::erase(it->second.subscribers, &session);
  if (it->second.subscribers.empty()) session.partition->channels.erase(it);
}

void ChatService::Publish(ChatSession& session, const ChatRequest& request) {
  const protocol::chat::Publish& publish = request.publish();
  if (!ValidName(publish.channel(), limits::MAX_CHANNEL_NAME_BYTES) ||
      !ValidText(publish.text(), limits::MAX_TEXT_BYTES)) {
    OnBadMessage(session, "a publication needs a channel and 1 to 1024 bytes of text", request.request_id());
    return;
  }
  if (std::find(session.channels.begin(), session.channels.end(), publish.channel()) == session.channels.end()) {
    Notice(session, Code::NotSubscribed, "subscribe to the channel first", request.request_id(), {},
           publish.channel());
    return;
  }
  const ChatChannel& channel = session.partition->channels[publish.channel()];
  if (channel.subscribers.size() > limits::MAX_PUBLISH_AUDIENCE) {
    Notice(session, Code::ChannelTooLarge,
           "a channel of more than " + std::to_string(limits::MAX_PUBLISH_AUDIENCE) + " players takes no messages",
           request.request_id(), {}, publish.channel());
    return;
  }
  // A room's channel: the poster and the readers must (still) be players of the room. NOTE: a
  // subscription may predate the room, or outlast the place in it.
  std::optional<std::set<std::string>> players = ChannelPlayers(publish.channel());
  if (players && !players->count(session.playerId)) {
    Notice(session, Code::NotInRoom, "a room's channel is for the room's players", request.request_id(), {},
           publish.channel());
    return;
  }
  ChatEnvelope envelope = NewEnvelope();
  ChannelMessage* message = envelope.mutable_notification()->mutable_channel_message();
  message->set_channel(publish.channel());
  message->set_sender(session.playerId);
  message->set_text(publish.text());
  ENetPacket* packet = PacketOf(envelope);
  for (ChatSession* subscriber : channel.subscribers) {
    if (!players || players->count(subscriber->playerId)) SendPacket(*subscriber, packet);
  }
  Release(packet);
}

void ChatService::ForgetPush(std::string recipientId, std::string notificationId) {
  {
    std::lock_guard lock(_pushMutex);
    _forgetInbox.emplace_back(std::move(recipientId), std::move(notificationId));
  }
  uint64_t one = 1;
  (void)!write(_wake, &one, sizeof(one));
}

// Works off the push inboxes. A push goes to all of the recipient's sessions, in whatever
// partition they are, and is reported once; for a recipient without a session it is kept until
// DeliverPending or ExpirePushes takes it.
void ChatService::OnPushes() {
  std::vector<PendingPush> inbox;
  std::vector<std::pair<std::string, std::string>> forget;
  {
    std::lock_guard lock(_pushMutex);
    inbox.swap(_pushInbox);
    forget.swap(_forgetInbox);
  }
  for (const auto& [recipient, notification] : forget) {
    auto waiting = _pendingPushes.find(recipient);
    if (waiting == _pendingPushes.end()) continue;
    std::erase_if(waiting->second, [&](const PendingPush& p) { return p.delivery.notificationId == notification; });
    if (waiting->second.empty()) _pendingPushes.erase(waiting);
  }
  for (PendingPush& push : inbox) {
    auto live = _byPlayer.find(push.delivery.recipientId);
    if (live != _byPlayer.end() && !live->second.empty()) {
      ChatEnvelope envelope = NewEnvelope();
      PushNotification* note = envelope.mutable_notification()->mutable_push();
      note->set_notification_id(push.delivery.notificationId);
      note->set_push_id(push.delivery.pushId);
      note->set_sender_id(push.delivery.senderId);
      note->set_heading(push.delivery.heading);
      note->set_data(push.delivery.data);
      // The client gets an age and no time, since its clock and this steady clock cannot be
      // compared. The lower bound of 0 keeps a negative difference from becoming a huge unsigned
      // number.
      note->set_age_ms(static_cast<uint32_t>(std::max<int64_t>(0, NowMs() - push.createdAtMs)));
      for (ChatSession* session : live->second) SendEnvelope(*session, envelope);
      if (_pushDelivered) _pushDelivered(push.delivery.recipientId, push.delivery.notificationId);
      continue;
    }
    // A full queue gives up its oldest pushes, so a player who stays away cannot make it grow
    // without end.
    std::deque<PendingPush>& waiting = _pendingPushes[push.delivery.recipientId];
    waiting.push_back(std::move(push));
    while (waiting.size() > push_limits::MAX_PENDING_PER_PLAYER) waiting.pop_front();
  }
}

// Sends a player's waiting pushes to the session that has just become Ready, oldest first, and
// empties the queue. From then on OnPushes finds the player connected and delivers directly.
void ChatService::DeliverPending(ChatSession& session) {
  auto it = _pendingPushes.find(session.playerId);
  if (it == _pendingPushes.end()) return;
  const int64_t now = NowMs();
  for (const PendingPush& push : it->second) {
    const int64_t age = now - push.createdAtMs;
    // Checked here as well, because ExpirePushes runs only at intervals. With the default of
    // 120000 ms a push of exactly that age is still delivered, and one of 120001 ms is not.
    if (age > _options.pushTtlMs) continue;
    ChatEnvelope envelope = NewEnvelope();
    PushNotification* note = envelope.mutable_notification()->mutable_push();
    note->set_notification_id(push.delivery.notificationId);
    note->set_push_id(push.delivery.pushId);
    note->set_sender_id(push.delivery.senderId);
    note->set_heading(push.delivery.heading);
    note->set_data(push.delivery.data);
    note->set_age_ms(static_cast<uint32_t>(std::max<int64_t>(0, age)));
    SendEnvelope(session, envelope);
    if (_pushDelivered) _pushDelivered(push.delivery.recipientId, push.delivery.notificationId);
  }
  _pendingPushes.erase(it);
}

// Looks at the front of each queue only: pushes are queued in the order of their creation, so
// behind one that is still valid there is none that has expired.
void ChatService::ExpirePushes() {
  const int64_t now = NowMs();
  for (auto it = _pendingPushes.begin(); it != _pendingPushes.end();) {
    std::deque<PendingPush>& waiting = it->second;
    while (!waiting.empty() && now - waiting.front().createdAtMs > _options.pushTtlMs) waiting.pop_front();
    // Erasing returns the next entry, so the walk goes on with a valid iterator.
    it = waiting.empty() ? _pendingPushes.erase(it) : std::next(it);
  }
}

// Cuts connections that never asked to authenticate, which would otherwise hold a peer and a place
// under maxCcu. They are gathered first and closed after the walk over _sessions.
void ChatService::CheckAuthenticationTimeouts() {
  int64_t now = NowMs();
  std::vector<ChatSession*> late;
  for (auto& [id, session] : _sessions) {
    if (session->phase == ChatSession::Phase::Connected &&
        now - session->connectedAtMs > limits::AUTHENTICATE_TIMEOUT_MS) {
      late.push_back(session.get());
    }
  }
  for (ChatSession* session : late) {
    Log::Warning(Who(*session) + " cut: no ChatAuthenticate in time");
    Close(*session, Code::AuthenticationTimeout,
          "authenticate within " + std::to_string(limits::AUTHENTICATE_TIMEOUT_MS / 1000) + " s of connecting");
  }
}

void ChatService::CheckSendQueues() {
  std::vector<ChatSession*> slow;
  for (auto& [id, session] : _sessions) {
    ENetPeer* peer = session->peer;
    if (!peer || session->phase == ChatSession::Phase::Closing) continue;
    // Counts the commands not yet sent and those sent but not acknowledged. Both grow without end
    // for a client that stops reading.
    size_t waiting = enet_list_size(&peer->outgoingCommands) + enet_list_size(&peer->sentReliableCommands);
    if (waiting > limits::MAX_QUEUED_MESSAGES) slow.push_back(session.get());
  }
  for (ChatSession* session : slow) {
    Log::Warning(Who(*session) + " cut: it does not read its messages");
    Close(*session, Code::SlowClient, "the client does not keep up");
    // Close disconnects only after the queue has drained, which this client may never allow. The
    // immediate disconnect throws the queue away; the code still reaches the client as the
    // disconnect's data.
    if (session->peer) enet_peer_disconnect(session->peer, static_cast<enet_uint32>(Code::SlowClient));
  }
}

void ChatService::SendPacket(ChatSession& session, ENetPacket* packet) {
  if (session.phase == ChatSession::Phase::Closing) return;
  if (session.socket) {
    SendBytes(session, packet->data, packet->dataLength);
    return;
  }
  if (!session.peer) return;
  if (enet_peer_send(session.peer, 0, packet) == 0) _dirty[session.hostIndex] = true;
}

void ChatService::SendBytes(ChatSession& session, const void* data, size_t size) {
  if (session.slow) return;
  if (!session.backlogDropped && session.socket->UnsentBytes() + size > limits::MAX_UNSENT_BYTES) {
    // NOTE: cut on the loop's next pass, not here: this may run inside a walk over followers.
    session.slow = true;
    _slowSessions.push_back(session.id);
    return;
  }
  session.socket->Send(std::string(static_cast<const char*>(data), size));
}

void ChatService::SendEnvelope(ChatSession& session, const ChatEnvelope& envelope) {
  if (session.socket) {
    std::string bytes = envelope.SerializeAsString();
    SendBytes(session, bytes.data(), bytes.size());
    return;
  }
  if (!session.peer) return;
  ENetPacket* packet = PacketOf(envelope);
  if (enet_peer_send(session.peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  _dirty[session.hostIndex] = true;
}

// Tells the client about a refused or dropped request without ending the connection. A requestId
// of 0 is used where no request could be read.
void ChatService::Notice(ChatSession& session, int code, const std::string& message, uint32_t requestId,
                         const std::vector<std::string>& userIds, const std::string& channel) {
  ChatEnvelope envelope = NewEnvelope();
  protocol::chat::Notice* notice = envelope.mutable_notification()->mutable_notice();
  notice->set_code(code);
  notice->set_message(message);
  notice->set_request_id(requestId);
  for (const std::string& id : userIds) notice->add_user_ids(id);
  notice->set_channel(channel);
  SendEnvelope(session, envelope);
}

void ChatService::Close(ChatSession& session, int code, const std::string& message) {
  if (session.phase == ChatSession::Phase::Closing) return;
  ChatEnvelope envelope = NewEnvelope();
  ChatDisconnected* disconnected = envelope.mutable_notification()->mutable_disconnected();
  disconnected->set_code(code);
  disconnected->set_message(message);
  SendEnvelope(session, envelope);
  Detach(session);
  session.phase = ChatSession::Phase::Closing;
  // The peer goes once the notification is acknowledged; OnDisconnect then forgets the session. A
  // WebSocket sends the notification, then its close frame; its closing then forgets the session.
  if (session.peer) enet_peer_disconnect_later(session.peer, static_cast<enet_uint32>(code));
  if (session.socket) session.socket->Close();
}

// Finds or creates the group of players who share an application and chat version. The line break
// separates the two parts unambiguously, because ValidName refuses it in both: "a" with "bc" and
// "ab" with "c" stay different. The partition is held by pointer, so its address does not change
// when the map grows.
ChatPartition& ChatService::PartitionOf(const std::string& appId, const std::string& version) {
  std::string key = appId + '\n' + version;
  auto it = _partitions.find(key);
  if (it == _partitions.end()) {
    auto partition = std::make_unique<ChatPartition>();
    partition->appId = appId;
    partition->version = version;
    it = _partitions.emplace(key, std::move(partition)).first;
  }
  return *it->second;
}

// Followers and channels count as well as players, since other sessions may still refer to them.
// Callers must not use their reference afterwards; OnAuthenticated therefore asks for its
// partition again after a Close.
void ChatService::MaybeRemovePartition(ChatPartition& partition) {
  if (!partition.players.empty() || !partition.followers.empty() || !partition.channels.empty()) return;
  _partitions.erase(partition.appId + '\n' + partition.version);  // NOTE: destroys `partition`
}

}  // namespace fourinarow::server::chat

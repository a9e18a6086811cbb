// RealtimeService: the ENet hosts and the WebSocket inbox on one epoll loop, connections, packet
// decoding, the rate limit and ticket resolution. The room operations are in RealtimeRooms.cpp.
#include "server/realtime/RealtimeService.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/Log.h"
#include "server/enet/EnetHostGroup.h"
#include "protocol/RealtimeCodes.h"

namespace fourinarow::server::realtime {
namespace limits = protocol::realtime_limits;
namespace Code = protocol::RealtimeCode;

namespace {
// How often a host with connected peers is serviced without datagrams (resends, pings, timeouts), and
// how often one without peers is (its disconnecting peers still need their acknowledgements).
constexpr int BUSY_TICK_MS = 20;
constexpr int IDLE_TICK_MS = 500;
// Authentication timeouts and expiry of inactive places are checked no more often than this, so
// either can come slightly late, and up to one IDLE_TICK_MS later while nobody is connected.
constexpr int TIMERS_MS = 50;
// Events taken from one host before the others get their turn.
constexpr int MAX_EVENTS_PER_SERVICE = 2048;
constexpr int SOCKET_BUFFER_BYTES = 4 * 1024 * 1024;
// Spare peer slots beyond maxCcu: a connection over the limit still needs a free slot, or ENet
// would never report it and OnConnect could not send the refusal.
constexpr int CCU_MARGIN = 16;
constexpr int SHUTDOWN_GRACE_MS = 500;
// Counting a peer's queued commands walks ENet's linked lists, so it is done once a second and not
// on every pass.
constexpr int QUEUE_CHECK_MS = 1000;
// How long a login answer's promise of a host holds a place there (a client connects within ms).
constexpr int64_t PROMISE_EXPIRY_MS = 10000;

std::string PeerText(const ENetPeer* peer) {
  char host[64] = {0};
  enet_address_get_host_ip(&peer->address, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(peer->address.port);
}

// Starts a log line about a session; the player id appears only after OnTicketAnswers has stored
// it, so earlier lines carry just the connection number.
std::string Who(const Session& session) {
  std::string text = "realtime: connection " + std::to_string(session.id);
  if (!session.playerId.empty()) text += " (player " + session.playerId + ")";
  return text;
}

// A 0, which is also what an unset protobuf field reads as, means the default; other values are
// forced into the permitted range, so a client can neither hold a dead connection for hours nor
// time out instantly.
uint32_t ClampTimeout(uint32_t ms) {
  if (ms == 0) return limits::DEFAULT_PEER_TIMEOUT_MS;
  return std::clamp(ms, limits::MIN_PEER_TIMEOUT_MS, limits::MAX_PEER_TIMEOUT_MS);
}

// ENet pings a peer that has sent nothing reliable for this long; the pings also find dead peers.
// The clients ping every second (RealtimeClient::PING_INTERVAL_MS), which keeps both round-trip
// estimates fresh, so the server's own pings can be rare: with 10,000 idle clients ENet's default of
// 500 ms on both ends is 80,000 datagrams a second.
constexpr uint32_t SERVER_PING_INTERVAL_MS = 2000;

// The server keeps a silent connection this much longer than the client's keep-alive, so that the
// client always gives up first: it reconnects and takes its place back (a rejoin replaces the older
// connection) before the server has counted the player as gone and started the room's short player
// TTL. Without it the two ends time out together and a client whose frame loop is a little late
// finds its place expired.
constexpr uint32_t SERVER_TIMEOUT_GRACE_MS = 5000;

void ApplyPeerTimeout(ENetPeer* peer, uint32_t ms) {
  // Minimum and maximum alike: ENet's back-off limit would otherwise give a peer up after its
  // minimum (5 s by default), whatever the maximum says.
  ms = ClampTimeout(ms) + SERVER_TIMEOUT_GRACE_MS;
  // The 0 leaves ENet's own default for the retry limit; only the two time bounds are changed.
  enet_peer_timeout(peer, 0, ms, ms);
}

// The answer to a connection past --max-ccu.
std::string MaxCcuRefusal() {
  Envelope refusal;
  refusal.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  Disconnected* disconnected = refusal.mutable_notification()->mutable_disconnected();
  disconnected->set_cause(DISCONNECT_CAUSE_MAX_CCU_REACHED);
  disconnected->set_code(Code::MaxConcurrentUsers);
  disconnected->set_message("the server holds its maximum of concurrent users");
  return refusal.SerializeAsString();
}

// Checks text from clients. The limit counts bytes, not characters, and only ASCII control
// characters are refused: bytes from 0x80 up pass, so UTF-8 names work, though their encoding is
// not checked here.
bool ValidText(const std::string& text, size_t max, bool allowEmpty) {
  if (text.size() > max) return false;
  if (!allowEmpty && text.empty()) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}
}  // namespace

// Steady clock, so a change of the system time cannot fire or delay timeouts. Only differences
// between two values mean anything.
int64_t RealtimeService::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RealtimeService::RealtimeService(RealtimeOptions options, TicketResolver resolver)
    : _options(std::move(options)), _resolver(std::move(resolver)), _webSockets(limits::MAX_MESSAGE_BYTES) {
  if (_options.peersPerHost < 1) _options.peersPerHost = 1;
  _options.peersPerHost = std::min(_options.peersPerHost, static_cast<int>(ENET_PROTOCOL_MAXIMUM_PEER_ID));
  if (_options.hostCount <= 0) {
    _options.hostCount = _options.maxCcu > 0
                             ? (_options.maxCcu + CCU_MARGIN + _options.peersPerHost - 1) / _options.peersPerHost
                             : RealtimeServer::DEFAULT_HOSTS;
  }
  _connectionsPerPlayer = _options.connectionsPerPlayer < 0   ? 0
                          : _options.connectionsPerPlayer == 0 ? limits::MAX_CONNECTIONS_PER_PLAYER
                                                               : static_cast<size_t>(_options.connectionsPerPlayer);
  if (_options.peersPerAddress == 0) _options.peersPerAddress = std::max(1, _options.peersPerHost / 2);
}

// The threads must be joined before the epoll descriptor, the eventfd and the hosts are closed,
// because both threads write to or wait on them.
RealtimeService::~RealtimeService() {
  StopThreads();
  EnetHostGroup::Close(_epoll, _wake, _hosts);
}

Status RealtimeService::Bind() {
  const EnetHostGroup::Spec spec{"realtime",          _options.host,   _options.port, _options.hostCount,
                                 _options.peersPerHost, limits::CHANNELS, limits::MTU,   SOCKET_BUFFER_BYTES,
                                 EnetHostGroup::MAX_PACKET_MESSAGES * limits::MAX_MESSAGE_BYTES,
                                 static_cast<size_t>(limits::RATE_BURST) * limits::MAX_MESSAGE_BYTES,
                                 std::max(0, _options.peersPerAddress)};
  if (Status bound = EnetHostGroup::Bind(spec, _epoll, _wake, _hosts, _ports); !bound.ok()) return bound;
  _dirty.assign(_hosts.size(), false);
  _webSockets.SetWake(_wake);
  _hostLoads = std::make_unique<std::atomic<uint32_t>[]>(_hosts.size());
  _hostPromised = std::make_unique<std::atomic<uint32_t>[]>(_hosts.size());
  _answerHost = _options.publicHost.empty() ? _options.host : _options.publicHost;
  return Status();
}

// Needs a successful Bind first: Run indexes the hosts and the per-host arrays without checking
// them.
void RealtimeService::StartThreads() {
  _serviceThread = std::thread([this] { Run(); });
  _ticketThread = std::thread([this] { TicketLoop(); });
}

// Joins the service thread first, then the ticket thread. A thread already joined is no longer
// joinable, so a repeated call, such as the destructor's after Stop, does nothing.
void RealtimeService::StopThreads() {
  if (_serviceThread.joinable()) {
    // Set before the eventfd is written, so that the service thread, woken from epoll_wait, finds
    // the flag and need not sit out its tick.
    _stopping = true;
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
    _serviceThread.join();
  }
  if (_ticketThread.joinable()) {
    {
      // The flag changes under the mutex; otherwise it could be set between the waiter's check and
      // its sleep, and the notification would be lost.
      std::lock_guard lock(_ticketMutex);
      _ticketStop = true;
    }
    _ticketReady.notify_all();
    _ticketThread.join();
  }
}

void RealtimeService::Drain() {
  if (_draining.exchange(true)) return;
  uint64_t one = 1;
  (void)!write(_wake, &one, sizeof(one));
}

// Returns an empty string before Bind. Otherwise it picks a host and books a promise on it, so
// that a burst of logins spreads out even before the first of those clients has connected.
std::string RealtimeService::ChooseAddress() const {
  if (_hosts.empty()) return {};
  // The host with the fewest connected and promised clients; ties go round the hosts in turn.
  const size_t count = _hosts.size();
  // The start moves on by one per call, and the strict comparison below keeps the first of equal
  // hosts. With loads 5, 2, 2 a start at host 1 picks host 1, and a start at host 2 picks host 2.
  const size_t start = _nextChoice.fetch_add(1, std::memory_order_relaxed) % count;
  size_t best = start;
  uint64_t bestLoad = UINT64_MAX;
  for (size_t step = 0; step < count; ++step) {
    const size_t i = (start + step) % count;
    const uint64_t load = uint64_t{_hostLoads[i].load(std::memory_order_relaxed)} +
                          _hostPromised[i].load(std::memory_order_relaxed);
    if (load < bestLoad) {
      best = i;
      bestLoad = load;
    }
  }
  // Choosing and booking are not one atomic step, so two simultaneous callers may pick the same
  // host. The counts only balance load; OnConnect enforces the real limit.
  _hostPromised[best].fetch_add(1, std::memory_order_relaxed);
  // Public ports run in host order like the bound ones: with publicPort 9000, host 2 is announced
  // as 9002, so a forwarding setup needs one consecutive port per host.
  int port = _options.publicPort != 0 ? _options.publicPort + static_cast<int>(best) : _ports[best];
  return _answerHost + ":" + std::to_string(port);
}

// Runs on the ticket thread and takes one job at a time. It touches no session: jobs and answers
// carry the session's id, and the service thread applies the result in OnTicketAnswers.
void RealtimeService::TicketLoop() {
  std::unique_lock lock(_ticketMutex);
  while (true) {
    _ticketReady.wait(lock, [&] { return _ticketStop || !_ticketJobs.empty(); });
    // Stopping wins over waiting jobs: tickets still queued are dropped without an answer.
    if (_ticketStop) return;
    TicketJob job = std::move(_ticketJobs.front());
    _ticketJobs.pop_front();
    // The resolver may wait for storage, so it runs unlocked; otherwise Authenticate would block
    // the service thread on this mutex.
    lock.unlock();
    TicketAnswer answer{job.sessionId, job.requestId, std::move(job.appId), std::move(job.version), Code::Ok, {}, {}};
    Result<std::optional<std::string>> player = std::optional<std::string>();
    // Without a resolver the value stays "no player", so every ticket is answered with
    // InvalidTicket.
    if (_resolver) player = _resolver(job.ticket);
    if (!player.ok()) {
      answer.code = Code::ServerError;
      answer.message = "the server could not check the ticket; try again later";
    } else if (!player->has_value()) {
      answer.code = Code::InvalidTicket;
      answer.message = "the session ticket is unknown, expired, or its account is banned: log in again";
    } else {
      answer.playerId = **player;
    }
    lock.lock();
    _ticketAnswers.push_back(std::move(answer));
    // Wakes epoll_wait, so the answer is handled now and not at the next tick.
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
  }
}

void RealtimeService::Run() {
  std::vector<int64_t> lastService(_hosts.size(), 0);
  epoll_event events[64];
  while (!_stopping.load()) {
    const bool anyone = !_sessions.empty();
    int timeout = anyone ? BUSY_TICK_MS : IDLE_TICK_MS;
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
    OnTicketAnswers();
    OnDirectoryAnswers();
    OnListings();
    // The first count right after Drain() woke the loop, so that a node with no match stops at once.
    if (_draining.load() && !_drainListed) CheckDrain();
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
      ReleaseLateHolds(now);
      ExpireInactive();
      if (_draining.load()) CheckDrain();
    }
    if (now - _lastPromiseExpiryMs >= PROMISE_EXPIRY_MS) {
      _lastPromiseExpiryMs = now;
      for (size_t i = 0; i < _hosts.size(); ++i) _hostPromised[i].store(0, std::memory_order_relaxed);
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
  Envelope bye;
  bye.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  Disconnected* disconnected = bye.mutable_notification()->mutable_disconnected();
  disconnected->set_cause(DISCONNECT_CAUSE_SERVER_SHUTDOWN);
  disconnected->set_code(Code::ServerShutdown);
  disconnected->set_message("the server is stopping");
  for (auto& [id, session] : _sessions) {
    if (!session->peer && !session->socket) continue;
    SendEnvelope(*session, bye);
    session->phase = Session::Phase::Closing;
    if (session->peer) enet_peer_disconnect_later(session->peer, static_cast<enet_uint32>(Code::ServerShutdown));
    if (session->socket) session->socket->Close();
  }
  // The clients acknowledge within a round trip; those that do not are dropped after the grace time.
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
  _sessions.clear();
  _partitions.clear();
  _roomsWithInactive.clear();
  Log::Info("realtime: stopped");
}

void RealtimeService::ServiceHost(size_t index) {
  ENetHost* host = _hosts[index];
  ENetEvent event;
  for (int n = 0; n < MAX_EVENTS_PER_SERVICE; ++n) {
    int got = enet_host_service(host, &event, 0);
    if (got < 0) {
      Log::Warning("realtime: host " + std::to_string(index) + " failed to service");
      break;
    }
    if (got == 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        OnConnect(index, event.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        OnDisconnect(event.peer);
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        auto* session = static_cast<Session*>(event.peer->data);
        if (session && session->phase != Session::Phase::Closing) {
          OnReceive(*session, event.packet->data, event.packet->dataLength);
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  _dirty[index] = true;
}

void RealtimeService::OnConnect(size_t hostIndex, ENetPeer* peer) {
  peer->mtu = limits::MTU;
  enet_peer_ping_interval(peer, SERVER_PING_INTERVAL_MS);
  ApplyPeerTimeout(peer, 0);
  MakeRoom(hostIndex);
  if (_options.maxCcu > 0 && _sessions.size() >= static_cast<size_t>(_options.maxCcu)) {
    Log::Warning("realtime: refused " + PeerText(peer) + ": " + std::to_string(_options.maxCcu) +
                 " concurrent users reached");
    std::string bytes = MaxCcuRefusal();
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
    peer->data = nullptr;
    enet_peer_disconnect_later(peer, static_cast<enet_uint32>(Code::MaxConcurrentUsers));
    return;
  }
  Session& session = AddSession(Session::Transport::Enet);
  session.peer = peer;
  session.hostIndex = static_cast<uint16_t>(hostIndex);
  peer->data = &session;
  _hostLoads[hostIndex].fetch_add(1, std::memory_order_relaxed);
  // The client that was promised this host has come (or another one: either way one place fewer).
  uint32_t promised = _hostPromised[hostIndex].load(std::memory_order_relaxed);
  while (promised > 0 &&
         !_hostPromised[hostIndex].compare_exchange_weak(promised, promised - 1, std::memory_order_relaxed)) {
  }
}

void RealtimeService::MakeRoom(size_t hostIndex) {
  // NOTE: the peer that has just connected counts, but has no session yet: it is never the one closed.
  const ENetHost* host = _hosts[hostIndex];
  if (host->connectedPeers + static_cast<size_t>(limits::HOST_RESERVE) < host->peerCount) return;
  Session* oldest = nullptr;
  for (auto& [id, session] : _sessions) {
    if (session->peer && session->hostIndex == hostIndex && session->phase == Session::Phase::Connected &&
        (!oldest || session->connectedAtMs < oldest->connectedAtMs)) {
      oldest = session.get();
    }
  }
  if (!oldest) return;
  Log::Warning(Who(*oldest) + " cut: host " + std::to_string(hostIndex) + " is nearly full and it has not authenticated");
  Close(*oldest, DISCONNECT_CAUSE_AUTHENTICATION_TIMEOUT, Code::AuthenticationTimeout,
        "the server is busy: authenticate as soon as you connect");
}

void RealtimeService::ListPlayer(Session& session) {
  if (_connectionsPerPlayer == 0) return;
  std::vector<uint64_t>& own = _byPlayer[session.playerId];
  while (own.size() >= _connectionsPerPlayer) {
    auto oldest = _sessions.find(own.front());
    own.erase(own.begin());
    if (oldest == _sessions.end()) continue;
    oldest->second->listed = false;
    Log::Warning(Who(*oldest->second) + " closed: its player holds " + std::to_string(_connectionsPerPlayer) +
                 " connections");
    Close(*oldest->second, DISCONNECT_CAUSE_REPLACED, Code::ConnectionReplaced,
          "the same player opened more than " + std::to_string(_connectionsPerPlayer) + " connections");
  }
  // NOTE: Close leaves `own` in place (UnlistPlayer skips an unlisted session), so the reference holds.
  own.push_back(session.id);
  session.listed = true;
}

void RealtimeService::UnlistPlayer(Session& session) {
  if (!session.listed) return;
  session.listed = false;
  auto it = _byPlayer.find(session.playerId);
  if (it == _byPlayer.end()) return;
  std::erase(it->second, session.id);
  if (it->second.empty()) _byPlayer.erase(it);
}

Session& RealtimeService::AddSession(Session::Transport transport) {
  auto session = std::make_unique<Session>();
  session->id = _nextSessionId++;
  session->transport = transport;
  session->connectedAtMs = NowMs();
  session->heardAtMs = session->connectedAtMs;
  session->silenceLimitMs = ClampTimeout(0) + SERVER_TIMEOUT_GRACE_MS;
  session->refilledAtMs = session->connectedAtMs;
  session->tokens = static_cast<float>(limits::RATE_BURST);
  Session& added = *session;
  _sessions.emplace(added.id, std::move(session));
  return added;
}

void RealtimeService::OnWebSocketEvents() {
  for (WebSocketInbox::Event& event : _webSockets.Take()) {
    if (event.kind == WebSocketInbox::Event::Kind::Opened) {
      OnSocketOpened(std::move(event.link));
      continue;
    }
    auto it = _bySocket.find(event.linkId);
    if (it == _bySocket.end()) continue;  // refused, or forgotten already (silent too long)
    Session& session = *it->second;
    if (event.kind == WebSocketInbox::Event::Kind::Closed) {
      if (session.phase != Session::Phase::Closing) Log::Info(Who(session) + " disconnected");
      Forget(session);
      continue;
    }
    if (session.phase == Session::Phase::Closing) continue;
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
        Close(session, DISCONNECT_CAUSE_BAD_MESSAGES, Code::BadMessage,
              "a stream cannot read past a message it refused: the connection is cut");
        break;
    }
  }
}

void RealtimeService::OnSocketOpened(std::shared_ptr<WebSocketLink> link) {
  if (_options.maxCcu > 0 && _sessions.size() >= static_cast<size_t>(_options.maxCcu)) {
    Log::Warning("realtime: refused WebSocket " + link->remoteAddress() + ": " + std::to_string(_options.maxCcu) +
                 " concurrent users reached");
    link->Send(MaxCcuRefusal());
    link->Close();
    return;
  }
  Session& session = AddSession(Session::Transport::WebSocket);
  _bySocket.emplace(link->id(), &session);
  session.socket = std::move(link);
}

void RealtimeService::KeepAlive(Session& session, uint32_t peerTimeoutMs) {
  if (session.peer) ApplyPeerTimeout(session.peer, peerTimeoutMs);
  session.silenceLimitMs = ClampTimeout(peerTimeoutMs) + SERVER_TIMEOUT_GRACE_MS;
}

void RealtimeService::CheckSilentSockets(int64_t now) {
  // Once a second (the limits are seconds long), over the WebSocket sessions only.
  std::vector<Session*> silent;
  for (auto& [linkId, session] : _bySocket) {
    if (now - session->heardAtMs > session->silenceLimitMs) silent.push_back(session);
  }
  for (Session* session : silent) {
    // As ENet gives a silent peer up: no notice, the connection is just gone.
    Log::Info(Who(*session) + " timed out: silent for " + std::to_string(session->silenceLimitMs) + " ms");
    session->socket->Close();
    Forget(*session);
  }
}

void RealtimeService::CutSlowSockets() {
  if (_slowSessions.empty()) return;
  std::vector<uint64_t> slow;
  slow.swap(_slowSessions);
  for (uint64_t id : slow) {
    auto it = _sessions.find(id);
    if (it == _sessions.end() || it->second->phase == Session::Phase::Closing) continue;
    Session& session = *it->second;
    Log::Warning(Who(session) + " cut: it does not read its messages");
    // As enet_peer_disconnect drops a peer's queue: the backlog goes, the notice and the close follow.
    session.socket->DropQueued();
    session.slow = false;
    session.backlogDropped = true;
    Close(session, DISCONNECT_CAUSE_SLOW_CLIENT, Code::SlowClient, "the client does not keep up");
  }
}

void RealtimeService::OnDisconnect(ENetPeer* peer) {
  auto* session = static_cast<Session*>(peer->data);
  peer->data = nullptr;
  if (!session) return;
  if (session->phase != Session::Phase::Closing) Log::Info(Who(*session) + " disconnected");
  // The peer is cleared before Forget, so nothing is sent to a connection that has already ended
  // while the room is being left.
  session->peer = nullptr;
  Forget(*session);
}

void RealtimeService::Forget(Session& session) {
  UnlistPlayer(session);
  if (session.room) Leave(session, LEAVE_MODE_INACTIVE);
  LeaveLobby(session);
  if (session.partition) {
    --session.partition->sessionCount;
    MaybeRemovePartition(*session.partition);
  }
  if (session.peer) session.peer->data = nullptr;
  if (session.transport == Session::Transport::Enet) {
    _hostLoads[session.hostIndex].fetch_sub(1, std::memory_order_relaxed);
  } else {
    _bySocket.erase(session.socket->id());
  }
  _sessions.erase(session.id);  // NOTE: destroys `session`
}

void RealtimeService::PublishGauges() {
  if (!_options.metrics) return;
  int64_t connections[2] = {0, 0};
  int64_t players[2] = {0, 0};
  for (const auto& [id, session] : _sessions) {
    const size_t transport = session->transport == Session::Transport::Enet ? 0 : 1;
    ++connections[transport];
    if (session->phase == Session::Phase::Ready) ++players[transport];
  }
  int64_t rooms = 0;
  for (const auto& [key, partition] : _partitions) rooms += static_cast<int64_t>(partition->rooms.size());
  using metrics::Service;
  using metrics::Transport;
  metrics::NodeMetrics& m = *_options.metrics;
  m.Connections(Service::Realtime, Transport::Enet).Set(connections[0]);
  m.Connections(Service::Realtime, Transport::WebSocket).Set(connections[1]);
  m.Players(Service::Realtime, Transport::Enet).Set(players[0]);
  m.Players(Service::Realtime, Transport::WebSocket).Set(players[1]);
  m.rooms.Set(rooms);
}

// A token bucket: time since the last call adds tokens up to RATE_BURST, and a message costs one.
// After 250 ms a quarter of RATE_PER_SECOND has come back. Returns false when the message must be
// dropped, and may also have closed the session by then.
bool RealtimeService::TakeToken(Session& session) {
  int64_t now = NowMs();
  double refill = static_cast<double>(now - session.refilledAtMs) * limits::RATE_PER_SECOND / 1000.0;
  session.tokens = static_cast<float>(std::min(limits::RATE_BURST, session.tokens + refill));
  session.refilledAtMs = now;
  if (session.tokens >= 1.0f) {
    session.tokens -= 1.0f;
    // The client is told of the limit again only after the bucket has recovered to half. Without
    // this gap, a client hovering around one token would draw a reply and a log line for nearly
    // every drop.
    if (session.tokens >= limits::RATE_BURST / 2) session.rateReplySent = false;
    return true;
  }
  // Drops are counted in a window that begins with the first drop after the previous window ran
  // out, so occasional excess over a long session does not add up to a cut.
  if (now - session.dropWindowStartMs > limits::RATE_CUT_WINDOW_MS) {
    session.dropWindowStartMs = now;
    session.dropsInWindow = 0;
  }
  ++session.dropsInWindow;
  if (session.dropsInWindow > limits::RATE_CUT_DROPS) {
    Log::Warning(Who(session) + " cut: " + std::to_string(session.dropsInWindow) + " messages over the rate limit");
    Close(session, DISCONNECT_CAUSE_RATE_LIMITED, Code::RateLimited, "too many messages: the connection is cut");
    return false;
  }
  if (!session.rateReplySent) {
    session.rateReplySent = true;
    Log::Warning(Who(session) + " over the rate limit; dropping messages");
    Fail(session, OPERATION_UNKNOWN, 0, Code::RateLimited,
         "more than " + std::to_string(static_cast<int>(limits::RATE_PER_SECOND)) +
             " messages a second: the excess is dropped");
  }
  return false;
}

// Reports the error and counts it. The connection survives MAX_BAD_MESSAGES of them and is cut at
// the next one.
void RealtimeService::OnBadMessage(Session& session, const std::string& why, uint32_t requestId) {
  Log::Warning(Who(session) + ": bad message: " + why);
  Fail(session, OPERATION_UNKNOWN, requestId, Code::BadMessage, why);
  if (++session.badMessages > limits::MAX_BAD_MESSAGES) {
    Close(session, DISCONNECT_CAUSE_BAD_MESSAGES, Code::BadMessage, "too many bad messages: the connection is cut");
  }
}

void RealtimeService::OnReceive(Session& session, const uint8_t* data, size_t size) {
  if (_options.metrics) _receivedAt = std::chrono::steady_clock::now();
  if (!TakeToken(session)) return;
  if (size > limits::MAX_MESSAGE_BYTES) {
    OnBadMessage(session, "a message of " + std::to_string(size) + " bytes (at most " +
                              std::to_string(limits::MAX_MESSAGE_BYTES) + ")", 0);
    return;
  }
  Envelope envelope;
  if (!envelope.ParseFromArray(data, static_cast<int>(size))) {
    OnBadMessage(session, "not an envelope", 0);
    return;
  }
  if (envelope.version() != protocol::REALTIME_PROTOCOL_VERSION) {
    Log::Warning(Who(session) + ": protocol version " + std::to_string(envelope.version()));
    Close(session, DISCONNECT_CAUSE_WRONG_VERSION, Code::WrongVersion,
          "this server speaks protocol version " + std::to_string(protocol::REALTIME_PROTOCOL_VERSION));
    return;
  }
  if (envelope.body_case() != Envelope::kRequest) {
    OnBadMessage(session, "an envelope without a request", 0);
    return;
  }
  Dispatch(session, envelope.request());
}

void RealtimeService::Dispatch(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (request.operation_case() == Request::kAuthenticate) {
    const size_t digest = std::hash<std::string>{}(request.authenticate().SerializeAsString());
    if (session.phase != Session::Phase::Connected) {
      if (id == session.authenticateId && digest == session.authenticateDigest) return;  // a late copy
      Fail(session, OPERATION_AUTHENTICATE, id, Code::NotAuthenticated, "already authenticated");
      return;
    }
    session.authenticateId = id;
    session.authenticateDigest = digest;
    Authenticate(session, request);
    return;
  }
  if (session.phase != Session::Phase::Ready) {
    if (request.operation_case() == Request::OPERATION_NOT_SET) {
      OnBadMessage(session, "a request without an operation", id);
    } else {
      Fail(session, OPERATION_UNKNOWN, id, Code::NotAuthenticated, "authenticate first");
    }
    return;
  }
  switch (request.operation_case()) {
    case Request::kPing: {
      Envelope envelope;
      envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
      Reply* reply = envelope.mutable_reply();
      reply->set_request_id(id);
      reply->mutable_pong()->set_client_time_ms(request.ping().client_time_ms());
      // A WebSocket has no round-trip estimate of the server's own: 0.
      reply->mutable_pong()->set_server_round_trip_ms(session.peer ? session.peer->roundTripTime : 0);
      SendEnvelope(session, envelope);
      return;
    }
    case Request::kSetKeepAlive:
      KeepAlive(session, request.set_keep_alive().peer_timeout_ms());
      return;
    case Request::kJoinLobby:
      if (session.room) {
        Fail(session, OPERATION_JOIN_LOBBY, id, Code::AlreadyInRoom, "leave the room first");
        return;
      }
      EnterLobby(session, id);
      return;
    case Request::kJoinRandomRoom: JoinRandom(session, request); return;
    case Request::kCreateRoom: Create(session, request); return;
    case Request::kJoinRoom: Join(session, request); return;
    case Request::kRejoinRoom: Rejoin(session, request); return;
    case Request::kLeaveRoom:
      if (!session.room) {
        Fail(session, OPERATION_LEAVE_ROOM, id, Code::NotInRoom, "not in a room");
        return;
      }
      Leave(session, request.leave_room().mode());
      EnterLobby(session, id);
      return;
    case Request::kSetNickname: SetNickname(session, request); return;
    case Request::kSetRoomFlags: SetFlags(session, request); return;
    case Request::kRaiseEvent: Raise(session, request); return;
    default: OnBadMessage(session, "a request without a known operation", id); return;
  }
}

void RealtimeService::Authenticate(Session& session, const Request& request) {
  const protocol::Authenticate& auth = request.authenticate();
  if (!ValidText(auth.application_id(), limits::MAX_NAME_BYTES, false) ||
      !ValidText(auth.app_version(), limits::MAX_NAME_BYTES, false) ||
      !ValidText(auth.nickname(), limits::MAX_NICKNAME_BYTES, true)) {
    OnBadMessage(session, "application id and version text need 1 to 64 printable bytes, the nickname at most 64",
                 request.request_id());
    return;
  }
  if (auth.session_ticket().empty() || auth.session_ticket().size() > 128) {
    Log::Warning(Who(session) + " refused: no usable session ticket");
    Close(session, DISCONNECT_CAUSE_INVALID_TICKET, Code::InvalidTicket, "a session ticket is needed: log in first");
    return;
  }
  session.phase = Session::Phase::Authenticating;
  session.nickname = auth.nickname();
  KeepAlive(session, auth.peer_timeout_ms());
  {
    std::lock_guard lock(_ticketMutex);
    _ticketJobs.push_back(
        {session.id, request.request_id(), auth.session_ticket(), auth.application_id(), auth.app_version()});
  }
  _ticketReady.notify_one();
}

void RealtimeService::OnTicketAnswers() {
  std::vector<TicketAnswer> answers;
  {
    std::lock_guard lock(_ticketMutex);
    answers.swap(_ticketAnswers);
  }
  for (TicketAnswer& answer : answers) {
    auto it = _sessions.find(answer.sessionId);
    if (it == _sessions.end() || it->second->phase != Session::Phase::Authenticating) continue;
    Session& session = *it->second;
    if (answer.code != Code::Ok) {
      Log::Warning(Who(session) + " refused: " + answer.message);
      Close(session,
            answer.code == Code::InvalidTicket ? DISCONNECT_CAUSE_INVALID_TICKET : DISCONNECT_CAUSE_NONE,
            answer.code, answer.message);
      continue;
    }
    session.playerId = std::move(answer.playerId);
    session.phase = Session::Phase::Ready;
    // NOTE: before the partition is taken: closing the player's oldest connection may remove one.
    ListPlayer(session);
    session.partition = &PartitionOf(answer.appId, answer.version);
    ++session.partition->sessionCount;
    Log::Info(Who(session) + " authenticated for " + session.partition->appId + " " + session.partition->version);
    Envelope envelope;
    envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
    Reply* reply = envelope.mutable_reply();
    reply->set_request_id(answer.requestId);
    reply->mutable_authenticated()->set_player_id(session.playerId);
    reply->mutable_authenticated()->set_max_message_bytes(static_cast<uint32_t>(limits::MAX_MESSAGE_BYTES));
    SendEnvelope(session, envelope);
    EnterLobby(session, 0);
  }
}

void RealtimeService::CheckAuthenticationTimeouts() {
  int64_t now = NowMs();
  // Late sessions are gathered first and closed afterwards, so closing cannot disturb the walk
  // over _sessions.
  std::vector<Session*> late;
  for (auto& [id, session] : _sessions) {
    if (session->phase == Session::Phase::Connected && now - session->connectedAtMs > limits::AUTHENTICATE_TIMEOUT_MS) {
      late.push_back(session.get());
    }
  }
  for (Session* session : late) {
    Log::Warning(Who(*session) + " cut: no Authenticate in time");
    Close(*session, DISCONNECT_CAUSE_AUTHENTICATION_TIMEOUT, Code::AuthenticationTimeout,
          "authenticate within " + std::to_string(limits::AUTHENTICATE_TIMEOUT_MS / 1000) + " s of connecting");
  }
}

void RealtimeService::CheckSendQueues() {
  std::vector<Session*> slow;
  for (auto& [id, session] : _sessions) {
    ENetPeer* peer = session->peer;
    if (!peer || session->phase == Session::Phase::Closing) continue;
    // Adds the messages not yet sent to those sent but not acknowledged; both lists grow when a
    // client stops reading.
    size_t waiting = enet_list_size(&peer->outgoingCommands) + enet_list_size(&peer->sentReliableCommands);
    if (waiting > limits::MAX_QUEUED_MESSAGES) slow.push_back(session.get());
  }
  for (Session* session : slow) {
    Log::Warning(Who(*session) + " cut: it does not read its messages");
    // NOTE: enet_peer_disconnect (not _later) drops the queue at once; the client learns the reason
    // from the disconnect's data.
    Close(*session, DISCONNECT_CAUSE_SLOW_CLIENT, Code::SlowClient, "the client does not keep up");
    if (session->peer) enet_peer_disconnect(session->peer, static_cast<enet_uint32>(Code::SlowClient));
  }
}

void RealtimeService::SendPacket(Session& session, ENetPacket* packet) {
  if (session.phase == Session::Phase::Closing) return;
  if (session.socket) {
    SendBytes(session, packet->data, packet->dataLength);
    return;
  }
  if (!session.peer) return;
  if (session.holding) {
    session.held.emplace_back(reinterpret_cast<const char*>(packet->data), packet->dataLength);
    return;
  }
  if (enet_peer_send(session.peer, 0, packet) == 0) _dirty[session.hostIndex] = true;
}

void RealtimeService::ReleaseHeld(Session& session) {
  if (!session.holding) return;
  session.holding = false;
  std::vector<std::string> held;
  held.swap(session.held);
  for (const std::string& bytes : held) {
    if (session.socket) {
      SendBytes(session, bytes.data(), bytes.size());
    } else if (session.peer) {
      ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
      if (enet_peer_send(session.peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
      } else {
        _dirty[session.hostIndex] = true;
      }
    }
  }
}

void RealtimeService::OnListings() {
  std::vector<uint64_t> listed;
  {
    std::lock_guard lock(_directoryMutex);
    if (_listedFor.empty()) return;
    listed.swap(_listedFor);
  }
  for (uint64_t sessionId : listed) {
    auto it = _sessions.find(sessionId);
    if (it != _sessions.end()) ReleaseHeld(*it->second);
  }
}

void RealtimeService::ReleaseLateHolds(int64_t now) {
  for (auto& [id, session] : _sessions) {
    if (session->holding && now - session->holdingSinceMs > limits::LISTING_WAIT_MS) {
      Log::Warning(Who(*session) + ": the room directory did not confirm its new room in time");
      ReleaseHeld(*session);
    }
  }
}

void RealtimeService::SendBytes(Session& session, const void* data, size_t size) {
  if (session.slow) return;
  if (session.holding) {
    session.held.emplace_back(static_cast<const char*>(data), size);
    return;
  }
  if (!session.backlogDropped && session.socket->UnsentBytes() + size > limits::MAX_UNSENT_BYTES) {
    // NOTE: cut on the loop's next pass, not here: this may run inside a walk over a room's actors.
    session.slow = true;
    _slowSessions.push_back(session.id);
    return;
  }
  session.socket->Send(std::string(static_cast<const char*>(data), size));
}

void RealtimeService::SendEnvelope(Session& session, const Envelope& envelope) {
  if (session.socket) {
    std::string bytes = envelope.SerializeAsString();
    SendBytes(session, bytes.data(), bytes.size());
    return;
  }
  if (!session.peer) return;
  std::string bytes = envelope.SerializeAsString();
  if (session.holding) {
    session.held.push_back(std::move(bytes));
    return;
  }
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(session.peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  _dirty[session.hostIndex] = true;
}

// Reports a refused request to the client and leaves the session's state alone. Request id 0 is
// used where no request could be read.
void RealtimeService::Fail(Session& session, Operation operation, uint32_t requestId, int code,
                           const std::string& message) {
  Envelope envelope;
  envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  OperationFailed* failed = envelope.mutable_notification()->mutable_operation_failed();
  failed->set_operation(operation);
  failed->set_code(code);
  failed->set_message(message);
  failed->set_request_id(requestId);
  SendEnvelope(session, envelope);
}

void RealtimeService::Close(Session& session, DisconnectCause cause, int code, const std::string& message) {
  if (session.phase == Session::Phase::Closing) return;
  ReleaseHeld(session);  // before its last message
  Envelope envelope;
  envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  Disconnected* disconnected = envelope.mutable_notification()->mutable_disconnected();
  disconnected->set_cause(cause);
  disconnected->set_code(code);
  disconnected->set_message(message);
  SendEnvelope(session, envelope);
  session.phase = Session::Phase::Closing;
  UnlistPlayer(session);
  if (session.room) Leave(session, LEAVE_MODE_INACTIVE);
  LeaveLobby(session);
  // The peer goes once the notification is acknowledged; OnDisconnect then forgets the session. A
  // WebSocket sends the notification, then its close frame; its closing then forgets the session.
  if (session.peer) enet_peer_disconnect_later(session.peer, static_cast<enet_uint32>(code));
  if (session.socket) session.socket->Close();
}

}  // namespace fourinarow::server::realtime

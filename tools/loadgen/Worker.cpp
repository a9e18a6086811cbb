// The worker thread's loop and the bots' part of the match exchange (see Worker.h).
#include "Worker.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdlib>

#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"
#include "rules/ComputerOpponent.h"
#include "rules/Lines.h"

namespace fourinarow::loadgen {

namespace pb = ::fourinarow::protocol;
namespace limits = ::fourinarow::protocol::realtime_limits;

namespace {

// The room events of a match.
constexpr uint32_t JOINER_PROFILE = 0, MASTER_PROFILE = 1, CHANGE_TURN = 2, GAME_OVER = 3, RESTART = 4,
                   GAME_START = 5, CHIP = 7;
constexpr int COLUMNS = 7;
constexpr uint32_t PLAYER_TTL_MS = 2000;
constexpr uint32_t PEER_TIMEOUT_MS = 30000;
constexpr uint32_t PING_INTERVAL_MS = 1000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 10000;
// Every host is serviced at least once in SWEEP_SLICES sweeps (100 ms), bots checked for a stall as
// often.
constexpr int64_t SWEEP_US = 10 * 1000;
constexpr size_t SWEEP_SLICES = 10;
constexpr int64_t STALL_US = 20 * 1000 * 1000;
// Connecting and authenticating may take up to the server's authentication deadline (30 s) on a
// lossy link, where ENet's resends back off; a bot is stalled there only past it.
constexpr int64_t LOGIN_STALL_US = 35 * 1000 * 1000;
// ENet handshakes a bot starts before its connection counts as failed (a handshake lost to packet
// loss times out at CONNECT_TIMEOUT_MS and is started again).
constexpr int CONNECT_ATTEMPTS = 3;
// The client's own token bucket, under the server's 60 a second, bursts of 120.
constexpr double CLIENT_RATE = 50;
// Connect hands a bot a full bucket. Just the Move timer waits for tokens; other sends spend them
// without asking, so the balance can drop below zero.
constexpr double CLIENT_BURST = 100;
// A bot alone in a room it created leaves after a random wait in this range and seeks again: two
// bots that both found no room and both created one would otherwise wait for ever.
constexpr int64_t GIVE_UP_MIN_US = 500 * 1000, GIVE_UP_MAX_US = 1500 * 1000;
// Given to hosts that several bots share, where one socket carries the traffic of them all.
constexpr int SOCKET_BUFFER_BYTES = 4 * 1024 * 1024;

// Lends a bot's own random engine to the rules code, so the computer's choices draw from the same
// sequence as the bot's other random picks. It keeps a reference, so it must not outlive the bot.
class BotRandom : public rules::RandomSource {
 public:
  explicit BotRandom(std::mt19937_64& engine) : _engine(engine) {}
  float Value() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_engine); }
  int Range(int min, int max) override {
    // The upper bound is exclusive: Range(0, 7) gives 0 to 6. An empty range returns min, since
    // the distribution below needs its lower bound to be no greater than its upper one.
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(_engine);
  }

 private:
  std::mt19937_64& _engine;
};

// Builds the key-to-value content that IntAt and BoolAt read back at the receiver. Without a
// boolKey the table holds just the ints, and boolValue is ignored.
pb::EventContent Table(std::initializer_list<std::pair<const char*, int32_t>> ints, const char* boolKey = nullptr,
                       bool boolValue = false) {
  pb::EventContent content;
  auto* entries = content.mutable_table()->mutable_entries();
  for (const auto& [key, value] : ints) (*entries)[key].set_int_value(value);
  if (boolKey) (*entries)[boolKey].set_bool_value(boolValue);
  return content;
}

// The int at `key` of a table content; `fallback` when absent or of another type.
int32_t IntAt(const pb::EventContent& content, const char* key, int32_t fallback) {
  if (!content.has_table()) return fallback;
  auto it = content.table().entries().find(key);
  if (it == content.table().entries().end() || !it->second.has_int_value()) return fallback;
  return it->second.int_value();
}

// A missing key, another type or content that is no table all read as false, so a code 3 without
// "isDraw" is taken as a game with a winner.
bool BoolAt(const pb::EventContent& content, const char* key) {
  if (!content.has_table()) return false;
  auto it = content.table().entries().find(key);
  return it != content.table().entries().end() && it->second.has_bool_value() && it->second.bool_value();
}

std::string Profile(const Bot& bot) {
  return R"({"playerName":"bot)" + std::to_string(bot.index) +
         R"(","playerLevel":1,"playerXP":0,"avatarIndex":3,"countryCode":"DE","coins":1000,"wins":0,"losses":0})";
}

ChipColor ColorOf(int playerIndex) { return playerIndex == 0 ? ChipColor::Chip1 : ChipColor::Chip2; }

const char* PhaseName(Bot::Phase phase) {
  switch (phase) {
    case Bot::Phase::WaitLogin: return "logging in";
    case Bot::Phase::Connecting: return "connecting";
    case Bot::Phase::Authenticating: return "authenticating";
    case Bot::Phase::Lobby: return "in the lobby";
    case Bot::Phase::Seeking: return "seeking a room";
    case Bot::Phase::Creating: return "creating a room";
    case Bot::Phase::InRoom: return "in a room";
    case Bot::Phase::Leaving: return "leaving a room";
    case Bot::Phase::Done: return "done";
  }
  return "?";
}

}  // namespace

// The null pointer stored with the eventfd marks it in the epoll set; socket entries carry their
// HostSlot instead. Run tells the two apart by that alone.
Worker::Worker(int id, RunState& state) : _id(id), _state(state) {
  _epoll = epoll_create1(EPOLL_CLOEXEC);
  _wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &event);
}

// Destroying a host closes its socket without telling its peers, so the polite disconnects must
// have gone out before, at the end of Run.
Worker::~Worker() {
  for (auto& slot : _hosts) {
    if (slot->host) enet_host_destroy(slot->host);
  }
  if (_wake >= 0) close(_wake);
  if (_epoll >= 0) close(_epoll);
}

// Can be called from another thread: the inbox is the part guarded by the mutex. The bot is queued
// before the eventfd is written, so that the loop finds it when the write ends its epoll_wait.
void Worker::Hand(Bot* bot, bool ok) {
  {
    std::lock_guard<std::mutex> lock(_inboxMutex);
    _inbox.emplace_back(bot, ok);
  }
  uint64_t one = 1;
  ssize_t written = write(_wake, &one, sizeof one);
  (void)written;
}

// Swaps the inbox out under the lock and works on the copy, so Connect never runs while a login
// thread waits for the mutex. Bots that logged in are parked until connectGate opens, then all
// connect in one pass, or finish if the run has been stopped meanwhile.
void Worker::TakeInbox() {
  std::vector<std::pair<Bot*, bool>> arrived;
  {
    std::lock_guard<std::mutex> lock(_inboxMutex);
    arrived.swap(_inbox);
  }
  for (auto& [bot, ok] : arrived) {
    if (!ok) {
      Finish(*bot);  // the login thread counted the error
    } else {
      _waitingForGate.push_back(bot);
    }
  }
  if (!_waitingForGate.empty() && _state.connectGate.load()) {
    for (Bot* bot : _waitingForGate) {
      if (_state.stopAll.load()) {
        Finish(*bot);
      } else {
        Connect(*bot);
      }
    }
    _waitingForGate.clear();
  }
}

HostSlot* Worker::FreeSlot() {
  // NOTE: a bot that moves to another node or back connects afresh many times a run: without the
  // spare list every connection would take a new host (a socket) until the descriptors ran out.
  while (!_spareSlots.empty()) {
    HostSlot* slot = _spareSlots.back();
    if (slot->peersUsed < _peersPerHost) return slot;
    slot->spare = false;
    _spareSlots.pop_back();
  }
  for (auto it = _hosts.rbegin(); it != _hosts.rend() && it - _hosts.rbegin() < 2; ++it) {
    if ((*it).get() != _echoSlot && (*it)->peersUsed < _peersPerHost) return it->get();
  }
  ENetHost* host = enet_host_create(nullptr, static_cast<size_t>(_peersPerHost), limits::CHANNELS, 0, 0);
  if (!host) return nullptr;
  host->checksum = enet_crc32;
  host->mtu = limits::MTU;
  if (_peersPerHost > 1) {
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, SOCKET_BUFFER_BYTES);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, SOCKET_BUFFER_BYTES);
  }
  auto slot = std::make_unique<HostSlot>();
  slot->host = host;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = slot.get();
  epoll_ctl(_epoll, EPOLL_CTL_ADD, host->socket, &event);
  _hosts.push_back(std::move(slot));
  return _hosts.back().get();
}

void Worker::Release(HostSlot* slot) {
  --slot->peersUsed;
  if (!slot->spare && slot != _echoSlot) {
    slot->spare = true;
    _spareSlots.push_back(slot);
  }
}

void Worker::Connect(Bot& bot) {
  bot.progressUs = NowUs();
  HostSlot* slot = FreeSlot();
  ENetAddress address{};
  if (!slot || enet_address_set_host_ip(&address, bot.realtimeHost.c_str()) != 0) {
    Fail(bot, ErrorKind::Connect, "no ENet host or a bad address " + bot.realtimeHost, true);
    return;
  }
  address.port = static_cast<enet_uint16>(bot.realtimePort);
  ENetPeer* peer = enet_host_connect(slot->host, &address, limits::CHANNELS, 0);
  if (!peer) {
    Fail(bot, ErrorKind::Connect, "enet_host_connect failed", true);
    return;
  }
  peer->data = &bot;
  enet_peer_ping_interval(peer, PING_INTERVAL_MS);
  enet_peer_timeout(peer, 0, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_MS);
  ++slot->peersUsed;
  slot->dirty = true;
  bot.slot = slot;
  bot.peer = peer;
  bot.phase = Bot::Phase::Connecting;
  ++bot.connectAttempts;
  bot.tokens = CLIENT_BURST;
  bot.tokensAtUs = NowUs();
}

// Lowers _peersPerHost to 1 around FreeSlot, so that a host made here has one peer and normal
// socket buffers. FreeSlot later passes over _echoSlot, which keeps bot traffic off the probe's
// socket.
void Worker::AddEchoProbe(int port, size_t packetBytes, double rate) {
  int saved = _peersPerHost;
  _peersPerHost = 1;
  _echoSlot = FreeSlot();
  _peersPerHost = saved;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = static_cast<enet_uint16>(port);
  _echoPeer = enet_host_connect(_echoSlot->host, &address, limits::CHANNELS, 0);
  _echoSlot->peersUsed = 1;
  _echoSlot->dirty = true;
  // A probe starts with its sequence number, so it is never shorter than four bytes.
  _echoBytes = std::max<size_t>(packetBytes, sizeof(uint32_t));
  // A rate of 20 a second gives 50000 us between ticks.
  _echoIntervalUs = static_cast<int64_t>(1e6 / rate);
}

// One round takes new bots, waits, handles socket events, runs due timers, perhaps sweeps, and
// flushes last, so that whatever the earlier steps queued leaves in one go. The loop ends when
// _done reaches the number of bots, which is why Finish must count a bot exactly once.
void Worker::Run() {
  int64_t nextSweep = NowUs() + SWEEP_US;
  bool stopping = false;
  std::vector<epoll_event> ready(512);
  while (true) {
    TakeInbox();
    if (_state.stopAll.load() && !stopping) {
      stopping = true;
      for (auto& bot : _bots) {
        if (bot->phase == Bot::Phase::Connecting || bot->phase == Bot::Phase::Authenticating) {
          Fail(*bot, ErrorKind::Connect, std::string("still ") + PhaseName(bot->phase) + " at the end", false);
        }
        // Bots still waiting for their login are left out, because a login thread may yet hand
        // them over; TakeInbox finishes them then. Until that happens the loop goes on.
        if (bot->phase != Bot::Phase::WaitLogin) Finish(*bot);
      }
    }
    if (_done == static_cast<int>(_bots.size())) break;

    int64_t now = NowUs();
    int64_t wakeAt = nextSweep;
    if (!_timers.empty()) wakeAt = std::min(wakeAt, _timers.top().atUs);
    // Rounds up to whole milliseconds: with 1200 us to go it waits 2 ms. Rounding down would spin
    // with a zero timeout during the last fraction. A time already past is clamped to 0.
    int timeoutMs = static_cast<int>(std::clamp<int64_t>((wakeAt - now + 999) / 1000, 0, 50));
    int count = epoll_wait(_epoll, ready.data(), static_cast<int>(ready.size()), timeoutMs);
    for (int i = 0; i < count; ++i) {
      if (ready[static_cast<size_t>(i)].data.ptr == nullptr) {
        uint64_t value = 0;
        // Resets the eventfd counter. Without the read epoll would report it ready again at once,
        // and the loop would never sleep.
        ssize_t got = read(_wake, &value, sizeof value);
        (void)got;
      } else {
        ServiceHost(*static_cast<HostSlot*>(ready[static_cast<size_t>(i)].data.ptr));
      }
    }
    // Read again because the wait and the events took time; timers that came due meanwhile run in
    // this round.
    now = NowUs();
    RunTimers(now);
    if (now >= nextSweep) {
      Sweep(now);
      nextSweep = now + SWEEP_US;
    }
    FlushDirty();
  }
  Disconnect();
}

// Drains the host until ENet has no more events. With a timeout of 0 it never blocks, but it also
// sends what is queued and does ENet's resends, pings and timeouts.
void Worker::ServiceHost(HostSlot& slot) {
  ENetEvent event;
  while (enet_host_service(slot.host, &event, 0) > 0) OnEvent(event);
}

void Worker::FlushDirty() {
  for (auto& slot : _hosts) {
    if (slot->dirty) {
      enet_host_flush(slot->host);
      slot->dirty = false;
    }
  }
}

void Worker::Disconnect() {
  FlushDirty();
  // Gives the disconnects a moment to reach the server, so that it frees the places at once.
  int64_t until = NowUs() + 300 * 1000;
  while (NowUs() < until) {
    bool anyConnected = false;
    for (auto& slot : _hosts) {
      ServiceHost(*slot);
      for (size_t i = 0; i < slot->host->peerCount; ++i) {
        // Any peer not yet fully disconnected keeps the loop going, up to the 300 ms. The events
        // pass through OnEvent as usual, where the Done phase keeps a bot's disconnect from being
        // counted as an error.
        anyConnected = anyConnected || slot->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
      }
    }
    if (!anyConnected) break;
    epoll_event ready[64];
    epoll_wait(_epoll, ready, 64, 5);
  }
}

void Worker::Sweep(int64_t nowUs) {
  // A tenth of the hosts each time, so that a sweep of thousands of hosts does not hold up the
  // events of the others in one block.
  const size_t count = _hosts.size();
  const size_t from = count * _sweepSlice / SWEEP_SLICES, to = count * (_sweepSlice + 1) / SWEEP_SLICES;
  _sweepSlice = (_sweepSlice + 1) % SWEEP_SLICES;
  for (size_t i = from; i < to; ++i) ServiceHost(*_hosts[i]);
  if (_sweepSlice != 0) return;
  const int64_t holdSlack = _state.options.holdSeconds > 0 ? static_cast<int64_t>(2e6 / _state.options.rate) : 0;
  for (auto& bot : _bots) {
    if (bot->phase == Bot::Phase::WaitLogin || bot->phase == Bot::Phase::Done) continue;
    if (bot->phase == Bot::Phase::Authenticating) SendLateAuthenticateAgain(*bot, nowUs);
    const bool loggingIn = bot->phase == Bot::Phase::Connecting || bot->phase == Bot::Phase::Authenticating;
    if (nowUs - bot->progressUs > (loggingIn ? LOGIN_STALL_US : STALL_US) + holdSlack) {
      Fail(*bot, ErrorKind::Stalled, std::string("no progress while ") + PhaseName(bot->phase), true);
    }
  }
}

void Worker::OnEvent(const ENetEvent& event) {
  if (_echoPeer && event.peer == _echoPeer) {
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      _echoConnected = true;
      _timers.push({NowUs(), nullptr, 0});
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      _echoConnected = false;
      _echoPeer = nullptr;
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      uint32_t sequence = 0;
      if (event.packet->dataLength >= sizeof sequence) std::memcpy(&sequence, event.packet->data, sizeof sequence);
      if (sequence == _echoSequence && _echoSentUs > 0) {
        if (_state.measuring.load()) _stats.echoUs.push_back(static_cast<int32_t>(NowUs() - _echoSentUs));
        _echoSentUs = 0;
      }
      enet_packet_destroy(event.packet);
    }
    return;
  }
  Bot* bot = static_cast<Bot*>(event.peer->data);
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      if (!bot) return;
      bot->phase = Bot::Phase::Authenticating;
      bot->connectAttempts = 0;
      bot->progressUs = NowUs();
      enet_peer_timeout(bot->peer, 0, PEER_TIMEOUT_MS, PEER_TIMEOUT_MS);
      pb::Envelope envelope;
      pb::Authenticate* auth = envelope.mutable_request()->mutable_authenticate();
      auth->set_application_id("fourinarow");
      auth->set_app_version(_state.options.appVersion);
      auth->set_session_ticket(bot->ticket);
      auth->set_nickname("bot" + std::to_string(bot->index));
      auth->set_peer_timeout_ms(PEER_TIMEOUT_MS);
      Send(*bot, envelope);
      bot->authenticate = envelope.SerializeAsString();  // with the request id Send gave it
      bot->authenticateSentUs = NowUs();
      return;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      if (!bot) return;
      bot->peer = nullptr;
      if (bot->slot) Release(bot->slot);
      bot->slot = nullptr;
      if (bot->phase == Bot::Phase::Connecting && bot->connectAttempts < CONNECT_ATTEMPTS) {
        Connect(*bot);  // the handshake was lost: a new one
        return;
      }
      if (bot->phase != Bot::Phase::Done) {
        Fail(*bot, bot->phase == Bot::Phase::Connecting ? ErrorKind::Connect : ErrorKind::Disconnected,
             std::string("connection ended while ") + PhaseName(bot->phase) + " (code " + std::to_string(event.data) +
                 ", port " + std::to_string(bot->realtimePort) + ")",
             true);
      }
      return;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      pb::Envelope envelope;
      bool parsed = envelope.ParseFromArray(event.packet->data, static_cast<int>(event.packet->dataLength));
      enet_packet_destroy(event.packet);
      if (!bot || bot->phase == Bot::Phase::Done) return;
      bot->progressUs = NowUs();
      if (!parsed) {
        Fail(*bot, ErrorKind::OperationFailed, "a packet that is not an envelope", false);
        return;
      }
      if (envelope.has_notification()) OnNotification(*bot, envelope.notification());
      return;
    }
    case ENET_EVENT_TYPE_NONE: return;
  }
}

void Worker::OnNotification(Bot& bot, const pb::Notification& note) {
  switch (note.kind_case()) {
    case pb::Notification::kJoinedLobby:
      OnLobby(bot);
      return;
    case pb::Notification::kJoinedRoom: {
      const pb::JoinedRoom& joined = note.joined_room();
      bot.moveToRoom.clear();
      ResetRoom(bot);
      bot.phase = Bot::Phase::InRoom;
      bot.room = joined.room_name();
      bot.actor = joined.actor_number();
      bot.masterActor = joined.master_actor_number();
      bot.clock = _state.clocks.For(bot.room);
      int active = 0;
      for (const pb::Player& player : joined.players()) active += player.inactive() ? 0 : 1;
      bot.opponentPresent = active >= 2;
      if (bot.actor == bot.masterActor) {
        pb::EventContent content;
        content.set_text(Profile(bot));
        Raise(bot, MASTER_PROFILE, content, pb::RECEIVERS_OTHERS, true);
      } else {
        pb::EventContent content;
        content.set_text(Profile(bot));
        Raise(bot, JOINER_PROFILE, content, pb::RECEIVERS_MASTER);
      }
      if (!bot.opponentPresent) {
        std::uniform_int_distribution<int64_t> wait(GIVE_UP_MIN_US, GIVE_UP_MAX_US);
        Schedule(bot, Bot::Timer::GiveUpWaiting, NowUs() + wait(bot.random));
      }
      return;
    }
    case pb::Notification::kPlayerEntered:
      if (bot.phase != Bot::Phase::InRoom || bot.opponentPresent) return;
      bot.opponentPresent = true;
      if (bot.timer == Bot::Timer::GiveUpWaiting) bot.timer = Bot::Timer::None;
      return;
    case pb::Notification::kPlayerLeft:
      if (bot.phase != Bot::Phase::InRoom) return;
      // After a game of a counted run both leave; anything else ends the match early.
      if (bot.gameOverSeen && _state.options.holdSeconds <= 0) return;
      if (!bot.gameStarted) {
        // The other gave up waiting just as we joined: we hold the room now and wait in it.
        bot.opponentPresent = false;
        std::uniform_int_distribution<int64_t> wait(GIVE_UP_MIN_US, GIVE_UP_MAX_US);
        Schedule(bot, Bot::Timer::GiveUpWaiting, NowUs() + wait(bot.random));
        return;
      }
      if (!_state.stopAll.load()) Fail(bot, ErrorKind::OpponentLeft, "in room " + bot.room, false);
      LeaveRoom(bot);
      return;
    case pb::Notification::kMasterChanged:
      bot.masterActor = note.master_changed().master_actor_number();
      if (bot.phase == Bot::Phase::InRoom && !bot.gameStarted && bot.actor == bot.masterActor) {
        pb::EventContent content;
        content.set_text(Profile(bot));
        Raise(bot, MASTER_PROFILE, content, pb::RECEIVERS_OTHERS, true);
      }
      return;
    case pb::Notification::kEventDelivered: {
      const pb::EventDelivered& delivered = note.event_delivered();
      if (bot.phase != Bot::Phase::InRoom) return;
      ++_stats.eventsReceived;
      OnRoomEvent(bot, delivered.code(), delivered.content(), delivered.sender_actor_number());
      return;
    }
    case pb::Notification::kOperationFailed: {
      const pb::OperationFailed& failed = note.operation_failed();
      if (failed.code() == pb::RealtimeCode::RoomOnOtherNode && bot.moveToRoom.empty()) {
        // The room is on another node: connect there with the same ticket and join it by name.
        const std::string& address = failed.room_address();
        size_t colon = address.rfind(':');
        if (colon != std::string::npos && !failed.room_name().empty()) {
          bot.moveToRoom = failed.room_name();
          bot.realtimeHost = address.substr(0, colon);
          bot.realtimePort = std::atoi(address.c_str() + colon + 1);
          ++_stats.moves;
          Redial(bot);
          return;
        }
      }
      const bool moveFailed = !bot.moveToRoom.empty() && failed.operation() == pb::OPERATION_JOIN_ROOM;
      bot.moveToRoom.clear();
      if ((failed.operation() == pb::OPERATION_JOIN_RANDOM_ROOM &&
           failed.code() == pb::RealtimeCode::NoRandomMatchFound) ||
          moveFailed) {
        bot.phase = Bot::Phase::Creating;
        pb::Envelope envelope;
        pb::CreateRoom* create = envelope.mutable_request()->mutable_create_room();
        create->set_max_players(2);
        (*create->mutable_custom_properties())["GameMode"] = "OnlineRandom";
        create->add_lobby_property_keys("GameMode");
        create->set_visible(true);
        create->set_open(true);
        create->set_player_ttl_ms(PLAYER_TTL_MS);
        Send(bot, envelope);
        return;
      }
      const std::string what = pb::Operation_Name(failed.operation()) + " " + std::to_string(failed.code()) + " " +
                               std::string(pb::RealtimeCodeName(failed.code())) + ": " + failed.message();
      if (failed.code() == pb::RealtimeCode::RateLimited) {
        Fail(bot, ErrorKind::RateLimited, what, false);
        return;
      }
      // Without its room or seat the bot cannot go on.
      bool fatal = failed.operation() == pb::OPERATION_JOIN_RANDOM_ROOM ||
                   failed.operation() == pb::OPERATION_CREATE_ROOM || failed.operation() == pb::OPERATION_AUTHENTICATE;
      Fail(bot, ErrorKind::OperationFailed, what, fatal);
      return;
    }
    case pb::Notification::kDisconnected: {
      const pb::Disconnected& cut = note.disconnected();
      Fail(bot, ErrorKind::Disconnected,
           pb::DisconnectCause_Name(cut.cause()) + " " + std::to_string(cut.code()) + ": " + cut.message(), true);
      return;
    }
    default:
      return;
  }
}

void Worker::OnLobby(Bot& bot) {
  ResetRoom(bot);
  bot.phase = Bot::Phase::Lobby;
  if (_state.stopAll.load()) {
    Finish(bot);
    return;
  }
  if (bot.moveToRoom.empty() && bot.homePort != 0 &&
      (bot.realtimePort != bot.homePort || bot.realtimeHost != bot.homeHost)) {
    bot.realtimeHost = bot.homeHost;
    bot.realtimePort = bot.homePort;
    Redial(bot);
    return;
  }
  if (!bot.holdsSeat) {
    bot.holdsSeat = _state.TakeSeat();
    if (!bot.holdsSeat) {
      Finish(bot);
      return;
    }
    bot.seekStartUs = NowUs();
  } else if (_state.stopSeeking.load()) {
    Finish(bot);
    return;
  }
  bot.phase = Bot::Phase::Seeking;
  pb::Envelope envelope;
  if (!bot.moveToRoom.empty()) {
    envelope.mutable_request()->mutable_join_room()->set_name(bot.moveToRoom);
    Send(bot, envelope);
    return;
  }
  pb::JoinRandomRoom* join = envelope.mutable_request()->mutable_join_random_room();
  (*join->mutable_expected_properties())["GameMode"] = "OnlineRandom";
  join->set_max_players(2);
  Send(bot, envelope);
}

// Plays the match by its event codes. The joiner's profile makes the master send code 5, code 2
// passes the turn, code 7 places a chip, code 3 ends the game and code 4 starts another in the
// same room.
void Worker::OnRoomEvent(Bot& bot, uint32_t code, const pb::EventContent& content, uint32_t sender) {
  const bool master = bot.actor == bot.masterActor;
  switch (code) {
    case JOINER_PROFILE:
      // NOTE: a joiner whose master left just after it entered is the master itself by the time its
      // code 0 arrives, and the service hands it back to it: that is no opponent.
      if (master && sender != bot.actor && bot.opponentPresent && content.has_text() && !bot.gameStarted) {
        pb::EventContent nothing;
        nothing.mutable_nothing();
        Raise(bot, GAME_START, nothing, pb::RECEIVERS_ALL);
      }
      return;
    case MASTER_PROFILE:
      return;  // the joiner knows its opponent; nothing to answer
    case GAME_START:
      // gameStarted is still false on the first code 5 in this room, so one search yields one
      // sample.
      if (!bot.gameStarted && _state.measuring.load()) {
        _stats.matchmakingUs.push_back(static_cast<int32_t>(NowUs() - bot.seekStartUs));
      }
      if (!bot.matchedOnce) {
        bot.matchedOnce = true;
        _state.botsMatchedOnce.fetch_add(1);
        _state.lastFirstMatchUs.store(NowUs());
      }
      StartGame(bot, 0, false);  // the master's code 2 names the first turn
      // Goes to all, the master included, so both bots learn the first turn through the same
      // CHANGE_TURN case.
      if (master) Raise(bot, CHANGE_TURN, Table({{"currentPlayerIndex", 0}, {"cellIndex", -1}}), pb::RECEIVERS_ALL);
      return;
    case RESTART: {
      if (!content.has_byte_value()) return;
      // The last winner's opponent starts (player 0 after a draw); no code 2 names it.
      StartGame(bot, content.byte_value() == 0 ? 1 : 0, true);
      return;
    }
    case CHANGE_TURN: {
      int next = IntAt(content, "currentPlayerIndex", -1);
      if (next != 0 && next != 1) return;
      bot.currentPlayer = next;
      // The 0 is a placeholder: Schedule works out the time of a Move itself.
      if (bot.gameRunning && next == bot.MyIndex()) Schedule(bot, Bot::Timer::Move, 0);
      return;
    }
    case CHIP: {
      if (sender == bot.actor) return;
      const int cell = IntAt(content, "cellIndex", -1);
      if (cell < 0) return;
      // Both bots number the chips of the room from 0, their own and the other's, so the count
      // names the same clock slot on both sides. It runs on across restarts; StartGame must not
      // reset it.
      const uint64_t chip = bot.chipsInRoom++;
      const int64_t now = NowUs();
      if (bot.clock) {
        // Takes the stamp and empties the slot in one step, so an old time is not measured again
        // when the numbering wraps round to this slot.
        int64_t sent = bot.clock->sentUs[chip % MoveClock::SLOTS].exchange(0);
        if (sent > 0 && _state.measuring.load()) {
          _stats.eventLatencyUs.push_back(static_cast<int32_t>(now - sent));
          _stats.eventLatencyByMoverUs[static_cast<size_t>(1 - bot.MyIndex())].push_back(static_cast<int32_t>(now - sent));
        }
      }
      const int opponent = 1 - bot.MyIndex();
      // The chip must come in the opponent's turn and lie where a drop in its column would land.
      // Anything else means the two boards differ, and playing on would only add errors.
      if (!bot.gameRunning || bot.currentPlayer != opponent || !bot.board.Contains(cell) ||
          bot.board.LandingCell(cell % COLUMNS) != cell) {
        Fail(bot, ErrorKind::Desync, "chip " + std::to_string(cell) + " in room " + bot.room, false);
        LeaveRoom(bot);
        return;
      }
      bot.board.Drop(cell % COLUMNS, ColorOf(opponent));
      bot.lastCell = cell;
      bot.lastChipUs = now;
      rules::Outcome outcome = rules::OutcomeAfterDrop(bot.board, cell);
      if (outcome == rules::Outcome::Win) {
        bot.gameRunning = false;  // the mover says so with code 3
      } else if (outcome == rules::Outcome::Draw) {
        bot.gameRunning = false;
        // After a draw both bots send code 3. The gameOverSeen check lets the first one end the
        // game and ignores the second.
        Raise(bot, GAME_OVER, Table({{"winner", -1}}, "isDraw", true), pb::RECEIVERS_ALL);
      }
      return;
    }
    case GAME_OVER:
      // A late code 3 of the room's last game (both players send one after a draw) can reach a bot
      // that has just joined the room: it ends no game of this bot.
      if (bot.gameStarted && !bot.gameOverSeen) EndGame(bot, BoolAt(content, "isDraw") ? 255 : IntAt(content, "winner", 255));
      return;
    default:
      return;
  }
}

void Worker::StartGame(Bot& bot, int firstPlayer, bool starterMoves) {
  bot.board.Clear();
  ++_stats.gamesStarted;
  bot.gameStarted = true;
  bot.gameRunning = true;
  bot.gameOverSeen = false;
  bot.currentPlayer = firstPlayer;
  bot.lastCell = -1;
  // Counts as the last chip, so in a hold the first move also waits a full period.
  bot.lastChipUs = NowUs();
  // A restart in the same room finds the flag set, so botsInGame counts the bot once until
  // ResetRoom takes it off.
  if (!bot.countedInGame) {
    bot.countedInGame = true;
    _state.botsInGame.fetch_add(1);
  }
  if (starterMoves && firstPlayer == bot.MyIndex()) Schedule(bot, Bot::Timer::Move, 0);
}

// Both bots run this, but the master alone counts the match, so one match adds 1 to
// matchesFinished and 2 to gamesEnded over the two bots. A hold keeps the room and lets the master
// restart after one period; otherwise seat and room are given up.
void Worker::EndGame(Bot& bot, int winner) {
  bot.gameOverSeen = true;
  bot.gameRunning = false;
  ++_stats.gamesEnded;
  // Reduced to 0, 1 or 255 because the Restart timer sends it as a byte value.
  bot.lastWinner = (winner == 0 || winner == 1) ? winner : 255;
  if (bot.timer == Bot::Timer::Move) bot.timer = Bot::Timer::None;
  if (bot.actor == bot.masterActor) {
    ++_stats.matchesFinished;
    _state.matchesFinished.fetch_add(1);
    _state.lastMatchUs.store(NowUs());
  }
  if (_state.options.holdSeconds > 0 && !_state.stopAll.load()) {
    if (bot.actor == bot.masterActor) Schedule(bot, Bot::Timer::Restart, NowUs() + static_cast<int64_t>(1e6 / _state.options.rate));
    return;
  }
  bot.holdsSeat = false;
  LeaveRoom(bot);
}

void Worker::Move(Bot& bot) {
  const int me = bot.MyIndex();
  // Checked again when the timer fires, as the turn or the game may have ended since it was set.
  if (!bot.gameRunning || bot.currentPlayer != me) return;
  int column = -1;
  if (_state.options.moves == MoveChoice::Computer) {
    BotRandom random(bot.random);
    rules::ComputerChoice choice = rules::ChooseComputerMove(bot.board, bot.lastCell, ColorOf(me), random);
    if (choice && bot.board.IsLegal(choice.column)) column = choice.column;
  }
  // Reached for random play, and also when the computer gave no choice or an illegal one.
  if (column < 0) {
    std::vector<int> legal = bot.board.LegalColumns();
    if (legal.empty()) return;
    column = legal[std::uniform_int_distribution<size_t>(0, legal.size() - 1)(bot.random)];
  }
  // The own board is updated here, since the chip goes to the others and does not come back.
  const int cell = bot.board.Drop(column, ColorOf(me));
  const uint64_t chip = bot.chipsInRoom++;
  std::atomic<int64_t>* stamp = bot.clock ? &bot.clock->sentUs[chip % MoveClock::SLOTS] : nullptr;
  Raise(bot, CHIP, Table({{"turnIndex", me}, {"cellIndex", cell}}), pb::RECEIVERS_OTHERS, false, stamp);
  // The chip has landed (no fall to wait for): the turn passes, or the game ends.
  ++_stats.movesSent;
  bot.lastCell = cell;
  bot.lastChipUs = NowUs();
  const int other = 1 - me;
  rules::Outcome outcome = rules::OutcomeAfterDrop(bot.board, cell);
  // After a win the turn still passes before code 3, which makes three messages; a draw sends two.
  // That is why Schedule waits for three tokens.
  if (outcome != rules::Outcome::Draw) {
    bot.currentPlayer = other;
    Raise(bot, CHANGE_TURN, Table({{"currentPlayerIndex", other}, {"cellIndex", cell}}), pb::RECEIVERS_ALL);
  }
  if (outcome == rules::Outcome::Win) {
    bot.gameRunning = false;
    Raise(bot, GAME_OVER, Table({{"winner", me}}, "isDraw", false), pb::RECEIVERS_ALL);
  } else if (outcome == rules::Outcome::Draw) {
    bot.gameRunning = false;
    Raise(bot, GAME_OVER, Table({{"winner", -1}}, "isDraw", true), pb::RECEIVERS_ALL);
  }
  if (bot.slot) {
    // Sends at once instead of at the end of the round, so the measured latency does not include
    // the work for other bots. Clearing the flag spares a second flush.
    enet_host_flush(bot.slot->host);
    bot.slot->dirty = false;
  }
}

// A bot has one timer at a time. Entries cannot be taken out of the queue, so a new token makes
// the older ones stale and RunTimers skips them.
void Worker::Schedule(Bot& bot, Bot::Timer timer, int64_t atUs) {
  const int64_t now = NowUs();
  if (timer == Bot::Timer::Move) {
    // A hold keeps each match at its rate; a counted run thinks a moment. Both wait for the tokens of
    // a move's three messages.
    atUs = _state.options.holdSeconds > 0 ? bot.lastChipUs + static_cast<int64_t>(1e6 / _state.options.rate)
                                          : now + int64_t{_state.options.thinkMs} * 1000;
    double tokens = Tokens(bot, now);
    // With 1 token left the bot waits (3 - 1) / 50 s, that is 40 ms, or longer if its move is due
    // later.
    if (tokens < 3) atUs = std::max(atUs, now + static_cast<int64_t>((3 - tokens) / CLIENT_RATE * 1e6));
  }
  bot.timer = timer;
  bot.timerToken++;
  _timers.push({std::max(atUs, now), &bot, bot.timerToken});
}

void Worker::RunTimers(int64_t nowUs) {
  while (!_timers.empty() && _timers.top().atUs <= nowUs) {
    Due due = _timers.top();
    _timers.pop();
    if (!due.bot) {
      EchoTick(nowUs);
      continue;
    }
    Bot& bot = *due.bot;
    // Drops entries replaced by a later Schedule or cancelled by ResetRoom, which also raises the
    // token.
    if (due.token != bot.timerToken || bot.phase != Bot::Phase::InRoom) continue;
    Bot::Timer timer = bot.timer;
    // Cleared before the action runs, because the action may schedule the bot's next timer.
    bot.timer = Bot::Timer::None;
    switch (timer) {
      case Bot::Timer::Move: Move(bot); break;
      case Bot::Timer::Restart: {
        pb::EventContent winner;
        winner.set_byte_value(static_cast<uint32_t>(bot.lastWinner));
        Raise(bot, RESTART, winner, pb::RECEIVERS_ALL);
        break;
      }
      case Bot::Timer::GiveUpWaiting:
        if (bot.opponentPresent) break;
        // The last bot of a counted run has nobody left to wait for.
        if (!_state.unlimitedSeats && _state.botsActive.load() <= 1) {
          bot.holdsSeat = false;
          Finish(bot);
        } else {
          LeaveRoom(bot);
        }
        break;
      case Bot::Timer::None: break;
    }
  }
}

void Worker::EchoTick(int64_t nowUs) {
  // Returning without a new entry ends the chain of ticks; a connect event starts it.
  if (!_echoConnected || _state.stopAll.load()) return;
  // One probe in flight; a lost one (a second without answer) is given up.
  if (_echoSentUs == 0 || nowUs - _echoSentUs > 1000000) {
    std::string payload(_echoBytes, 'e');
    ++_echoSequence;
    std::memcpy(payload.data(), &_echoSequence, sizeof _echoSequence);
    ENetPacket* packet = enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE);
    _echoSentUs = NowUs();
    if (enet_peer_send(_echoPeer, 0, packet) != 0) enet_packet_destroy(packet);
    enet_host_flush(_echoSlot->host);
  }
  _timers.push({nowUs + _echoIntervalUs, nullptr, 0});
}

void Worker::Redial(Bot& bot) {
  if (bot.peer) {
    bot.peer->data = nullptr;
    enet_peer_disconnect_now(bot.peer, 0);
    bot.peer = nullptr;
  }
  if (bot.slot) {
    Release(bot.slot);
    bot.slot->dirty = true;
    bot.slot = nullptr;
  }
  Connect(bot);
}

// Keeps the seat as the caller left it. The bot stays in Leaving until the lobby notification
// takes it to OnLobby.
void Worker::LeaveRoom(Bot& bot) {
  ResetRoom(bot);
  bot.phase = Bot::Phase::Leaving;
  pb::Envelope envelope;
  envelope.mutable_request()->mutable_leave_room()->set_mode(pb::LEAVE_MODE_FOR_GOOD);
  Send(bot, envelope);
}

// Clears what belongs to one room and can be called repeatedly, as the flag guards the shared
// counter. The seat, the search start and moveToRoom survive, for they span several rooms.
void Worker::ResetRoom(Bot& bot) {
  if (bot.countedInGame) {
    bot.countedInGame = false;
    _state.botsInGame.fetch_sub(1);
  }
  bot.clock.reset();
  bot.room.clear();
  bot.opponentPresent = false;
  bot.chipsInRoom = 0;
  bot.gameRunning = false;
  bot.gameOverSeen = false;
  bot.gameStarted = false;
  bot.timer = Bot::Timer::None;
  bot.timerToken++;
}

// The check for Done makes repeated calls harmless, so _done and botsActive change once per bot.
// The peer pointer stays until the disconnect event arrives and gives the slot's place back.
void Worker::Finish(Bot& bot) {
  if (bot.phase == Bot::Phase::Done) return;
  ResetRoom(bot);
  if (bot.peer) {
    enet_peer_disconnect(bot.peer, 0);
    if (bot.slot) bot.slot->dirty = true;
  }
  bot.phase = Bot::Phase::Done;
  ++_done;
  _state.botsActive.fetch_sub(1);
}

// Records the error and ends the bot only when fatal. Otherwise the caller decides what follows,
// such as leaving the room after a desync.
void Worker::Fail(Bot& bot, ErrorKind kind, const std::string& what, bool fatal) {
  _stats.Error(kind, "bot " + std::to_string(bot.index) + ": " + what);
  if (fatal) Finish(bot);
}

void Worker::SendLateAuthenticateAgain(Bot& bot, int64_t nowUs) {
  if (bot.peer && bot.authenticateRedials < pb::realtime_limits::AUTHENTICATE_REDIALS &&
      nowUs - bot.progressUs >= pb::realtime_limits::AUTHENTICATE_REDIAL_MS * int64_t{1000}) {
    // As the game: the connection is given up and made afresh.
    ++bot.authenticateRedials;
    Redial(bot);
    return;
  }
  if (!bot.peer || nowUs - bot.authenticateSentUs < pb::realtime_limits::AUTHENTICATE_RESEND_MS * int64_t{1000}) return;
  bot.authenticateSentUs = nowUs;
  ENetPacket* packet = enet_packet_create(bot.authenticate.data(), bot.authenticate.size(), ENET_PACKET_FLAG_UNSEQUENCED);
  if (enet_peer_send(bot.peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  if (bot.slot) bot.slot->dirty = true;
}

double Worker::Tokens(Bot& bot, int64_t nowUs) {
  // Refills for the time since the last call: 200 ms add 10 tokens, capped at 100.
  bot.tokens = std::min(CLIENT_BURST, bot.tokens + static_cast<double>(nowUs - bot.tokensAtUs) * CLIENT_RATE / 1e6);
  bot.tokensAtUs = nowUs;
  return bot.tokens;
}

// Completes the envelope with version and request id and queues it as a reliable packet; it leaves
// with the next flush. Returns false without a connection or when ENet refuses the packet.
bool Worker::Send(Bot& bot, pb::Envelope& envelope, std::atomic<int64_t>* stamp) {
  if (!bot.peer) return false;
  envelope.set_version(pb::REALTIME_PROTOCOL_VERSION);
  if (envelope.has_request()) envelope.mutable_request()->set_request_id(bot.nextRequest++);
  std::string bytes = envelope.SerializeAsString();
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // Stamped before the packet is queued, so the time is in place before the opponent's worker can
  // receive the chip.
  if (stamp) stamp->store(NowUs());
  if (enet_peer_send(bot.peer, 0, packet) != 0) {
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // free.
    enet_packet_destroy(packet);
    return false;
  }
  // Refills first, so that the token is taken from the current balance. A refused packet costs
  // nothing.
  Tokens(bot, NowUs());
  bot.tokens -= 1;
  if (bot.slot) bot.slot->dirty = true;
  return true;
}

void Worker::Raise(Bot& bot, uint32_t code, const pb::EventContent& content, int receivers, bool cache,
                   std::atomic<int64_t>* stamp) {
  pb::Envelope envelope;
  pb::RaiseEvent* raise = envelope.mutable_request()->mutable_raise_event();
  raise->set_code(code);
  *raise->mutable_content() = content;
  raise->set_receivers(static_cast<pb::Receivers>(receivers));
  raise->set_cache(cache);
  Send(bot, envelope, stamp);
}

}  // namespace fourinarow::loadgen

// RealtimeClient: the link's events, the envelopes both ways, and the room state it mirrors.
#include "platform/realtime/RealtimeClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/net/Link.h"
#include "platform/net/LinkFactory.h"
#include "protocol/RealtimeCodes.h"
#include "realtime.pb.h"

namespace fourinarow::realtime {
namespace pb = ::fourinarow::protocol;
namespace limits = pb::realtime_limits;

// The plain enums mirror the wire's values.
static_assert(static_cast<int>(Operation::SetKeepAlive) == pb::OPERATION_SET_KEEP_ALIVE);
static_assert(static_cast<int>(Operation::RaiseEvent) == pb::OPERATION_RAISE_EVENT);
static_assert(static_cast<int>(DisconnectCause::ServerShutdown) == pb::DISCONNECT_CAUSE_SERVER_SHUTDOWN);
static_assert(static_cast<int>(DisconnectCause::SlowClient) == pb::DISCONNECT_CAUSE_SLOW_CLIENT);
static_assert(pb::Operation_ARRAYSIZE == static_cast<int>(Operation::SetKeepAlive) + 1);
static_assert(pb::DisconnectCause_ARRAYSIZE == static_cast<int>(DisconnectCause::SlowClient) + 1);

namespace {
void ToWire(const EventContent& content, pb::EventContent* out) {
  if (const auto* text = std::get_if<std::string>(&content)) {
    out->set_text(*text);
  } else if (const auto* table = std::get_if<EventTable>(&content)) {
    auto* entries = out->mutable_table()->mutable_entries();
    for (const auto& [key, value] : *table) {
      pb::TableValue& wire = (*entries)[key];
      if (const auto* number = std::get_if<int32_t>(&value)) {
        wire.set_int_value(*number);
      } else {
        wire.set_bool_value(std::get<bool>(value));
      }
    }
  } else if (const auto* byte = std::get_if<uint8_t>(&content)) {
    out->set_byte_value(*byte);
  } else {
    out->mutable_nothing();
  }
}

EventContent FromWire(const pb::EventContent& content) {
  switch (content.value_case()) {
    case pb::EventContent::kText: return content.text();
    case pb::EventContent::kByteValue: return static_cast<uint8_t>(content.byte_value());
    case pb::EventContent::kTable: {
      EventTable table;
      for (const auto& [key, value] : content.table().entries()) {
        if (value.value_case() == pb::TableValue::kBoolValue) {
          table[key] = value.bool_value();
        } else {
          table[key] = value.int_value();
        }
      }
      return table;
    }
    default: return std::monostate{};
  }
}

RoomPlayer FromWire(const pb::Player& player) {
  return RoomPlayer{static_cast<int>(player.actor_number()), player.nickname(), player.player_id(), player.inactive()};
}

DisconnectCause CauseOfCode(int code) {
  namespace Code = pb::RealtimeCode;
  switch (code) {
    case Code::InvalidTicket: return DisconnectCause::InvalidTicket;
    case Code::WrongVersion: return DisconnectCause::WrongVersion;
    case Code::MaxConcurrentUsers: return DisconnectCause::MaxCcuReached;
    case Code::RateLimited: return DisconnectCause::RateLimited;
    case Code::AuthenticationTimeout: return DisconnectCause::AuthenticationTimeout;
    case Code::BadMessage: return DisconnectCause::BadMessages;
    case Code::ConnectionReplaced: return DisconnectCause::Replaced;
    case Code::ServerShutdown: return DisconnectCause::ServerShutdown;
    case Code::SlowClient: return DisconnectCause::SlowClient;
    default: return DisconnectCause::None;
  }
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

RealtimeClient::RealtimeClient(RealtimeListener* listener) : _listener(listener) {}

RealtimeClient::~RealtimeClient() { Close(); }

bool RealtimeClient::Connect(const std::string& host, int port, const std::string& appId,
                             const std::string& version, const std::string& ticket, const std::string& nickname) {
  _address = _homeAddress = host;
  _port = _homePort = port;
  _searchAtHome = _hideLobbyJoin = false;
  _appId = appId;
  _version = version;
  _ticket = ticket;
  _nickname = nickname;
  _rejoinAfterConnect = false;
  _moveToRoom.clear();
  return Open();
}

bool RealtimeClient::ReconnectAndRejoin() {
  if (_address.empty()) return false;
  _searchAtHome = _hideLobbyJoin = false;
  _rejoinAfterConnect = !_room.name.empty();
  bool rejoin = _rejoinAfterConnect;
  bool opened = Open(RECONNECT_TIMEOUT_MS);
  _rejoinAfterConnect = rejoin && opened;
  return opened;
}

bool RealtimeClient::MoveToNode(const std::string& address, const std::string& room, Operation operation) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || room.empty()) return false;
  int port = std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return false;
  _address = address.substr(0, colon);
  _port = port;
  _moveToRoom = room;
  _moveOperation = operation;
  _rejoinAfterConnect = false;
  if (Open()) return true;
  _moveToRoom.clear();
  return false;
}

bool RealtimeClient::Open(uint32_t connectTimeoutMs) {
  Close();
  _causeFromServer = false;
  _keepAlivePings.clear();
  if (!_link) _link = net::MakeLink();
  if (!_link) return false;
  net::LinkSettings settings;
  settings.mtu = limits::MTU;
  settings.channels = limits::CHANNELS;
  settings.pingIntervalMs = PING_INTERVAL_MS;
  settings.connectTimeoutMs = connectTimeoutMs;
  settings.keepAliveMs = KeepAliveMs();
  settings.silenceLimitMs = SILENCE_LIMIT_MS;
  if (!_link->Connect({.host = _address, .port = _port, .webSocketPath = REALTIME_WS_PATH}, settings)) return false;
  _phase = Phase::Connecting;
  _redialsLeft = limits::AUTHENTICATE_REDIALS;
  return true;
}

void RealtimeClient::Close() {
  // NOTE: the link's Closed(ByClient) reaches the listener only after Disconnect; a Connect
  // right after drops it with the old connection.
  if (_link) _link->Close();
  _phase = Phase::Idle;
  _inLobby = false;
  _inRoom = false;
}

void RealtimeClient::Disconnect() {
  if (_phase == Phase::Idle) return;
  Close();
  _lastCause = DisconnectCause::ClientRequest;
  _lastCode = 0;
  _lastMessage = "disconnected at the client's request";
}

uint32_t RealtimeClient::KeepAliveMs() const {
  return std::clamp<uint32_t>(_keepAliveSeconds * 1000, limits::MIN_PEER_TIMEOUT_MS, limits::MAX_PEER_TIMEOUT_MS);
}

void RealtimeClient::SetKeepAlive(uint32_t seconds) {
  _keepAliveSeconds = std::min(seconds, limits::MAX_PEER_TIMEOUT_MS / 1000);
  if (_link) _link->SetKeepAlive(KeepAliveMs());
  if (_phase != Phase::Ready) return;
  pb::Request request;
  request.mutable_set_keep_alive()->set_peer_timeout_ms(_keepAliveSeconds * 1000);
  Send(request);
}

void RealtimeClient::Service() {
  // NOTE: a listener callback may call Disconnect or Connect, which close or reconnect the link:
  // the link drops the old connection's remaining events itself.
  net::LinkEvent event;
  while (_link && _link->Service(event)) {
    switch (event.type) {
      case net::LinkEventType::Connected: OnLinkConnected(); break;
      case net::LinkEventType::Message: OnPacket(event.bytes); break;
      case net::LinkEventType::Closed: OnLinkClosed(event); return;
    }
  }
  if (_link && _phase == Phase::Ready && _link->PingDue()) SendKeepAlivePing();
  if (_link && _phase == Phase::Authenticating) WhileAuthenticating();
}

void RealtimeClient::WhileAuthenticating() {
  const uint64_t now = NowMs();
  if (_authenticateCopied && _redialsLeft > 0 &&
      now - _authenticatingSinceMs >= static_cast<uint64_t>(limits::AUTHENTICATE_REDIAL_MS)) {
    // NOTE: the game does not see this: the new connection's OnConnected is the first it hears.
    const int left = _redialsLeft - 1;
    if (Open()) _redialsLeft = left;
    return;
  }
  if (now - _authenticateSentMs < static_cast<uint64_t>(limits::AUTHENTICATE_RESEND_MS)) return;
  _authenticateSentMs = now;
  _authenticateCopied = _link->SendCopy(_authenticate) || _authenticateCopied;
}

void RealtimeClient::OnLinkConnected() {
  _phase = Phase::Authenticating;
  pb::Request request;
  pb::Authenticate* auth = request.mutable_authenticate();
  auth->set_application_id(_appId);
  auth->set_app_version(_version);
  auth->set_session_ticket(_ticket);
  auth->set_nickname(_nickname);
  auth->set_peer_timeout_ms(_keepAliveSeconds * 1000);
  _authenticate = Framed(request);
  _authenticateSentMs = _authenticatingSinceMs = NowMs();
  _authenticateCopied = false;
  SendRaw(_authenticate);
}

void RealtimeClient::OnLinkClosed(const net::LinkEvent& event) {
  _searchAtHome = _hideLobbyJoin = false;
  if (event.cause != net::LinkCloseCause::ByClient && !_causeFromServer) {
    // The Disconnected notification did not arrive before the disconnect: the code it carries is
    // also the disconnect's data. Without either the connection was lost (or never came up).
    const bool coded = event.cause == net::LinkCloseCause::ByServer && event.code != 0;
    _lastCode = coded ? static_cast<int>(event.code) : 0;
    _lastCause = coded ? CauseOfCode(_lastCode) : DisconnectCause::Timeout;
    _lastMessage = coded ? "the server closed the connection (" + std::string(pb::RealtimeCodeName(_lastCode)) + ")"
                         : "the connection was lost";
  }
  _phase = Phase::Idle;
  _inLobby = false;
  _inRoom = false;
  if (_listener) _listener->OnDisconnected(_lastCause, _lastCode, _lastMessage);
}

void RealtimeClient::SendKeepAlivePing() {
  const uint32_t id = _nextRequestId;
  pb::Request request;
  request.mutable_ping()->set_client_time_ms(NowMs());
  if (Send(request)) _keepAlivePings.push_back(id);
}

void RealtimeClient::OnPacket(const std::string& bytes) {
  pb::Envelope envelope;
  if (!envelope.ParseFromString(bytes)) return;
  if (envelope.version() != pb::REALTIME_PROTOCOL_VERSION) return;
  OnEnvelope(envelope);
}

void RealtimeClient::OnEnvelope(const pb::Envelope& envelope) {
  if (envelope.has_reply()) {
    const pb::Reply& reply = envelope.reply();
    if (reply.has_authenticated()) {
      _phase = Phase::Ready;
      _playerId = reply.authenticated().player_id();
      if (_searchAtHome) {
        // NOTE: as for a move, the game already saw this connection.
        _searchAtHome = false;
        JoinRandomRoom(_homeSearchProperties, _homeSearchMaxPlayers);
        return;
      }
      if (!_moveToRoom.empty()) {
        // NOTE: the game already saw this connection; the move stays out of its sight.
        JoinRoom(_moveToRoom);
        return;
      }
      if (_listener) _listener->OnConnected(_playerId);
      if (_rejoinAfterConnect) {
        _rejoinAfterConnect = false;
        RejoinRoom(_room.name);
      }
    } else if (reply.has_pong()) {
      const auto roundTripMs = static_cast<uint32_t>(NowMs() - reply.pong().client_time_ms());
      if (_link) _link->NoteRoundTrip(roundTripMs);
      auto ours = std::find(_keepAlivePings.begin(), _keepAlivePings.end(), reply.request_id());
      if (ours != _keepAlivePings.end()) {
        _keepAlivePings.erase(ours);
      } else if (_listener) {
        _listener->OnPong(roundTripMs);
      }
    }
    return;
  }
  if (!envelope.has_notification()) return;
  const pb::Notification& note = envelope.notification();
  switch (note.kind_case()) {
    case pb::Notification::kJoinedLobby:
      _inLobby = true;
      if (_hideLobbyJoin) {
        _hideLobbyJoin = false;
        break;
      }
      if (_listener && _moveToRoom.empty()) _listener->OnJoinedLobby();
      break;
    case pb::Notification::kLeftLobby:
      _inLobby = false;
      if (_listener) _listener->OnLeftLobby();
      break;
    case pb::Notification::kJoinedRoom: {
      const pb::JoinedRoom& joined = note.joined_room();
      _moveToRoom.clear();
      _inLobby = false;
      _inRoom = true;
      _room = RoomInfo{};
      _room.name = joined.room_name();
      _room.localActorNumber = static_cast<int>(joined.actor_number());
      _room.masterActorNumber = static_cast<int>(joined.master_actor_number());
      for (const pb::Player& player : joined.players()) _room.players.push_back(FromWire(player));
      _room.customProperties.insert(joined.custom_properties().begin(), joined.custom_properties().end());
      _room.maxPlayers = static_cast<int>(joined.max_players());
      _room.visible = joined.visible();
      _room.open = joined.open();
      _room.playerTtlMs = joined.player_ttl_ms();
      _room.created = joined.created();
      _room.rejoined = joined.rejoined();
      if (_listener) _listener->OnJoinedRoom(_room);
      break;
    }
    case pb::Notification::kPlayerEntered: {
      RoomPlayer player = FromWire(note.player_entered().player());
      auto it = std::find_if(_room.players.begin(), _room.players.end(),
                             [&](const RoomPlayer& p) { return p.actorNumber == player.actorNumber; });
      if (it != _room.players.end()) {
        *it = player;
      } else {
        _room.players.push_back(player);
      }
      if (_listener) _listener->OnPlayerEntered(player, note.player_entered().rejoined());
      break;
    }
    case pb::Notification::kPlayerLeft: {
      int actor = static_cast<int>(note.player_left().actor_number());
      bool inactive = note.player_left().inactive();
      if (inactive) {
        for (RoomPlayer& p : _room.players) {
          if (p.actorNumber == actor) p.inactive = true;
        }
      } else {
        std::erase_if(_room.players, [&](const RoomPlayer& p) { return p.actorNumber == actor; });
      }
      if (_listener) _listener->OnPlayerLeft(actor, inactive);
      break;
    }
    case pb::Notification::kPlayerChanged: {
      RoomPlayer player = FromWire(note.player_changed().player());
      for (RoomPlayer& p : _room.players) {
        if (p.actorNumber == player.actorNumber) p.nickname = player.nickname;
      }
      if (_listener) _listener->OnPlayerChanged(player);
      break;
    }
    case pb::Notification::kMasterChanged:
      _room.masterActorNumber = static_cast<int>(note.master_changed().master_actor_number());
      if (_listener) _listener->OnMasterChanged(_room.masterActorNumber);
      break;
    case pb::Notification::kRoomFlagsChanged:
      _room.open = note.room_flags_changed().open();
      _room.visible = note.room_flags_changed().visible();
      if (_listener) _listener->OnRoomFlagsChanged(_room.open, _room.visible);
      break;
    case pb::Notification::kEventDelivered: {
      const pb::EventDelivered& event = note.event_delivered();
      if (_listener) {
        _listener->OnEvent(static_cast<uint8_t>(event.code()), FromWire(event.content()),
                           static_cast<int>(event.sender_actor_number()));
      }
      break;
    }
    case pb::Notification::kOperationFailed: {
      const pb::OperationFailed& failed = note.operation_failed();
      if (failed.code() == pb::RealtimeCode::RoomOnOtherNode && _moveToRoom.empty() &&
          MoveToNode(failed.room_address(), failed.room_name(), static_cast<Operation>(failed.operation()))) {
        break;
      }
      if (!_moveToRoom.empty()) {
        // The room went (or filled) before this client reached it: for a random join that is "no match".
        _moveToRoom.clear();
        int code = _moveOperation == Operation::JoinRandomRoom ? pb::RealtimeCode::NoRandomMatchFound : failed.code();
        if (_listener) _listener->OnOperationFailed(_moveOperation, code, failed.message());
        break;
      }
      if (_listener) {
        _listener->OnOperationFailed(static_cast<Operation>(failed.operation()), failed.code(), failed.message());
      }
      break;
    }
    case pb::Notification::kDisconnected:
      _causeFromServer = true;
      _lastCause = static_cast<DisconnectCause>(note.disconnected().cause());
      _lastCode = note.disconnected().code();
      _lastMessage = note.disconnected().message();
      break;
    default: break;
  }
}

bool RealtimeClient::Send(const pb::Request& request) {
  if (!_link || _phase == Phase::Idle || _phase == Phase::Connecting) return false;
  std::string bytes = Framed(request);
  return !bytes.empty() && SendRaw(bytes);
}

std::string RealtimeClient::Framed(const pb::Request& request) {
  pb::Envelope envelope;
  envelope.set_version(pb::REALTIME_PROTOCOL_VERSION);
  *envelope.mutable_request() = request;
  envelope.mutable_request()->set_request_id(_nextRequestId++);
  std::string bytes = envelope.SerializeAsString();
  if (bytes.size() > limits::MAX_MESSAGE_BYTES) return {};
  return bytes;
}

bool RealtimeClient::SendRaw(const std::string& bytes) { return _link && _link->Send(bytes); }

bool RealtimeClient::JoinLobby() {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  request.mutable_join_lobby();
  return Send(request);
}

bool RealtimeClient::JoinRandomRoom(const std::map<std::string, std::string>& expectedProperties,
                                    uint8_t maxPlayers) {
  if (!IsConnectedAndReady()) return false;
  if (!_inRoom && _homePort != 0 && (_address != _homeAddress || _port != _homePort)) {
    // Back to the node of the login first; the search goes from there (see _homeAddress).
    _address = _homeAddress;
    _port = _homePort;
    _moveToRoom.clear();
    _rejoinAfterConnect = false;
    if (!Open()) return false;
    _searchAtHome = _hideLobbyJoin = true;
    _homeSearchProperties = expectedProperties;
    _homeSearchMaxPlayers = maxPlayers;
    return true;
  }
  pb::Request request;
  pb::JoinRandomRoom* join = request.mutable_join_random_room();
  join->mutable_expected_properties()->insert(expectedProperties.begin(), expectedProperties.end());
  join->set_max_players(maxPlayers);
  return Send(request);
}

bool RealtimeClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  pb::CreateRoom* create = request.mutable_create_room();
  create->set_name(name);
  create->set_max_players(options.maxPlayers);
  create->mutable_custom_properties()->insert(options.customProperties.begin(), options.customProperties.end());
  for (const std::string& key : options.lobbyPropertyKeys) create->add_lobby_property_keys(key);
  create->set_visible(options.visible);
  create->set_open(options.open);
  create->set_player_ttl_ms(options.playerTtlMs);
  return Send(request);
}

bool RealtimeClient::JoinRoom(const std::string& name) {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  request.mutable_join_room()->set_name(name);
  return Send(request);
}

bool RealtimeClient::RejoinRoom(const std::string& name) {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  request.mutable_rejoin_room()->set_name(name);
  return Send(request);
}

bool RealtimeClient::LeaveRoom(LeaveMode mode) {
  if (!IsConnectedAndReady() || !_inRoom) return false;
  pb::Request request;
  request.mutable_leave_room()->set_mode(mode == LeaveMode::ForGood ? pb::LEAVE_MODE_FOR_GOOD
                                                                    : pb::LEAVE_MODE_INACTIVE);
  _inRoom = false;
  return Send(request);
}

bool RealtimeClient::SetNickname(const std::string& nickname) {
  _nickname = nickname;
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  request.mutable_set_nickname()->set_nickname(nickname);
  return Send(request);
}

bool RealtimeClient::SetRoomOpen(bool open) {
  if (!IsConnectedAndReady() || !_inRoom) return false;
  pb::Request request;
  request.mutable_set_room_flags()->set_open(open);
  return Send(request);
}

bool RealtimeClient::SetRoomVisible(bool visible) {
  if (!IsConnectedAndReady() || !_inRoom) return false;
  pb::Request request;
  request.mutable_set_room_flags()->set_visible(visible);
  return Send(request);
}

bool RealtimeClient::RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers,
                                EventCaching caching) {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  pb::RaiseEvent* raise = request.mutable_raise_event();
  raise->set_code(code);
  ToWire(content, raise->mutable_content());
  raise->set_receivers(receivers == Receivers::All      ? pb::RECEIVERS_ALL
                       : receivers == Receivers::Master ? pb::RECEIVERS_MASTER
                                                        : pb::RECEIVERS_OTHERS);
  raise->set_cache(caching == EventCaching::AddToRoomCache);
  return Send(request);
}

bool RealtimeClient::SendPing() {
  if (!IsConnectedAndReady()) return false;
  pb::Request request;
  request.mutable_ping()->set_client_time_ms(NowMs());
  return Send(request);
}

bool RealtimeClient::IsConnected() const {
  return _link && _link->IsConnected() && _phase != Phase::Idle && _phase != Phase::Connecting;
}

bool RealtimeClient::IsConnectedAndReady() const { return _link && _link->IsConnected() && _phase == Phase::Ready; }

int RealtimeClient::PlayerCount() const {
  if (!_inRoom) return 0;
  return static_cast<int>(std::count_if(_room.players.begin(), _room.players.end(),
                                        [](const RoomPlayer& p) { return !p.inactive; }));
}

int RealtimeClient::PingMs() const { return IsConnected() ? _link->RoundTripMs() : 0; }

}  // namespace fourinarow::realtime

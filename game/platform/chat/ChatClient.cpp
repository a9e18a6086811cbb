// ChatClient: the ENet connection, the envelopes both ways, the subscribed channels it mirrors.
#include "platform/chat/ChatClient.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

#include "chat.pb.h"
#include "protocol/ChatCodes.h"

namespace fourinarow::chat {
namespace pb = ::fourinarow::protocol::chat;
namespace limits = ::fourinarow::protocol::chat_limits;
namespace Code = ::fourinarow::protocol::ChatCode;

namespace {
// The function-local static runs enet_initialize once, on the first call, and keeps its outcome:
// after a failure every later Connect returns false without a retry.
bool EnsureEnet() {
  static const bool ready = enet_initialize() == 0;
  return ready;
}

// Reads the steady clock, so a change of the system time cannot distort a ping. The value has
// meaning only against another reading on this machine, which is why the pong has to bring back
// the client's own time.
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Serves both ways a code arrives: the server's disconnect notification and the data word of
// ENet's disconnect event. An unlisted code gives None, while the caller still keeps the number in
// _lastCode.
ChatDisconnectCause CauseOfCode(int code) {
  switch (code) {
    case Code::InvalidTicket: return ChatDisconnectCause::InvalidTicket;
    case Code::WrongVersion: return ChatDisconnectCause::WrongVersion;
    case Code::MaxConcurrentUsers: return ChatDisconnectCause::MaxConcurrentUsers;
    case Code::RateLimited: return ChatDisconnectCause::RateLimited;
    case Code::BadMessage: return ChatDisconnectCause::BadMessages;
    case Code::AuthenticationTimeout: return ChatDisconnectCause::AuthenticationTimeout;
    case Code::ConnectionReplaced: return ChatDisconnectCause::Replaced;
    case Code::ServerShutdown: return ChatDisconnectCause::ServerShutdown;
    case Code::SlowClient: return ChatDisconnectCause::SlowClient;
    case Code::ServerError: return ChatDisconnectCause::ServerError;
    default: return ChatDisconnectCause::None;
  }
}

// Sizes are in bytes, not characters: a two-byte UTF-8 letter uses up two of `max`. A text of
// exactly `max` bytes still fits.
bool FitsText(const std::string& text, size_t max, bool allowEmpty) {
  return text.size() <= max && (allowEmpty || !text.empty());
}

// One empty or overlong id refuses the whole list, so a request is never sent with part of what
// the caller asked for.
bool FitsIds(const std::vector<std::string>& ids) {
  if (ids.empty() || ids.size() > limits::MAX_FOLLOWED) return false;
  return std::all_of(ids.begin(), ids.end(),
                     [](const std::string& id) { return FitsText(id, limits::MAX_NAME_BYTES, false); });
}

bool FitsChannels(const std::vector<std::string>& channels) {
  if (channels.empty() || channels.size() > limits::MAX_CHANNELS) return false;
  return std::all_of(channels.begin(), channels.end(), [](const std::string& channel) {
    return FitsText(channel, limits::MAX_CHANNEL_NAME_BYTES, false);
  });
}
}  // namespace

ChatClient::ChatClient(ChatListener* listener) : _listener(listener) {}

ChatClient::~ChatClient() { Close(); }

// The arguments are copied into members because the application id, version and ticket are first
// needed in a later Service(), when the ENet connection stands and the authenticate request is
// built.
bool ChatClient::Connect(const std::string& host, int port, const std::string& appId, const std::string& chatVersion,
                         const std::string& ticket) {
  _address = host;
  _port = port;
  _appId = appId;
  _version = chatVersion;
  _ticket = ticket;
  return Open();
}

// Drops any earlier connection first, without telling the listener, and clears a pending
// OnDisconnected so that the old connection's end isn't reported against the new one. When a step
// fails the client stays Idle and the return value is the only signal.
bool ChatClient::Open() {
  Close();
  _disconnectPending = false;
  _causeFromServer = false;
  _userId.clear();
  if (!EnsureEnet()) return false;
  ENetAddress address{};
  if (enet_address_set_host(&address, _address.c_str()) != 0) return false;
  address.port = static_cast<enet_uint16>(_port);
  // A host without a bind address takes no incoming connections; it has room for one peer, and the
  // two zeros leave the bandwidth unlimited.
  _host = enet_host_create(nullptr, 1, limits::CHANNELS, 0, 0);
  if (!_host) return false;
  // ENet discards packets whose checksum does not match, so both ends must use the same function;
  // it has to be set before the first packet goes out.
  _host->checksum = enet_crc32;
  _host->mtu = limits::MTU;
  _peer = enet_host_connect(_host, &address, limits::CHANNELS, 0);
  if (!_peer) {
    Close();
    return false;
  }
  enet_peer_ping_interval(_peer, PING_INTERVAL_MS);
  // With minimum and maximum equal, ENet gives up once a reliable command has gone unacknowledged
  // for 10000 ms, whatever the retry count. ApplyKeepAlive replaces this limit when the connection
  // stands.
  enet_peer_timeout(_peer, 0, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_MS);
  SetState(ChatState::Connecting);
  return true;
}

// The peer lives inside the host, so it is disconnected and forgotten before the host is
// destroyed. _userId and the last cause are left as they were.
void ChatClient::Close() {
  if (_peer) {
    // Tells the server at once and raises no local disconnect event, which is why Disconnect() has
    // to queue its own report.
    enet_peer_disconnect_now(_peer, 0);
    _peer = nullptr;
  }
  if (_host) {
    enet_host_flush(_host);
    enet_host_destroy(_host);
    _host = nullptr;
  }
  _channels.clear();
  // NOTE: no listener call from here: Close runs in the destructor too.
  _state = ChatState::Idle;
}

void ChatClient::SetState(ChatState state) {
  if (_state == state) return;
  // Stored before the call, so a listener that asks State() or starts an operation from the
  // callback already meets the new state.
  _state = state;
  if (_listener) _listener->OnStateChanged(state);
}

// Does nothing when already Idle, which keeps the cause of an earlier disconnect. Otherwise the
// connection is gone on return, and only the listener's calls wait for the next Service(), so they
// never run inside the caller's own call.
void ChatClient::Disconnect() {
  if (_state == ChatState::Idle) return;
  Close();
  _lastCause = ChatDisconnectCause::ClientRequest;
  _lastCode = 0;
  _lastMessage = "disconnected at the client's request";
  _disconnectPending = true;
}

// Leaves the connect time-out alone while Connecting. The clamp means a keep-alive of 0 seconds
// becomes MIN_PEER_TIMEOUT_MS here rather than ENet's default, which a plain 0 would select.
void ChatClient::ApplyKeepAlive() {
  if (!_peer || _state == ChatState::Connecting) return;
  uint32_t ms =
      std::clamp<uint32_t>(_keepAliveSeconds * 1000, limits::MIN_PEER_TIMEOUT_MS, limits::MAX_PEER_TIMEOUT_MS);
  enet_peer_timeout(_peer, 0, ms, ms);
}

void ChatClient::SetKeepAlive(uint32_t seconds) {
  // Capped in seconds before the multiplication by 1000, so the milliseconds cannot overflow 32
  // bits. A value set while Idle or Connecting is kept and travels in the authenticate request.
  _keepAliveSeconds = std::min(seconds, limits::MAX_PEER_TIMEOUT_MS / 1000);
  ApplyKeepAlive();
  if (!IsConnected()) return;
  pb::ChatRequest request;
  request.mutable_set_keep_alive()->set_peer_timeout_ms(_keepAliveSeconds * 1000);
  Send(request);
}

void ChatClient::Service() {
  if (_disconnectPending) {
    // Cleared before the callbacks: if one of them connects and disconnects again, the flag that
    // sets survives for the next Service().
    _disconnectPending = false;
    if (_listener) {
      _listener->OnStateChanged(ChatState::Idle);
      _listener->OnDisconnected(_lastCause, _lastCode, _lastMessage);
    }
  }
  // NOTE: a listener callback may call Disconnect or Connect, which replace _host: check it each turn.
  ENetEvent event;
  // A time-out of 0 makes the call return at once; the loop drains the waiting events and ends on
  // 0 (none left) or a negative result (an error).
  while (_host && enet_host_service(_host, &event, 0) > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        // The state must leave Connecting first, since ApplyKeepAlive and Send both refuse to act
        // in it. If the listener disconnects or reconnects from this callback, those same checks
        // turn the rest of the case into a no-op.
        SetState(ChatState::Authenticating);
        ApplyKeepAlive();
        pb::ChatRequest request;
        pb::ChatAuthenticate* auth = request.mutable_authenticate();
        auth->set_application_id(_appId);
        auth->set_chat_version(_version);
        auth->set_session_ticket(_ticket);
        auth->set_peer_timeout_ms(_keepAliveSeconds * 1000);
        Send(request);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE:
        OnPacket(event.packet->data, event.packet->dataLength);
        // A received packet belongs to the receiver, so it is freed here even if a callback in
        // OnPacket has destroyed the host.
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: {
        // A cause already announced by the server's notification is kept, as it carries the
        // server's own message. Otherwise the event's data decides: a non-zero value is a chat
        // code, 0 means the connection was lost or never came about, reported as Timeout.
        if (!_causeFromServer) {
          _lastCode = static_cast<int>(event.data);
          _lastCause = event.data != 0 ? CauseOfCode(_lastCode) : ChatDisconnectCause::Timeout;
          _lastMessage = event.data != 0 ? "the server closed the connection (" +
                                               std::string(protocol::ChatCodeName(_lastCode)) + ")"
                                         : "the connection was lost";
        }
        // ENet has already reset the peer, so it only needs forgetting. Host and channels go
        // before the callbacks, which lets the listener call Connect from OnDisconnected; the
        // return then leaves the new host to the next Service().
        _peer = nullptr;
        enet_host_destroy(_host);
        _host = nullptr;
        _channels.clear();
        SetState(ChatState::Idle);
        if (_listener) _listener->OnDisconnected(_lastCause, _lastCode, _lastMessage);
        return;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  if (_host) enet_host_flush(_host);
}

// Bytes that don't parse, or an envelope of another protocol version, are dropped silently and the
// connection stays up. The parsed envelope holds its own copy of the data, so callbacks may close
// the connection while it is being read.
void ChatClient::OnPacket(const uint8_t* data, size_t size) {
  pb::ChatEnvelope envelope;
  if (!envelope.ParseFromArray(data, static_cast<int>(size))) return;
  if (envelope.version() != protocol::CHAT_PROTOCOL_VERSION) return;
  OnEnvelope(envelope);
}

void ChatClient::OnEnvelope(const pb::ChatEnvelope& envelope) {
  if (envelope.has_reply()) {
    const pb::ChatReply& reply = envelope.reply();
    switch (reply.result_case()) {
      case pb::ChatReply::kAuthenticated:
        // Id and state are set before OnConnected, so the listener can subscribe or add friends
        // directly from that callback.
        _userId = reply.authenticated().user_id();
        SetState(ChatState::Connected);
        if (_listener) _listener->OnConnected(_userId);
        break;
      case pb::ChatReply::kSubscribed: {
        const pb::Subscribed& subscribed = reply.subscribed();
        std::vector<std::string> channels(subscribed.channels().begin(), subscribed.channels().end());
        std::vector<bool> results;
        for (int i = 0; i < subscribed.channels_size(); ++i) {
          // Results pair with channels by index, and a missing result counts as refused: channels
          // a, b, c with results true, false add only a and report true, false, false. A channel
          // already mirrored is not added twice.
          bool ok = i < subscribed.results_size() && subscribed.results(i);
          results.push_back(ok);
          if (ok && std::find(_channels.begin(), _channels.end(), channels[i]) == _channels.end()) {
            _channels.push_back(channels[i]);
          }
        }
        if (_listener) _listener->OnSubscribed(channels, results);
        break;
      }
      case pb::ChatReply::kUnsubscribed: {
        std::vector<std::string> channels(reply.unsubscribed().channels().begin(),
                                          reply.unsubscribed().channels().end());
        for (const std::string& channel : channels) std::erase(_channels, channel);
        if (_listener) _listener->OnUnsubscribed(channels);
        break;
      }
      case pb::ChatReply::kPong:
        // The pong returns the time SendPing put in: sent at 5000 and answered at 5045 gives 45
        // ms.
        if (_listener) _listener->OnPong(static_cast<uint32_t>(NowMs() - reply.pong().client_time_ms()));
        break;
      default: break;
    }
    return;
  }
  if (!envelope.has_notification()) return;
  const pb::ChatNotification& note = envelope.notification();
  switch (note.kind_case()) {
    case pb::ChatNotification::kStatusUpdates:
      for (const pb::FriendStatus& status : note.status_updates().statuses()) {
        if (_listener) {
          _listener->OnStatusUpdate(
              FriendStatus{status.user_id(), static_cast<int>(status.status()), status.has_message(), status.message()});
        }
      }
      break;
    case pb::ChatNotification::kPrivateMessage:
      if (_listener) _listener->OnPrivateMessage(note.private_message().sender(), note.private_message().text());
      break;
    case pb::ChatNotification::kChannelMessage: {
      const pb::ChannelMessage& message = note.channel_message();
      if (_listener) _listener->OnChannelMessage(message.channel(), message.sender(), message.text());
      break;
    }
    case pb::ChatNotification::kNotice: {
      const pb::Notice& notice = note.notice();
      if (_listener) {
        _listener->OnNotice(ChatNotice{notice.code(), notice.message(), notice.request_id(),
                                       {notice.user_ids().begin(), notice.user_ids().end()}, notice.channel()});
      }
      break;
    }
    case pb::ChatNotification::kPush: {
      const pb::PushNotification& push = note.push();
      if (_listener) {
        _listener->OnPushNotification(PushNotification{push.notification_id(), push.push_id(), push.sender_id(),
                                                       push.heading(), push.data(), push.age_ms()});
      }
      break;
    }
    case pb::ChatNotification::kDisconnected:
      // Only records the cause; the state changes and OnDisconnected fires when ENet's disconnect
      // event follows.
      _causeFromServer = true;
      _lastCode = note.disconnected().code();
      _lastCause = CauseOfCode(_lastCode);
      _lastMessage = note.disconnected().message();
      break;
    default: break;
  }
}

// Allowed while Authenticating, because the authenticate request itself passes through here; the
// public operations ask for Connected on their own. Ids start at 1, and a request refused for its
// size has still used one up.
bool ChatClient::Send(pb::ChatRequest& request) {
  if (!_peer || _state == ChatState::Idle || _state == ChatState::Connecting) return false;
  pb::ChatEnvelope envelope;
  envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
  request.set_request_id(_nextRequestId++);
  *envelope.mutable_request() = request;
  std::string bytes = envelope.SerializeAsString();
  if (bytes.size() > limits::MAX_MESSAGE_BYTES) return false;
  return SendRaw(bytes);
}

bool ChatClient::SendRaw(const std::string& bytes) {
  if (!_peer) return false;
  // ENet copies the bytes, so the caller's string may go away. The packet passes to ENet only when
  // enet_peer_send succeeds; on failure it is still ours to free. True means queued, not
  // delivered.
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(_peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

bool ChatClient::SetOnlineStatus(int status, std::optional<std::string> message) {
  if (!IsConnected() || status < 0 || status > protocol::UserStatus::Max) return false;
  if (message && message->size() > limits::MAX_STATUS_MESSAGE_BYTES) return false;
  pb::ChatRequest request;
  pb::SetStatus* set = request.mutable_set_status();
  set->set_status(static_cast<uint32_t>(status));
  // Set only when given, so an absent message differs on the wire from an empty one, which is also
  // accepted.
  if (message) set->set_message(*message);
  return Send(request);
}

bool ChatClient::AddFriends(const std::vector<std::string>& userIds) {
  if (!IsConnected() || !FitsIds(userIds)) return false;
  pb::ChatRequest request;
  // mutable_add_friends() returns the same sub-message on each turn, so the ids gather in one
  // request.
  for (const std::string& id : userIds) request.mutable_add_friends()->add_user_ids(id);
  return Send(request);
}

bool ChatClient::RemoveFriends(const std::vector<std::string>& userIds) {
  if (!IsConnected() || !FitsIds(userIds)) return false;
  pb::ChatRequest request;
  for (const std::string& id : userIds) request.mutable_remove_friends()->add_user_ids(id);
  return Send(request);
}

bool ChatClient::SendPrivateMessage(const std::string& userId, const std::string& text) {
  if (!IsConnected() || !FitsText(userId, limits::MAX_NAME_BYTES, false) ||
      !FitsText(text, limits::MAX_TEXT_BYTES, false)) {
    return false;
  }
  pb::ChatRequest request;
  request.mutable_send_private()->set_to(userId);
  request.mutable_send_private()->set_text(text);
  return Send(request);
}

bool ChatClient::Subscribe(const std::vector<std::string>& channels) {
  if (!IsConnected() || !FitsChannels(channels)) return false;
  pb::ChatRequest request;
  for (const std::string& channel : channels) request.mutable_subscribe()->add_channels(channel);
  return Send(request);
}

bool ChatClient::Unsubscribe(const std::vector<std::string>& channels) {
  if (!IsConnected() || !FitsChannels(channels)) return false;
  pb::ChatRequest request;
  for (const std::string& channel : channels) request.mutable_unsubscribe()->add_channels(channel);
  return Send(request);
}

bool ChatClient::Publish(const std::string& channel, const std::string& text) {
  if (!IsConnected() || !FitsText(channel, limits::MAX_CHANNEL_NAME_BYTES, false) ||
      !FitsText(text, limits::MAX_TEXT_BYTES, false)) {
    return false;
  }
  pb::ChatRequest request;
  request.mutable_publish()->set_channel(channel);
  request.mutable_publish()->set_text(text);
  return Send(request);
}

bool ChatClient::SendPing() {
  if (!IsConnected()) return false;
  pb::ChatRequest request;
  request.mutable_ping()->set_client_time_ms(NowMs());
  return Send(request);
}

// Read from ENet's own running estimate, independent of SendPing. While still connecting it gives
// ENet's starting value, not a measurement.
int ChatClient::PingMs() const { return _peer && _state != ChatState::Idle ? static_cast<int>(_peer->roundTripTime) : 0; }

}  // namespace fourinarow::chat

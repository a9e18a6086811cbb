// ChatClient: the link's events, the envelopes both ways, the subscribed channels it mirrors.
#include "platform/chat/ChatClient.h"

#include <algorithm>
#include <chrono>

#include "chat.pb.h"
#include "platform/net/Link.h"
#include "platform/net/LinkFactory.h"
#include "protocol/ChatCodes.h"

namespace fourinarow::chat {
namespace pb = ::fourinarow::protocol::chat;
namespace limits = ::fourinarow::protocol::chat_limits;
namespace Code = ::fourinarow::protocol::ChatCode;

namespace {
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

bool ChatClient::Open() {
  Close();
  _causeFromServer = false;
  _userId.clear();
  _keepAlivePings.clear();
  if (!_link) _link = net::MakeLink();
  if (!_link) return false;
  net::LinkSettings settings;
  settings.mtu = limits::MTU;
  settings.channels = limits::CHANNELS;
  settings.pingIntervalMs = PING_INTERVAL_MS;
  settings.connectTimeoutMs = CONNECT_TIMEOUT_MS;
  settings.keepAliveMs = KeepAliveMs();
  if (!_link->Connect({.host = _address, .port = _port, .webSocketPath = CHAT_WS_PATH}, settings)) return false;
  SetState(ChatState::Connecting);
  _redialsLeft = limits::AUTHENTICATE_REDIALS;
  return true;
}

void ChatClient::Close() {
  // NOTE: the link's Closed(ByClient) reaches the listener only after Disconnect; a Connect right
  // after drops it with the old connection.
  if (_link) _link->Close();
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

void ChatClient::Disconnect() {
  if (_state == ChatState::Idle) return;
  Close();
  _lastCause = ChatDisconnectCause::ClientRequest;
  _lastCode = 0;
  _lastMessage = "disconnected at the client's request";
}

uint32_t ChatClient::KeepAliveMs() const {
  return std::clamp<uint32_t>(_keepAliveSeconds * 1000, limits::MIN_PEER_TIMEOUT_MS, limits::MAX_PEER_TIMEOUT_MS);
}

void ChatClient::SetKeepAlive(uint32_t seconds) {
  _keepAliveSeconds = std::min(seconds, limits::MAX_PEER_TIMEOUT_MS / 1000);
  if (_link) _link->SetKeepAlive(KeepAliveMs());
  if (!IsConnected()) return;
  pb::ChatRequest request;
  request.mutable_set_keep_alive()->set_peer_timeout_ms(_keepAliveSeconds * 1000);
  Send(request);
}

void ChatClient::Service() {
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
  if (_link && IsConnected() && _link->PingDue()) SendKeepAlivePing();
  if (_link && _state == ChatState::Authenticating) WhileAuthenticating();
}

void ChatClient::WhileAuthenticating() {
  const uint64_t now = NowMs();
  if (_authenticateCopied && _redialsLeft > 0 &&
      now - _authenticatingSinceMs >= static_cast<uint64_t>(limits::AUTHENTICATE_REDIAL_MS)) {
    const int left = _redialsLeft - 1;
    if (Open()) _redialsLeft = left;
    return;
  }
  if (now - _authenticateSentMs < static_cast<uint64_t>(limits::AUTHENTICATE_RESEND_MS)) return;
  _authenticateSentMs = now;
  _authenticateCopied = _link->SendCopy(_authenticate) || _authenticateCopied;
}

void ChatClient::OnLinkConnected() {
  SetState(ChatState::Authenticating);
  pb::ChatRequest request;
  pb::ChatAuthenticate* auth = request.mutable_authenticate();
  auth->set_application_id(_appId);
  auth->set_chat_version(_version);
  auth->set_session_ticket(_ticket);
  auth->set_peer_timeout_ms(_keepAliveSeconds * 1000);
  _authenticate = Framed(request);
  _authenticateSentMs = _authenticatingSinceMs = NowMs();
  _authenticateCopied = false;
  SendRaw(_authenticate);
}

void ChatClient::OnLinkClosed(const net::LinkEvent& event) {
  if (event.cause == net::LinkCloseCause::ByClient) {
    // Disconnect() already went to Idle without telling the listener.
    if (_listener) {
      _listener->OnStateChanged(ChatState::Idle);
      _listener->OnDisconnected(_lastCause, _lastCode, _lastMessage);
    }
    return;
  }
  if (!_causeFromServer) {
    const bool coded = event.cause == net::LinkCloseCause::ByServer && event.code != 0;
    _lastCode = coded ? static_cast<int>(event.code) : 0;
    _lastCause = coded ? CauseOfCode(_lastCode) : ChatDisconnectCause::Timeout;
    _lastMessage = coded ? "the server closed the connection (" + std::string(protocol::ChatCodeName(_lastCode)) + ")"
                         : "the connection was lost";
  }
  _channels.clear();
  SetState(ChatState::Idle);
  if (_listener) _listener->OnDisconnected(_lastCause, _lastCode, _lastMessage);
}

void ChatClient::SendKeepAlivePing() {
  const uint32_t id = _nextRequestId;
  pb::ChatRequest request;
  request.mutable_ping()->set_client_time_ms(NowMs());
  if (Send(request)) _keepAlivePings.push_back(id);
}

void ChatClient::OnPacket(const std::string& bytes) {
  pb::ChatEnvelope envelope;
  if (!envelope.ParseFromString(bytes)) return;
  if (envelope.version() != protocol::CHAT_PROTOCOL_VERSION) return;
  OnEnvelope(envelope);
}

void ChatClient::OnEnvelope(const pb::ChatEnvelope& envelope) {
  if (envelope.has_reply()) {
    const pb::ChatReply& reply = envelope.reply();
    switch (reply.result_case()) {
      case pb::ChatReply::kAuthenticated:
        _userId = reply.authenticated().user_id();
        SetState(ChatState::Connected);
        if (_listener) _listener->OnConnected(_userId);
        break;
      case pb::ChatReply::kSubscribed: {
        const pb::Subscribed& subscribed = reply.subscribed();
        std::vector<std::string> channels(subscribed.channels().begin(), subscribed.channels().end());
        std::vector<bool> results;
        for (int i = 0; i < subscribed.channels_size(); ++i) {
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
      case pb::ChatReply::kPong: {
        const auto roundTripMs = static_cast<uint32_t>(NowMs() - reply.pong().client_time_ms());
        if (_link) _link->NoteRoundTrip(roundTripMs);
        auto ours = std::find(_keepAlivePings.begin(), _keepAlivePings.end(), reply.request_id());
        if (ours != _keepAlivePings.end()) {
          _keepAlivePings.erase(ours);
        } else if (_listener) {
          _listener->OnPong(roundTripMs);
        }
        break;
      }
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
      _causeFromServer = true;
      _lastCode = note.disconnected().code();
      _lastCause = CauseOfCode(_lastCode);
      _lastMessage = note.disconnected().message();
      break;
    default: break;
  }
}

bool ChatClient::Send(pb::ChatRequest& request) {
  if (!_link || _state == ChatState::Idle || _state == ChatState::Connecting) return false;
  std::string bytes = Framed(request);
  return !bytes.empty() && SendRaw(bytes);
}

std::string ChatClient::Framed(pb::ChatRequest& request) {
  pb::ChatEnvelope envelope;
  envelope.set_version(protocol::CHAT_PROTOCOL_VERSION);
  request.set_request_id(_nextRequestId++);
  *envelope.mutable_request() = request;
  std::string bytes = envelope.SerializeAsString();
  if (bytes.size() > limits::MAX_MESSAGE_BYTES) return {};
  return bytes;
}

bool ChatClient::SendRaw(const std::string& bytes) { return _link && _link->Send(bytes); }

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

int ChatClient::PingMs() const { return _link && _state != ChatState::Idle ? _link->RoundTripMs() : 0; }

}  // namespace fourinarow::chat

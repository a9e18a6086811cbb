// WebSocketLink: the socket's callbacks queue, Service() delivers, the keep-alive's clock runs on
// the page's clock.
#include "platform/net/WebSocketLink.h"

#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <algorithm>

#include "platform/net/LinkFactory.h"

namespace fourinarow::net {
namespace {

// WebSocket close codes (RFC 6455 7.4.1).
constexpr unsigned short CLOSE_NORMAL = 1000;
constexpr unsigned short CLOSE_ABNORMAL = 1006;  // the connection ended without a close frame

std::string PageOrigin() {
  const char* origin = emscripten_run_script_string("(typeof location !== 'undefined') ? location.origin : ''");
  return origin ? std::string(origin) : std::string();
}

}  // namespace

std::unique_ptr<Link> MakeWebSocketLink(std::string backendUrl) {
  return std::make_unique<WebSocketLink>(std::move(backendUrl));
}

WebSocketLink::WebSocketLink(std::string backendUrl) : _backendUrl(std::move(backendUrl)) {}

WebSocketLink::~WebSocketLink() { Drop(); }

uint64_t WebSocketLink::NowMs() { return static_cast<uint64_t>(emscripten_get_now()); }

bool WebSocketLink::Connect(const LinkAddress& address, const LinkSettings& settings) {
  Drop();
  _settings = settings;
  const std::string base = _backendUrl.empty() ? PageOrigin() : _backendUrl;
  const std::string url = WebSocketUrl(base, address.webSocketPath);
  if (url.empty() || !emscripten_websocket_is_supported()) return false;
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = url.c_str();
  attributes.protocols = nullptr;  // no subprotocol
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) return false;
  _socket = socket;
  emscripten_websocket_set_onopen_callback(_socket, this, &WebSocketLink::OnOpen);
  emscripten_websocket_set_onmessage_callback(_socket, this, &WebSocketLink::OnMessage);
  emscripten_websocket_set_onclose_callback(_socket, this, &WebSocketLink::OnClose);
  // An error is always followed by a close, which says what happened: no error callback.
  _state = State::Connecting;
  _opened = false;
  _connectStartedMs = NowMs();
  return true;
}

void WebSocketLink::Drop() {
  if (_socket > 0) {
    // NOTE: delete clears the socket's handlers, so no queued browser event reaches this object
    // afterwards; the browser still sends the close frame.
    unsigned short readyState = 0;
    emscripten_websocket_get_ready_state(_socket, &readyState);
    if (readyState == 0 || readyState == 1) emscripten_websocket_close(_socket, CLOSE_NORMAL, "");
    emscripten_websocket_delete(_socket);
    _socket = 0;
  }
  _queue.clear();
  _state = State::Idle;
  _opened = false;
}

void WebSocketLink::Close() {
  if (_socket <= 0) return;
  Drop();
  _queue.push_back(LinkEvent::Closed(LinkCloseCause::ByClient));
}

EM_BOOL WebSocketLink::OnOpen(int, const EmscriptenWebSocketOpenEvent* event, void* userData) {
  auto* self = static_cast<WebSocketLink*>(userData);
  if (event->socket != self->_socket) return EM_TRUE;
  self->_opened = true;
  self->_queue.push_back(LinkEvent::Connected());
  return EM_TRUE;
}

EM_BOOL WebSocketLink::OnMessage(int, const EmscriptenWebSocketMessageEvent* event, void* userData) {
  auto* self = static_cast<WebSocketLink*>(userData);
  if (event->socket != self->_socket) return EM_TRUE;
  self->_keepAlive.Heard(NowMs());
  if (event->isText) return EM_TRUE;  // the protocol speaks binary only
  // NOTE: the browser frees event->data when this returns: the bytes are copied.
  self->_queue.push_back(LinkEvent::Message(std::string(reinterpret_cast<const char*>(event->data), event->numBytes)));
  return EM_TRUE;
}

EM_BOOL WebSocketLink::OnClose(int, const EmscriptenWebSocketCloseEvent* event, void* userData) {
  auto* self = static_cast<WebSocketLink*>(userData);
  if (event->socket != self->_socket) return EM_TRUE;
  LinkCloseCause cause = LinkCloseCause::ByServer;
  if (!self->_opened) {
    cause = LinkCloseCause::Refused;
  } else if (!event->wasClean || event->code == CLOSE_ABNORMAL) {
    cause = LinkCloseCause::Timeout;
  }
  // NOTE: the server sent its disconnect notice before its close frame; the frame's code is the
  // WebSocket's, not the protocol's, so Closed(ByServer) carries none.
  self->_queue.push_back(LinkEvent::Closed(cause));
  return EM_TRUE;
}

bool WebSocketLink::Service(LinkEvent& event) {
  if (IsConnected()) _keepAlive.Serviced(NowMs());
  if (!_queue.empty()) {
    event = std::move(_queue.front());
    _queue.pop_front();
    switch (event.type) {
      case LinkEventType::Connected:
        _state = State::Connected;
        _keepAlive.Start(NowMs());
        break;
      case LinkEventType::Message: break;
      case LinkEventType::Closed:
        if (event.cause != LinkCloseCause::ByClient) Drop();
        break;
    }
    return true;
  }
  if (_state == State::Connecting && NowMs() - _connectStartedMs >= _settings.connectTimeoutMs) {
    Drop();
    event = LinkEvent::Closed(LinkCloseCause::Refused);
    return true;
  }
  if (IsConnected() && (_keepAlive.Lost(NowMs(), _settings.keepAliveMs) ||
                        _keepAlive.Silent(NowMs(), std::min(_settings.silenceLimitMs, _settings.keepAliveMs)))) {
    Drop();
    event = LinkEvent::Closed(LinkCloseCause::Timeout);
    return true;
  }
  return false;
}

bool WebSocketLink::Send(const std::string& bytes) {
  if (!IsConnected()) return false;
  // NOTE: the browser copies the bytes before this returns.
  const EMSCRIPTEN_RESULT result =
      emscripten_websocket_send_binary(_socket, const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  if (result != EMSCRIPTEN_RESULT_SUCCESS) return false;
  _keepAlive.Sent(NowMs());
  return true;
}

bool WebSocketLink::PingDue() const {
  const uint64_t now = NowMs();
  const uint32_t interval = _settings.pingIntervalMs;
  return IsConnected() && (_keepAlive.PingDue(now, interval) ||
                           (_keepAlive.Silent(now, interval + interval / 2) && _keepAlive.PingDue(now, interval / 2)));
}

}  // namespace fourinarow::net

#endif  // __EMSCRIPTEN__

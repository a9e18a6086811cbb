// WebSocketLink: the browser's Link over one WebSocket to the back end's HTTP port (emscripten's
// <emscripten/websocket.h>; the program links with -lwebsocket.js). One binary message carries one
// envelope; a text message from the server is dropped. The browser's callbacks only queue events,
// and Service() delivers them on the frame.
//
// The page cannot send WebSocket pings: PingDue() asks the owner for its protocol's ping whenever
// nothing was sent for the ping interval, and every half interval once nothing was heard for one
// and a half (the owner's own messages may go unanswered); the link gives the connection up when
// nothing was heard for the keep-alive, or for the silence limit while it was serviced. A connection that closes before it opened, or does not open within the
// connect time-out, is Refused; one that ends without the server's close frame is a Timeout.
#pragma once

#ifdef __EMSCRIPTEN__

#include <emscripten/websocket.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/net/KeepAlive.h"
#include "platform/net/Link.h"

namespace fourinarow::net {

class WebSocketLink final : public Link {
 public:
  // `backendUrl`: the back end's http(s) URL; empty for the page's own origin.
  explicit WebSocketLink(std::string backendUrl);
  ~WebSocketLink() override;  // closes the socket; no callback reaches this object after
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  // Connects to the back end's URL with address.webSocketPath (address.host and port are ENet's and
  // not used). False when the URL is not http(s) or the browser refuses to create the socket.
  bool Connect(const LinkAddress& address, const LinkSettings& settings) override;
  bool Service(LinkEvent& event) override;
  bool Send(const std::string& bytes) override;
  bool SendCopy(const std::string&) override { return false; }  // TCP loses nothing
  void Close() override;
  void SetKeepAlive(uint32_t ms) override { _settings.keepAliveMs = ms; }
  bool IsConnected() const override { return _socket > 0 && _state == State::Connected; }
  bool IsActive() const override { return _socket > 0 && _state != State::Idle; }
  int RoundTripMs() const override { return static_cast<int>(_keepAlive.RoundTripMs()); }
  bool PingDue() const override;
  void NoteRoundTrip(uint32_t ms) override { _keepAlive.Sample(ms); }

 private:
  enum class State { Idle, Connecting, Connected };

  static EM_BOOL OnOpen(int eventType, const EmscriptenWebSocketOpenEvent* event, void* userData);
  static EM_BOOL OnMessage(int eventType, const EmscriptenWebSocketMessageEvent* event, void* userData);
  static EM_BOOL OnClose(int eventType, const EmscriptenWebSocketCloseEvent* event, void* userData);

  void Drop();  // closes and releases the socket, forgets its queued events
  static uint64_t NowMs();

  std::string _backendUrl;
  LinkSettings _settings;
  EMSCRIPTEN_WEBSOCKET_T _socket = 0;
  State _state = State::Idle;
  bool _opened = false;  // the browser reported the socket open (maybe not yet delivered)
  uint64_t _connectStartedMs = 0;
  KeepAlive _keepAlive;
  // NOTE: filled by the browser's callbacks between frames, emptied by Service().
  std::deque<LinkEvent> _queue;
};

std::unique_ptr<Link> MakeWebSocketLink(std::string backendUrl);

}  // namespace fourinarow::net

#endif  // __EMSCRIPTEN__

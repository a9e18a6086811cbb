// What a service sees of a WebSocket connection that the HTTP transport accepted: a link to send
// binary messages on and close, and the endpoint interface through which a path's connections,
// messages and closings arrive. HttpServer implements the link (on Beast, inside HttpServer.cpp);
// a service implements nothing itself: it owns a WebSocketInbox (WebSocketInbox.h).
//
//   http.AddWebSocketRoute("/v1/realtime/ws", realtime.webSockets());
//   ... on the service thread: link->Send(bytes); link->Close();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fourinarow::server {

// One accepted WebSocket connection. Every method may be called from any thread: the work is posted
// to the connection's own I/O loop and never waits for the socket.
class WebSocketLink {
 public:
  WebSocketLink(uint64_t id, std::string remoteAddress) : _id(id), _remoteAddress(std::move(remoteAddress)) {}
  virtual ~WebSocketLink() = default;
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  uint64_t id() const { return _id; }  // unique within the process
  const std::string& remoteAddress() const { return _remoteAddress; }

  // Queues one binary message; dropped once Close was called or the connection is gone.
  virtual void Send(std::string bytes) = 0;
  // The bytes handed to Send that are not written to the socket yet (the sender's back-pressure).
  virtual size_t UnsentBytes() const = 0;
  // Drops the queued messages that have not started to go out (a slow consumer's backlog).
  virtual void DropQueued() = 0;
  // Sends what is queued, then a close frame (1000); a client that does not answer the close within
  // a few seconds is cut. The endpoint's OnClosed follows either way.
  virtual void Close() = 0;

 private:
  uint64_t _id;
  std::string _remoteAddress;
};

enum class WebSocketMessage : uint8_t {
  Binary,
  Text,
  // A frame header announced more than MaxMessageBytes: the message is refused at its first bytes and
  // the connection reads no further (a stream cannot skip what it does not read). The endpoint answers
  // and closes the link; a link not closed within a few seconds is cut.
  TooLarge,
};

// Takes the WebSocket connections of one path. Called on the connections' I/O threads (several at
// once): it must not block.
class WebSocketEndpoint {
 public:
  virtual ~WebSocketEndpoint() = default;
  // The largest message a client may send (the read limit checked against each frame header).
  virtual size_t MaxMessageBytes() const = 0;
  virtual void OnOpen(std::shared_ptr<WebSocketLink> link) = 0;
  // `bytes` is empty for TooLarge.
  virtual void OnMessage(const WebSocketLink& link, WebSocketMessage kind, std::string bytes) = 0;
  // The last call for the link: the connection is closed (by either side, or lost).
  virtual void OnClosed(const WebSocketLink& link) = 0;
};

}  // namespace fourinarow::server

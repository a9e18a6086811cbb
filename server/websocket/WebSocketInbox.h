// WebSocketInbox: a WebSocketEndpoint that queues what arrives on the I/O threads for one service
// thread and wakes that thread through its eventfd, so that the service reads WebSocket input in the
// same loop, and with the same code, as its ENet input.
//
//   WebSocketInbox inbox(limits::MAX_MESSAGE_BYTES);
//   inbox.SetWake(wakeEventFd);                       // before the HTTP server starts
//   for (WebSocketInbox::Event& event : inbox.Take()) ...   // on the service thread
//   inbox.Shut();                                     // the service stopped: later connections close at once
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/websocket/WebSocketLink.h"

namespace fourinarow::server {

class WebSocketInbox final : public WebSocketEndpoint {
 public:
  struct Event {
    enum class Kind : uint8_t { Opened, Message, Closed };
    Kind kind = Kind::Message;
    uint64_t linkId = 0;
    std::shared_ptr<WebSocketLink> link;  // Opened only
    WebSocketMessage message = WebSocketMessage::Binary;  // Message only
    std::string bytes;  // Message only
  };

  explicit WebSocketInbox(size_t maxMessageBytes) : _maxMessageBytes(maxMessageBytes) {}

  // The eventfd to write to when an event is queued (-1: none). Set before connections can arrive.
  void SetWake(int eventFd) { _wake = eventFd; }
  // The events queued so far, in arrival order (per connection: Opened, messages, Closed).
  std::vector<Event> Take();
  // From now on a connection that opens is closed at once and nothing more is queued; what is
  // queued is dropped, and the links it holds are closed.
  void Shut();

  size_t MaxMessageBytes() const override { return _maxMessageBytes; }
  void OnOpen(std::shared_ptr<WebSocketLink> link) override;
  void OnMessage(const WebSocketLink& link, WebSocketMessage kind, std::string bytes) override;
  void OnClosed(const WebSocketLink& link) override;

 private:
  void Push(Event event);

  const size_t _maxMessageBytes;
  int _wake = -1;
  std::mutex _mutex;  // guards what follows
  std::vector<Event> _events;
  bool _shut = false;
};

}  // namespace fourinarow::server

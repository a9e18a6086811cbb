// WebSocketInbox: the queue between the I/O threads' WebSocket connections and a service thread.
#include "server/websocket/WebSocketInbox.h"

#include <unistd.h>

namespace fourinarow::server {

std::vector<WebSocketInbox::Event> WebSocketInbox::Take() {
  std::vector<Event> events;
  std::lock_guard lock(_mutex);
  events.swap(_events);
  return events;
}

void WebSocketInbox::Shut() {
  std::vector<Event> dropped;
  {
    std::lock_guard lock(_mutex);
    _shut = true;
    dropped.swap(_events);
  }
  for (Event& event : dropped) {
    if (event.link) event.link->Close();
  }
}

void WebSocketInbox::Push(Event event) {
  std::shared_ptr<WebSocketLink> refused;
  bool wake = false;
  {
    std::lock_guard lock(_mutex);
    if (_shut) {
      refused = std::move(event.link);
    } else {
      // Only the first event of a batch wakes the service: it takes the whole queue when it runs.
      wake = _events.empty();
      _events.push_back(std::move(event));
    }
  }
  if (refused) refused->Close();
  if (wake && _wake >= 0) {
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
  }
}

void WebSocketInbox::OnOpen(std::shared_ptr<WebSocketLink> link) {
  const uint64_t id = link->id();
  Push({Event::Kind::Opened, id, std::move(link), WebSocketMessage::Binary, {}});
}

void WebSocketInbox::OnMessage(const WebSocketLink& link, WebSocketMessage kind, std::string bytes) {
  Push({Event::Kind::Message, link.id(), nullptr, kind, std::move(bytes)});
}

void WebSocketInbox::OnClosed(const WebSocketLink& link) {
  Push({Event::Kind::Closed, link.id(), nullptr, WebSocketMessage::Binary, {}});
}

}  // namespace fourinarow::server

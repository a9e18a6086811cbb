// ChatServer: the public face of ChatService.
#include "server/chat/ChatServer.h"

#include "server/chat/ChatService.h"

namespace fourinarow::server::chat {

// Puts the public chat interface in front of a ChatService held in State, so that the service's
// own types stay out of the header. Calls pass straight through, and values taken by copy are
// moved on. The one rule kept here is that of Start: hosts are bound before the threads run, and a
// second Start after a successful one does nothing.
struct ChatServer::State {
  ChatService service;
  bool started = false;
  State(ChatOptions options, TicketResolver resolver, FriendsLoader friends)
      : service(std::move(options), std::move(resolver), std::move(friends)) {}
};

ChatServer::ChatServer(ChatOptions options, TicketResolver resolver, FriendsLoader friends)
    : _state(std::make_unique<State>(std::move(options), std::move(resolver), std::move(friends))) {}

ChatServer::~ChatServer() { Stop(); }

// A failed Bind is returned before any thread exists. The threads index the per-host arrays that
// Bind sizes, so the order matters.
Status ChatServer::Start() {
  if (_state->started) return Status();
  if (Status bound = _state->service.Bind(); !bound.ok()) return bound;
  _state->service.StartThreads();
  _state->started = true;
  return Status();
}

// Joins the threads that still run and may be called again. The hosts themselves close when State
// is destroyed.
void ChatServer::Stop() { _state->service.StopThreads(); }

std::string ChatServer::ChooseAddress() const { return _state->service.ChooseAddress(); }

const std::vector<int>& ChatServer::ports() const { return _state->service.ports(); }

WebSocketEndpoint& ChatServer::webSockets() { return _state->service.webSockets(); }

void ChatServer::DeliverPush(PushDelivery delivery) { _state->service.DeliverPush(std::move(delivery)); }

void ChatServer::SetPrivateRelay(PrivateRelay relay) { _state->service.SetPrivateRelay(std::move(relay)); }

void ChatServer::SetPresenceDirectory(PresenceDirectory* directory) { _state->service.SetPresenceDirectory(directory); }

void ChatServer::SetPushDelivered(
    std::function<void(const std::string& recipientId, const std::string& notificationId)> hook) {
  _state->service.SetPushDelivered(std::move(hook));
}

void ChatServer::ForgetPush(std::string recipientId, std::string notificationId) {
  _state->service.ForgetPush(std::move(recipientId), std::move(notificationId));
}

void ChatServer::DeliverRelayedStatus(SharedStatus status) { _state->service.DeliverRelayedStatus(std::move(status)); }

void ChatServer::DeliverRelayedPrivate(RelayedPrivate message) {
  _state->service.DeliverRelayedPrivate(std::move(message));
}

}  // namespace fourinarow::server::chat

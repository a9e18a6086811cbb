// RealtimeServer: the public face of RealtimeService.
#include "server/realtime/RealtimeServer.h"

#include "server/realtime/RealtimeService.h"

namespace fourinarow::server::realtime {

// Hides the service behind a pointer and forwards each call to it; Start binds the hosts before it
// launches the threads, and the destructor stops them.
struct RealtimeServer::State {
  RealtimeService service;
  bool started = false;
  State(RealtimeOptions options, TicketResolver resolver) : service(std::move(options), std::move(resolver)) {}
};

RealtimeServer::RealtimeServer(RealtimeOptions options, TicketResolver resolver)
    : _state(std::make_unique<State>(std::move(options), std::move(resolver))) {}

RealtimeServer::~RealtimeServer() { Stop(); }

Status RealtimeServer::Start() {
  if (_state->started) return Status();
  // A failed bind returns before any thread exists and leaves started false; the threads use what
  // Bind sets up, so this order matters.
  if (Status bound = _state->service.Bind(); !bound.ok()) return bound;
  _state->service.StartThreads();
  _state->started = true;
  return Status();
}

void RealtimeServer::Stop() { _state->service.StopThreads(); }

void RealtimeServer::Drain() { _state->service.Drain(); }

int RealtimeServer::RunningMatches() const { return _state->service.RunningMatches(); }

std::string RealtimeServer::ChooseAddress() const { return _state->service.ChooseAddress(); }

const std::vector<int>& RealtimeServer::ports() const { return _state->service.ports(); }

WebSocketEndpoint& RealtimeServer::webSockets() { return _state->service.webSockets(); }

}  // namespace fourinarow::server::realtime

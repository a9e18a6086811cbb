// BrowserHttpClient: the queue, one emscripten_fetch per request, and the end of each fetch.
#include "platform/http/BrowserHttpClient.h"

#ifdef __EMSCRIPTEN__

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cassert>
#include <cstring>
#include <deque>
#include <vector>

namespace fourinarow {
namespace {
struct Job {
  HttpRequest request;
  HttpClient::Callback done;
};
}  // namespace

struct BrowserHttpClient::State {
  HttpClientOptions options;
  std::deque<Job> queue;  // not sent yet
  int inFlight = 0;
  bool alive = true;       // false once the client is destroyed: no hook runs, no answer is delivered
  double drainUntil = 0;   // emscripten_get_now() after which a destroyed client's queue is dropped
  bool pumping = false;
};

namespace {
using State = BrowserHttpClient::State;

// What one fetch in flight owns, as its userData: the client's state (kept while the fetch runs), the
// request whose header strings and body the browser reads, and the callback.
struct Flight {
  std::shared_ptr<State> state;
  Job job;
  std::vector<const char*> headers;  // name, value, name, value, ..., nullptr
  double startedAt = 0;
  unsigned long timeoutMs = 0;
};

void Pump(const std::shared_ptr<State>& state);

// Runs the answer's hook and hands its callback to `deliver`, unless the client is gone.
void Finish(const std::shared_ptr<State>& state, Job& job, HttpAnswer answer) {
  if (!state->alive) return;
  if (job.request.onArrival) job.request.onArrival(answer);
  state->options.deliver([state, done = std::move(job.done), answer = std::move(answer)] {
    if (state->alive && done) done(answer);
  });
}

bool KnownMethod(const std::string& method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
}

// The browser's onsuccess (2xx) and onerror (anything else, or no answer) alike.
void OnFetchEnd(emscripten_fetch_t* fetch) {
  auto* raw = static_cast<Flight*>(fetch->userData);
  // NOTE: emscripten_fetch_close() calls onerror again for a fetch that is not DONE (one whose send
  // failed at once); the first call has taken the userData, so that second call ends here.
  if (!raw) return;
  fetch->userData = nullptr;
  std::unique_ptr<Flight> flight(raw);

  HttpAnswer answer;
  int status = fetch->status;  // 0 for a network failure or a time-out; 65535 for a fetch closed in flight
  answer.status = status >= 100 && status <= 599 ? status : 0;
  if (answer.status != 0 && fetch->data && fetch->numBytes > 0) {
    answer.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
  }
  if (answer.status == 0) {
    double elapsed = emscripten_get_now() - flight->startedAt;
    answer.error = elapsed >= static_cast<double>(flight->timeoutMs)
                       ? "timed out after " + std::to_string(flight->timeoutMs) + " ms"
                       : "no answer from " + flight->job.request.url +
                             " (refused, unreachable, or blocked by the browser)";
  }
  emscripten_fetch_close(fetch);  // frees the fetch and its data

  std::shared_ptr<State> state = flight->state;
  --state->inFlight;
  Finish(state, flight->job, std::move(answer));
  flight.reset();
  Pump(state);
}

void Start(const std::shared_ptr<State>& state, Job job) {
  if (state->alive && job.request.beforeSend) job.request.beforeSend(job.request);
  std::string origin, target;
  if (!SplitHttpUrl(job.request.url, &origin, &target)) {
    Finish(state, job, {0, {}, "not an http address: " + job.request.url});
    return;
  }
  if (!KnownMethod(job.request.method)) {
    Finish(state, job, {0, {}, "unsupported method " + job.request.method});
    return;
  }
  auto flight = std::make_unique<Flight>();
  flight->state = state;
  flight->job = std::move(job);
  const HttpRequest& request = flight->job.request;
  for (const auto& [name, value] : request.headers) {
    flight->headers.push_back(name.c_str());
    flight->headers.push_back(value.c_str());
  }
  flight->headers.push_back(nullptr);
  flight->timeoutMs = static_cast<unsigned long>(request.connectTimeoutMs) + static_cast<unsigned long>(request.timeoutMs);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strncpy(attr.requestMethod, request.method.c_str(), sizeof(attr.requestMethod) - 1);
  // REPLACE: straight to the network; without it the fetch first looks for the URL in IndexedDB.
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
  attr.timeoutMSecs = flight->timeoutMs;
  attr.requestHeaders = flight->headers.data();
  if (!request.body.empty()) {
    attr.requestData = request.body.data();
    attr.requestDataSize = request.body.size();
  }
  attr.onsuccess = OnFetchEnd;
  attr.onerror = OnFetchEnd;
  flight->startedAt = emscripten_get_now();
  Flight* raw = flight.release();
  attr.userData = raw;
  ++state->inFlight;
  // NOTE: OnFetchEnd may already have run (and freed `raw`) when this returns: a send the browser
  // refuses at once is reported from inside emscripten_fetch. Only a null result means it never ran.
  if (emscripten_fetch(&attr, raw->job.request.url.c_str()) == nullptr) {
    std::unique_ptr<Flight> refused(raw);
    --state->inFlight;
    Finish(state, refused->job, {0, {}, "the browser could not start a request to " + refused->job.request.url});
  }
}

// Sends what may go out now. NOTE: re-entered from OnFetchEnd when a fetch ends inside Start; the
// outer call goes on with the queue.
void Pump(const std::shared_ptr<State>& state) {
  if (state->pumping) return;
  state->pumping = true;
  while (!state->queue.empty()) {
    if (state->options.order == HttpOrder::InOrder && state->inFlight > 0) break;
    if (!state->alive && emscripten_get_now() > state->drainUntil) {
      state->queue.clear();
      break;
    }
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    Start(state, std::move(job));
  }
  state->pumping = false;
}
}  // namespace

BrowserHttpClient::BrowserHttpClient(HttpClientOptions options) : _state(std::make_shared<State>()) {
  assert(options.deliver && "an HttpClient needs a way to deliver its answers");
  _state->options = std::move(options);
}

BrowserHttpClient::~BrowserHttpClient() {
  if (_state->options.drain.count() > 0) {
    // The queued requests go out after the owner is gone, so they are made ready now, while it is
    // still there, and lose their hooks.
    for (Job& job : _state->queue) {
      if (job.request.beforeSend) job.request.beforeSend(job.request);
      job.request.beforeSend = nullptr;
      job.request.onArrival = nullptr;
      job.done = nullptr;
    }
    _state->drainUntil = emscripten_get_now() + static_cast<double>(_state->options.drain.count());
  } else {
    _state->queue.clear();
  }
  _state->alive = false;
}

void BrowserHttpClient::Request(HttpRequest request, Callback done) {
  _state->queue.push_back({std::move(request), std::move(done)});
  Pump(_state);
}

}  // namespace fourinarow

#endif  // __EMSCRIPTEN__

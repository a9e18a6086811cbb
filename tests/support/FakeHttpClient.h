// FakeHttpClient: an HttpClient that sends nothing, for the tests of the pieces built on one. It
// behaves as the browser's does: requests wait in order until the test sends the next one (its
// beforeSend runs then) and answers it (its onArrival runs, then its callback goes to the piece's
// `deliver`). The test reaches the requests through a FakeHttpWire it owns.
//
//   FakeHttpWire wire;
//   HttpBackend backend(settings, wire.Factory());
//   backend.GetFriendsList(...);
//   const HttpRequest& sent = wire.SendNext();
//   wire.Answer(200, R"({"friends":[]})");
//   MainThreadQueue::RunPending();
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <utility>

#include "platform/http/HttpClient.h"

namespace fourinarow::testing {

struct FakeHttpWire {
  struct Job {
    HttpRequest request;
    HttpClient::Callback done;
  };
  std::optional<HttpClientOptions> options;  // what the piece asked its client for
  std::deque<Job> queued;                    // made and not sent yet
  std::optional<Job> inFlight;
  int clients = 0;  // fake clients alive

  // The factory to hand to the piece.
  HttpClientFactory Factory();

  // Sends the oldest queued request; the returned request is what went out, after its beforeSend.
  const HttpRequest& SendNext() {
    EXPECT_FALSE(inFlight.has_value()) << "the last request has not been answered";
    EXPECT_FALSE(queued.empty()) << "nothing to send";
    inFlight = std::move(queued.front());
    queued.pop_front();
    if (inFlight->request.beforeSend) inFlight->request.beforeSend(inFlight->request);
    return inFlight->request;
  }

  // Answers the request in flight (status 0: none came, `error` says why).
  void Answer(int status, std::string body, std::string error = "") {
    EXPECT_TRUE(inFlight.has_value()) << "no request in flight";
    if (!inFlight) return;
    Job job = std::move(*inFlight);
    inFlight.reset();
    HttpAnswer answer{status, std::move(body), std::move(error)};
    if (job.request.onArrival) job.request.onArrival(answer);
    options->deliver([done = std::move(job.done), answer] {
      if (done) done(answer);
    });
  }
};

class FakeHttpClient : public HttpClient {
 public:
  explicit FakeHttpClient(FakeHttpWire& wire) : _wire(wire) { ++_wire.clients; }
  ~FakeHttpClient() override { --_wire.clients; }
  void Request(HttpRequest request, Callback done) override {
    _wire.queued.push_back({std::move(request), std::move(done)});
  }

 private:
  FakeHttpWire& _wire;
};

inline HttpClientFactory FakeHttpWire::Factory() {
  return [this](HttpClientOptions asked) -> std::unique_ptr<HttpClient> {
    options = std::move(asked);
    return std::make_unique<FakeHttpClient>(*this);
  };
}

// The value of header `name` in `request`, or none.
inline std::optional<std::string> HeaderOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace fourinarow::testing

// BrowserHttpClient: HttpClient over the browser's fetch (emscripten_fetch; the program links with
// -sFETCH=1), for the page, which has no threads. Everything runs on the main thread: a request goes
// out from Request() or from the end of the one before it, and the browser calls back from its event
// loop between frames, where the answer is handed to `deliver`. In order, the next request goes out
// when the last one has answered; in parallel, all go out at once. Only in the browser build.
//
//   BrowserHttpClient http({.deliver = MainThreadQueue::Post});
#pragma once

#ifdef __EMSCRIPTEN__

#include <memory>

#include "platform/http/HttpClient.h"

namespace fourinarow {

class BrowserHttpClient : public HttpClient {
 public:
  explicit BrowserHttpClient(HttpClientOptions options);
  // Returns at once. NOTE: a fetch in flight cannot be taken back (closing one in flight leaves the
  // browser writing into freed memory in this emscripten), so each runs to its end and its answer is
  // dropped there; with a drain the queued requests keep going out after this, from the event loop.
  ~BrowserHttpClient() override;
  BrowserHttpClient(const BrowserHttpClient&) = delete;
  BrowserHttpClient& operator=(const BrowserHttpClient&) = delete;

  // Main thread.
  void Request(HttpRequest request, Callback done) override;

  // The queue and the count of fetches in flight, shared with those fetches, which outlive the client.
  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace fourinarow

#endif  // __EMSCRIPTEN__

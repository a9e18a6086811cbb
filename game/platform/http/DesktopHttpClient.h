// DesktopHttpClient: HttpClient over cpp-httplib, on threads of its own. In order, one worker thread
// sends the requests one after the other, over one kept-alive connection when asked
// (HttpConnection::KeptAlive) or a connection each; in parallel, each request has a thread of its own.
// Answers are handed to the options' `deliver` from those threads. Not in the browser build.
//
//   DesktopHttpClient http({.connection = HttpConnection::KeptAlive, .deliver = MainThreadQueue::Post});
#pragma once

#ifndef __EMSCRIPTEN__

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/HttpClient.h"

namespace httplib {
class Client;
}

namespace fourinarow {

class DesktopHttpClient : public HttpClient {
 public:
  explicit DesktopHttpClient(HttpClientOptions options);
  // Joins every thread of the client; see HttpClientOptions::drain for what it waits for.
  ~DesktopHttpClient() override;
  DesktopHttpClient(const DesktopHttpClient&) = delete;
  DesktopHttpClient& operator=(const DesktopHttpClient&) = delete;

  // Any thread.
  void Request(HttpRequest request, Callback done) override;

 private:
  struct Job {
    HttpRequest request;
    Callback done;
  };
  // One connection to one origin ("http://host:port"), reused while the origin stays the same.
  struct Connection {
    std::string origin;
    std::unique_ptr<httplib::Client> client;
    Connection();
    ~Connection();
  };
  void WorkerLoop();
  // Sends the job's request over `connection` (its hooks on this thread) and delivers the answer.
  void Run(Job& job, Connection& connection);
  HttpAnswer Exchange(const HttpRequest& request, Connection& connection);

  const HttpClientOptions _options;
  // Read by the delivered callbacks on the owner's thread: false once the client is destroyed.
  const std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);

  std::mutex _mutex;
  std::condition_variable _changed;
  std::deque<Job> _queue;
  bool _stopping = false;
  bool _workerFinished = false;
  std::condition_variable _workerDone;
  // The connection the worker is sending on, so that the end of a drain can cut it off.
  httplib::Client* _sending = nullptr;
  std::thread _worker;                // HttpOrder::InOrder
  std::vector<std::thread> _threads;  // HttpOrder::Parallel, one a request
};

}  // namespace fourinarow

#endif  // __EMSCRIPTEN__

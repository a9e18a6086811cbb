// HttpServer in-process: where each kind of route's handler runs. A read may be answered on the
// event loop when nothing else of the loop is being answered; a handler that waits for the disk
// (WorkerPool::ReadOnWorker, the web files) never is, so a slow disk cannot stall a loop.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "server/http/HttpServer.h"

namespace fourinarow::server {
namespace {

TEST(HttpServerPoolsTest, DiskReadsRunOnAWorkerNeverOnTheLoop) {
  std::mutex mutex;
  std::map<std::string, std::set<std::thread::id>> threads;  // path -> the threads that answered it
  HttpServer http(
      HttpServerOptions{.port = 0, .ioThreads = 1, .readThreads = 1, .writeThreads = 1},
      [&](const HttpRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        threads[request.path].insert(std::this_thread::get_id());
        HttpResponse response;
        response.body = "{}";
        return response;
      },
      [](std::string_view path) {
        if (path == "/file") return WorkerPool::ReadOnWorker;
        return path == "/write" ? WorkerPool::Write : WorkerPool::Read;
      });
  std::string error;
  ASSERT_TRUE(http.Listen(&error)) << error;
  http.Start();
  httplib::Client client("127.0.0.1", http.port());
  // One at a time: each read is the only request of the loop, so it is answered on the loop.
  for (int round = 0; round < 5; ++round) {
    for (const char* path : {"/read", "/file", "/write"}) {
      SCOPED_TRACE(path);
      auto reply = client.Get(path);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 200);
    }
  }
  http.Stop();
  ASSERT_EQ(threads["/read"].size(), 1u);
  const std::thread::id loop = *threads["/read"].begin();
  EXPECT_EQ(threads["/file"].size(), 1u);  // the one read worker
  EXPECT_FALSE(threads["/file"].contains(loop));
  EXPECT_FALSE(threads["/write"].contains(loop));
  EXPECT_NE(threads["/file"], threads["/write"]);  // the read pool, not the write pool
}

}  // namespace
}  // namespace fourinarow::server

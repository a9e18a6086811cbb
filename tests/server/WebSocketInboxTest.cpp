// WebSocketInbox, the queue between the HTTP side's WebSocket connections and a service thread: the
// service's eventfd is written once per batch it has not taken yet, events keep their order, and
// after Shut a connection that opens is closed instead of queued.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server/websocket/WebSocketInbox.h"

namespace fourinarow::server {
namespace {
using Kind = WebSocketInbox::Event::Kind;

class FakeLink final : public WebSocketLink {
 public:
  explicit FakeLink(uint64_t id) : WebSocketLink(id, "127.0.0.1") {}
  void Send(std::string) override {}
  size_t UnsentBytes() const override { return 0; }
  void DropQueued() override {}
  void Close() override { ++closes; }
  int closes = 0;
};

class WebSocketInboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    inbox.SetWake(wake);
  }
  void TearDown() override { close(wake); }

  // The eventfd's count since the last read (0 when nobody wrote).
  uint64_t Wakes() {
    uint64_t count = 0;
    return read(wake, &count, sizeof(count)) == sizeof(count) ? count : 0;
  }

  int wake = -1;
  WebSocketInbox inbox{4096};
};

TEST_F(WebSocketInboxTest, OneWakeUpPerBatchAndTheEventsInTheirOrder) {
  auto link = std::make_shared<FakeLink>(7);
  inbox.OnOpen(link);
  inbox.OnMessage(*link, WebSocketMessage::Binary, "one");
  inbox.OnMessage(*link, WebSocketMessage::Text, "two");
  EXPECT_EQ(Wakes(), 1u) << "the service takes the whole batch when it wakes";

  std::vector<WebSocketInbox::Event> events = inbox.Take();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::Opened);
  EXPECT_EQ(events[0].link.get(), link.get());
  EXPECT_EQ(events[1].bytes, "one");
  EXPECT_EQ(events[2].message, WebSocketMessage::Text);
  for (const auto& event : events) EXPECT_EQ(event.linkId, 7u);

  // Taken: the next event wakes the service again.
  inbox.OnClosed(*link);
  EXPECT_EQ(Wakes(), 1u);
  events = inbox.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Closed);
  EXPECT_EQ(events[0].link, nullptr) << "only Opened hands the link over";
  EXPECT_TRUE(inbox.Take().empty());
}

TEST_F(WebSocketInboxTest, NoEventIsLostWhileTheServiceTakesFromAnotherThread) {
  constexpr int EVENTS = 20000;
  auto link = std::make_shared<FakeLink>(1);
  std::thread producer([&] {
    for (int i = 0; i < EVENTS; ++i) inbox.OnMessage(*link, WebSocketMessage::Binary, std::to_string(i));
  });
  int next = 0;
  bool ordered = true;
  // The service's loop: it takes after every wake-up it sees; the last batch is always announced.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (next < EVENTS && std::chrono::steady_clock::now() < deadline) {
    if (Wakes() == 0) {
      std::this_thread::yield();
      continue;
    }
    for (const auto& event : inbox.Take()) ordered = ordered && event.bytes == std::to_string(next++);
  }
  producer.join();
  EXPECT_EQ(next, EVENTS);
  EXPECT_TRUE(ordered);
}

TEST_F(WebSocketInboxTest, AfterShutAConnectionThatOpensIsClosedAndWhatWaitedIsDropped) {
  auto waiting = std::make_shared<FakeLink>(1);
  inbox.OnOpen(waiting);
  inbox.Shut();
  EXPECT_EQ(waiting->closes, 1) << "a connection the service never saw is closed";
  EXPECT_TRUE(inbox.Take().empty());

  auto late = std::make_shared<FakeLink>(2);
  Wakes();
  inbox.OnOpen(late);
  inbox.OnMessage(*late, WebSocketMessage::Binary, "x");
  EXPECT_EQ(late->closes, 1);
  EXPECT_TRUE(inbox.Take().empty());
  EXPECT_EQ(Wakes(), 0u);
}

}  // namespace
}  // namespace fourinarow::server

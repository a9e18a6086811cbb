// PushClient over a fake HttpClient whose answers arrive on another thread, as the desktop's do: the
// callbacks run in Service(), on the thread that calls it, never from the main thread's queue; a
// request counts as pending until its callback has run; each request carries the ticket set when it
// was made.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/MainThreadQueue.h"
#include "platform/chat/PushClient.h"
#include "support/FakeHttpClient.h"

namespace fourinarow {
namespace {
using nlohmann::json;
using testing::FakeHttpWire;
using testing::HeaderOf;

TEST(PushClientOverAClient, AnswersRunInServiceAndCountAsPendingUntilThen) {
  FakeHttpWire wire;
  chat::PushClient push({.serverUrl = "http://127.0.0.1:7350", .connectTimeoutMs = 111, .requestTimeoutMs = 222},
                        wire.Factory());
  ASSERT_TRUE(wire.options.has_value());
  EXPECT_EQ(wire.options->order, HttpOrder::InOrder);
  EXPECT_EQ(wire.options->drain.count(), 0);

  const std::thread::id serviceThread = std::this_thread::get_id();
  std::vector<chat::PushResult> results;
  auto record = [&](const chat::PushResult& result) {
    EXPECT_EQ(std::this_thread::get_id(), serviceThread);
    results.push_back(result);
  };
  push.SetSessionTicket("ticket-9");
  push.RegisterDevice(record);
  push.SetSessionTicket("ticket-10");
  push.PostNotification({.heading = "Ann inviting you", .data = "{}", .includePlayerIds = {"p-2"}}, record);
  EXPECT_EQ(push.Pending(), 2u);

  const HttpRequest& registration = wire.SendNext();
  EXPECT_EQ(registration.url, "http://127.0.0.1:7350/v1/push/register");
  EXPECT_EQ(HeaderOf(registration, "Authorization"), "Bearer ticket-9");
  EXPECT_EQ(registration.connectTimeoutMs, 111);
  EXPECT_EQ(registration.timeoutMs, 222);
  std::thread([&] { wire.Answer(200, R"({"pushId":"push-1"})"); }).join();

  EXPECT_EQ(MainThreadQueue::RunPending(), 0);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(push.Pending(), 2u);
  push.Service();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].pushId, "push-1");
  EXPECT_EQ(push.Pending(), 1u);

  const HttpRequest& notification = wire.SendNext();
  EXPECT_EQ(notification.url, "http://127.0.0.1:7350/v1/push/notify");
  EXPECT_EQ(HeaderOf(notification, "Authorization"), "Bearer ticket-10");
  EXPECT_EQ(json::parse(notification.body)["include_player_ids"], json::array({"p-2"}));
  std::thread([&] { wire.Answer(400, R"({"error":{"code":1000,"message":"bad record"}})"); }).join();
  push.Service();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].ok);
  EXPECT_EQ(results[1].httpStatus, 400);
  EXPECT_EQ(results[1].errorCode, 1000);
  EXPECT_EQ(results[1].message, "bad record");
  EXPECT_EQ(push.Pending(), 0u);
}

}  // namespace
}  // namespace fourinarow

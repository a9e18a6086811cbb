// The game's push client: registers this device with the back end for its push id (which friends
// read from the public player data "pushNotificationID") and posts notification records to other
// players' push ids, over the back end's HTTP routes /v1/push/register and /v1/push/notify. A
// notification addressed to this player arrives over the live chat connection
// (ChatListener::OnPushNotification), at once, or at the next connection while it is younger than the
// server's push TTL (2 minutes by default).
//
// Requests run one after the other through an HttpClient (on the desktop a worker thread, in the
// browser one fetch after the other); each answer's callback runs in Service(), on the thread that
// calls it (the main thread, once a frame). No engine object is involved.
//
//   PushClient push({.serverUrl = "http://127.0.0.1:7350"});
//   push.SetSessionTicket(ticket);
//   push.RegisterDevice([](const PushResult& r) { if (r.ok) store r.pushId as "pushNotificationID"; });
//   push.PostNotification({.heading = "Ann inviting you to a private game", .data = invitationJson,
//                          .includePlayerIds = {friendPushId}}, [](const PushResult& r) { ... });
//   every frame: push.Service();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"

namespace fourinarow::chat {

struct PushSettings {
  std::string serverUrl = "http://127.0.0.1:7350";  // scheme://host:port of fourinarow-server
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
};

// The record of a notification: {"contents": {"en": heading}, "data": {"data": data},
// "include_player_ids": [...]}.
struct PushRecord {
  std::string heading;
  std::string data;
  std::vector<std::string> includePlayerIds;
};

struct PushResult {
  bool ok = false;
  int httpStatus = 0;  // 0 when no answer arrived
  int errorCode = 0;   // protocol/ErrorCodes.h; 1123 when the server could not be reached
  std::string message;
  std::string pushId;          // RegisterDevice: this device's push id
  std::string notificationId;  // PostNotification: the server's id of the notification
};

class PushClient {
 public:
  using Callback = std::function<void(const PushResult&)>;

  explicit PushClient(PushSettings settings = {});
  // `http` makes the client the requests go through (the platform's unless a test hands a fake).
  PushClient(PushSettings settings, const HttpClientFactory& http);
  ~PushClient();  // waits for a request in flight (not in the browser); its callback is dropped
  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;

  // The back end's session ticket (after every login); requests without one fail with 1011.
  void SetSessionTicket(const std::string& ticket);
  // Asks for this player's push id (the same id on every call until the account changes).
  void RegisterDevice(Callback done);
  // Posts a record built from its parts.
  void PostNotification(const PushRecord& record, Callback done);
  // Posts a record the caller built as JSON text, as it is.
  void PostNotificationJson(const std::string& recordJson, Callback done);
  // Runs the callbacks of the answers that have arrived.
  void Service();
  // Requests queued or in flight.
  size_t Pending() const;

 private:
  void Post(const std::string& path, std::string body, Callback done);

  PushSettings _settings;
  mutable std::mutex _mutex;  // the answers arrive on the client's thread
  std::vector<std::function<void()>> _answers;
  size_t _pending = 0;  // requests made whose callback has not run in Service()
  std::string _ticket;
  // NOTE: destroyed first (by the destructor): its answers land in _answers.
  std::unique_ptr<HttpClient> _http;
};

}  // namespace fourinarow::chat

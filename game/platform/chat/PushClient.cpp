// PushClient: the push routes over an in-order HttpClient, answers handed back in Service().
#include "platform/chat/PushClient.h"

#include <nlohmann/json.hpp>

#include "protocol/ErrorCodes.h"

namespace fourinarow::chat {
namespace {
using nlohmann::json;

PushResult Unreachable(const std::string& why) {
  PushResult result;
  result.errorCode = protocol::ErrorCode::ServiceUnavailable;
  result.message = why;
  return result;
}

// What the server answered, as a PushResult.
PushResult ReadAnswer(const std::string& serverUrl, const HttpAnswer& answer) {
  if (answer.status == 0) return Unreachable(serverUrl + ": " + answer.error);
  PushResult result;
  result.httpStatus = answer.status;
  json body = json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) {
    result.errorCode = protocol::ErrorCode::ServiceUnavailable;
    result.message = "the answer is not a JSON object";
    return result;
  }
  if (answer.status != 200) {
    const json& error = body.contains("error") && body["error"].is_object() ? body["error"] : json::object();
    result.errorCode = error.value("code", protocol::ErrorCode::ServiceUnavailable);
    result.message = error.value("message", std::string("HTTP ") + std::to_string(answer.status));
    return result;
  }
  result.ok = true;
  if (body.contains("pushId") && body["pushId"].is_string()) result.pushId = body["pushId"];
  if (body.contains("id") && body["id"].is_string()) result.notificationId = body["id"];
  return result;
}
}  // namespace

PushClient::PushClient(PushSettings settings) : PushClient(std::move(settings), CreateHttpClient) {}

PushClient::PushClient(PushSettings settings, const HttpClientFactory& http) : _settings(std::move(settings)) {
  _http = http({.order = HttpOrder::InOrder, .deliver = [this](std::function<void()> answer) {
                  std::lock_guard lock(_mutex);
                  _answers.push_back(std::move(answer));
                }});
}

PushClient::~PushClient() { _http.reset(); }

void PushClient::SetSessionTicket(const std::string& ticket) {
  std::lock_guard lock(_mutex);
  _ticket = ticket;
}

void PushClient::RegisterDevice(Callback done) { Post("/v1/push/register", "{}", std::move(done)); }

void PushClient::PostNotification(const PushRecord& record, Callback done) {
  json body = {{"contents", {{"en", record.heading}}},
               {"data", {{"data", record.data}}},
               {"include_player_ids", record.includePlayerIds}};
  PostNotificationJson(body.dump(), std::move(done));
}

void PushClient::PostNotificationJson(const std::string& recordJson, Callback done) {
  Post("/v1/push/notify", recordJson, std::move(done));
}

void PushClient::Post(const std::string& path, std::string body, Callback done) {
  HttpRequest request{.method = "POST",
                      .url = _settings.serverUrl + path,
                      .body = std::move(body),
                      .headers = {{"Content-Type", "application/json"}},
                      .connectTimeoutMs = _settings.connectTimeoutMs,
                      .timeoutMs = _settings.requestTimeoutMs};
  {
    std::lock_guard lock(_mutex);
    if (!_ticket.empty()) request.headers.emplace_back("Authorization", "Bearer " + _ticket);
    ++_pending;
  }
  _http->Request(std::move(request), [serverUrl = _settings.serverUrl, done = std::move(done)](const HttpAnswer& answer) {
    if (done) done(ReadAnswer(serverUrl, answer));
  });
}

size_t PushClient::Pending() const {
  std::lock_guard lock(_mutex);
  return _pending;
}

void PushClient::Service() {
  std::vector<std::function<void()>> answers;
  {
    std::lock_guard lock(_mutex);
    answers.swap(_answers);
  }
  for (std::function<void()>& answer : answers) {
    {
      std::lock_guard lock(_mutex);
      --_pending;
    }
    answer();
  }
}

}  // namespace fourinarow::chat

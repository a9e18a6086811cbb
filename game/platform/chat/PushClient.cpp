// PushClient: the push routes over HTTP on one worker thread, answers handed back in Service().
#include "platform/chat/PushClient.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "protocol/ErrorCodes.h"

namespace fourinarow::chat {
namespace {
using nlohmann::json;

// The result keeps its defaults of ok false and httpStatus 0, which is how a callback tells a
// request with no answer from one the server refused.
PushResult Unreachable(const std::string& why) {
  PushResult result;
  result.errorCode = protocol::ErrorCode::ServiceUnavailable;
  result.message = why;
  return result;
}
}  // namespace

PushClient::PushClient(PushSettings settings) : _settings(std::move(settings)) {
  // Started in the constructor body because Worker at once uses the mutex, the queue and the
  // flags, which must all be initialized by then.
  _thread = std::thread([this] { Worker(); });
}

PushClient::~PushClient() {
  {
    std::lock_guard lock(_mutex);
    _stop = true;
    // The callbacks of jobs still queued are destroyed here without being called.
    _jobs.clear();
  }
  _wake.notify_all();
  _thread.join();
}

void PushClient::SetSessionTicket(const std::string& ticket) {
  std::lock_guard lock(_mutex);
  _ticket = ticket;
}

void PushClient::RegisterDevice(Callback done) {
  std::lock_guard lock(_mutex);
  // The ticket is copied into the job now, so a later SetSessionTicket affects only requests
  // queued after it.
  _jobs.push_back({"/v1/push/register", "{}", _ticket, std::move(done)});
  _wake.notify_one();
}

void PushClient::PostNotification(const PushRecord& record, Callback done) {
  json body = {{"contents", {{"en", record.heading}}},
               {"data", {{"data", record.data}}},
               {"include_player_ids", record.includePlayerIds}};
  PostNotificationJson(body.dump(), std::move(done));
}

void PushClient::PostNotificationJson(const std::string& recordJson, Callback done) {
  std::lock_guard lock(_mutex);
  _jobs.push_back({"/v1/push/notify", recordJson, _ticket, std::move(done)});
  _wake.notify_one();
}

size_t PushClient::Pending() const {
  std::lock_guard lock(_mutex);
  // Answers waiting for Service count too. All three are read under one lock, so a request moving
  // between them is counted once.
  return _jobs.size() + _inFlight + _answers.size();
}

void PushClient::Service() {
  std::vector<Answer> answers;
  {
    std::lock_guard lock(_mutex);
    // Swapping the list out lets the callbacks run without the lock. A callback may therefore
    // queue another request, which would otherwise deadlock on this mutex.
    answers.swap(_answers);
  }
  for (Answer& answer : answers) {
    if (answer.done) answer.done(answer.result);
  }
}

void PushClient::Worker() {
  std::unique_lock lock(_mutex);
  while (true) {
    _wake.wait(lock, [&] { return _stop || !_jobs.empty(); });
    if (_stop) return;
    Job job = std::move(_jobs.front());
    _jobs.pop_front();
    ++_inFlight;
    // The lock is released for the whole exchange, so callers on the main thread don't wait for
    // the network.
    lock.unlock();
    PushResult result = Post(job);
    lock.lock();
    --_inFlight;
    _answers.push_back({std::move(result), std::move(job.done)});
  }
}

PushResult PushClient::Post(const Job& job) const {
  httplib::Client client(_settings.serverUrl);
  client.set_connection_timeout(std::chrono::milliseconds(_settings.connectTimeoutMs));
  client.set_read_timeout(std::chrono::milliseconds(_settings.requestTimeoutMs));
  client.set_write_timeout(std::chrono::milliseconds(_settings.requestTimeoutMs));
  httplib::Headers headers;
  if (!job.ticket.empty()) headers.emplace("Authorization", "Bearer " + job.ticket);
  httplib::Result answer = client.Post(job.path.c_str(), headers, job.body, "application/json");
  if (!answer) return Unreachable(_settings.serverUrl + ": " + httplib::to_string(answer.error()));
  PushResult result;
  result.httpStatus = answer->status;
  json body = json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  // Checked before the status: an HTML page sent with status 502 ends here, with httpStatus 502
  // kept.
  if (!body.is_object()) {
    result.errorCode = protocol::ErrorCode::ServiceUnavailable;
    result.message = "the answer is not a JSON object";
    return result;
  }
  if (answer->status != 200) {
    // Without an error object the defaults below apply: a 404 with body {} gives
    // ServiceUnavailable and the message "HTTP 404".
    const json& error = body.contains("error") && body["error"].is_object() ? body["error"] : json::object();
    result.errorCode = error.value("code", protocol::ErrorCode::ServiceUnavailable);
    result.message = error.value("message", std::string("HTTP ") + std::to_string(answer->status));
    return result;
  }
  result.ok = true;
  if (body.contains("pushId") && body["pushId"].is_string()) result.pushId = body["pushId"];
  if (body.contains("id") && body["id"].is_string()) result.notificationId = body["id"];
  return result;
}

}  // namespace fourinarow::chat

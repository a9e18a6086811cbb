// ApiError: constructors for each code and the JSON form.
#include "server/backend/ApiError.h"

#include <nlohmann/json.hpp>

namespace fourinarow::server {
namespace {
// Builds the error answers of the back end, pairing each kind of failure with its code and HTTP
// status, and writes them as JSON. The named constructors go through Make, and those that concern
// a field or a wait then add details or a retry time. The code and the status are separate:
// InvalidParams goes out with 400 for bad input and with 404 for an unknown operation.
ApiError Make(int code, int httpStatus, std::string message) {
  ApiError error;
  error.code = code;
  error.httpStatus = httpStatus;
  error.message = std::move(message);
  return error;
}
}  // namespace

nlohmann::json ApiError::ToJson() const {
  // Starts as an object so that an error without details is written as {} and not as null. The
  // retry time is not part of this body; it travels beside it in the reply.
  nlohmann::json detailsJson = nlohmann::json::object();
  for (const auto& [field, messages] : details) detailsJson[field] = messages;
  return {{"error",
           {{"code", code},
            {"name", std::string(protocol::ErrorCodeName(code))},
            {"message", message},
            {"details", detailsJson}}}};
}

ApiError ApiError::InvalidField(const std::string& field, const std::string& message) {
  ApiError error = Make(protocol::ErrorCode::InvalidParams, 400, "invalid field '" + field + "': " + message);
  // The details carry the bare message and the text names the field: for "amount" and "is too
  // large" the message reads "invalid field 'amount': is too large".
  error.details[field].push_back(message);
  return error;
}

ApiError ApiError::InvalidRequest(const std::string& message) {
  return Make(protocol::ErrorCode::InvalidParams, 400, message);
}

ApiError ApiError::UnknownOperation(const std::string& message) {
  return Make(protocol::ErrorCode::InvalidParams, 404, message);
}

ApiError ApiError::AccountNotFound(const std::string& message) {
  return Make(protocol::ErrorCode::AccountNotFound, 404, message);
}

ApiError ApiError::AccountBanned() { return Make(protocol::ErrorCode::AccountBanned, 403, "the account is banned"); }

ApiError ApiError::NotAuthenticated(const std::string& message) {
  return Make(protocol::ErrorCode::NotAuthenticated, 401, message);
}

ApiError ApiError::AlreadyFriends() {
  return Make(protocol::ErrorCode::AlreadyFriends, 409, "the player is already a friend");
}

ApiError ApiError::NotFriends() { return Make(protocol::ErrorCode::NotFriends, 409, "the player is not a friend"); }

ApiError ApiError::WriteRefused(const std::string& field, const std::string& message) {
  ApiError error = Make(protocol::ErrorCode::WriteRefused, 403, "the title's write policy refuses '" + field + "': " + message);
  error.details[field].push_back(message);
  return error;
}

ApiError ApiError::TooManyRequests(const std::string& message, int64_t retryAfterSeconds) {
  ApiError error = Make(protocol::ErrorCode::TooManyRequests, 429, message);
  // Set after Make, which leaves it 0, the value for "no retry time".
  error.retryAfterSeconds = retryAfterSeconds;
  return error;
}

ApiError ApiError::Unavailable(const std::string& message) {
  return Make(protocol::ErrorCode::ServiceUnavailable, 503, message);
}

}  // namespace fourinarow::server

// The error answer of the back end: a code from protocol/ErrorCodes.h, the HTTP status that goes with
// it, a message for people, and per-field details. Written as
//   {"error":{"code":1000,"name":"InvalidParams","message":"...","details":{"amount":["..."]}}}
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "protocol/ErrorCodes.h"

namespace fourinarow::server {

struct ApiError {
  int code = protocol::ErrorCode::InvalidParams;
  int httpStatus = 400;
  std::string message;
  std::map<std::string, std::vector<std::string>> details;
  int64_t retryAfterSeconds = 0;  // > 0: sent as Retry-After (429 answers)

  nlohmann::json ToJson() const;

  // A field that is missing, of the wrong type or out of range (1000, HTTP 400).
  static ApiError InvalidField(const std::string& field, const std::string& message);
  static ApiError InvalidRequest(const std::string& message);  // 1000, HTTP 400
  static ApiError UnknownOperation(const std::string& message);  // 1000, HTTP 404
  static ApiError AccountNotFound(const std::string& message);  // 1001, HTTP 404
  static ApiError AccountBanned();  // 1002, HTTP 403
  static ApiError NotAuthenticated(const std::string& message);  // 1011, HTTP 401
  static ApiError AlreadyFriends();  // 1012, HTTP 409
  static ApiError NotFriends();  // 1013, HTTP 409
  static ApiError WriteRefused(const std::string& field, const std::string& message);  // 1198, HTTP 403
  // 1199, HTTP 429; `retryAfterSeconds`: when the limiting allowance has room again.
  static ApiError TooManyRequests(const std::string& message, int64_t retryAfterSeconds);
  static ApiError Unavailable(const std::string& message);  // 1123, HTTP 503
};

}  // namespace fourinarow::server

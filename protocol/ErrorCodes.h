// The numeric error codes of the back end, shared by the server and the game's client library.
// Every error answer of the server carries one of these; the client library adds ServiceUnavailable
// for a server that cannot be reached or answers with something that is not a valid answer.
//
//   if (error.code == protocol::ErrorCode::AccountBanned) ...
#pragma once

#include <string_view>

namespace fourinarow::protocol {

namespace ErrorCode {
inline constexpr int Ok = 0;
// A field is missing, has the wrong type or is out of range; the body is not JSON or is too large;
// the operation does not exist.
inline constexpr int InvalidParams = 1000;
// No account with the given custom id (login without creation) or player id.
inline constexpr int AccountNotFound = 1001;
// The account was banned by the operator; its login and its sessions are refused.
inline constexpr int AccountBanned = 1002;
// Reserved for a user-name and password login, which this back end does not offer.
inline constexpr int InvalidUsernameOrPassword = 1003;
// Reserved for a user-name login, which this back end does not offer.
inline constexpr int InvalidUsername = 1007;
// The session ticket is missing, unknown or expired: log in again.
inline constexpr int NotAuthenticated = 1011;
// Adding a friend who is already on the friends list.
inline constexpr int AlreadyFriends = 1012;
// Removing a player who is not on the friends list.
inline constexpr int NotFriends = 1013;
// The title's write policy (set by the operator in title data) refuses the change: a statistic,
// currency or player-data value the client may not change, or not by that much (HTTP 403). Sending
// the same write again gets the same answer.
inline constexpr int WriteRefused = 1198;
// Too many requests of one kind from one address or one account: wait and try later (HTTP 429).
inline constexpr int TooManyRequests = 1199;
// The server cannot be reached, failed (5xx) or answered with something that is not a valid answer.
inline constexpr int ServiceUnavailable = 1123;
}  // namespace ErrorCode

// The name of a code, as the server writes it in its answers ("InvalidParams"); "Unknown" otherwise.
constexpr std::string_view ErrorCodeName(int code) {
  switch (code) {
    case ErrorCode::Ok: return "Ok";
    case ErrorCode::InvalidParams: return "InvalidParams";
    case ErrorCode::AccountNotFound: return "AccountNotFound";
    case ErrorCode::AccountBanned: return "AccountBanned";
    case ErrorCode::InvalidUsernameOrPassword: return "InvalidUsernameOrPassword";
    case ErrorCode::InvalidUsername: return "InvalidUsername";
    case ErrorCode::NotAuthenticated: return "NotAuthenticated";
    case ErrorCode::AlreadyFriends: return "AlreadyFriends";
    case ErrorCode::NotFriends: return "NotFriends";
    case ErrorCode::WriteRefused: return "WriteRefused";
    case ErrorCode::TooManyRequests: return "TooManyRequests";
    case ErrorCode::ServiceUnavailable: return "ServiceUnavailable";
    default: return "Unknown";
  }
}

}  // namespace fourinarow::protocol

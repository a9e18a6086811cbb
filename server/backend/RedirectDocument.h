// The redirect document: the operator's word on whether this build of the game is suspended and which
// app its players are sent to. It is kept in the title data under REDIRECT_TITLE_DATA_KEY, set by
// `fourinarow-server admin set-redirect JSON`, and served as it is by `GET /v1/redirect`.
//
//   std::string fault;
//   std::optional<nlohmann::json> document = ParseRedirectDocument(text, &fault);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fourinarow::server {

inline constexpr std::string_view REDIRECT_TITLE_DATA_KEY = "redirect";
inline constexpr size_t MAX_REDIRECT_TARGET_BYTES = 255;
inline constexpr size_t MAX_REDIRECT_MESSAGE_BYTES = 1024;

// The answer while the operator has set nothing: no build is suspended.
nlohmann::json DefaultRedirectDocument();

// Reads a document: a JSON object whose "targetplaystoreid" is a package identifier (letters,
// digits, '_' and '.', at most 255 bytes; may be empty), "suspended" and "forceupdate" booleans and
// "message" UTF-8 text of at most 1024 bytes. A member left out takes its default (empty, false);
// other members are refused, so that a misspelt key is caught. Answers the four members in full,
// or none with the fault in *fault.
std::optional<nlohmann::json> ParseRedirectDocument(std::string_view text, std::string* fault);

}  // namespace fourinarow::server

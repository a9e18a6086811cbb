// The lenient JSON reader: everything strict JSON accepts, plus unquoted keys and unquoted words as
// values. It reads the challenge invitation text, which the game builds by concatenation:
//
//   { gameMode :OnlinePrivate,roomName :"1234",senderName :"Ann",senderID :"ABC"}
//
//   Result<nlohmann::json> doc = ParseLenientJson(text);
//   std::string room = doc.ok() ? GetJsonStringOr(*doc, "roomName", "") : "";
//
// How unquoted words read:
// - A word is a run of bytes up to white space, one of { } [ ] : , " or a control character.
//   It must be valid UTF-8.
// - As a key, a word is always the text of the word: {true:1} has the key "true".
// - As a value, the words true, false and null are the JSON literals, a word that is a JSON number
//   (-12, 3.5e2) is that number, and every other word is a string: OnlinePrivate, 1.2.3, 0x10, +5,
//   NaN and Infinity all read as strings. A word that is a JSON number too large for a double
//   (1e400) is an error, as in strict JSON.
// Everything else follows strict JSON: strings need their escapes, raw control characters inside
// quotes are refused, no trailing commas, no comments, nothing after the value. A repeated key
// keeps its last value.
//
// Never throws, crashes or loops on any input: errors come back as a Status with
// StatusCode::InvalidArgument and the byte offset of the fault; input is bounded by JsonLimits.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/Status.h"
#include "platform/json/StrictJson.h"

namespace fourinarow {

Result<nlohmann::json> ParseLenientJson(std::string_view text, const JsonLimits& limits = {});

}  // namespace fourinarow

// The strict JSON reader: standard JSON (RFC 8259) through nlohmann-json, with a size and a nesting
// limit, returning an error Status instead of throwing. Used for the documents this system writes
// itself (the profile record, achievements, the stored preferences) and for the redirect document.
//
//   Result<nlohmann::json> doc = ParseStrictJson(body);
//   if (!doc.ok()) Log::Error(doc.status().message);
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/Status.h"

namespace fourinarow {

// Bounds on what a reader accepts, so that hostile input costs bounded memory and stack.
struct JsonLimits {
  std::size_t maxBytes = 1 << 20;  // longer texts are refused before parsing
  int maxDepth = 64;               // arrays and objects nested deeper than this are refused
};

// Parses one JSON value (surrounding white space allowed, nothing else after it). Errors carry
// StatusCode::InvalidArgument and a message with the byte offset of the fault. Never throws.
Result<nlohmann::json> ParseStrictJson(std::string_view text, const JsonLimits& limits = {});

}  // namespace fourinarow

// Strict JSON: a linear pre-scan enforces the limits (nlohmann's parser has no depth bound, and
// printing or copying a deeply nested value recurses), then nlohmann parses.
#include "platform/json/StrictJson.h"

#include <exception>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

namespace fourinarow {
namespace {

Status ParseError(std::string what) {
  return Status(StatusCode::InvalidArgument, "JSON: " + std::move(what));
}

// Returns the byte offset at which nesting first exceeds maxDepth, or npos. Brackets inside strings
// do not count; an unterminated string ends the scan (the parser reports it).
std::size_t FindTooDeep(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag means nothing to a reader.
std::string WithoutTag(const char* what) {
  std::string message = what;
  if (!message.empty() && message.front() == '[') {
    const std::size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

Result<nlohmann::json> ParseStrictJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return ParseError("document of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                      std::to_string(limits.maxBytes));
  }
  // nlohmann stops reading at a NUL byte and would accept "1\0anything" as 1. A NUL is never valid
  // JSON (inside strings it must be escaped), so it is refused here.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return ParseError("NUL byte at byte " + std::to_string(nul));
  }
  if (const std::size_t at = FindTooDeep(text, limits.maxDepth); at != std::string_view::npos) {
    return ParseError("nesting deeper than " + std::to_string(limits.maxDepth) + " at byte " + std::to_string(at));
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return ParseError(WithoutTag(e.what()) + " (byte " + std::to_string(e.byte) + ")");
  } catch (const std::bad_alloc&) {
    return ParseError("out of memory");
  } catch (const std::exception& e) {
    return ParseError(WithoutTag(e.what()));
  }
}

}  // namespace fourinarow

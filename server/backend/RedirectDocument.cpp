// RedirectDocument: the members, their types and their limits.
#include "server/backend/RedirectDocument.h"

namespace fourinarow::server {
namespace {
using nlohmann::json;

// An empty id passes, since the loop then has nothing to refuse. The bytes are read as unsigned,
// so those of a multi-byte UTF-8 character match none of the ranges.
bool IsPackageId(const std::string& id) {
  if (id.size() > MAX_REDIRECT_TARGET_BYTES) return false;
  for (unsigned char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

json DefaultRedirectDocument() {
  return {{"targetplaystoreid", ""}, {"suspended", false}, {"forceupdate", false}, {"message", ""}};
}

std::optional<json> ParseRedirectDocument(std::string_view text, std::string* fault) {
  // Every refusal goes through here, so the caller may pass a null fault when only the outcome
  // matters.
  auto fail = [fault](const std::string& message) -> std::optional<json> {
    if (fault) *fault = message;
    return std::nullopt;
  };
  // With exceptions off, a syntax error or empty text yields a discarded value instead of a throw.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail("the redirect document is not JSON");
  if (!document.is_object()) return fail("the redirect document must be a JSON object");
  // Starting from the defaults is what fills in members the text leaves out. A member given as
  // null is not left out: it fails its type check.
  json out = DefaultRedirectDocument();
  for (const auto& [key, value] : document.items()) {
    if (key == "targetplaystoreid") {
      if (!value.is_string()) return fail("\"targetplaystoreid\" must be a string");
      if (!IsPackageId(value.get<std::string>())) {
        return fail("\"targetplaystoreid\" must be a package id of at most 255 characters of A-Z a-z 0-9 _ .");
      }
    } else if (key == "suspended" || key == "forceupdate") {
      if (!value.is_boolean()) return fail("\"" + key + "\" must be true or false");
    } else if (key == "message") {
      if (!value.is_string()) return fail("\"message\" must be a string");
      // The size is in bytes: 341 characters of three bytes each (1023) pass, 342 (1026) do not.
      if (value.get<std::string>().size() > MAX_REDIRECT_MESSAGE_BYTES) {
        return fail("\"message\" must be at most 1024 bytes");
      }
    } else {
      return fail("unknown member \"" + key + "\" (known: targetplaystoreid, suspended, forceupdate, message)");
    }
    // Reached only by a known member of the right type, so the result keeps exactly the four
    // default keys.
    out[key] = value;
  }
  return out;
}

}  // namespace fourinarow::server

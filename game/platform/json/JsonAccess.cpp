// Typed member reads over nlohmann-json values, without exceptions.
#include "platform/json/JsonAccess.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace fourinarow {
namespace {

// Looks up a member of a JSON value, checks its kind and only then converts it, so nlohmann's get
// has no type mismatch to throw on. The GetJson* readers share FindJsonMember for the lookup and
// the two Status builders for their errors. The Or variants call those readers and replace any
// error with the fallback, so both families accept the same values.
Status Missing(std::string_view key) {
  return Status(StatusCode::NotFound, "JSON member \"" + std::string(key) + "\" is missing");
}

Status WrongKind(std::string_view key, const char* expected, const nlohmann::json& value) {
  return Status(StatusCode::InvalidArgument, "JSON member \"" + std::string(key) + "\" should be " + expected +
                                                 ", not " + value.type_name());
}

}  // namespace

// The result points into `object`, so it is valid only while that value lives and the member stays
// in place. A member holding JSON null is found, and the typed readers then report it as the wrong
// kind.
const nlohmann::json* FindJsonMember(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<std::string> GetJsonString(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = FindJsonMember(object, key);
  if (value == nullptr) return Missing(key);
  if (!value->is_string()) return WrongKind(key, "a string", *value);
  return value->get<std::string>();
}

Result<std::int64_t> GetJsonInt(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = FindJsonMember(object, key);
  if (value == nullptr) return Missing(key);
  // The parser stores 3 as unsigned and -7 as signed. Unsigned values are compared with the int64
  // maximum before the cast, so 9223372036854775808 gives an error instead of turning negative.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Status(StatusCode::InvalidArgument, "JSON member \"" + std::string(key) + "\" is out of range");
    }
    return static_cast<std::int64_t>(u);
  }
  // Only signed integers pass from here on; 3.0 is stored as floating point and is refused.
  if (!value->is_number_integer()) return WrongKind(key, "an integer", *value);
  return value->get<std::int64_t>();
}

Result<bool> GetJsonBool(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = FindJsonMember(object, key);
  if (value == nullptr) return Missing(key);
  if (!value->is_boolean()) return WrongKind(key, "true or false", *value);
  return value->get<bool>();
}

// Integers are converted to double, so magnitudes above 2^53 may be rounded.
Result<double> GetJsonNumber(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = FindJsonMember(object, key);
  if (value == nullptr) return Missing(key);
  if (!value->is_number()) return WrongKind(key, "a number", *value);
  return value->get<double>();
}

std::string GetJsonStringOr(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  Result<std::string> value = GetJsonString(object, key);
  return value.ok() ? std::move(*value) : std::string(fallback);
}

// An integer beyond int64 also yields the fallback, since GetJsonInt reports it as an error.
std::int64_t GetJsonIntOr(const nlohmann::json& object, std::string_view key, std::int64_t fallback) {
  Result<std::int64_t> value = GetJsonInt(object, key);
  return value.ok() ? *value : fallback;
}

bool GetJsonBoolOr(const nlohmann::json& object, std::string_view key, bool fallback) {
  Result<bool> value = GetJsonBool(object, key);
  return value.ok() ? *value : fallback;
}

}  // namespace fourinarow

// Typed reads of one member of a parsed JSON object.
//
// GetJson* return an error when the member is missing or of another kind (the message names the
// key); GetJson*Or return the fallback in both cases, for documents where "a missing member reads as
// empty or false". None of them throws, whatever `object` holds (a non-object reads as having no members).
//
//   bool suspended = GetJsonBoolOr(doc, "suspended", false);
//   Result<std::string> id = GetJsonString(doc, "targetplaystoreid");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/Status.h"

namespace fourinarow {

// The member `key` of `object`, or nullptr when `object` is no object or has no such member.
const nlohmann::json* FindJsonMember(const nlohmann::json& object, std::string_view key);

Result<std::string> GetJsonString(const nlohmann::json& object, std::string_view key);
// Integers only (3, -7); 3.0 and "3" are of another kind. Values outside int64 are errors.
Result<std::int64_t> GetJsonInt(const nlohmann::json& object, std::string_view key);
Result<bool> GetJsonBool(const nlohmann::json& object, std::string_view key);
// Any JSON number, integer or not.
Result<double> GetJsonNumber(const nlohmann::json& object, std::string_view key);

std::string GetJsonStringOr(const nlohmann::json& object, std::string_view key, std::string_view fallback);
std::int64_t GetJsonIntOr(const nlohmann::json& object, std::string_view key, std::int64_t fallback);
bool GetJsonBoolOr(const nlohmann::json& object, std::string_view key, bool fallback);

}  // namespace fourinarow

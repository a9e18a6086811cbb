// Plain records as JSON objects named by their fields, and back.
//
// A record lists its fields once, in the order they are written:
//
//   struct PlayerProfileCC {
//     std::string _playerName;
//     int _avatarID = 0;
//     static auto JsonFields() {
//       return std::tuple{JsonField("_playerName", &PlayerProfileCC::_playerName),
//                         JsonField("_avatarID", &PlayerProfileCC::_avatarID)};
//     }
//   };
//
//   std::string text = ToJsonText(profile);          // {"_playerName":"Ann","_avatarID":3}
//   Result<PlayerProfileCC> back = FromJsonText<PlayerProfileCC>(text);
//
// Writing: one compact object (no white space), members in the order of JsonFields. Field types:
// bool, integers, floating point, std::string, std::vector of any of these, and nested records.
// Text that is not valid UTF-8 is written with U+FFFD in place of the broken bytes.
// Reading: members may come in any order; unknown members are ignored; a missing member keeps the
// value the record's default constructor gives it. A member of the wrong kind (a string where an
// integer belongs, 3.5 for an integer, an integer too large for the field) is an error naming it,
// e.g. "achievements[2].completed should be true or false". Nothing throws.
//
// NOTE: this header only declares nlohmann's types (json_fwd.hpp), so that the headers of records
// (which include it for JsonField) stay light. A source file that calls ToJson, ToJsonText, FromJson
// or FromJsonText includes <nlohmann/json.hpp> itself; the templates below name the JSON types
// only through a defaulted template parameter, so they compile in the file that instantiates them.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Status.h"
#include "platform/json/StrictJson.h"

namespace fourinarow {

template <typename Record, typename Member>
struct JsonFieldRef {
  const char* name;
  Member Record::*member;
};

// One entry of a record's JsonFields(): the JSON member name and the field it maps to.
template <typename Record, typename Member>
constexpr JsonFieldRef<Record, Member> JsonField(const char* name, Member Record::*member) {
  return {name, member};
}

template <typename T>
concept JsonRecord = requires { T::JsonFields(); };

namespace json_record_detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename Json, typename T>
Json Write(const T& value) {
  if constexpr (JsonRecord<T>) {
    Json object = Json::object();
    std::apply([&](const auto&... field) { ((object[field.name] = Write<Json>(value.*(field.member))), ...); },
               T::JsonFields());
    return object;
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(Write<Json>(item));
    return array;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(value);
  } else {
    static_assert(JsonRecord<T>, "field type has no JSON form: use bool, numbers, std::string, "
                                 "std::vector or a record with JsonFields()");
  }
}

inline Status KindError(const std::string& path, const char* expected) {
  return Status(StatusCode::InvalidArgument, (path.empty() ? std::string("document") : path) + " should be " + expected);
}

template <typename T, typename Json>
Status Read(const Json& json, T& out, const std::string& path) {
  if constexpr (JsonRecord<T>) {
    if (!json.is_object()) return KindError(path, "an object");
    Status status;
    const auto readField = [&](const auto& field) {
      if (!status.ok()) return;  // the first faulty member is the one reported
      const auto it = json.find(field.name);
      if (it == json.end()) return;
      status = Read(*it, out.*(field.member), path.empty() ? std::string(field.name) : path + "." + field.name);
    };
    std::apply([&](const auto&... field) { (readField(field), ...); }, T::JsonFields());
    return status;
  } else if constexpr (IsVector<T>::value) {
    if (!json.is_array()) return KindError(path, "an array");
    T items;
    items.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      typename T::value_type item{};
      if (Status status = Read(json[i], item, path + "[" + std::to_string(i) + "]"); !status.ok()) return status;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return Status::Ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!json.is_boolean()) return KindError(path, "true or false");
    out = json.template get<bool>();
    return Status::Ok();
  } else if constexpr (std::is_integral_v<T>) {
    if (json.is_number_unsigned()) {
      const auto u = json.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return KindError(path, "a smaller integer");
      out = static_cast<T>(u);
      return Status::Ok();
    }
    if (!json.is_number_integer()) return KindError(path, "an integer");
    const auto s = json.template get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) {
        return KindError(path, "an integer in range");
      }
    } else {
      if (s < 0) return KindError(path, "a non-negative integer");
    }
    out = static_cast<T>(s);
    return Status::Ok();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!json.is_number()) return KindError(path, "a number");
    const double d = json.template get<double>();
    if (std::isfinite(d) && std::abs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      return KindError(path, "a number in range");
    }
    out = static_cast<T>(d);
    return Status::Ok();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) return KindError(path, "a string");
    out = json.template get<std::string>();
    return Status::Ok();
  } else {
    static_assert(JsonRecord<T>, "field type has no JSON form");
  }
}

}  // namespace json_record_detail

// The record as a JSON value with its members in field order.
template <JsonRecord T, typename Json = nlohmann::ordered_json>
Json ToJson(const T& record) {
  return json_record_detail::Write<Json>(record);
}

// The record as compact JSON text.
template <JsonRecord T, typename Json = nlohmann::ordered_json>
std::string ToJsonText(const T& record) {
  return ToJson<T, Json>(record).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads a record from a parsed object (nlohmann::json or nlohmann::ordered_json).
template <JsonRecord T, typename Json>
Result<T> FromJson(const Json& json) {
  try {
    T record{};
    if (Status status = json_record_detail::Read(json, record, ""); !status.ok()) return status;
    return record;
  } catch (const std::exception& e) {
    return Status(StatusCode::InvalidArgument, e.what());
  }
}

// Parses strict JSON text and reads a record from it.
template <JsonRecord T, typename Json = nlohmann::json>
Result<T> FromJsonText(std::string_view text, const JsonLimits& limits = {}) {
  Result<Json> json = ParseStrictJson(text, limits);
  if (!json.ok()) return json.status();
  return FromJson<T>(*json);
}

}  // namespace fourinarow

// EventBody: the one key and value of a telemetry event's body. The value is text or a boolean.
//
//   PlayFabManager::instance->LogEvent(GameEvents::PlayPVP, EventBody("PlayPVP", "true"));
//   PlayFabManager::instance->LogEvent(GameEvents::MAXCCUReaded, EventBody("MAXCCUReaded", true));
#pragma once

#include <string>
#include <variant>

#include "platform/http/BackendTypes.h"

namespace fourinarow {

struct EventBody {
  std::string key;
  EventValue value;

  EventBody() = default;
  EventBody(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  // NOTE: without this overload a string literal would pick the boolean constructor.
  EventBody(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  EventBody(std::string k, bool v) : key(std::move(k)), value(v) {}

  // The value as text: the text itself, "true" or "false", or the number.
  std::string ValueText() const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* whole = std::get_if<long long>(&value)) return std::to_string(*whole);
    return std::to_string(std::get<double>(value));
  }
};

}  // namespace fourinarow

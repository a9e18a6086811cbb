// EventBody: one key and value of a telemetry event's body.
#pragma once

#include <string>

namespace fourinarow {

struct EventBody {
  std::string key;
  std::string value;
  EventBody() = default;
  EventBody(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
};

}  // namespace fourinarow

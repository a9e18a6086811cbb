// PlayerProfileCC's JSON form, through the plain-record serializer.
#include "backend/PlayerProfileCC.h"

#include <nlohmann/json.hpp>

namespace fourinarow {

std::string PlayerProfileCC::ToJSON() const { return ToJsonText(*this); }

Result<PlayerProfileCC> PlayerProfileCC::FromJSON(std::string_view json) { return FromJsonText<PlayerProfileCC>(json); }

}  // namespace fourinarow

// Invitation: written by the record serializer, read by the lenient reader.
#include "online/Invitation.h"

#include <nlohmann/json.hpp>

#include "platform/json/JsonAccess.h"
#include "platform/json/LenientJson.h"

namespace fourinarow {

// The aggregate is filled by position, so the arguments follow the order of Invitation's fields;
// three are plain strings, and a swapped pair would still compile.
std::string MakeInvitationJSON(GameModes mode, const std::string& roomName, const std::string& senderName,
                               const std::string& senderID) {
  return ToJsonText(Invitation{std::string(GameModesName(mode)), roomName, senderName, senderID});
}

std::optional<Invitation> ParseInvitationJSON(std::string_view text) {
  Result<nlohmann::json> doc = ParseLenientJson(text);
  // An array or bare value is refused, but `{}` gives an invitation of empty strings.
  if (!doc.ok() || !doc->is_object()) return std::nullopt;
  return Invitation{GetJsonStringOr(*doc, "gameMode", ""), GetJsonStringOr(*doc, "roomName", ""),
                    GetJsonStringOr(*doc, "senderName", ""), GetJsonStringOr(*doc, "senderID", "")};
}

}  // namespace fourinarow

// Invitation: the text a challenge carries to a friend, in a private chat message or a push
// notification: the game mode, the room code and who sends it. Written by the JSON serializer, so
// that a name with a quote or a backslash arrives as it was typed; read with the lenient reader,
// which also accepts the bare-word form older builds sent.
//
//   std::string text = MakeInvitationJSON(Game::gameMode, Game::roomName, PlayerProfile::playerName(),
//                                         PlayerProfile::playFabID());
//   std::optional<Invitation> invite = ParseInvitationJSON(text);   // none: not JSON
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json/JsonRecord.h"
#include "state/Enums.h"

namespace fourinarow {

struct Invitation {
  std::string gameMode;    // the GameModes member name, e.g. "OnlinePrivate"
  std::string roomName;    // the room code
  std::string senderName;  // the sender's display name
  std::string senderID;    // the sender's back-end player id

  static auto JsonFields() {
    return std::tuple{JsonField("gameMode", &Invitation::gameMode), JsonField("roomName", &Invitation::roomName),
                      JsonField("senderName", &Invitation::senderName), JsonField("senderID", &Invitation::senderID)};
  }
};

std::string MakeInvitationJSON(GameModes mode, const std::string& roomName, const std::string& senderName,
                               const std::string& senderID);
// The invitation in `text`; a member that is missing or not a string reads as empty. None when the
// text is not a JSON object.
std::optional<Invitation> ParseInvitationJSON(std::string_view text);

}  // namespace fourinarow

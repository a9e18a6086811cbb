// PlayerProfileCC: one player's public profile (name, back-end id, avatar, coins, wins), exchanged as
// JSON during an online match and carried by each seat. Immutable after construction.
//
//   PlayerProfileCC profile("Ann", "X1", 3, "", 1000, 4);
//   std::string json = profile.ToJSON();
//   // {"_playerName":"Ann","_playFabID":"X1","_avatarID":3,"_avatarURL":"","_totalCoins":1000,"_winCount":4}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/Status.h"
#include "platform/json/JsonRecord.h"

namespace fourinarow {

class PlayerProfileCC {
 public:
  // An empty profile: empty texts and zeros (what a JSON object without members reads as).
  PlayerProfileCC() = default;
  PlayerProfileCC(std::string playerName, std::string playFabID, int avatarID, std::string avatarURL, int totalCoins,
                  int winCount)
      : _playerName(std::move(playerName)),
        _playFabID(std::move(playFabID)),
        _avatarID(avatarID),
        _avatarURL(std::move(avatarURL)),
        _totalCoins(totalCoins),
        _winCount(winCount) {}

  const std::string& playerName() const { return _playerName; }
  const std::string& playFabID() const { return _playFabID; }
  int avatarID() const { return _avatarID; }
  const std::string& avatarURL() const { return _avatarURL; }
  int totalCoins() const { return _totalCoins; }
  int winCount() const { return _winCount; }

  // One compact JSON object with the six members in field order, named as the fields.
  std::string ToJSON() const;
  // Reads such an object: members in any order, unknown members ignored, a missing member left empty
  // or 0. Errors (no JSON object, a member of the wrong kind) name the fault.
  static Result<PlayerProfileCC> FromJSON(std::string_view json);

  bool operator==(const PlayerProfileCC&) const = default;

  static auto JsonFields() {
    return std::tuple{JsonField("_playerName", &PlayerProfileCC::_playerName),
                      JsonField("_playFabID", &PlayerProfileCC::_playFabID),
                      JsonField("_avatarID", &PlayerProfileCC::_avatarID),
                      JsonField("_avatarURL", &PlayerProfileCC::_avatarURL),
                      JsonField("_totalCoins", &PlayerProfileCC::_totalCoins),
                      JsonField("_winCount", &PlayerProfileCC::_winCount)};
  }

 private:
  std::string _playerName;
  std::string _playFabID;
  int _avatarID = 0;
  std::string _avatarURL;
  int _totalCoins = 0;
  int _winCount = 0;
};

}  // namespace fourinarow

// FakeProfile: a real player taken from the "HighScore" leaderboard, under whose name, id and avatar
// the computer opponent of an online random game is shown. Usable at once; the avatar index is read
// from that player's public data "guestAvatarID" and may arrive later (0 until then, and on failure).
#pragma once

#include <memory>
#include <string>

namespace fourinarow {

class PlayFabManager;

struct FakeProfile {
  std::string playerName;  // the leaderboard entry's display name
  std::string playfabID;   // the entry's back-end id
  int guestAvatarID = 0;   // that player's avatar index; 0 until known

  FakeProfile(std::string name, std::string id) : playerName(std::move(name)), playfabID(std::move(id)) {}

  // A profile whose avatar look-up has been sent through `manager` (when it is not null).
  static std::shared_ptr<FakeProfile> Create(PlayFabManager* manager, std::string name, std::string id);
};

}  // namespace fourinarow

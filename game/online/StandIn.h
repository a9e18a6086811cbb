// StandIn: whom the computer opponent of a lone random room poses as. A player from the "HighScore"
// leaderboard (PlayFabManager::fakeProfiles) when one may be shown, else a made-up guest: a name from
// the game's list and one of the avatars. Never the local player, a friend, or a player this game
// has seen online in this run (a followed friend who is online, an opponent met, a sender of a
// message): the real one could be in another room at that moment, and the disguise would show.
// Pure rules: no engine, no network; PhotonManager gathers what it knows into a StandInRules.
//
//   StandInRules rules{.borrowed = &*backend->fakeProfiles, .localId = id, .localName = name};
//   StandIn who = ChooseStandIn(rules);   // uniform over the usable profiles, else a guest
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend/FakeProfile.h"

namespace fourinarow {

// What the stand-in may be: the leaderboard's profiles and whom they must not show.
struct StandInRules {
  // The leaderboard's profiles; null when none were read (the read failed or has not answered).
  const std::vector<std::shared_ptr<FakeProfile>>* borrowed = nullptr;
  std::string localId;
  std::string localName;
  int localAvatar = -1;  // the local player's avatar index; -1 unknown
  // Back-end ids and display names that must not be shown: friends (followed or on the back end's
  // list) and players known to be online.
  std::vector<std::string> avoidIds;
  std::vector<std::string> avoidNames;
  // The made-up guests' names (the scene data's "standInNames"); empty: "Guest" and four digits.
  std::vector<std::string> guestNames;
  int avatarCount = 1;  // the game's avatars, indices 0 .. avatarCount - 1
};

// Whom the computer opponent is shown as.
struct StandIn {
  std::string playerName;
  std::string playfabID;  // empty for a made-up guest
  int guestAvatarID = 0;
  bool madeUp = false;  // true: no leaderboard profile was usable
};

// True when `name` matches `other` ignoring letter case and surrounding spaces.
bool SameDisplayName(const std::string& name, const std::string& other);

// The profiles of `rules.borrowed` that may be shown: a display name that is not blank, and neither
// the id nor the name of the local player or of anyone in avoidIds / avoidNames. In list order.
std::vector<const FakeProfile*> UsableStandIns(const StandInRules& rules);

// One of UsableStandIns, each with the same chance (Random); when there is none, a made-up guest:
// a name of `guestNames` that is not the local player's nor an avoided one (each with the same
// chance), and an avatar other than the local player's when there are two or more.
StandIn ChooseStandIn(const StandInRules& rules);

}  // namespace fourinarow

// StandIn: the choice of the computer opponent's borrowed or made-up profile.
#include "online/StandIn.h"

#include <algorithm>
#include <cctype>

#include "platform/Random.h"

namespace fourinarow {
namespace {

std::string Folded(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  std::string out = text.substr(begin, end - begin + 1);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool AvoidedName(const std::string& name, const StandInRules& rules) {
  if (Folded(name).empty() || SameDisplayName(name, rules.localName)) return true;
  return std::any_of(rules.avoidNames.begin(), rules.avoidNames.end(),
                     [&](const std::string& other) { return SameDisplayName(name, other); });
}

bool AvoidedId(const std::string& id, const StandInRules& rules) {
  if (id.empty() || id == rules.localId) return true;
  return std::find(rules.avoidIds.begin(), rules.avoidIds.end(), id) != rules.avoidIds.end();
}

}  // namespace

bool SameDisplayName(const std::string& name, const std::string& other) {
  std::string a = Folded(name);
  return !a.empty() && a == Folded(other);
}

std::vector<const FakeProfile*> UsableStandIns(const StandInRules& rules) {
  std::vector<const FakeProfile*> usable;
  if (!rules.borrowed) return usable;
  for (const auto& profile : *rules.borrowed) {
    if (!profile || AvoidedId(profile->playfabID, rules) || AvoidedName(profile->playerName, rules)) continue;
    usable.push_back(profile.get());
  }
  return usable;
}

StandIn ChooseStandIn(const StandInRules& rules) {
  std::vector<const FakeProfile*> usable = UsableStandIns(rules);
  if (!usable.empty()) {
    const FakeProfile& fake = *usable[static_cast<size_t>(Random::Range(0, static_cast<int>(usable.size())))];
    return {fake.playerName, fake.playfabID, fake.guestAvatarID, false};
  }
  StandIn guest;
  guest.madeUp = true;
  std::vector<const std::string*> names;
  for (const std::string& name : rules.guestNames)
    if (!AvoidedName(name, rules)) names.push_back(&name);
  if (!names.empty()) {
    guest.playerName = *names[static_cast<size_t>(Random::Range(0, static_cast<int>(names.size())))];
  } else {
    // Drawn again while it is an avoided name (a few tries: a friends list cannot cover 9000 numbers).
    for (int tries = 0; tries < 16 && (guest.playerName.empty() || AvoidedName(guest.playerName, rules)); ++tries)
      guest.playerName = "Guest" + std::to_string(Random::Range(1000, 10000));
  }
  const int avatars = std::max(1, rules.avatarCount);
  const bool avoidOwn = avatars > 1 && rules.localAvatar >= 0 && rules.localAvatar < avatars;
  guest.guestAvatarID = Random::Range(0, avoidOwn ? avatars - 1 : avatars);
  if (avoidOwn && guest.guestAvatarID >= rules.localAvatar) ++guest.guestAvatarID;
  return guest;
}

}  // namespace fourinarow

// The window of a leaderboard around a player, shared by the storage implementations: given the
// entries just above the player (nearest first) and just below (nearest first), up to `maxResults`
// entries with the player in the middle when both sides allow, positions counted from the player's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "server/storage/Records.h"

namespace fourinarow::server {

inline std::vector<LeaderboardEntry> AssembleWindow(std::vector<LeaderboardEntry> above, LeaderboardEntry self,
                                                    std::vector<LeaderboardEntry> below, int maxResults) {
  size_t others = static_cast<size_t>(std::max(0, maxResults - 1));
  size_t wantAbove = others / 2;
  size_t wantBelow = others - wantAbove;
  if (below.size() < wantBelow) {
    wantAbove += wantBelow - below.size();
    wantBelow = below.size();
  }
  if (above.size() < wantAbove) {
    wantBelow = std::min(below.size(), wantBelow + (wantAbove - above.size()));
    wantAbove = above.size();
  }
  std::vector<LeaderboardEntry> window;
  window.reserve(wantAbove + 1 + wantBelow);
  for (size_t i = wantAbove; i > 0; --i) {
    window.push_back(std::move(above[i - 1]));
    window.back().position = self.position - static_cast<int64_t>(i);
  }
  window.push_back(std::move(self));
  for (size_t i = 0; i < wantBelow; ++i) {
    window.push_back(std::move(below[i]));
    window.back().position = window.front().position + static_cast<int64_t>(window.size() - 1);
  }
  return window;
}

// The board of the player and their friends, already in board order: the window around the player,
// or the board's last entries when the player has no value on it.
inline std::vector<LeaderboardEntry> FriendsWindow(std::vector<LeaderboardEntry> board, const std::string& playerId,
                                                   int maxResults) {
  auto self = std::find_if(board.begin(), board.end(),
                           [&](const LeaderboardEntry& entry) { return entry.playerId == playerId; });
  if (self == board.end()) {
    size_t start = board.size() > static_cast<size_t>(maxResults) ? board.size() - maxResults : 0;
    std::vector<LeaderboardEntry> tail(board.begin() + static_cast<std::ptrdiff_t>(start), board.end());
    for (size_t i = 0; i < tail.size(); ++i) tail[i].position = static_cast<int64_t>(start + i);
    return tail;
  }
  std::vector<LeaderboardEntry> above(std::make_reverse_iterator(self), board.rend());
  std::vector<LeaderboardEntry> below(self + 1, board.end());
  LeaderboardEntry me = *self;
  me.position = self - board.begin();
  return AssembleWindow(std::move(above), std::move(me), std::move(below), maxResults);
}

}  // namespace fourinarow::server

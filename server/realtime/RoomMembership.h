// Who is in which realtime room, for the chat service in the same process: the realtime service's
// thread writes it as players take and give up places in rooms, the chat thread reads it to keep a
// room's chat channel ("roomChat_" + the game's app identifier + the room name) for the room's players.
// A place kept for a player who dropped (its time-to-live running) still counts.
//
//   RoomMembership members(/*roomsElsewhere=*/false);   // main.cpp; outlives both services
//   members.Enter("4821", playerId);                     // realtime thread
//   if (auto players = members.ChannelPlayers("com.fourinarow.game4821")) ...   // chat thread
//
// The app identifier inside the channel name is the game's own and unknown to the server, so a channel
// belongs to the room with the longest name that ends it (a room named after the end of another's
// channel, "821" beside "4821", takes nothing from it). A channel that ends with no room's name is an
// ordinary channel, unless rooms may live on other nodes (roomsElsewhere): then nobody here may use it,
// since this node cannot tell who is in a room it does not hold.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fourinarow::server::realtime {

inline constexpr std::string_view ROOM_CHANNEL_PREFIX = "roomChat_";

class RoomMembership {
 public:
  explicit RoomMembership(bool roomsElsewhere) : _roomsElsewhere(roomsElsewhere) {}
  RoomMembership(const RoomMembership&) = delete;
  RoomMembership& operator=(const RoomMembership&) = delete;

  // The player took (gave up) a place in a room of this name. Calls pair up: rooms of one name in two
  // partitions (app id and version) count separately. Thread-safe.
  void Enter(const std::string& room, const std::string& playerId) {
    std::lock_guard lock(_mutex);
    ++_rooms[room][playerId];
  }
  void Leave(const std::string& room, const std::string& playerId) {
    std::lock_guard lock(_mutex);
    auto it = _rooms.find(room);
    if (it == _rooms.end()) return;
    auto player = it->second.find(playerId);
    if (player != it->second.end() && --player->second == 0) it->second.erase(player);
    if (it->second.empty()) _rooms.erase(it);
  }

  // For a room channel, given the part of its name after ROOM_CHANNEL_PREFIX: the players who may use
  // it; none when it is an ordinary channel (see above). Thread-safe.
  std::optional<std::set<std::string>> ChannelPlayers(std::string_view tail) const {
    std::lock_guard lock(_mutex);
    for (size_t length = tail.size(); length > 0; --length) {
      auto it = _rooms.find(tail.substr(tail.size() - length));
      if (it == _rooms.end()) continue;
      std::set<std::string> players;
      for (const auto& [playerId, places] : it->second) players.insert(playerId);
      return players;
    }
    if (_roomsElsewhere) return std::set<std::string>();
    return std::nullopt;
  }

 private:
  const bool _roomsElsewhere;
  mutable std::mutex _mutex;
  // Room name -> player id -> places (one per partition holding a room of that name with the player).
  std::map<std::string, std::map<std::string, int>, std::less<>> _rooms;
};

}  // namespace fourinarow::server::realtime

// RedisRoomDirectory: entries, the queue, and the claiming search script.
#include "server/cluster/RedisRoomDirectory.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace fourinarow::server::cluster {
namespace {
using nlohmann::json;

// KEYS[1] the queue (its members are escaped room names), ARGV: room key prefix, expected properties (JSON object), max players (0: any),
// this node's id. Returns {name, address} of the oldest matching room of another node, having taken a
// place in it (the room leaves the queue when that fills it), or nil.
constexpr const char* FIND_RANDOM = R"lua(
local names = redis.call('ZRANGE', KEYS[1], 0, 63)
local expected = cjson.decode(ARGV[2])
local wanted = tonumber(ARGV[3])
local self = tonumber(ARGV[4])
for _, name in ipairs(names) do
  local key = ARGV[1] .. name
  local raw = redis.call('GET', key)
  if not raw then
    redis.call('ZREM', KEYS[1], name)
  else
    local room = cjson.decode(raw)
    local fits = room.node ~= self and room.random and room.players < room.max and (wanted == 0 or room.max == wanted)
    if fits then
      for k, v in pairs(expected) do
        if room.props[k] ~= v then fits = false break end
      end
    end
    if fits then
      room.players = room.players + 1
      if room.players >= room.max then
        room.random = false
        redis.call('ZREM', KEYS[1], name)
      end
      redis.call('SET', key, cjson.encode(room), 'KEEPTTL')
      return {name, room.address}
    end
  end
end
return false
)lua";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RedisRoomDirectory::RedisRoomDirectory(ClusterNode& node, std::string realtimeAddress, int ttlMs)
    : _node(node), _address(std::move(realtimeAddress)), _ttlMs(ttlMs) {
  _node.OnHeartbeat([this] { Renew(); });
}

void RedisRoomDirectory::Publish(const Entry& entry, std::function<void()> stored) {
  json props = json::object();
  for (const auto& [key, value] : entry.properties) props[key] = value;
  std::string key = RoomKey(entry.partition, entry.name);
  std::string value;
  {
    std::lock_guard lock(_mutex);
    value = json{{"node", _node.nodeId()}, {"address", entry.address.empty() ? _address : entry.address},
                 {"max", entry.maxPlayers}, {"players", entry.players},
                 {"props", props}, {"random", entry.random}}
                .dump();
    _listed[key] = Listed{value, QueueKey(entry.partition), EscapeKeyPart(entry.name), entry.random};
  }
  RedisClient& redis = _node.redis();
  if (stored) {
    redis.Send({"SET", key, value, "PX", std::to_string(_ttlMs)},
               [stored = std::move(stored)](const RedisReply&) { stored(); });
  } else {
    redis.Send({"SET", key, value, "PX", std::to_string(_ttlMs)});
  }
  if (entry.random) {
    redis.Send({"ZADD", QueueKey(entry.partition), "NX", std::to_string(NowMs()), EscapeKeyPart(entry.name)});
  } else {
    redis.Send({"ZREM", QueueKey(entry.partition), EscapeKeyPart(entry.name)});
  }
}

void RedisRoomDirectory::Remove(const std::string& partition, const std::string& name) {
  std::string key = RoomKey(partition, name);
  {
    std::lock_guard lock(_mutex);
    _listed.erase(key);
  }
  _node.redis().Send({"DEL", key});
  _node.redis().Send({"ZREM", QueueKey(partition), EscapeKeyPart(name)});
}

void RedisRoomDirectory::FindRandom(const std::string& partition, const std::map<std::string, std::string>& expected,
                                    uint32_t maxPlayers, Answer answer) {
  json wishes = json::object();
  for (const auto& [key, value] : expected) wishes[key] = value;
  _node.redis().Send({"EVAL", FIND_RANDOM, "1", QueueKey(partition), RoomKey(partition, ""), wishes.dump(),
                      std::to_string(maxPlayers), std::to_string(_node.nodeId())},
                     [answer = std::move(answer)](const RedisReply& reply) {
                       if (reply.kind == RedisReply::Kind::Array && reply.elements.size() == 2) {
                         if (std::optional<std::string> name = UnescapeKeyPart(reply.elements[0].text)) {
                           answer(Found{reply.elements[1].text, std::move(*name)});
                           return;
                         }
                         Log::Warning("cluster: the random queue holds a name that is not a key part: " +
                                      reply.elements[0].text);
                       }
                       if (!reply.ok()) Log::Warning("cluster: random room search failed: " + reply.text);
                       answer(std::nullopt);
                     });
}

void RedisRoomDirectory::Find(const std::string& partition, const std::string& name, Answer answer) {
  _node.redis().Send({"GET", RoomKey(partition, name)},
                     [answer = std::move(answer), name, self = _node.nodeId()](const RedisReply& reply) {
                       if (reply.kind == RedisReply::Kind::Text) {
                         json room = json::parse(reply.text, nullptr, false);
                         if (room.is_object() && room.value("node", 0) != self && room.contains("address")) {
                           answer(Found{room.value("address", ""), name});
                           return;
                         }
                       }
                       answer(std::nullopt);
                     });
}

void RedisRoomDirectory::SetAddress(std::string address) {
  std::lock_guard lock(_mutex);
  _address = std::move(address);
}

void RedisRoomDirectory::RemoveAll(int timeoutMs) {
  std::vector<std::string> del = {"DEL"};
  {
    std::lock_guard lock(_mutex);
    for (const auto& [key, listed] : _listed) del.push_back(key);
    _listed.clear();
  }
  // Queue members of these rooms are dropped by the next search, which finds no entry.
  if (del.size() > 1) (void)_node.redis().Call(std::move(del), timeoutMs);
}

void RedisRoomDirectory::Renew() {
  std::lock_guard lock(_mutex);
  // NOTE: SET rather than PEXPIRE, so that an entry lost while Redis was away comes back; and a room
  // still waiting goes back into the queue, so that a place claimed by a player who never came (its
  // connection dropped on the way) is offered again within a heartbeat.
  const std::string score = std::to_string(NowMs());
  for (const auto& [key, listed] : _listed) {
    _node.redis().Send({"SET", key, listed.value, "PX", std::to_string(_ttlMs)});
    if (listed.random) _node.redis().Send({"ZADD", listed.queueKey, "NX", score, listed.name});
  }
}

}  // namespace fourinarow::server::cluster

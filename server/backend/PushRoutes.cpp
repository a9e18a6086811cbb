// The push routes of BackendService: a player's push id, and a notification record posted to the
// push ids of friends, checked for shape and size, stamped with its sender and handed to the chat
// service for delivery (docs/PROTOCOL.md, "Push notifications").
#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/Log.h"
#include "protocol/ChatCodes.h"
#include "server/backend/BackendService.h"
#include "server/storage/Crypto.h"

namespace fourinarow::server {
namespace {
using nlohmann::json;
namespace push_limits = protocol::push_limits;

// The private player-data key of the push id. Its '#' is outside the characters a client may use
// in a key, so no client can write it.
constexpr const char* PUSH_ID_KEY = "#pushId";
constexpr size_t PUSH_TOKEN_BYTES = 8;
// Bounds each id in a notify request before its text is used for a storage lookup.
constexpr size_t MAX_PUSH_ID_BYTES = 64;

// Yields the value of a storage result or ends the request. The storage's own message goes to the
// log under the operation's name, while the client gets only a general text.
template <typename T>
T Unwrap(Result<T> result, const char* operation) {
  if (!result.ok()) {
    Log::Error(std::string("storage: ") + operation + ": " + result.status().message());
    throw ApiError::Unavailable("the storage is unavailable");
  }
  return std::move(result.value());
}

// {"<key>": "<text>"} and nothing else, the text within its bounds.
std::string SingleText(const json& body, const char* field, const char* key, size_t minBytes, size_t maxBytes) {
  // Faults of the inner value are reported under the dotted name, such as "contents.en"; faults of
  // the object around it under the field alone.
  const std::string name = std::string(field) + "." + key;
  if (!body.contains(field) || !body[field].is_object()) {
    throw ApiError::InvalidField(field, std::string("must be an object with the one key \"") + key + "\"");
  }
  const json& object = body[field];
  if (object.size() != 1 || !object.contains(key)) {
    throw ApiError::InvalidField(field, std::string("must hold exactly the key \"") + key + "\"");
  }
  if (!object[key].is_string()) throw ApiError::InvalidField(name, "must be a string");
  std::string text = object[key].get<std::string>();
  // Both bounds are inclusive and count UTF-8 bytes, not characters: "é" counts as 2.
  if (text.size() < minBytes || text.size() > maxBytes) {
    throw ApiError::InvalidField(name, "must have " + std::to_string(minBytes) + " to " + std::to_string(maxBytes) +
                                           " bytes");
  }
  return text;
}
}  // namespace

json BackendService::RegisterPush(Context& context, const json& body) {
  if (!body.empty()) throw ApiError::InvalidRequest("the body must be {}");
  std::optional<PlayerData> data =
      Unwrap(_storage.GetPlayerData(context.playerId, {PUSH_ID_KEY}, /*includePrivate=*/true), "get push id");
  // No data at all means an unknown player. A player who merely has no push id yet passes here and
  // gets one below.
  if (!data) throw ApiError::AccountNotFound("no player " + context.playerId);
  auto it = data->find(PUSH_ID_KEY);
  // Registering again returns the stored id unchanged, so ids already handed to friends keep
  // working. An empty value counts as none.
  if (it != data->end() && !it->second.value.empty()) return {{"pushId", it->second.value}};
  // The id carries its owner in front of the last dash, which lets NotifyPush find the player
  // without a separate index from push ids to players.
  std::string pushId = context.playerId + "-" + SecureRandom::Hex(PUSH_TOKEN_BYTES);
  Status stored = _storage.SetPlayerData(context.playerId, {{PUSH_ID_KEY, pushId}}, /*isPublic=*/false, _sessions.Now());
  if (!stored.ok()) {
    Log::Error("storage: set push id: " + stored.message());
    throw ApiError::Unavailable("the storage is unavailable");
  }
  return {{"pushId", pushId}};
}

json BackendService::NotifyPush(Context& context, const json& body) {
  if (!body.is_object()) throw ApiError::InvalidRequest("the body must be an object");
  for (const auto& [key, value] : body.items()) {
    if (key != "contents" && key != "data" && key != "include_player_ids") {
      throw ApiError::InvalidField(key, "is not a key of a notification record");
    }
  }
  // The heading needs at least one byte; the data text may be empty but its key must be present.
  std::string heading = SingleText(body, "contents", "en", 1, push_limits::MAX_HEADING_BYTES);
  std::string data = SingleText(body, "data", "data", 0, push_limits::MAX_DATA_BYTES);
  if (!body.contains("include_player_ids") || !body["include_player_ids"].is_array()) {
    throw ApiError::InvalidField("include_player_ids", "must be a list of push ids");
  }
  const json& ids = body["include_player_ids"];
  // The limit applies to the list as sent, before repeated ids are dropped below.
  if (ids.empty() || ids.size() > push_limits::MAX_RECIPIENTS) {
    throw ApiError::InvalidField("include_player_ids",
                                 "must hold 1 to " + std::to_string(push_limits::MAX_RECIPIENTS) + " push ids");
  }
  std::vector<std::string> pushIds;
  for (const json& id : ids) {
    if (!id.is_string() || id.get<std::string>().empty() || id.get<std::string>().size() > MAX_PUSH_ID_BYTES) {
      throw ApiError::InvalidField("include_player_ids", "must hold push ids (texts of 1 to 64 bytes)");
    }
    // A repeated id is kept once, at its first position, so a recipient gets one notification per
    // request.
    if (std::find(pushIds.begin(), pushIds.end(), id.get<std::string>()) == pushIds.end()) {
      pushIds.push_back(id.get<std::string>());
    }
  }
  // Comes after the shape checks, so a malformed body gets its field error even when delivery is
  // off, and before any storage read.
  if (!_options.deliverPush) throw ApiError::Unavailable("push delivery is off: the chat service is not running");

  // Every push id must be a registered one, of a player on the sender's friends list; otherwise the
  // notification goes to nobody.
  std::vector<FriendRecord> friends = Unwrap(_storage.ListFriends(context.playerId), "list friends");
  std::vector<std::pair<std::string, std::string>> recipients;  // push id, player id
  for (const std::string& pushId : pushIds) {
    // Cuts at the last dash, so a player id may itself hold dashes: "a-b-12ef" gives the owner
    // "a-b". With no dash, or only a leading one, the owner is empty and the lookup is skipped.
    size_t dash = pushId.rfind('-');
    std::string owner = dash == std::string::npos ? std::string() : pushId.substr(0, dash);
    std::optional<PlayerData> stored;
    if (!owner.empty()) {
      stored = Unwrap(_storage.GetPlayerData(owner, {PUSH_ID_KEY}, /*includePrivate=*/true), "get push id");
    }
    auto it = stored ? stored->find(PUSH_ID_KEY) : PlayerData::iterator();
    // The owner read from the id is only a claim until the stored id matches the whole text. The
    // test of stored must come first, since the iterator is a mere placeholder without it.
    if (!stored || it == stored->end() || it->second.value != pushId) {
      throw ApiError::AccountNotFound("no device has the push id " + pushId);
    }
    // Looks at the sender's own list only, loaded once for all recipients.
    bool isFriend = std::any_of(friends.begin(), friends.end(),
                                [&](const FriendRecord& record) { return record.playerId == owner; });
    if (!isFriend) throw ApiError::NotFriends();
    recipients.emplace_back(pushId, owner);
  }
  std::string notificationId = SecureRandom::Hex(16);
  // Delivery starts only after every id has passed, so one bad id stops the whole notification.
  // All recipients share one notification id.
  for (auto& [pushId, owner] : recipients) {
    _options.deliverPush(PushDeliveryRequest{notificationId, pushId, owner, context.playerId, heading, data});
  }
  Log::Info("push: " + context.playerId + " notified " + std::to_string(recipients.size()) + " recipients");
  // Counts the distinct ids handed over, not confirmed deliveries: a request naming A, A and B
  // answers 2.
  return {{"id", notificationId}, {"recipients", recipients.size()}};
}

}  // namespace fourinarow::server

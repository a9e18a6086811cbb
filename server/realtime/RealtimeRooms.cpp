// RealtimeService, the lobby and rooms: matchmaking, creation, joining and rejoining, leaving, the
// master client, player TTLs, flags, nicknames, and event delivery with the room cache and the referee.
#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/Log.h"
#include "protocol/RealtimeCodes.h"
#include "server/realtime/RealtimeService.h"

namespace fourinarow::server::realtime {
namespace limits = protocol::realtime_limits;
namespace Code = protocol::RealtimeCode;

namespace {
// Every message built in these functions starts here, so each one carries the protocol version.
Envelope NewEnvelope() {
  Envelope envelope;
  envelope.set_version(protocol::REALTIME_PROTOCOL_VERSION);
  return envelope;
}

// The limit counts bytes, not characters, so multi-byte UTF-8 text reaches it sooner. An empty
// text passes, and Create relies on that to mean "draw a name".
bool ValidName(const std::string& text, size_t max) {
  if (text.size() > max) return false;
  // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and so below 0x20. The
  // cast keeps non-ASCII names valid.
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// An actor counts as inactive exactly when it has no session; no separate flag has to be kept in
// step.
void FillPlayer(const Actor& actor, protocol::Player* player) {
  player->set_actor_number(actor.number);
  player->set_nickname(actor.nickname);
  player->set_player_id(actor.playerId);
  player->set_inactive(actor.session == nullptr);
}

std::string RoomText(const Room& room) { return "realtime: room \"" + room.name + "\""; }
}  // namespace

// The pointer leads into `actors`, so adding or erasing an actor can invalidate it. Null when the
// number is not in the room.
Actor* Room::FindActor(uint32_t number) {
  for (Actor& actor : actors) {
    if (actor.number == number) return &actor;
  }
  return nullptr;
}

// Finds connected and inactive places alike, which is what lets a returning player get the old
// place back.
Actor* Room::FindPlayer(const std::string& playerId) {
  for (Actor& actor : actors) {
    if (actor.playerId == playerId) return &actor;
  }
  return nullptr;
}

size_t Room::ActiveCount() const {
  return static_cast<size_t>(std::count_if(actors.begin(), actors.end(), [](const Actor& a) { return a.session; }));
}

// Finds the partition of an app and version, making it on first use. The partition lives behind a
// unique_ptr, so the reference stays good while others are added, until MaybeRemovePartition
// erases it.
Partition& RealtimeService::PartitionOf(const std::string& appId, const std::string& version) {
  std::string key = appId;
  // The zero byte keeps pairs apart that would otherwise join to the same text: "ab" with "c" and
  // "a" with "bc". MaybeRemovePartition must build the key in the same way.
  key.push_back('\0');
  key += version;
  auto& partition = _partitions[key];
  if (!partition) {
    partition = std::make_unique<Partition>();
    partition->appId = appId;
    partition->version = version;
  }
  return *partition;
}

// Draws 64 random bits as 16 hex digits (17 bytes with the terminator) and draws again while the
// partition has a room of that name.
std::string RealtimeService::DrawRoomName(Partition& partition) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  while (true) {
    char name[17];
    snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(random()));
    if (!partition.rooms.count(name)) return name;
  }
}

// The lobby count goes up only on a real change, but the notification is sent even to a session
// that was already in the lobby.
void RealtimeService::EnterLobby(Session& session, uint32_t requestId) {
  if (!session.inLobby) {
    session.inLobby = true;
    ++session.partition->lobbyCount;
  }
  (void)requestId;
  Envelope envelope = NewEnvelope();
  envelope.mutable_notification()->mutable_joined_lobby();
  SendEnvelope(session, envelope);
}

// The count is corrected whatever the phase, while the notification goes only to a session that is
// Ready.
void RealtimeService::LeaveLobby(Session& session) {
  if (!session.inLobby) return;
  session.inLobby = false;
  --session.partition->lobbyCount;
  if (session.phase != Session::Phase::Ready) return;
  Envelope envelope = NewEnvelope();
  envelope.mutable_notification()->mutable_left_lobby();
  SendEnvelope(session, envelope);
}

// Guard for the operations that enter a room. On false the failure has already been sent, so the
// caller just returns.
bool RealtimeService::OutsideRoom(Session& session, Operation operation, uint32_t requestId) {
  if (!session.room) return true;
  Fail(session, operation, requestId, Code::AlreadyInRoom, "already in room \"" + session.room->name + "\"");
  return false;
}

void RealtimeService::JoinRandom(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (!OutsideRoom(session, OPERATION_JOIN_RANDOM_ROOM, id)) return;
  const JoinRandomRoom& join = request.join_random_room();
  Room* best = nullptr;
  // Draining: a room of this node would start a match that the stop cuts; only other nodes' rooms.
  const bool draining = _draining.load();
  for (auto& [name, room] : session.partition->rooms) {
    if (draining) break;
    if (!room->open || !room->visible || room->actors.size() >= room->maxPlayers) continue;
    if (join.max_players() != 0 && room->maxPlayers != join.max_players()) continue;
    if (room->FindPlayer(session.playerId)) continue;
    bool matches = std::all_of(join.expected_properties().begin(), join.expected_properties().end(),
                               [&](const auto& expected) {
                                 auto it = room->properties.find(expected.first);
                                 return it != room->properties.end() && it->second == expected.second;
                               });
    if (matches && (!best || room->sequence < best->sequence)) best = room.get();
  }
  if (!best && _options.directory) {
    // None here: the oldest matching room of another node, if any (answered in OnDirectoryAnswers).
    std::map<std::string, std::string> expected(join.expected_properties().begin(), join.expected_properties().end());
    _options.directory->FindRandom(PartitionKey(*session.partition), expected, join.max_players(),
                                   DirectoryAnswer(session, OPERATION_JOIN_RANDOM_ROOM, id));
    return;
  }
  if (!best) {
    Fail(session, OPERATION_JOIN_RANDOM_ROOM, id, Code::NoRandomMatchFound, "no open room matches");
    return;
  }
  Actor actor;
  actor.number = best->nextActor++;
  actor.session = &session;
  actor.playerId = session.playerId;
  actor.nickname = session.nickname;
  best->actors.push_back(std::move(actor));
  NotePlace(*best, session.playerId, true);
  EnterRoom(session, *best, best->actors.back(), id, false, false);
}

void RealtimeService::Create(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (!OutsideRoom(session, OPERATION_CREATE_ROOM, id)) return;
  const CreateRoom& create = request.create_room();
  bool propertiesFit = create.custom_properties().size() <= static_cast<int>(limits::MAX_PROPERTIES) &&
                       create.lobby_property_keys().size() <= static_cast<int>(limits::MAX_PROPERTIES);
  for (const auto& [key, value] : create.custom_properties()) {
    propertiesFit =
        propertiesFit && key.size() <= limits::MAX_PROPERTY_BYTES && value.size() <= limits::MAX_PROPERTY_BYTES;
  }
  for (const std::string& key : create.lobby_property_keys()) {
    propertiesFit = propertiesFit && key.size() <= limits::MAX_PROPERTY_BYTES;
  }
  if (!ValidName(create.name(), limits::MAX_NAME_BYTES) || create.max_players() > limits::MAX_PLAYERS_PER_ROOM ||
      !propertiesFit) {
    OnBadMessage(session,
                 "a room needs a name of at most 64 bytes, at most 16 players, at most 16 properties of at most "
                 "256 bytes",
                 id);
    return;
  }
  if (_draining.load()) {
    Fail(session, OPERATION_CREATE_ROOM, id, Code::NodeDraining, "this node is stopping and takes no new rooms");
    return;
  }
  Partition& partition = *session.partition;
  std::string name = create.name().empty() ? DrawRoomName(partition) : create.name();
  if (partition.rooms.count(name)) {
    Fail(session, OPERATION_CREATE_ROOM, id, Code::RoomNameInUse, "a room named \"" + name + "\" exists");
    return;
  }
  auto room = std::make_unique<Room>();
  room->partition = &partition;
  room->sequence = _nextRoomSequence++;
  room->name = name;
  room->maxPlayers = create.max_players() == 0 ? limits::MAX_PLAYERS_PER_ROOM : create.max_players();
  room->properties.insert(create.custom_properties().begin(), create.custom_properties().end());
  room->lobbyKeys.assign(create.lobby_property_keys().begin(), create.lobby_property_keys().end());
  room->visible = create.visible();
  room->open = create.open();
  room->playerTtlMs = std::min(create.player_ttl_ms(), limits::MAX_PLAYER_TTL_MS);
  Actor actor;
  actor.number = room->nextActor++;
  actor.session = &session;
  actor.playerId = session.playerId;
  actor.nickname = session.nickname;
  room->actors.push_back(std::move(actor));
  room->master = room->actors.front().number;
  Room& created = *room;
  partition.rooms.emplace(name, std::move(room));
  NotePlace(created, session.playerId, true);
  Log::Info(RoomText(created) + " created by " + session.playerId);
  if (_options.directory) {
    // NOTE: EnterRoom lists the room again (without waiting); this first listing is the one the
    // creator's answer waits for.
    session.holding = true;
    session.holdingSinceMs = NowMs();
    ListRoom(created, [this, sessionId = session.id] {
      {
        std::lock_guard lock(_directoryMutex);
        _listedFor.push_back(sessionId);
      }
      uint64_t one = 1;
      (void)!write(_wake, &one, sizeof(one));
    });
  }
  EnterRoom(session, created, created.actors.front(), id, true, false);
}

void RealtimeService::Join(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (!OutsideRoom(session, OPERATION_JOIN_ROOM, id)) return;
  auto it = session.partition->rooms.find(request.join_room().name());
  if (it == session.partition->rooms.end() && _options.directory) {
    _options.directory->Find(PartitionKey(*session.partition), request.join_room().name(),
                             DirectoryAnswer(session, OPERATION_JOIN_ROOM, id));
    return;
  }
  if (it == session.partition->rooms.end()) {
    Fail(session, OPERATION_JOIN_ROOM, id, Code::RoomDoesNotExist,
         "no room named \"" + request.join_room().name() + "\"");
    return;
  }
  Room& room = *it->second;
  if (Actor* mine = room.FindPlayer(session.playerId)) {
    Reactivate(session, room, *mine, id);
    return;
  }
  if (_draining.load()) {
    Fail(session, OPERATION_JOIN_ROOM, id, Code::NodeDraining, "this node is stopping and takes no new players");
    return;
  }
  if (!room.open) {
    Fail(session, OPERATION_JOIN_ROOM, id, Code::RoomClosed, "the room is closed");
    return;
  }
  if (room.actors.size() >= room.maxPlayers) {
    Fail(session, OPERATION_JOIN_ROOM, id, Code::RoomFull, "the room is full");
    return;
  }
  Actor actor;
  actor.number = room.nextActor++;
  actor.session = &session;
  actor.playerId = session.playerId;
  actor.nickname = session.nickname;
  room.actors.push_back(std::move(actor));
  NotePlace(room, session.playerId, true);
  EnterRoom(session, room, room.actors.back(), id, false, false);
}

// Takes back a place the player still holds, by room name or, with an empty name, in the first
// room found that has one. Unlike Join it neither adds an actor nor asks the directory.
void RealtimeService::Rejoin(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (!OutsideRoom(session, OPERATION_REJOIN_ROOM, id)) return;
  const std::string& name = request.rejoin_room().name();
  Room* found = nullptr;
  Actor* actor = nullptr;
  if (!name.empty()) {
    auto it = session.partition->rooms.find(name);
    if (it != session.partition->rooms.end()) {
      found = it->second.get();
      actor = found->FindPlayer(session.playerId);
    }
  } else {
    for (auto& [roomName, room] : session.partition->rooms) {
      if ((actor = room->FindPlayer(session.playerId))) {
        found = room.get();
        break;
      }
    }
  }
  if (!found || !actor) {
    Fail(session, OPERATION_REJOIN_ROOM, id, Code::RejoinNotFound, "no place of this player to take back");
    return;
  }
  Reactivate(session, *found, *actor, id);
}

void RealtimeService::Reactivate(Session& session, Room& room, Actor& actor, uint32_t requestId) {
  if (actor.session && actor.session != &session) {
    // The same player on an older connection (one the server has not seen drop yet): this one wins.
    Session& old = *actor.session;
    old.room = nullptr;
    old.actorNumber = 0;
    actor.session = nullptr;
    Log::Info("realtime: connection " + std::to_string(old.id) + " replaced in " + RoomText(room));
    Close(old, DISCONNECT_CAUSE_REPLACED, Code::ConnectionReplaced, "the same player connected again");
  }
  if (!actor.session) ReleaseInactivePlace(actor.playerId);
  room.referee.OnReturned(actor.number);
  actor.session = &session;
  actor.inactiveUntilMs = 0;
  if (!session.nickname.empty()) actor.nickname = session.nickname;
  if (room.ActiveCount() == room.actors.size()) _roomsWithInactive.erase(&room);
  EnterRoom(session, room, actor, requestId, false, true);
}

// Common end of creating, joining and rejoining; the actor must already be in `room.actors` with
// its session set. The others are told first, then the master is settled, then the player gets the
// room's state followed by its cached events.
void RealtimeService::EnterRoom(Session& session, Room& room, Actor& actor, uint32_t requestId, bool created,
                                bool rejoined) {
  LeaveLobby(session);
  session.room = &room;
  session.actorNumber = actor.number;
  // A new room has nobody else to tell.
  if (!created) {
    Envelope entered = NewEnvelope();
    PlayerEntered* notice = entered.mutable_notification()->mutable_player_entered();
    FillPlayer(actor, notice->mutable_player());
    notice->set_rejoined(rejoined);
    Broadcast(room, entered, actor.number);
  }
  // Must come before JoinedRoom is filled, or that could name a master who is not connected. If 1
  // and 2 are both inactive with 1 as master and 2 returns, 2 becomes master here and receives
  // MasterChanged before JoinedRoom.
  UpdateMaster(room);

  Envelope envelope = NewEnvelope();
  JoinedRoom* joined = envelope.mutable_notification()->mutable_joined_room();
  joined->set_room_name(room.name);
  joined->set_actor_number(actor.number);
  joined->set_master_actor_number(room.master);
  // Lists inactive players and the receiver as well.
  for (const Actor& each : room.actors) FillPlayer(each, joined->add_players());
  joined->mutable_custom_properties()->insert(room.properties.begin(), room.properties.end());
  for (const std::string& key : room.lobbyKeys) joined->add_lobby_property_keys(key);
  joined->set_max_players(room.maxPlayers);
  joined->set_visible(room.visible);
  joined->set_open(room.open);
  joined->set_player_ttl_ms(room.playerTtlMs);
  joined->set_created(created);
  joined->set_rejoined(rejoined);
  joined->set_request_id(requestId);
  SendEnvelope(session, envelope);

  // The room cache, in the order it was raised.
  for (const CachedEvent& cached : room.cache) {
    Envelope event = NewEnvelope();
    EventDelivered* delivered = event.mutable_notification()->mutable_event_delivered();
    delivered->set_code(cached.code);
    delivered->set_sender_actor_number(cached.sender);
    // The cache holds the content as serialized bytes, so it is parsed back into the message. A
    // rejoining player is sent the whole cache again, own events included.
    delivered->mutable_content()->ParseFromString(cached.content);
    SendEnvelope(session, event);
  }
  ListRoom(room);
}

// Serializes once and shares one reliable packet among all connected actors but `except`. Callers
// pass 0 to leave nobody out.
void RealtimeService::Broadcast(Room& room, const Envelope& envelope, uint32_t except) {
  std::string bytes = envelope.SerializeAsString();
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  for (Actor& actor : room.actors) {
    if (actor.session && actor.number != except) SendPacket(*actor.session, packet);
  }
  // ENet counts a reference for each peer the packet is queued to and frees it after the last.
  // With no receiver the count is still 0 and nobody else would free it.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

// Keeps the master while connected; otherwise the first connected actor takes over, which is the
// longest-standing one, since actors are appended and erased in order. With 1 inactive and 2 and 3
// connected, 2 is chosen. With nobody connected the old number stays until someone enters.
void RealtimeService::UpdateMaster(Room& room) {
  Actor* master = room.FindActor(room.master);
  if (master && master->session) return;
  uint32_t next = 0;
  for (const Actor& actor : room.actors) {
    if (actor.session) {
      next = actor.number;
      break;
    }
  }
  if (next == 0 || next == room.master) return;
  room.master = next;
  Envelope envelope = NewEnvelope();
  envelope.mutable_notification()->mutable_master_changed()->set_master_actor_number(next);
  Broadcast(room, envelope, 0);
}

void RealtimeService::Leave(Session& session, LeaveMode mode) {
  Room& room = *session.room;
  Actor* actor = room.FindActor(session.actorNumber);
  const uint32_t number = session.actorNumber;
  session.room = nullptr;
  session.actorNumber = 0;
  if (!actor) return;
  const bool keepPlace = mode == LEAVE_MODE_INACTIVE && room.playerTtlMs > 0 &&
                         _inactivePlaces[actor->playerId] < limits::MAX_INACTIVE_PLACES;
  if (keepPlace) {
    ++_inactivePlaces[actor->playerId];
    actor->session = nullptr;
    actor->inactiveUntilMs = NowMs() + room.playerTtlMs;
    _roomsWithInactive.insert(&room);
  } else {
    if (_inactivePlaces[actor->playerId] == 0) _inactivePlaces.erase(actor->playerId);
    NotePlace(room, actor->playerId, false);
    room.actors.erase(room.actors.begin() + (actor - room.actors.data()));
  }
  Envelope envelope = NewEnvelope();
  PlayerLeft* left = envelope.mutable_notification()->mutable_player_left();
  left->set_actor_number(number);
  left->set_inactive(keepPlace);
  Broadcast(room, envelope, number);
  UpdateMaster(room);
  MaybeRemoveRoom(room);
}

// A room lives as long as it has any actor, even if all are inactive; in that case only its
// directory entry is refreshed.
void RealtimeService::MaybeRemoveRoom(Room& room) {
  if (!room.actors.empty()) {
    ListRoom(room);
    return;
  }
  if (_options.directory) _options.directory->Remove(PartitionKey(*room.partition), room.name);
  Log::Info(RoomText(room) + " removed");
  // The set holds plain pointers, so the room has to leave it before being destroyed, or
  // ExpireInactive would follow a dangling one.
  _roomsWithInactive.erase(&room);
  // Taken now because the room, and its link to the partition, is gone after the erase.
  Partition& partition = *room.partition;
  partition.rooms.erase(room.name);  // NOTE: destroys `room`
  MaybeRemovePartition(partition);
}

// A partition goes once it has neither sessions nor rooms; PartitionOf makes it again when needed.
void RealtimeService::MaybeRemovePartition(Partition& partition) {
  if (partition.sessionCount > 0 || !partition.rooms.empty()) return;
  std::string key = partition.appId;
  key.push_back('\0');
  key += partition.version;
  _partitions.erase(key);  // NOTE: destroys `partition`
}

void RealtimeService::ExpireInactive() {
  if (_roomsWithInactive.empty()) return;
  int64_t now = NowMs();
  std::vector<Room*> rooms(_roomsWithInactive.begin(), _roomsWithInactive.end());
  for (Room* room : rooms) {
    std::vector<uint32_t> expired;
    bool stillInactive = false;
    for (const Actor& actor : room->actors) {
      if (actor.session) continue;
      if (actor.inactiveUntilMs <= now) {
        expired.push_back(actor.number);
        ReleaseInactivePlace(actor.playerId);
        NotePlace(*room, actor.playerId, false);
      } else {
        stillInactive = true;
      }
    }
    for (uint32_t number : expired) {
      room->actors.erase(std::remove_if(room->actors.begin(), room->actors.end(),
                                        [&](const Actor& a) { return a.number == number; }),
                         room->actors.end());
      Envelope envelope = NewEnvelope();
      PlayerLeft* left = envelope.mutable_notification()->mutable_player_left();
      left->set_actor_number(number);
      left->set_inactive(false);
      Broadcast(*room, envelope, 0);
    }
    if (!stillInactive) _roomsWithInactive.erase(room);
    MaybeRemoveRoom(*room);
  }
}

void RealtimeService::NotePlace(const Room& room, const std::string& playerId, bool taken) {
  if (!_options.members) return;
  if (taken) {
    _options.members->Enter(room.name, playerId);
  } else {
    _options.members->Leave(room.name, playerId);
  }
}

// Takes one off the player's count and drops the entry at zero, so the map does not grow with
// players who have left. A player without an entry is ignored.
void RealtimeService::ReleaseInactivePlace(const std::string& playerId) {
  auto it = _inactivePlaces.find(playerId);
  if (it == _inactivePlaces.end()) return;
  if (--it->second == 0) _inactivePlaces.erase(it);
}

void RealtimeService::SetNickname(Session& session, const Request& request) {
  const std::string& nickname = request.set_nickname().nickname();
  if (!ValidName(nickname, limits::MAX_NICKNAME_BYTES)) {
    OnBadMessage(session, "a nickname has at most 64 bytes", request.request_id());
    return;
  }
  session.nickname = nickname;
  // Outside a room the name is only stored; it is copied to the actor when the session enters one.
  if (!session.room) return;
  Actor* actor = session.room->FindActor(session.actorNumber);
  if (!actor) return;
  actor->nickname = nickname;
  Envelope envelope = NewEnvelope();
  FillPlayer(*actor, envelope.mutable_notification()->mutable_player_changed()->mutable_player());
  // Sent to everyone in the room, the player who changed the name included.
  Broadcast(*session.room, envelope, 0);
}

// A flag missing from the request keeps its value, but the notification carries both, so clients
// need not merge.
void RealtimeService::SetFlags(Session& session, const Request& request) {
  if (!session.room) {
    Fail(session, OPERATION_SET_ROOM_FLAGS, request.request_id(), Code::NotInRoom, "not in a room");
    return;
  }
  Room& room = *session.room;
  const SetRoomFlags& flags = request.set_room_flags();
  if (flags.has_open()) room.open = flags.open();
  if (flags.has_visible()) room.visible = flags.visible();
  Envelope envelope = NewEnvelope();
  RoomFlagsChanged* changed = envelope.mutable_notification()->mutable_room_flags_changed();
  changed->set_open(room.open);
  changed->set_visible(room.visible);
  Broadcast(room, envelope, 0);
  // Both flags decide whether the directory may offer the room for random joins.
  ListRoom(room);
}

// The key used towards the directory. It is separated by a newline, not by the zero byte of the
// `_partitions` keys, so the two are not interchangeable.
std::string RealtimeService::PartitionKey(const Partition& partition) {
  return partition.appId + '\n' + partition.version;
}

void RealtimeService::ListRoom(Room& room, std::function<void()> stored) {
  if (!_options.directory) return;
  if (room.directoryAddress.empty()) room.directoryAddress = ChooseAddress();
  RoomDirectory::Entry entry;
  entry.address = room.directoryAddress;
  entry.partition = PartitionKey(*room.partition);
  entry.name = room.name;
  entry.maxPlayers = room.maxPlayers;
  entry.players = static_cast<uint32_t>(room.actors.size());
  entry.properties = room.properties;
  entry.random = room.open && room.visible && room.actors.size() < room.maxPlayers && !_draining.load();
  _options.directory->Publish(entry, std::move(stored));
}

void RealtimeService::CheckDrain() {
  int running = 0;
  for (auto& [key, partition] : _partitions) {
    for (auto& [name, room] : partition->rooms) {
      if (!_drainListed) ListRoom(*room);  // now out of the random queue
      // Two places and someone still at the board: a player who dropped out may come back in
      // its place's time; with nobody connected the match cannot go on.
      if (room->referee.running() && room->actors.size() >= 2 && room->ActiveCount() > 0) ++running;
    }
  }
  if (!_drainListed) Log::Info("realtime: draining, " + std::to_string(running) + " matches running");
  _drainListed = true;
  _runningMatches = running;
}

// Makes the callback for a directory lookup. It touches no session, only queues the answer under
// the mutex, so it may run on another thread. It keeps the session's id rather than a pointer,
// because the session may be gone by then.
RoomDirectory::Answer RealtimeService::DirectoryAnswer(const Session& session, Operation operation, uint32_t requestId) {
  return [this, sessionId = session.id, operation, requestId](std::optional<RoomDirectory::Found> found) {
    {
      std::lock_guard lock(_directoryMutex);
      _directoryAnswers.push_back({sessionId, operation, requestId, std::move(found)});
    }
    // Written after the lock is released, so that a thread woken through `_wake` does not have to
    // wait for the mutex.
    uint64_t one = 1;
    (void)!write(_wake, &one, sizeof(one));
  };
}

// Turns queued directory answers into replies to the sessions that asked.
void RealtimeService::OnDirectoryAnswers() {
  std::vector<DirectoryReply> answers;
  {
    std::lock_guard lock(_directoryMutex);
    if (_directoryAnswers.empty()) return;
    // Swapping the queue out keeps the lock short; callbacks can add new answers while these are
    // being sent.
    answers.swap(_directoryAnswers);
  }
  for (DirectoryReply& answer : answers) {
    auto it = _sessions.find(answer.sessionId);
    // The session may have ended or be closing since it asked; its answer is then dropped.
    if (it == _sessions.end() || it->second->phase != Session::Phase::Ready) continue;
    Session& session = *it->second;
    if (session.room) continue;  // it entered a room meanwhile
    if (!answer.found) {
      if (answer.operation == OPERATION_JOIN_RANDOM_ROOM) {
        Fail(session, answer.operation, answer.requestId, Code::NoRandomMatchFound, "no open room matches");
      } else {
        Fail(session, answer.operation, answer.requestId, Code::RoomDoesNotExist, "no room of that name");
      }
      continue;
    }
    // A room found elsewhere is also reported as a failed operation, but with the address and name
    // the client needs to join it there.
    Envelope envelope = NewEnvelope();
    OperationFailed* failed = envelope.mutable_notification()->mutable_operation_failed();
    failed->set_operation(answer.operation);
    failed->set_code(Code::RoomOnOtherNode);
    failed->set_message("the room is on another node");
    failed->set_request_id(answer.requestId);
    failed->set_room_address(answer.found->address);
    failed->set_room_name(answer.found->name);
    SendEnvelope(session, envelope);
  }
}

void RealtimeService::Raise(Session& session, const Request& request) {
  const uint32_t id = request.request_id();
  if (!session.room) {
    Fail(session, OPERATION_RAISE_EVENT, id, Code::NotInRoom, "not in a room");
    return;
  }
  const RaiseEvent& raise = request.raise_event();
  if (raise.code() > 255 ||
      (raise.content().value_case() == EventContent::kByteValue && raise.content().byte_value() > 255)) {
    OnBadMessage(session, "an event code or byte content above 255", id);
    return;
  }
  Room& room = *session.room;
  RefereeMove move;
  move.senderActor = session.actorNumber;
  move.masterActor = room.master;
  if (room.actors.size() == 2) {
    move.otherActor = room.actors[0].number == session.actorNumber ? room.actors[1].number : room.actors[0].number;
  }
  move.code = raise.code();
  move.content = raise.has_content() ? &raise.content() : nullptr;
  std::string reason;
  const bool wasRunning = room.referee.running();
  if (!room.referee.Judge(move, &reason)) {
    Log::Warning(RoomText(room) + ": dropped event " + std::to_string(raise.code()) + " of actor " +
                 std::to_string(session.actorNumber) + " (" + session.playerId + "): " + reason);
    return;
  }
  if (metrics::NodeMetrics* m = _options.metrics) {
    if (!wasRunning && room.referee.running()) m->matchesStarted.Add();
    if (wasRunning && !room.referee.running()) m->matchesFinished.Add();
  }
  if (raise.cache()) {
    size_t bytes = raise.content().ByteSizeLong();
    if (room.cache.size() >= limits::MAX_CACHED_EVENTS || room.cacheBytes + bytes > limits::MAX_CACHED_BYTES) {
      Fail(session, OPERATION_RAISE_EVENT, id, Code::CacheFull, "the room's event cache is full");
      return;
    }
    room.cache.push_back({session.actorNumber, raise.code(), raise.content().SerializeAsString()});
    room.cacheBytes += bytes;
  }
  Envelope envelope = NewEnvelope();
  EventDelivered* delivered = envelope.mutable_notification()->mutable_event_delivered();
  delivered->set_code(raise.code());
  *delivered->mutable_content() = raise.content();
  delivered->set_sender_actor_number(session.actorNumber);  // stamped here, never taken from the client
  std::string bytes = envelope.SerializeAsString();
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  for (Actor& actor : room.actors) {
    if (!actor.session) continue;
    bool receives = false;
    switch (raise.receivers()) {
      case RECEIVERS_ALL: receives = true; break;
      case RECEIVERS_MASTER: receives = actor.number == room.master; break;
      default: receives = actor.number != session.actorNumber; break;
    }
    if (receives) SendPacket(*actor.session, packet);
  }
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  if (_options.metrics) _options.metrics->relayLatency.Observe(std::chrono::steady_clock::now() - _receivedAt);
}

}  // namespace fourinarow::server::realtime

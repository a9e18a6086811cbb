// The names of everything the nodes keep in Redis, in one place (docs/SCALING.md lists each key with
// its type, writer and expiry). A key is ':'-separated parts; a part that comes from a client (an
// application id, a version, a room name, a player id) is escaped so that every key is printable and
// splits back into its parts:
//   fourinarow:node:<node id>                          the node's heartbeat
//   fourinarow:room:<app>:<version>:<room name>        a room in the directory
//   fourinarow:queue:<app>:<version>                   the random-matchmaking queue
//   fourinarow:presence:<app>:<version>:<player id>    a player's shown status
//   fourinarow:relay:<kind>                            a publish/subscribe channel
//
//   std::string key = RoomKey(PartitionKeyPart("4INAROW\n1.2"), "Ann's room");
//   // fourinarow:room:4INAROW:1.2:Ann's%20room
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fourinarow::server::cluster {

// Percent-escapes (%XX, upper-case hex) every byte that is not printable ASCII, the space, the
// separator ':', the escape '%' itself and the glob characters * ? [ ] \ (so that a
// `redis-cli --scan --pattern 'fourinarow:room:4INAROW:*'` matches the parts literally). Every other
// byte stays as it is, so ids and plain names read as they are.
std::string EscapeKeyPart(std::string_view part);
// The part EscapeKeyPart made; nullopt for a text it cannot have made (a bad or lower-case escape, a
// byte it escapes left bare).
std::optional<std::string> UnescapeKeyPart(std::string_view escaped);

// A partition ("<application id>\n<version>", as the realtime and chat services key them) as two key
// parts "<app>:<version>", each escaped.
std::string PartitionKeyPart(std::string_view partition);

std::string NodeKey(int nodeId);
std::string RelayChannel(std::string_view kind);
std::string RoomKey(std::string_view partition, std::string_view name);
std::string QueueKey(std::string_view partition);
std::string PresenceKey(std::string_view appId, std::string_view version, std::string_view playerId);

}  // namespace fourinarow::server::cluster

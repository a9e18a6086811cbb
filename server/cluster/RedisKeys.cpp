// RedisKeys: the escape of key parts and the key builders.
#include "server/cluster/RedisKeys.h"

namespace fourinarow::server::cluster {
namespace {

constexpr std::string_view PREFIX = "fourinarow:";
constexpr char HEX[] = "0123456789ABCDEF";

bool Escaped(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ':': case '%': case '*': case '?': case '[': case ']': case '\\': return true;
    default: return false;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeKeyPart(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (char c : part) {
    auto byte = static_cast<unsigned char>(c);
    if (Escaped(byte)) {
      out.push_back('%');
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> UnescapeKeyPart(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '%') {
      if (Escaped(static_cast<unsigned char>(c))) return std::nullopt;
      out.push_back(c);
      continue;
    }
    if (i + 2 >= escaped.size()) return std::nullopt;
    int high = HexValue(escaped[i + 1]);
    int low = HexValue(escaped[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    auto byte = static_cast<unsigned char>(high * 16 + low);
    // Only what the escape makes: an escaped byte that needed none is another text's spelling.
    if (!Escaped(byte)) return std::nullopt;
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return out;
}

std::string PartitionKeyPart(std::string_view partition) {
  size_t newline = partition.find('\n');
  if (newline == std::string_view::npos) return EscapeKeyPart(partition);
  return EscapeKeyPart(partition.substr(0, newline)) + ":" + EscapeKeyPart(partition.substr(newline + 1));
}

std::string NodeKey(int nodeId) { return std::string(PREFIX) + "node:" + std::to_string(nodeId); }

std::string RelayChannel(std::string_view kind) { return std::string(PREFIX) + "relay:" + std::string(kind); }

std::string RoomKey(std::string_view partition, std::string_view name) {
  return std::string(PREFIX) + "room:" + PartitionKeyPart(partition) + ":" + EscapeKeyPart(name);
}

std::string QueueKey(std::string_view partition) { return std::string(PREFIX) + "queue:" + PartitionKeyPart(partition); }

std::string PresenceKey(std::string_view appId, std::string_view version, std::string_view playerId) {
  return std::string(PREFIX) + "presence:" + EscapeKeyPart(appId) + ":" + EscapeKeyPart(version) + ":" +
         EscapeKeyPart(playerId);
}

}  // namespace fourinarow::server::cluster

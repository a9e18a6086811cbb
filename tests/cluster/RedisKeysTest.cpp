// The names the nodes give their Redis keys: every key printable and free of glob characters, each
// escaped part splitting back into the text it came from.
#include <gtest/gtest.h>

#include "server/cluster/RedisKeys.h"

namespace fourinarow::testing {
namespace {
using namespace server::cluster;

bool Printable(const std::string& key) {
  for (unsigned char c : key) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

TEST(RedisKeysTest, APartIsEscapedOnlyWhereItMustBe) {
  struct Case {
    std::string part;
    std::string escaped;
  };
  const Case cases[] = {
      {"4INAROW", "4INAROW"},
      {"1.2.0-beta_3", "1.2.0-beta_3"},
      {"", ""},
      {"Ann's room", "Ann's%20room"},
      {"a:b", "a%3Ab"},
      {"100%", "100%25"},
      {"%3A", "%253A"},
      {"room*?[x]\\", "room%2A%3F%5Bx%5D%5C"},
      {"line\nbreak\ttab\x7F", "line%0Abreak%09tab%7F"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("nul\0byte", 8), "nul%00byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(EscapeKeyPart(c.part), c.escaped);
    EXPECT_EQ(UnescapeKeyPart(c.escaped), c.part);
  }
}

TEST(RedisKeysTest, EveryByteComesBackAndNoEscapedPartHoldsTheSeparator) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string escaped = EscapeKeyPart(all);
  EXPECT_TRUE(Printable(escaped)) << escaped;
  EXPECT_EQ(escaped.find_first_of(":*?[]\\"), std::string::npos) << escaped;
  EXPECT_EQ(UnescapeKeyPart(escaped), all);
  // Two different texts never make one key part.
  EXPECT_NE(EscapeKeyPart("a b"), EscapeKeyPart("a%20b"));
}

TEST(RedisKeysTest, TextTheEscapeCannotHaveMadeIsRefused) {
  for (const char* text : {"a%", "a%4", "a%G0", "a%3a", "a%41", "a b", "a:b", "a*"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(UnescapeKeyPart(text), std::nullopt);
  }
}

TEST(RedisKeysTest, EveryKeyIsPrintableAndSplitsIntoItsParts) {
  const std::string partition = "4INAROW\n1.2 beta";
  struct Case {
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {NodeKey(7), "fourinarow:node:7"},
      {RelayChannel("private"), "fourinarow:relay:private"},
      {RoomKey(partition, "Ann's room: 2"), "fourinarow:room:4INAROW:1.2%20beta:Ann's%20room%3A%202"},
      {QueueKey(partition), "fourinarow:queue:4INAROW:1.2%20beta"},
      {PresenceKey("4INAROW", "1.2 beta", "00ab"), "fourinarow:presence:4INAROW:1.2%20beta:00ab"},
      // A partition without a version is one part.
      {QueueKey("4INAROW"), "fourinarow:queue:4INAROW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.key, c.expected);
    EXPECT_TRUE(Printable(c.key));
  }
  // The room key is the search script's prefix and the escaped name the queue holds.
  EXPECT_EQ(RoomKey(partition, "x:y"), RoomKey(partition, "") + EscapeKeyPart("x:y"));
}

}  // namespace
}  // namespace fourinarow::testing

// The lenient reader: what it accepts beyond strict JSON, what it refuses and where, and that no
// input (hostile, truncated or random) makes it crash, hang or throw.
#include "platform/json/LenientJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/json/JsonAccess.h"

namespace fourinarow {
namespace {

using nlohmann::json;

// The challenge invitation, put together the way the friends panel does: bare keys, the mode name
// unquoted, the other values inserted between quotes without escaping.
std::string Invitation(const std::string& mode, const std::string& room, const std::string& name,
                       const std::string& id) {
  return "{ gameMode :" + mode + ",roomName :\"" + room + "\",senderName :\"" + name + "\",senderID :\"" + id +
         "\"}";
}

TEST(LenientJson, ReadsTheChallengeInvitation) {
  const std::string text = "{ gameMode :OnlinePrivate,roomName :\"1234\",senderName :\"Ann\",senderID :\"ABC\"}";
  ASSERT_EQ(text, Invitation("OnlinePrivate", "1234", "Ann", "ABC"));
  Result<json> doc = ParseLenientJson(text);
  ASSERT_TRUE(doc.ok()) << doc.status().message();
  EXPECT_EQ(*doc, json({{"gameMode", "OnlinePrivate"}, {"roomName", "1234"}, {"senderName", "Ann"}, {"senderID", "ABC"}}));
}

TEST(LenientJson, InvitationsWithAwkwardButHarmlessNames) {
  const std::vector<std::string> names = {"", "Ann Lee", "Zoë 🎲", "a:b,c{d}[e]", "back\\\\slash", "tab\\there"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Result<json> doc = ParseLenientJson(Invitation("OnlinePrivate", "0042", name, "7F3A"));
    ASSERT_TRUE(doc.ok()) << doc.status().message();
    EXPECT_EQ(GetJsonStringOr(*doc, "roomName", "?"), "0042");  // a quoted code stays text, leading zero kept
    EXPECT_EQ(GetJsonStringOr(*doc, "senderID", "?"), "7F3A");
    EXPECT_EQ(GetJsonStringOr(*doc, "senderName", "?"), json::parse("\"" + name + "\"").get<std::string>());
  }
}

TEST(LenientJson, NameThatBreaksTheUnescapedInvitationIsRefusedNotMisread) {
  // A quote inside the inserted name ends the string early; the rest is not valid.
  for (const std::string name : {"Ann\"", "\"Bob", "x\",senderID :\"EVIL", "bad\\", "ctl\x01"}) {
    SCOPED_TRACE(name);
    Result<json> doc = ParseLenientJson(Invitation("OnlinePrivate", "1234", name, "ABC"));
    if (doc.ok()) {
      // Readable only as the invitation's own keys, and the real sender id, written after the
      // name, is the one read.
      for (const auto& [key, value] : doc->items()) {
        EXPECT_TRUE(key == "gameMode" || key == "roomName" || key == "senderName" || key == "senderID") << key;
      }
      EXPECT_EQ(GetJsonStringOr(*doc, "senderID", ""), "ABC");
    } else {
      EXPECT_NE(doc.status().message().find("at byte"), std::string::npos);
    }
  }
}

struct Accepted {
  const char* text;
  const char* strictEquivalent;
};

TEST(LenientJson, AcceptsBareKeysAndWords) {
  const Accepted cases[] = {
      {"{a:1}", R"({"a":1})"},
      {"{ a : b }", R"({"a":"b"})"},
      {"{_x9:y_z-1}", R"({"_x9":"y_z-1"})"},
      {"{true:false}", R"({"true":false})"},  // a bare key is always text
      {"{1:2}", R"({"1":2})"},
      {"{a:true,b:false,c:null}", R"({"a":true,"b":false,"c":null})"},
      {"{a:True}", R"({"a":"True"})"},  // literals are case-sensitive, as in JSON
      {"[-12, 3.5e2, 0, -0.5, 1E3]", "[-12, 350.0, 0, -0.5, 1000.0]"},
      {"[18446744073709551615, -9223372036854775808]", "[18446744073709551615, -9223372036854775808]"},
      {"[1.2.3, 0x10, +5, 01, NaN, Infinity, -, 1e, .5]",
       R"(["1.2.3", "0x10", "+5", "01", "NaN", "Infinity", "-", "1e", ".5"])"},
      {"[a/b?z=1#f, a'b, a\\b, a;b=c]", R"(["a/b?z=1#f", "a'b", "a\\b", "a;b=c"])"},
      {"{name:Zoë}", R"({"name":"Zoë"})"},
      {"{a:{b:[c,{d:e}]}}", R"({"a":{"b":["c",{"d":"e"}]}})"},
      {"{a:1,a:2}", R"({"a":2})"},  // the last of a repeated key wins
      {"word", R"("word")"},
      {"  \t\r\n{a:b}\n ", R"({"a":"b"})"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"{a:[]}", R"({"a":[]})"},
      {"{\"quoted\":bare,bare:\"quoted\"}", R"({"quoted":"bare","bare":"quoted"})"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    Result<json> doc = ParseLenientJson(c.text);
    ASSERT_TRUE(doc.ok()) << doc.status().message();
    EXPECT_EQ(*doc, json::parse(c.strictEquivalent));
  }
}

TEST(LenientJson, ReadsStrictDocumentsAsTheStrictReaderDoes) {
  const char* documents[] = {
      R"({"_playerName":"Ann","_playFabID":"X1","_avatarID":3,"_avatarURL":"","_totalCoins":1000,"_winCount":4})",
      R"({"achievements":[{"achievementID":"add1friend","completedSteps":0,"stepsToComplete":1,"completed":false}]})",
      R"({"targetplaystoreid":"com.example.other","suspended":true,"forceupdate":false,"message":"Moved"})",
      R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d\ud83c\udfb2", "\u0000"])",
      R"([1e-400, -0, 1.0, 123456789012345678901234567890])",
      R"("just a string")",
      "null",
      "-7",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    Result<json> lenient = ParseLenientJson(text);
    ASSERT_TRUE(lenient.ok()) << lenient.status().message();
    EXPECT_EQ(*lenient, json::parse(text));
  }
}

struct Refused {
  std::string text;
  std::size_t offset;  // where the fault is reported
};

TEST(LenientJson, RefusesMalformedTextWithThePlaceOfTheFault) {
  const Refused cases[] = {
      {"", 0},
      {"   ", 3},
      {"{", 1},
      {"{a}", 2},
      {"{a:}", 3},
      {"{a:1,}", 5},
      {"[1,]", 3},
      {"[1 2]", 3},
      {"{a b:1}", 3},
      {"{a:1 b:2}", 5},
      {"{:1}", 1},
      {"{a:1}}", 5},
      {"}", 0},
      {"{\"a\":\"x", 5},              // unterminated string: reported where it starts
      {"[\"a\x01\"]", 3},             // raw control character inside quotes
      {std::string("[a\0b]", 5), 2},  // NUL ends the word and is then out of place
      {std::string("\0", 1), 0},
      {"[\"\\x\"]", 2},
      {"[\"\\u12\"]", 2},
      {"[\"\\ud800\"]", 2},           // high surrogate alone
      {"[\"\\udc00\"]", 2},           // low surrogate alone
      {"[1e400]", 1},
      {"[-1e400]", 1},
      {"[\"\xff\"]", 1},              // invalid UTF-8 inside quotes
      {"[ab\xc3]", 3},                // invalid UTF-8 in a word: a truncated sequence
      {"{a:1} x", 6},
      {"// comment\n1", 3},           // no comments: "//" is a word, and "comment" follows it
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Result<json> doc = ParseLenientJson(c.text);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.status().code(), static_cast<int>(StatusCode::InvalidArgument));
    const std::string& message = doc.status().message();
    const std::size_t at = message.rfind("at byte ");
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_EQ(std::stoul(message.substr(at + 8)), c.offset) << message;
  }
}

TEST(LenientJson, NestingLimit) {
  JsonLimits limits;
  limits.maxDepth = 8;
  const auto nested = [](int depth, char open, char close, const std::string& inner) {
    return std::string(depth, open) + inner + std::string(depth, close);
  };
  EXPECT_TRUE(ParseLenientJson(nested(8, '[', ']', "1"), limits).ok());
  EXPECT_FALSE(ParseLenientJson(nested(9, '[', ']', "1"), limits).ok());

  std::string objects;
  for (int i = 0; i < 9; ++i) objects += "{a:";
  objects += "1" + std::string(9, '}');
  Result<json> tooDeep = ParseLenientJson(objects, limits);
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_NE(tooDeep.status().message().find("nesting deeper than 8"), std::string::npos);

  // With the default limit, a megabyte of brackets is refused without exhausting the stack.
  EXPECT_FALSE(ParseLenientJson(std::string((1 << 20) - 1, '[')).ok());
  EXPECT_FALSE(ParseLenientJson(nested(65, '[', ']', "")).ok());
  EXPECT_TRUE(ParseLenientJson(nested(64, '[', ']', "")).ok());
}

TEST(LenientJson, SizeLimit) {
  JsonLimits limits;
  limits.maxBytes = 16;
  EXPECT_TRUE(ParseLenientJson("{a:\"0123456789\"}", limits).ok());  // exactly 16 bytes
  Result<json> tooLong = ParseLenientJson("{a:\"01234567890\"}", limits);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.status().message().find("larger than the limit of 16"), std::string::npos);
}

// Properties every answer must have: an error has a message; a value can be written back out as
// strict JSON (all text valid UTF-8) and reads back equal; and strict JSON reads as nlohmann reads it.
void CheckAnswer(const std::string& input) {
  std::optional<Result<json>> answer;
  ASSERT_NO_THROW(answer.emplace(ParseLenientJson(input)));
  const Result<json>& lenient = *answer;
  // nlohmann takes a NUL byte for the end of its input, so it is no reference for such texts.
  const json strict = json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (!strict.is_discarded() && input.find('\0') == std::string::npos) {
    ASSERT_TRUE(lenient.ok()) << testing::PrintToString(input) << lenient.status().message();
    ASSERT_EQ(*lenient, strict) << testing::PrintToString(input);
  }
  if (!lenient.ok()) {
    ASSERT_FALSE(lenient.status().message().empty());
    return;
  }
  std::string written;
  ASSERT_NO_THROW(written = lenient->dump()) << testing::PrintToString(input);
  ASSERT_EQ(json::parse(written), *lenient);
}

TEST(LenientJson, RandomBytesNeverCrashAndAlwaysAnswer) {
  std::mt19937 random(20240611);
  const std::string alphabet = "{}[]:,\" \\\nabtrufelsn0123456789-+.eE\x01\x80\xc3\xa9\xff";
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 100000; ++round) {
    std::string input(static_cast<std::size_t>(length(random)), '\0');
    const bool structured = round % 2 == 0;  // half biased towards JSON's own characters
    for (char& c : input) c = structured ? alphabet[pick(random)] : static_cast<char>(byte(random));
    CheckAnswer(input);
    if (HasFatalFailure()) return;
  }
}

TEST(LenientJson, MutatedInvitationsNeverCrash) {
  const std::string seed = Invitation("OnlinePrivate", "1234", "Ann", "ABC");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 30000; ++round) {
    std::string input = seed;
    const int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, input.size())(random);
      switch (byte(random) % 3) {
        case 0: input.insert(at, 1, static_cast<char>(byte(random))); break;
        case 1: if (at < input.size()) input.erase(at, 1); break;
        default: if (at < input.size()) input[at] = static_cast<char>(byte(random)); break;
      }
    }
    CheckAnswer(input);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace fourinarow

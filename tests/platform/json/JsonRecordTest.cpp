// Plain records to JSON and back: member order and names, defaults for missing members, errors
// that name the faulty member, and text that is always valid JSON.
#include "platform/json/JsonRecord.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fourinarow {
namespace {

// Shaped like the public player profile that players exchange.
struct Profile {
  std::string _playerName;
  std::string _playFabID;
  int _avatarID = 0;
  std::string _avatarURL;
  int _totalCoins = 0;
  int _winCount = 0;

  // Pairs each JSON name with a pointer to its member. The order in the tuple is the order in the
  // written text, and a member left out here would be neither written nor read.
  static auto JsonFields() {
    return std::tuple{JsonField("_playerName", &Profile::_playerName), JsonField("_playFabID", &Profile::_playFabID),
                      JsonField("_avatarID", &Profile::_avatarID), JsonField("_avatarURL", &Profile::_avatarURL),
                      JsonField("_totalCoins", &Profile::_totalCoins), JsonField("_winCount", &Profile::_winCount)};
  }
  // Compares all members, listed in JsonFields or not, so a round trip exposes a forgotten one as
  // long as its value differs from the default.
  bool operator==(const Profile&) const = default;
};

// Shaped like the stored achievement progress: a list of nested records.
struct Progress {
  std::string achievementID;
  int completedSteps = 0;
  int stepsToComplete = 0;
  bool completed = false;

  static auto JsonFields() {
    return std::tuple{JsonField("achievementID", &Progress::achievementID),
                      JsonField("completedSteps", &Progress::completedSteps),
                      JsonField("stepsToComplete", &Progress::stepsToComplete),
                      JsonField("completed", &Progress::completed)};
  }
  bool operator==(const Progress&) const = default;
};

// A vector of records becomes a JSON array of objects, each handled through the element's own
// JsonFields.
struct ProgressList {
  std::vector<Progress> achievements;
  static auto JsonFields() { return std::tuple{JsonField("achievements", &ProgressList::achievements)}; }
  bool operator==(const ProgressList&) const = default;
};

// Every other supported kind, with defaults that are not zero.
struct Mixed {
  // With defaults other than zero, a reader that cleared missing members instead of leaving them
  // alone would be noticed.
  std::int64_t wide = -1;
  std::uint8_t small = 7;
  float ratio = 0.5f;
  double precise = 0.25;
  std::vector<std::string> tags{"default"};
  Profile owner;

  static auto JsonFields() {
    return std::tuple{JsonField("wide", &Mixed::wide),     JsonField("small", &Mixed::small),
                      JsonField("ratio", &Mixed::ratio),   JsonField("precise", &Mixed::precise),
                      JsonField("tags", &Mixed::tags),     JsonField("owner", &Mixed::owner)};
  }
  bool operator==(const Mixed&) const = default;
};

TEST(JsonRecord, WritesCompactObjectsInFieldOrder) {
  // The records are aggregates filled by position, so reordering their members changes what these
  // initializers mean.
  const Profile ann{"Ann", "X1", 3, "", 1000, 4};
  EXPECT_EQ(ToJsonText(ann),
            R"({"_playerName":"Ann","_playFabID":"X1","_avatarID":3,"_avatarURL":"","_totalCoins":1000,"_winCount":4})");

  const ProgressList one{{{"add1friend", 0, 1, false}}};
  EXPECT_EQ(ToJsonText(one),
            R"({"achievements":[{"achievementID":"add1friend","completedSteps":0,"stepsToComplete":1,"completed":false}]})");
  // An empty list is written as [] and not left out.
  EXPECT_EQ(ToJsonText(ProgressList{}), R"({"achievements":[]})");
}

TEST(JsonRecord, RoundTrips) {
  // The explicit length of 6 keeps the text after the NUL, which a plain literal would lose. The
  // smallest int is spelled as a subtraction because 2147483648 does not fit an int before the
  // minus sign is applied.
  const Profile awkward{"Zoë \"Z\" \\ \n\t🎲", std::string("nul\0in", 6), -2147483647 - 1, "https://x/y?a=1&b=2",
                        2147483647, 0};
  Result<Profile> profile = FromJsonText<Profile>(ToJsonText(awkward));
  ASSERT_TRUE(profile.ok()) << profile.status().message();
  EXPECT_EQ(*profile, awkward);

  const ProgressList list{{{"a", 9, 10, false}, {"b", 10, 10, true}, {"", 0, 0, false}}};
  Result<ProgressList> back = FromJsonText<ProgressList>(ToJsonText(list));
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(*back, list);

  // Uses the ends of the integer ranges, and the comparison is exact, so 0.1f and 1e300 must come
  // back without any rounding loss.
  const Mixed mixed{INT64_MIN, 255, 0.1f, 1e300, {"x", "", "y"}, awkward};
  Result<Mixed> mixedBack = FromJsonText<Mixed>(ToJsonText(mixed));
  ASSERT_TRUE(mixedBack.ok()) << mixedBack.status().message();
  EXPECT_EQ(*mixedBack, mixed);
}

TEST(JsonRecord, ReadsMembersInAnyOrderIgnoresOthersAndDefaultsMissingOnes) {
  // "_playerNameX" starts with a known name but must not match it, and the nested "extra" value
  // must be skipped whole.
  Result<Profile> profile = FromJsonText<Profile>(
      R"({"_winCount":4,"extra":{"deep":[1,2]},"_playerName":"Ann","_avatarID":2,"_playerNameX":"no"})");
  ASSERT_TRUE(profile.ok()) << profile.status().message();
  EXPECT_EQ(*profile, (Profile{"Ann", "", 2, "", 0, 4}));

  // A partly filled nested record follows the same rule: only owner._playerName changes.
  Result<Mixed> mixed = FromJsonText<Mixed>(R"({"owner":{"_playerName":"B"}})");
  ASSERT_TRUE(mixed.ok()) << mixed.status().message();
  Mixed expected;
  expected.owner._playerName = "B";
  EXPECT_EQ(*mixed, expected);  // untouched members keep the record's own defaults

  EXPECT_TRUE(FromJsonText<Profile>("{}").ok());
}

TEST(JsonRecord, WrongKindsAreErrorsNamingTheMember) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The integer limits are tested one step outside: 2147483648 is one above the largest int and
  // -2147483649 one below the smallest, and each side has its own wording. A value of 3.0 is
  // refused although it is whole, because the kind of the JSON number counts.
  const Case cases[] = {
      {R"({"_avatarID":"3"})", "_avatarID should be an integer"},
      {R"({"_avatarID":3.0})", "_avatarID should be an integer"},
      {R"({"_avatarID":2147483648})", "_avatarID should be a smaller integer"},
      {R"({"_avatarID":-2147483649})", "_avatarID should be an integer in range"},
      {R"({"_playerName":null})", "_playerName should be a string"},
      {R"({"_playerName":7})", "_playerName should be a string"},
      {R"([1,2])", "document should be an object"},
      {R"("text")", "document should be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Profile> profile = FromJsonText<Profile>(c.text);
    // Fatal, since the message below exists only for a failed result.
    ASSERT_FALSE(profile.ok());
    EXPECT_EQ(profile.status().message(), c.message);
  }

  // The path in the message counts elements from 0. The first element of the second case is valid,
  // so the fault is reported at [1], and the number 1 is not accepted as true.
  const Case nested[] = {
      {R"({"achievements":{}})", "achievements should be an array"},
      {R"({"achievements":[{"completed":false},{"completed":1}]})", "achievements[1].completed should be true or false"},
      {R"({"achievements":[7]})", "achievements[0] should be an object"},
  };
  for (const Case& c : nested) {
    SCOPED_TRACE(c.text);
    Result<ProgressList> list = FromJsonText<ProgressList>(c.text);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.status().message(), c.message);
  }

  // For an unsigned member the lower limit is 0, so -1 gets a message of its own, while 256 is one
  // above what eight bits hold. 1e300 is a valid double but too large for a float. Nested records
  // add a dot to the path and list elements an index.
  const Case mixed[] = {
      {R"({"small":256})", "small should be a smaller integer"},
      {R"({"small":-1})", "small should be a non-negative integer"},
      {R"({"ratio":1e300})", "ratio should be a number in range"},
      {R"({"ratio":"0.5"})", "ratio should be a number"},
      {R"({"owner":{"_winCount":true}})", "owner._winCount should be an integer"},
      {R"({"tags":["a",1]})", "tags[1] should be a string"},
  };
  for (const Case& c : mixed) {
    SCOPED_TRACE(c.text);
    Result<Mixed> record = FromJsonText<Mixed>(c.text);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.status().message(), c.message);
  }
}

TEST(JsonRecord, TextThatIsNotJsonIsAnError) {
  // The reader is strict, so bare keys are refused here. "null" is valid JSON but no object, so it
  // is an error as well.
  for (const char* text : {"", "{", "{_playerName:\"Ann\"}", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FromJsonText<Profile>(text).ok());
  }
}

TEST(JsonRecord, BrokenUtf8IsReplacedSoTheTextStaysValid) {
  // The bytes FF and FE never occur in UTF-8, and C3 opens a two-byte sequence that the end of the
  // string cuts off.
  const Profile broken{"Ann\xff\xfe", "X\xc3", 0, "", 0, 0};
  const std::string text = ToJsonText(broken);
  Result<Profile> back = FromJsonText<Profile>(text);
  // Reading the text back with the strict reader is what proves that it is valid JSON.
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_EQ(back->_playerName, "Ann\xef\xbf\xbd\xef\xbf\xbd");  // U+FFFD for each broken byte
  EXPECT_EQ(back->_playFabID, "X\xef\xbf\xbd");
}

}  // namespace
}  // namespace fourinarow

// Typed member reads: the value when present and of the right kind, an error or the fallback otherwise.
#include "platform/json/JsonAccess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fourinarow {
namespace {

using nlohmann::json;

// The member "big" is 2^64 - 1, which fits only an unsigned 64-bit integer, and nlohmann parses
// "whole" as a floating-point value because of its decimal point.
const json DOC = json::parse(R"({
  "text": "hello", "empty": "", "int": -7, "big": 18446744073709551615, "real": 2.5, "whole": 3.0,
  "yes": true, "nil": null, "list": [1], "obj": {"text": "inner"}
})");

TEST(JsonAccess, TypedReadsTable) {
  // The flags say which typed reads should succeed for the key. An integer counts as a number too,
  // so isInt goes together with isNumber.
  struct Case {
    const char* key;
    bool isString, isInt, isBool, isNumber;
  };
  const Case cases[] = {
      {"text", true, false, false, false},  {"empty", true, false, false, false},
      {"int", false, true, false, true},    {"big", false, false, false, true},  // beyond int64
      {"real", false, false, false, true},  {"whole", false, false, false, true},  // 3.0 is no integer
      {"yes", false, false, true, false},   {"nil", false, false, false, false},
      {"list", false, false, false, false}, {"obj", false, false, false, false},
      {"absent", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetJsonString(DOC, c.key).ok(), c.isString);
    EXPECT_EQ(GetJsonInt(DOC, c.key).ok(), c.isInt);
    EXPECT_EQ(GetJsonBool(DOC, c.key).ok(), c.isBool);
    EXPECT_EQ(GetJsonNumber(DOC, c.key).ok(), c.isNumber);
    // The fallbacks "fallback" and 99 occur nowhere in DOC, so getting one back proves that the
    // member was not used.
    EXPECT_EQ(GetJsonStringOr(DOC, c.key, "fallback") == "fallback", !c.isString);
    EXPECT_EQ(GetJsonIntOr(DOC, c.key, 99) == 99, !c.isInt);
    // Works because the only boolean in DOC is true: a member holding false could not be told from
    // the fallback.
    EXPECT_EQ(GetJsonBoolOr(DOC, c.key, false), c.isBool);
  }
  EXPECT_EQ(*GetJsonString(DOC, "text"), "hello");
  EXPECT_EQ(*GetJsonInt(DOC, "int"), -7);
  EXPECT_EQ(*GetJsonNumber(DOC, "real"), 2.5);
  EXPECT_EQ(GetJsonStringOr(DOC, "obj", "x"), "x");  // members of nested objects are not looked at
}

TEST(JsonAccess, ErrorsNameTheKeyAndTheProblem) {
  // The status code separates an absent member (NotFound) from one of the wrong kind
  // (InvalidArgument).
  Result<std::string> missing = GetJsonString(DOC, "absent");
  EXPECT_EQ(missing.status().code(), static_cast<int>(StatusCode::NotFound));
  EXPECT_EQ(missing.status().message(), "JSON member \"absent\" is missing");
  Result<bool> wrong = GetJsonBool(DOC, "text");
  EXPECT_EQ(wrong.status().code(), static_cast<int>(StatusCode::InvalidArgument));
  EXPECT_EQ(wrong.status().message(), "JSON member \"text\" should be true or false, not string");
}

TEST(JsonAccess, NonObjectsHaveNoMembers) {
  // The array holds the string "text", which shows that elements are not mistaken for keys.
  for (const json& value : {json(nullptr), json(3), json("text"), json::array({"text"})}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(FindJsonMember(value, "text"), nullptr);
    EXPECT_EQ(GetJsonStringOr(value, "text", "none"), "none");
    EXPECT_FALSE(GetJsonInt(value, "text").ok());
  }
}

}  // namespace
}  // namespace fourinarow

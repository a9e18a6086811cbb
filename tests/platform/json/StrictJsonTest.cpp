// The strict reader: standard JSON only, limits enforced before parsing, errors as values.
#include "platform/json/StrictJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace fourinarow {
namespace {

using nlohmann::json;

TEST(StrictJson, ReadsStandardJson) {
  Result<json> doc = ParseStrictJson(" {\"a\":[1,2.5,\"x\",true,null],\"b\":{}} \n");
  ASSERT_TRUE(doc.ok()) << doc.status().message();
  EXPECT_EQ(*doc, json::parse(R"({"b":{},"a":[1,2.5,"x",true,null]})"));
}

TEST(StrictJson, RefusesWhatIsNotStandardJson) {
  const std::string cases[] = {
      "",
      "{a:1}",                              // bare key
      "{\"a\":b}",                          // bare word
      "{\"a\":1,}",
      "[1 2]",
      "{\"a\":1} trailing",
      "\"unterminated",
      "[\"\xff\"]",                         // not UTF-8
      "[1e400]",
      std::string("[1,\0]", 5),
      std::string("{\"a\":1}\0{garbage", 15),     // nlohmann alone would stop at the NUL and accept this
      std::string("[\"a\0b\"]", 7),
      "// comment\n1",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::optional<Result<json>> answer;
    ASSERT_NO_THROW(answer.emplace(ParseStrictJson(text)));
    const Result<json>& doc = *answer;
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.status().code(), static_cast<int>(StatusCode::InvalidArgument));
    EXPECT_EQ(doc.status().message().rfind("JSON: ", 0), 0u) << doc.status().message();
    EXPECT_EQ(doc.status().message().find("[json.exception"), std::string::npos) << doc.status().message();
  }
}

TEST(StrictJson, ErrorsNameTheByte) {
  Result<json> doc = ParseStrictJson("{\"a\":1,\"b\":x}");
  ASSERT_FALSE(doc.ok());
  EXPECT_NE(doc.status().message().find("(byte 12)"), std::string::npos) << doc.status().message();
}

TEST(StrictJson, Limits) {
  JsonLimits limits;
  limits.maxDepth = 3;
  EXPECT_TRUE(ParseStrictJson("[[[1]]]", limits).ok());
  EXPECT_TRUE(ParseStrictJson("[\"[[[[[[\"]", limits).ok());  // brackets inside strings do not nest
  EXPECT_TRUE(ParseStrictJson("[\"\\\"[[[[\"]", limits).ok());  // nor after an escaped quote
  Result<json> deep = ParseStrictJson("[[{\"a\":[1]}]]", limits);
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.status().message().find("nesting deeper than 3 at byte 7"), std::string::npos)
      << deep.status().message();

  // A value this deep could not even be printed without exhausting the stack; it is refused up front.
  std::string hostile(200000, '[');
  hostile += std::string(200000, ']');
  EXPECT_FALSE(ParseStrictJson(hostile, JsonLimits{.maxBytes = 1 << 20, .maxDepth = 64}).ok());

  limits = JsonLimits{};
  limits.maxBytes = 4;
  EXPECT_TRUE(ParseStrictJson("1234", limits).ok());
  EXPECT_FALSE(ParseStrictJson("12345", limits).ok());
}

}  // namespace
}  // namespace fourinarow

// The game's command line: the window's size (--window WxH), read into the options or refused with
// a message naming the option.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/GameOptions.h"

namespace fourinarow {
namespace {

cli::Parsed<GameOptions> Parse(std::vector<const char*> args, std::string* error = nullptr) {
  args.insert(args.begin(), "fourinarow");
  std::ostringstream out, err;
  cli::Parsed<GameOptions> parsed = ParseGameOptions(static_cast<int>(args.size()), args.data(), out, err);
  if (error) *error = err.str();
  return parsed;
}

TEST(GameOptionsTest, TheWindowSizeIsReadOrRefused) {
  {
    cli::Parsed<GameOptions> none = Parse({"--screenshot", "a.png"});
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->windowWidth, 0) << "no --window leaves the default";
    EXPECT_EQ(none.options->windowHeight, 0);
  }
  struct Good {
    const char* text;
    int width, height;
  };
  for (Good c : {Good{"390x844", 390, 844}, Good{"960X540", 960, 540}, Good{"360 x 640", 360, 640},
                 Good{"8192x360", 8192, 360}}) {
    SCOPED_TRACE(c.text);
    cli::Parsed<GameOptions> parsed = Parse({"--window", c.text});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->windowWidth, c.width);
    EXPECT_EQ(parsed.options->windowHeight, c.height);
  }
  for (const char* bad : {"390", "390x", "x844", "359x640", "640x359", "8193x600", "abcxdef", "390x844x2", "-390x844",
                          "390.5x844"}) {
    SCOPED_TRACE(bad);
    std::string error;
    cli::Parsed<GameOptions> parsed = Parse({"--window", bad}, &error);
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.exitStatus, 0);
    EXPECT_NE(error.find("--window needs WIDTHxHEIGHT"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace fourinarow

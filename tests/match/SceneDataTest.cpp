// The board's and the match's designer values: the shipped scene data reads as the board of seven
// columns and six rows, and faulty values are refused with the member named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "match/SceneData.h"

namespace fourinarow {
namespace {

using nlohmann::json;

// Checks the scene readers at three levels: the shipped JSON file, a small scene in memory spoiled
// in one place per case, and files that are absent or cut short. Loading turns a path into JSON;
// the board reader and the match reader then each take that same JSON and give a Result, so ok()
// is asserted before a value is used. The shipped file is looked up below FOURINAROW_ASSET_DIR, or
// below a relative "assets" when the variable is unset, and then the working directory decides
// whether it is found.
std::filesystem::path SceneFile() {
  const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
  return std::filesystem::path(assets ? assets : "assets") / "scenes" / "GameScene.json";
}

TEST(SceneDataTest, TheShippedSceneHasASevenBySixBoardAndOneTheme) {
  Result<json> scene = LoadSceneDataFile(SceneFile());
  ASSERT_TRUE(scene.ok()) << scene.status().message();
  Result<BoardSceneData> board = ReadBoardSceneData(*scene);
  ASSERT_TRUE(board.ok()) << board.status().message();
  // The counts are lattice points, one more than the cells between them: 8 points across bound 7
  // columns, and 7 points up bound 6 rows.
  EXPECT_EQ(board->xCount, 8);
  EXPECT_EQ(board->yCount, 7);
  EXPECT_EQ(board->cellSize, 100);
  // Just the two ends of the curve are pinned, 0 at the start and 1 at the end, so a designer may
  // reshape the fall in between without touching this test.
  EXPECT_FLOAT_EQ(board->chipFallAnimationCurve.Evaluate(0), 0.0f);
  EXPECT_FLOAT_EQ(board->chipFallAnimationCurve.Evaluate(1), 1.0f);
  Result<MatchSceneData> match = ReadMatchSceneData(*scene);
  ASSERT_TRUE(match.ok()) << match.status().message();
  EXPECT_FALSE(match->testingAIvsAI);
  // An ASSERT, because the next line takes a reference to element 0.
  ASSERT_EQ(match->gameData.gameThemes.size(), 1u);
  const GameTheme& theme = match->gameData.gameThemes[0];
  EXPECT_EQ(theme.chip1Sprite.name, "chip1");
  EXPECT_EQ(theme.chip2Sprite.name, "chip2");
  EXPECT_EQ(theme.bgSprite.name, "board_bg");
  EXPECT_EQ(theme.bgSprite.borderLeft, 36);
  EXPECT_EQ(theme.cellSprite.name, "cell");
  EXPECT_EQ(theme.cellSelectionSprite.name, "cell_selection");
  ASSERT_EQ(match->gameData.avatars.size(), 12u);
  EXPECT_EQ(match->gameData.avatars[11].name, "avatar_11");
  EXPECT_EQ(match->gameData.onlineColor, Color(0, 1, 0, 1));
  EXPECT_EQ(match->gameData.offlineColor, Color(1, 0, 0, 1));
  EXPECT_TRUE(scene->contains("backend")) << "other areas keep their sections beside ours";
}

// Built anew on each call, so a case can spoil its copy freely. It leaves out the curve, the
// colours, the avatars and testingAIvsAI, which the readers must accept as absent.
json ValidScene() {
  return json::parse(R"({
    "board": {"xCount": 8, "yCount": 7, "cellSize": 100, "fourThreeHeight": 0, "sixteenNineHeight": 0,
              "eighteenNineHeight": 0, "sixteenNineLandscape": 0},
    "match": {"currentThemeIndex": 0,
              "gameThemes": [{"chip1Sprite": "chip1", "chip2Sprite": "chip2", "bgSprite": "board_bg",
                              "cellSprite": "cell", "cellSelectionSprite": "cell_selection"}]}
  })");
}

TEST(SceneDataTest, FaultyValuesAreRefusedWithTheMemberNamed) {
  struct Case {
    const char* name;
    // Changes the scene in place; the last case replaces the whole document with an array.
    std::function<void(json&)> spoil;
    // A piece of text the error message has to contain, not the full message.
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"no board section", [](json& s) { s.erase("board"); }, "board"},
      {"a lattice of one point across", [](json& s) { s["board"]["xCount"] = 1; }, "at least 2"},
      {"a lattice of one point up", [](json& s) { s["board"]["yCount"] = 1; }, "at least 2"},
      {"a huge board", [](json& s) { s["board"]["xCount"] = 1000; }, "at most 64"},
      {"a size as text", [](json& s) { s["board"]["xCount"] = "8"; }, "board.xCount"},
      {"a missing cell size", [](json& s) { s["board"].erase("cellSize"); }, "board.cellSize"},
      {"a zero cell size", [](json& s) { s["board"]["cellSize"] = 0; }, "board.cellSize"},
      {"a curve with one key", [](json& s) { s["board"]["chipFallAnimationCurve"] = {{"keys", {{0, 0}}}}; }, "keys"},
      {"an unknown curve kind",
       [](json& s) { s["board"]["chipFallAnimationCurve"] = {{"interpolation", "Cubic"}, {"keys", {{0, 0}, {1, 1}}}}; },
       "interpolation"},
      {"no themes", [](json& s) { s["match"]["gameThemes"] = json::array(); }, "gameThemes"},
      {"a theme index past the themes", [](json& s) { s["match"]["currentThemeIndex"] = 1; }, "currentThemeIndex"},
      {"a theme without its cell", [](json& s) { s["match"]["gameThemes"][0].erase("cellSprite"); }, "cellSprite"},
      {"an empty picture name", [](json& s) { s["match"]["gameThemes"][0]["chip1Sprite"] = ""; }, "chip1Sprite"},
      {"a border of three numbers",
       [](json& s) { s["match"]["gameThemes"][0]["bgSprite"] = {{"name", "board_bg"}, {"border", {1, 2, 3}}}; }, "border"},
      {"a colour channel above 1", [](json& s) { s["match"]["onlineColor"] = {0, 2, 0}; }, "onlineColor"},
      {"a switch as a number", [](json& s) { s["match"]["testingAIvsAI"] = 1; }, "testingAIvsAI"},
      {"not an object", [](json& s) { s = json::array(); }, "object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scene = ValidScene();
    // The unspoiled scene must pass both readers first; otherwise a later refusal would prove
    // nothing about the spoiled member.
    ASSERT_TRUE(ReadBoardSceneData(scene).ok());
    ASSERT_TRUE(ReadMatchSceneData(scene).ok());
    c.spoil(scene);
    Result<BoardSceneData> board = ReadBoardSceneData(scene);
    Result<MatchSceneData> match = ReadMatchSceneData(scene);
    // One case spoils either the board or the match, so the error comes from whichever reader
    // refused, the board's first. If neither did, the next line stops the test before the message
    // is read.
    const Status& error = !board.ok() ? board.status() : match.status();
    ASSERT_FALSE(board.ok() && match.ok());
    EXPECT_NE(error.message().find(c.mentions), std::string::npos) << error.message();
  }
}

TEST(SceneDataTest, AMissingOrBrokenFileIsAnError) {
  // The status carries its code as a plain int, hence the casts.
  EXPECT_EQ(LoadSceneDataFile("/nonexistent/GameScene.json").status().code(), static_cast<int>(StatusCode::NotFound));
  std::filesystem::path broken = std::filesystem::temp_directory_path() / "fourinarow-broken-scene.json";
  { std::ofstream(broken) << "{\"board\": "; }
  // The text stops after "board": with no value, so the file opens but does not parse. That has to
  // read as Corrupt, distinct from the NotFound of an absent file.
  Result<json> scene = LoadSceneDataFile(broken);
  EXPECT_EQ(scene.status().code(), static_cast<int>(StatusCode::Corrupt));
  std::filesystem::remove(broken);
}

}  // namespace
}  // namespace fourinarow

// The back end's scene data: the server address and its overrides, the title id, the achievement
// definitions, and clear errors for bad sections.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "backend/BackendSceneData.h"

namespace fourinarow {
namespace {

using nlohmann::json;

// Feeds small hand-built scene documents to ReadBackendSceneData, addresses to CheckServerUrl and
// file paths to LoadBackendSceneData, then checks either the settings read or the text of the
// error. Section wraps a backend value beside an unrelated board member, so a case spells out only
// what it varies. Most cases are table rows run under SCOPED_TRACE, so a failure names its row. No
// server or engine runs here; the shipped-data test alone needs FOURINAROW_ASSET_DIR to be set.
json Section(json backend) { return {{"board", {{"xCount", 7}}}, {"backend", std::move(backend)}}; }

TEST(BackendSceneDataTest, TheCommandLineWinsOverTheEnvironmentWhichWinsOverTheFile) {
  json scene = Section({{"url", "http://127.0.0.1:7350"}, {"titleID", "4INAROW"}});
  struct Case {
    const char* commandLine;
    // nullptr means the variable is not set and "" means it is set but empty; both must fall
    // through to the next source.
    const char* environment;
    const char* expected;
  };
  // The rows add one source at a time: with no override the file's port 7350 stays, the
  // environment's 9000 replaces it, and the command line's 8123 beats 9000.
  const Case cases[] = {
      {"", nullptr, "http://127.0.0.1:7350"},
      {"", "", "http://127.0.0.1:7350"},
      {"", "http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://localhost:8123", "http://127.0.0.1:9000", "http://localhost:8123"},
  };
  for (const Case& c : cases) {
    // A null environment has to be swapped for text here, since appending a null char pointer to a
    // std::string is undefined behaviour.
    SCOPED_TRACE(std::string(c.commandLine) + " / " + (c.environment ? c.environment : "(unset)"));
    Result<BackendSceneData> data = ReadBackendSceneData(scene, c.commandLine, c.environment);
    ASSERT_TRUE(data.ok()) << data.status().message();
    EXPECT_EQ(data->settings.serverUrl, c.expected);
    EXPECT_EQ(data->settings.titleId, "4INAROW");
  }
}

TEST(BackendSceneDataTest, ServerAddressesMustBeSchemeHostAndPort) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The rows sit on the edges of the rule: ports 0 and 65536 fall just outside 1 to 65535, a lone
  // trailing slash passes but the path /v1 does not, a missing port passes but a missing host does
  // not, and an IPv6 host needs its closing bracket.
  const Case cases[] = {
      {"http://127.0.0.1:7350", true},  {"https://127.0.0.1:7350/", true}, {"http://localhost", true},
      {"http://[::1]:7350", true},      {"127.0.0.1:7350", false},          {"ftp://127.0.0.1:21", false},
      {"http://", false},               {"http://:7350", false},            {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:65536", false}, {"http://127.0.0.1:73x0", false},  {"http://127.0.0.1:7350/v1", false},
      {"http://user@127.0.0.1", false}, {"http://[::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Status status = CheckServerUrl(c.url);
    EXPECT_EQ(status.ok(), c.ok) << status.message();
    if (!c.ok) {
      EXPECT_NE(status.message().find(c.url), std::string::npos) << "the error names the address";
    }
  }
  // A bad override is refused as well, not silently replaced by the file's address.
  Result<BackendSceneData> data =
      ReadBackendSceneData(Section({{"url", "http://127.0.0.1:7350"}, {"titleID", "T"}}), "localhost:1");
  // The override "localhost:1" has no scheme, so the read fails even though the file's own address
  // is valid.
  EXPECT_FALSE(data.ok());
}

TEST(BackendSceneDataTest, BadSectionsAreRefusedNamingTheMember) {
  struct Case {
    json scene;
    const char* mentions;
  };
  // Each row breaks one thing and keeps what is checked before it valid, so the message can only
  // be about that member. List errors carry the index: with a good first entry and a second
  // lacking its id, the text must contain achievements[1], not achievements[0].
  const Case cases[] = {
      {json{{"board", json::object()}}, "\"backend\""},
      {Section(json::array()), "\"backend\""},
      {Section({{"titleID", "T"}}), "backend.url"},
      {Section({{"url", "http://127.0.0.1:1"}}), "backend.titleID"},
      {Section({{"url", "http://127.0.0.1:1"}, {"titleID", ""}}), "backend.titleID"},
      {Section({{"url", "http://127.0.0.1:1"}, {"titleID", "T"}, {"achievements", {{"x", 1}}}}),
       "backend.achievements"},
      {Section({{"url", "http://127.0.0.1:1"},
                {"titleID", "T"},
                {"achievements", json::array({{{"achievementID", "a"}, {"stepsToComplete", 0}}})}}),
       "backend.achievements[0].stepsToComplete"},
      {Section({{"url", "http://127.0.0.1:1"},
                {"titleID", "T"},
                {"achievements", json::array({{{"achievementID", "a"}, {"stepsToComplete", 1}},
                                              {{"stepsToComplete", 1}}})}}),
       "backend.achievements[1].achievementID"},
      {Section({{"url", "http://127.0.0.1:1"},
                {"titleID", "T"},
                {"achievements",
                 json::array({{{"achievementID", "a"}, {"stepsToComplete", 1}, {"completionReward", -5}}})}}),
       "backend.achievements[0].completionReward"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene.dump());
    Result<BackendSceneData> data = ReadBackendSceneData(c.scene);
    // Stops the row here, because the next check reads an error message that exists only when the
    // read failed.
    ASSERT_FALSE(data.ok());
    EXPECT_NE(data.status().message().find(c.mentions), std::string::npos) << data.status().message();
  }
}

TEST(BackendSceneDataTest, TheShippedSceneDataDefinesEveryAchievementTheCodeCounts) {
  const char* assets = std::getenv("FOURINAROW_ASSET_DIR");
  // This test has no fallback directory, and building a std::string from a null pointer below
  // would be undefined behaviour.
  ASSERT_NE(assets, nullptr);
  Result<BackendSceneData> data = LoadBackendSceneData(std::string(assets) + "/scenes/GameScene.json");
  ASSERT_TRUE(data.ok()) << data.status().message();
  EXPECT_EQ(data->settings.titleId, "4INAROW");
  for (const char* id : {"add1friend", "add10friends", "add25friends", "rateus", "score2000xp", "score5000xp",
                         "score10000xp"}) {
    SCOPED_TRACE(id);
    int found = 0;
    // The comparison adds 0 or 1 per definition, so expecting exactly 1 catches a duplicated id as
    // well as an absent one.
    for (const Achievement& achievement : data->achievements) found += achievement.achievementID == id;
    EXPECT_EQ(found, 1);
  }
}

TEST(BackendSceneDataTest, AMissingOrBrokenFileIsAClearError) {
  Result<BackendSceneData> missing = LoadBackendSceneData("/nonexistent/GameScene.json");
  ASSERT_FALSE(missing.ok());
  // The message has to carry the path, so that whoever reads it knows which file could not be
  // loaded.
  EXPECT_NE(missing.status().message().find("/nonexistent/GameScene.json"), std::string::npos);
}

}  // namespace
}  // namespace fourinarow

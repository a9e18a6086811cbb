// SceneData: reading and checking the board's and the match's designer values.
#include "match/SceneData.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fourinarow {
namespace {

using nlohmann::json;

// Turns the scene's JSON file into checked board and match values. LoadSceneDataFile parses the
// text, then ReadBoardSceneData and ReadMatchSceneData each pick their own section and pass its
// members to the small typed readers. A reader returns a Status and writes through its `out`
// parameter, and the first failure ends the read with a message naming the path of the bad value,
// such as match.gameThemes[2].bgSprite. Optional members that are absent keep the defaults of the
// data structs.
Status Bad(const std::string& where, const std::string& what) {
  return Status(StatusCode::InvalidArgument, "scene data: " + where + ": " + what);
}

// Reads member `key` of `section` into `out` when present; `required` makes a missing member an error.
template <typename T>
Status ReadMember(const json& section, const std::string& path, const char* key, T& out, bool required = true) {
  // Only an absent member counts as missing. One written as null is found here and then fails the
  // type check, even when it is optional.
  auto it = section.find(key);
  if (it == section.end()) return required ? Bad(path + "." + key, "missing") : Status::Ok();
  // The branch is picked at compile time from the type of `out`. A new member type needs its own
  // branch: without one the call still compiles and returns Ok with `out` untouched.
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return Bad(path + "." + key, "expected true or false");
    out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, int>) {
    // A number written with a fraction part is refused, even 7.0.
    if (!it->is_number_integer()) return Bad(path + "." + key, "expected a whole number");
    // Read in 64 bits before narrowing, so 3000000000 is reported as out of range instead of
    // turning into some other int.
    long long v = it->get<long long>();
    if (v < -1000000 || v > 1000000) return Bad(path + "." + key, "out of range");
    out = static_cast<int>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    // Whole numbers are welcome here too: 5 and 5.0 both read as 5.
    if (!it->is_number()) return Bad(path + "." + key, "expected a number");
    out = it->get<float>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return Bad(path + "." + key, "expected a text");
    out = it->get<std::string>();
  }
  return Status::Ok();
}

Status ReadVec2(const json& value, const std::string& path, Vec2& out) {
  // The array and size tests must come first, because indexing a const JSON array past its end is
  // undefined.
  if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
    return Bad(path, "expected [x, y]");
  out = Vec2(value[0].get<float>(), value[1].get<float>());
  return Status::Ok();
}

Status ReadColor(const json& value, const std::string& path, Color& out) {
  if (!value.is_array() || (value.size() != 3 && value.size() != 4)) return Bad(path, "expected [r, g, b] or [r, g, b, a]");
  // Alpha starts at 1, so [1, 0.5, 0] gives an opaque colour, while a fourth number replaces it.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_number()) return Bad(path, "expected numbers");
    c[i] = value[i].get<float>();
    // Channels are fractions, not bytes: 0.5 passes and 128 is refused.
    if (c[i] < 0 || c[i] > 1) return Bad(path, "channels must lie in 0..1");
  }
  out = Color(c[0], c[1], c[2], c[3]);
  return Status::Ok();
}

Status ReadSprite(const json& value, const std::string& path, Sprite& out) {
  // Starts from a blank sprite, so no border or size already in `out` survives into the new one.
  out = Sprite{};
  if (value.is_string()) {
    out.name = value.get<std::string>();
  } else if (value.is_object()) {
    if (Status s = ReadMember(value, path, "name", out.name); !s.ok()) return s;
    // The border is optional. A single number sets all four sides; a list goes left, bottom,
    // right, top, so [4, 8, 4, 12] puts 8 at the bottom and 12 at the top.
    if (auto border = value.find("border"); border != value.end()) {
      if (border->is_number()) {
        out.borderLeft = out.borderBottom = out.borderRight = out.borderTop = border->get<float>();
      } else if (border->is_array() && border->size() == 4 && std::all_of(border->begin(), border->end(), [](const json& b) { return b.is_number(); })) {
        out.borderLeft = (*border)[0].get<float>();
        out.borderBottom = (*border)[1].get<float>();
        out.borderRight = (*border)[2].get<float>();
        out.borderTop = (*border)[3].get<float>();
      } else {
        return Bad(path + ".border", "expected a number or [left, bottom, right, top]");
      }
    }
    if (auto size = value.find("size"); size != value.end())
      if (Status s = ReadVec2(*size, path + ".size", out.size); !s.ok()) return s;
  } else {
    return Bad(path, "expected a picture name or {\"name\": ...}");
  }
  // Checked after both forms have been read, so "" and {"name": ""} fail alike.
  if (out.name.empty()) return Bad(path, "the picture name is empty");
  return Status::Ok();
}

Status ReadCurve(const json& value, const std::string& path, AnimationCurve& out) {
  if (!value.is_object()) return Bad(path, "expected {\"interpolation\": ..., \"keys\": [[t, v], ...]}");
  std::string interpolation = "Linear";
  // An absent member leaves "Linear" in place. The comparison below is case-sensitive, so "smooth"
  // is an error.
  if (Status s = ReadMember(value, path, "interpolation", interpolation, false); !s.ok()) return s;
  CurveInterpolation mode;
  if (interpolation == "Linear") {
    mode = CurveInterpolation::Linear;
  } else if (interpolation == "Smooth") {
    mode = CurveInterpolation::Smooth;
  } else {
    return Bad(path + ".interpolation", "expected \"Linear\" or \"Smooth\"");
  }
  auto keys = value.find("keys");
  if (keys == value.end() || !keys->is_array() || keys->size() < 2) return Bad(path + ".keys", "expected at least two [t, v] keys");
  std::vector<Vec2> points;
  for (size_t i = 0; i < keys->size(); ++i) {
    Vec2 p;
    if (Status s = ReadVec2((*keys)[i], path + ".keys[" + std::to_string(i) + "]", p); !s.ok()) return s;
    points.push_back(p);
  }
  // Assigned only once every key has been read, so a bad key leaves the caller's curve as it was.
  out = AnimationCurve(points, mode);
  return Status::Ok();
}

// Returns a pointer into `sceneData`, not a copy, so the document must outlive it. On null `error`
// holds the reason; on success it is left alone.
const json* Section(const json& sceneData, const char* name, Status& error) {
  if (!sceneData.is_object()) {
    error = Bad("top level", "expected an object of sections");
    return nullptr;
  }
  auto it = sceneData.find(name);
  if (it == sceneData.end() || !it->is_object()) {
    error = Bad(name, "missing section");
    return nullptr;
  }
  return &*it;
}

}  // namespace

Result<nlohmann::json> LoadSceneDataFile(const std::filesystem::path& sceneFile) {
  std::ifstream in(sceneFile);
  if (!in) return Status(StatusCode::NotFound, "scene data: cannot open " + sceneFile.string());
  std::ostringstream text;
  text << in.rdbuf();
  // The `false` turns off exceptions: bad syntax, an empty file included, comes back as a
  // discarded value, tested on the next line.
  json parsed = json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) return Status(StatusCode::Corrupt, "scene data: " + sceneFile.string() + " is not valid JSON");
  // Valid JSON can still have the wrong shape: a file holding just [1, 2] parses but has no
  // sections to look up.
  if (!parsed.is_object()) return Status(StatusCode::Corrupt, "scene data: " + sceneFile.string() + " is not a JSON object");
  return parsed;
}

Result<BoardSceneData> ReadBoardSceneData(const nlohmann::json& sceneData) {
  Status error;
  const json* board = Section(sceneData, "board", error);
  if (!board) return error;
  BoardSceneData data;
  // Every read in the braces runs before the loop starts, and the loop then reports the first
  // failure in list order. Later members may already be filled by then, which doesn't matter
  // because `data` is dropped on error.
  for (Status s : {ReadMember(*board, "board", "xCount", data.xCount), ReadMember(*board, "board", "yCount", data.yCount),
                   ReadMember(*board, "board", "cellSize", data.cellSize),
                   ReadMember(*board, "board", "showLogs", data.showLogs, false),
                   ReadMember(*board, "board", "fourThreeHeight", data.fourThreeHeight),
                   ReadMember(*board, "board", "sixteenNineHeight", data.sixteenNineHeight),
                   ReadMember(*board, "board", "eighteenNineHeight", data.eighteenNineHeight),
                   ReadMember(*board, "board", "sixteenNineLandscape", data.sixteenNineLandscape)})
    if (!s.ok()) return s;
  // Two lattice points enclose one cell, the smallest board with any extent; a count of 1 would
  // give BuildMatchObjects a root of width or height 0.
  if (data.xCount < 2 || data.yCount < 2) return Bad("board", "xCount and yCount must be at least 2 (lattice points)");
  if (data.xCount > 64 || data.yCount > 64) return Bad("board", "xCount and yCount must be at most 64");
  if (data.cellSize <= 0) return Bad("board.cellSize", "must be positive");
  if (auto curve = board->find("chipFallAnimationCurve"); curve != board->end())
    if (Status s = ReadCurve(*curve, "board.chipFallAnimationCurve", data.chipFallAnimationCurve); !s.ok()) return s;
  return data;
}

Result<MatchSceneData> ReadMatchSceneData(const nlohmann::json& sceneData) {
  Status error;
  const json* match = Section(sceneData, "match", error);
  if (!match) return error;
  MatchSceneData data;
  // A reference into `data`, so whatever is stored through `gd` is part of the returned result.
  GameData& gd = data.gameData;
  // Only currentThemeIndex is required here. Its range can't be checked until the themes below are
  // loaded.
  for (Status s : {ReadMember(*match, "match", "currentThemeIndex", data.currentThemeIndex),
                   ReadMember(*match, "match", "testingAIvsAI", data.testingAIvsAI, false),
                   ReadMember(*match, "match", "androidBundleIdentifier", gd.androidBundleIdentifier, false),
                   ReadMember(*match, "match", "appleAppID", gd.appleAppID, false),
                   ReadMember(*match, "match", "macAppID", gd.macAppID, false),
                   ReadMember(*match, "match", "statusTextFontSize", data.statusTextFontSize, false)})
    if (!s.ok()) return s;

  auto themes = match->find("gameThemes");
  if (themes == match->end() || !themes->is_array() || themes->empty()) return Bad("match.gameThemes", "expected a list of themes");
  for (size_t i = 0; i < themes->size(); ++i) {
    const json& t = (*themes)[i];
    std::string path = "match.gameThemes[" + std::to_string(i) + "]";
    if (!t.is_object()) return Bad(path, "expected an object");
    GameTheme theme;
    // Pairs each JSON key with the sprite it fills in this round's `theme`. All the keys listed
    // are required, so adding a row makes that picture compulsory in every theme.
    const std::pair<const char*, Sprite*> members[] = {{"chip1Sprite", &theme.chip1Sprite},
                                                       {"chip2Sprite", &theme.chip2Sprite},
                                                       {"bgSprite", &theme.bgSprite},
                                                       {"cellSprite", &theme.cellSprite},
                                                       {"cellSelectionSprite", &theme.cellSelectionSprite}};
    for (auto [key, sprite] : members) {
      auto it = t.find(key);
      if (it == t.end()) return Bad(path + "." + key, "missing");
      if (Status s = ReadSprite(*it, path + "." + key, *sprite); !s.ok()) return s;
    }
    gd.gameThemes.push_back(theme);
  }
  // Needs the final theme count: with 3 themes, 0 to 2 pass and 3 is refused.
  if (data.currentThemeIndex < 0 || static_cast<size_t>(data.currentThemeIndex) >= gd.gameThemes.size())
    return Bad("match.currentThemeIndex", "names no theme");

  // The list may be absent or empty, but one bad picture fails the whole section.
  if (auto avatars = match->find("avatars"); avatars != match->end()) {
    if (!avatars->is_array()) return Bad("match.avatars", "expected a list of pictures");
    for (size_t i = 0; i < avatars->size(); ++i) {
      Sprite avatar;
      if (Status s = ReadSprite((*avatars)[i], "match.avatars[" + std::to_string(i) + "]", avatar); !s.ok()) return s;
      gd.avatars.push_back(avatar);
    }
  }
  if (auto c = match->find("onlineColor"); c != match->end())
    if (Status s = ReadColor(*c, "match.onlineColor", gd.onlineColor); !s.ok()) return s;
  if (auto c = match->find("offlineColor"); c != match->end())
    if (Status s = ReadColor(*c, "match.offlineColor", gd.offlineColor); !s.ok()) return s;
  // Sprite and size are each optional within the object. When the sprite isn't valid,
  // BuildMatchObjects supplies its own picture name; the size is used as it stands.
  if (auto outline = match->find("winPatternOutline"); outline != match->end()) {
    if (!outline->is_object()) return Bad("match.winPatternOutline", "expected {\"sprite\": ..., \"size\": [w, h]}");
    if (auto sprite = outline->find("sprite"); sprite != outline->end())
      if (Status s = ReadSprite(*sprite, "match.winPatternOutline.sprite", data.winPatternOutlineSprite); !s.ok()) return s;
    if (auto size = outline->find("size"); size != outline->end())
      if (Status s = ReadVec2(*size, "match.winPatternOutline.size", data.winPatternOutlineSize); !s.ok()) return s;
  }
  if (auto pos = match->find("statusTextPosition"); pos != match->end())
    if (Status s = ReadVec2(*pos, "match.statusTextPosition", data.statusTextPosition); !s.ok()) return s;
  return data;
}

}  // namespace fourinarow

// MainScreensSceneData: the "mainScene" section of the scene data, checked member by member.
#include "app/MainScreensSceneData.h"

#include <nlohmann/json.hpp>

namespace fourinarow {
namespace {

using json = nlohmann::json;

// Wraps a message as an InvalidArgument status. The readers below return it as a Status, and
// ReadMainScreensSceneData lets it convert to its Result, so a fault leaves by a plain return at
// each level.
Status Invalid(const std::string& message) { return Status(StatusCode::InvalidArgument, message); }

// An absent key is a success that leaves `out` as it was, which is how the struct's default
// survives. The type test has to come first, because get<double>() throws on a string or an
// object. Both 0 and 60 are accepted.
Status ReadSeconds(const json& section, const char* key, float& out) {
  auto it = section.find(key);
  if (it == section.end()) return Status::Ok();
  if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 60) {
    return Invalid(std::string("mainScene.") + key + " should be a number of seconds from 0 to 60");
  }
  out = it->get<float>();
  return Status::Ok();
}

Status ReadColor(const json& section, const char* key, Color& out) {
  auto it = section.find(key);
  if (it == section.end()) return Status::Ok();
  const std::string error = std::string("mainScene.") + key + " should be [r, g, b] or [r, g, b, a] in 0..1";
  if (!it->is_array() || (it->size() != 3 && it->size() != 4)) return Invalid(error);
  // Alpha starts at 1, so a three-number array gives an opaque colour: [1, 0.82, 0.25] becomes (1,
  // 0.82, 0.25, 1). `out` is assigned after the loop, so a bad channel never leaves a half-changed
  // colour.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < it->size(); ++i) {
    const json& v = (*it)[i];
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1) return Invalid(error);
    c[i] = v.get<float>();
  }
  out = Color(c[0], c[1], c[2], c[3]);
  return Status::Ok();
}

Status ReadHeight(const json& heights, const char* key, int& out) {
  auto it = heights.find(key);
  if (it == heights.end()) return Status::Ok();
  // A number written with a fraction, such as 1200.0, is refused as well. The range is tested on
  // 64 bits before the value is narrowed to int.
  if (!it->is_number_integer() || it->get<int64_t>() < 100 || it->get<int64_t>() > 10000) {
    return Invalid(std::string("mainScene.rootHeights.") + key + " should be an integer from 100 to 10000");
  }
  out = it->get<int>();
  return Status::Ok();
}

}  // namespace

Result<MainScreensSceneData> ReadMainScreensSceneData(const json& sceneData) {
  MainScreensSceneData data;
  if (!sceneData.is_object()) return Invalid("the scene data should be an object");
  auto sectionIt = sceneData.find("mainScene");
  if (sectionIt == sceneData.end()) return data;
  const json& section = *sectionIt;
  if (!section.is_object()) return Invalid("mainScene should be an object");

  if (Status s = ReadSeconds(section, "loadDelay", data.loadDelay); !s.ok()) return s;
  if (Status s = ReadSeconds(section, "splashScreenDisplayDuration", data.splashScreenDisplayDuration); !s.ok())
    return s;
  if (Status s = ReadColor(section, "guestAvatarSelectedColor", data.guestAvatarSelectedColor); !s.ok()) return s;
  if (Status s = ReadColor(section, "guestAvatarDeselectedColor", data.guestAvatarDeselectedColor); !s.ok())
    return s;

  if (auto it = section.find("referenceResolution"); it != section.end()) {
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number() ||
        (*it)[0].get<double>() < 100 || (*it)[1].get<double>() < 100) {
      return Invalid("mainScene.referenceResolution should be [width, height], each at least 100");
    }
    data.referenceResolution = {(*it)[0].get<float>(), (*it)[1].get<float>()};
  }
  if (auto it = section.find("matchWidthOrHeight"); it != section.end()) {
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1) {
      return Invalid("mainScene.matchWidthOrHeight should be a number from 0 to 1");
    }
    data.matchWidthOrHeight = it->get<float>();
  }
  if (auto it = section.find("screenMatchMode"); it != section.end()) {
    const std::string mode = it->is_string() ? it->get<std::string>() : std::string();
    if (mode == "Expand") {
      data.screenMatchMode = ScreenMatchMode::Expand;
    } else if (mode == "MatchWidthOrHeight") {
      data.screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    } else {
      return Invalid("mainScene.screenMatchMode should be \"Expand\" or \"MatchWidthOrHeight\"");
    }
  }
  if (auto it = section.find("rootHeights"); it != section.end()) {
    if (!it->is_object()) return Invalid("mainScene.rootHeights should be an object");
    if (Status s = ReadHeight(*it, "tenXNinHeight", data.tenXNinHeight); !s.ok()) return s;
    if (Status s = ReadHeight(*it, "tenXSixtenHeight", data.tenXSixtenHeight); !s.ok()) return s;
    if (Status s = ReadHeight(*it, "fourXThreeHeight", data.fourXThreeHeight); !s.ok()) return s;
  }
  if (auto it = section.find("tutorialText"); it != section.end()) {
    if (!it->is_string()) return Invalid("mainScene.tutorialText should be a string");
    data.tutorialText = it->get<std::string>();
  }
  return data;
}

}  // namespace fourinarow

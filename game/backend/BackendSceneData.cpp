// BackendSceneData: the "backend" section of the scene data, checked member by member.
#include "backend/BackendSceneData.h"

#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/json/JsonAccess.h"
#include "platform/json/StrictJson.h"
#include "platform/store/AtomicFile.h"

namespace fourinarow {
namespace {

// Turns the "backend" section of the scene file into settings and achievement definitions,
// refusing the whole section at the first faulty member. LoadBackendSceneData reads the file,
// parses it and hands the JSON to ReadBackendSceneData, which settles the server address, has
// CheckServerUrl test it and then runs ReadAchievement over the list. Failures travel back as a
// Status: the inner functions name the member or address, and the loader puts the file's path in
// front and keeps the code. The limit here, 4 << 20 or 4194304 bytes, applies to both reading and
// parsing.
constexpr std::size_t MAX_SCENE_FILE_BYTES = 4 << 20;

Status Invalid(std::string message) { return Status(StatusCode::InvalidArgument, std::move(message)); }

Result<Achievement> ReadAchievement(const nlohmann::json& item, const std::string& path) {
  if (!item.is_object()) return Invalid(path + " should be an object");
  Achievement achievement;
  Result<std::string> id = GetJsonString(item, "achievementID");
  if (!id.ok() || id->empty()) return Invalid(path + ".achievementID should be a non-empty string");
  achievement.achievementID = *id;
  // The title falls back to the identifier, so a definition without a title still has text to
  // show.
  achievement.achievementTitle = GetJsonStringOr(item, "achievementTitle", *id);
  achievement.icon = GetJsonStringOr(item, "icon", "");
  Result<std::int64_t> steps = GetJsonInt(item, "stepsToComplete");
  // The range is tested on the 64-bit value before the cast: 1000000000 fits an int, whose largest
  // value is 2147483647, so the cast cannot change the number. At least 1 step is required and a
  // missing member is an error, unlike the reward, which defaults to 0.
  if (!steps.ok() || *steps < 1 || *steps > 1'000'000'000) {
    return Invalid(path + ".stepsToComplete should be an integer from 1 to 1000000000");
  }
  achievement.stepsToComplete = static_cast<int>(*steps);
  std::int64_t reward = GetJsonIntOr(item, "completionReward", 0);
  if (reward < 0 || reward > 1'000'000'000) return Invalid(path + ".completionReward should be from 0 to 1000000000");
  achievement.completionReward = static_cast<int>(reward);
  return achievement;
}

}  // namespace

Status CheckServerUrl(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return Invalid("the server address \"" + std::string(url) + "\" should start with http:// or https://");
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host = rest;
  std::string_view port;
  bool hasPort = false;
  // An IPv6 literal has colons of its own, so its port is looked for after the ']'. Without the
  // brackets, "::1" would be split at its first colon and fail as a bad port.
  if (rest.starts_with('[')) {  // an IPv6 literal: [::1]:7350
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return Invalid("the server address \"" + std::string(url) + "\" has no ']'");
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Invalid("the server address \"" + std::string(url) + "\" has no valid port");
      port = after.substr(1);
      hasPort = true;
    }
  } else if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    hasPort = true;
  }
  if (hasPort) {
    int number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The number must use up the whole port text: "80/path" stops at the slash and is refused, as
    // are an empty port, 0 and 65536.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
      return Invalid("the server address \"" + std::string(url) + "\" has no valid port");
    }
  }
  if (host.empty()) return Invalid("the server address \"" + std::string(url) + "\" has no host");
  for (char c : host) {
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ') {
      return Invalid("the server address \"" + std::string(url) + "\" should be scheme://host:port only");
    }
  }
  return Status::Ok();
}

Result<BackendSceneData> ReadBackendSceneData(const nlohmann::json& sceneData, std::string_view serverOverride,
                                              const char* environmentServer) {
  const nlohmann::json* section = FindJsonMember(sceneData, "backend");
  if (!section || !section->is_object()) return Invalid("the scene data has no \"backend\" object");
  BackendSceneData data;
  Result<std::string> url = GetJsonString(*section, "url");
  if (!url.ok()) return Invalid("backend.url should be a string");
  Result<std::string> titleID = GetJsonString(*section, "titleID");
  if (!titleID.ok() || titleID->empty()) return Invalid("backend.titleID should be a non-empty string");
  data.settings.serverUrl = *url;
  data.settings.titleId = *titleID;
  // Later assignments win, so this order sets the precedence. Only the address left at the end is
  // checked; the file's url must be a string even when it is replaced.
  if (environmentServer && *environmentServer) data.settings.serverUrl = environmentServer;
  if (!serverOverride.empty()) data.settings.serverUrl = std::string(serverOverride);
  if (Status checked = CheckServerUrl(data.settings.serverUrl); !checked.ok()) return checked;

  // The list may be absent, which leaves no definitions. A faulty entry is named by its index,
  // such as "backend.achievements[2].stepsToComplete".
  if (const nlohmann::json* list = FindJsonMember(*section, "achievements")) {
    if (!list->is_array()) return Invalid("backend.achievements should be an array");
    for (size_t i = 0; i < list->size(); ++i) {
      Result<Achievement> achievement = ReadAchievement((*list)[i], "backend.achievements[" + std::to_string(i) + "]");
      if (!achievement.ok()) return achievement.status();
      data.achievements.push_back(std::move(*achievement));
    }
  }
  return data;
}

Result<BackendSceneData> LoadBackendSceneData(const std::filesystem::path& sceneFile, std::string_view serverOverride) {
  Result<std::string> text = ReadWholeFile(sceneFile, MAX_SCENE_FILE_BYTES);
  if (!text.ok()) return Status(text.status().code(), "scene data " + sceneFile.string() + ": " + text.status().message());
  Result<nlohmann::json> json = ParseStrictJson(*text, {.maxBytes = MAX_SCENE_FILE_BYTES});
  if (!json.ok()) return Status(json.status().code(), "scene data " + sceneFile.string() + ": " + json.status().message());
  // getenv gives null for an unset variable, which ReadBackendSceneData accepts as no replacement.
  Result<BackendSceneData> data = ReadBackendSceneData(*json, serverOverride, std::getenv("FOURINAROW_SERVER"));
  if (!data.ok()) return Status(data.status().code(), "scene data " + sceneFile.string() + ": " + data.status().message());
  return data;
}

}  // namespace fourinarow

// AdminCommands: argument checks and the storage call of each command.
#include "server/AdminCommands.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "server/backend/BackendService.h"
#include "server/backend/RedirectDocument.h"
#include "server/backend/Requests.h"
#include "server/backend/WritePolicy.h"

namespace fourinarow::server {
namespace {
// Runs one operator command against the storage and turns its outcome into a return code: 0 for
// done, 1 for a storage failure or an unknown player or ad, 2 for bad arguments. RunAdminCommand
// picks the command by args[0] and passes the whole vector on, so the helpers count that name too
// and find their first operand at args[1]. Arguments are checked before the storage is called, so
// a refused command changes nothing. Results go to stdout, complaints to stderr.
constexpr size_t MAX_NEWS_TITLE_BYTES = 200;
constexpr int DEFAULT_EVENT_LIMIT = 20;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int Usage(const std::string& message) {
  std::cerr << "fourinarow-server admin: " << message << " (see fourinarow-server --help)\n";
  return 2;
}

// The done text is built by the caller before the status is looked at, so it must not depend on
// success. Callers that already hold a failed result pass an empty string, as it is not printed
// then.
int Report(const Status& status, const std::string& done) {
  if (!status.ok()) {
    std::cerr << "fourinarow-server admin: " << status.message() << "\n";
    return 1;
  }
  std::cout << done << "\n";
  return 0;
}

// The ranges are spelled out in ASCII, so the result does not depend on the locale. Bytes above
// 0x7F fail as well, which is why keys need no separate UTF-8 check.
bool IsKey(const std::string& key) {
  if (key.empty() || key.size() > limits::MAX_KEY_LENGTH) return false;
  for (unsigned char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

// Everything the server answers is JSON, which holds UTF-8 text only.
bool IsUtf8(const std::string& text) {
  // With its default error handler, dump() throws on invalid UTF-8, so serialising the text and
  // discarding the output serves as the validator.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Serves both ban and unban, which is why the usage text takes the command name from args[0]. A
// failed result means the storage call failed, while a successful result holding false means there
// is no such player.
int SetBan(Storage& storage, const std::vector<std::string>& args, bool banned) {
  if (args.size() != 2) return Usage(args[0] + " needs PLAYER_ID");
  Result<bool> found = storage.SetBanned(args[1], banned);
  if (!found.ok()) return Report(found.status(), "");
  if (!*found) {
    std::cerr << "fourinarow-server admin: no player " << args[1] << "\n";
    return 1;
  }
  return Report(Status::Ok(), std::string(banned ? "banned " : "unbanned ") + args[1]);
}

// An absolute http(s) address of visible ASCII, as the game may hand it to the desktop's browser.
bool IsWebAddress(const std::string& url) {
  if (url.size() > limits::MAX_AD_URL_BYTES) return false;
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  size_t host = url.find("://") + 3;
  if (host >= url.size() || url[host] == '/') return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

bool IsVisibleText(const std::string& text, size_t maxBytes) {
  if (text.empty() || text.size() > maxBytes || !IsUtf8(text)) return false;
  // Bytes from 0x80 up pass, since they belong to characters that IsUtf8 has accepted. The
  // unsigned type matters: as negative signed chars they would compare below the space and be
  // refused. Tabs and line breaks do not pass.
  for (unsigned char c : text) {
    if (c < ' ' || c == 0x7F) return false;
  }
  return true;
}

int AddAd(Storage& storage, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string unit;
  // --unit may stand anywhere, and the last one wins. As the final argument, without a value, it
  // counts as positional and then fails either the count of four or the URL check.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--unit" && i + 1 < args.size()) {
      unit = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 4) return Usage("add-ad needs FORMAT IMAGE TITLE URL [--unit UNIT]");
  const std::string& format = positional[0];
  if (!IsAdFormat(format)) return Usage("FORMAT must be banner, interstitial, rewarded or app-open");
  if (!IsVisibleText(positional[1], limits::MAX_AD_IMAGE_BYTES)) return Usage("IMAGE must be 1 to 512 bytes of text");
  if (!IsVisibleText(positional[2], limits::MAX_AD_TITLE_BYTES)) return Usage("TITLE must be 1 to 200 bytes of text");
  if (!IsWebAddress(positional[3])) return Usage("URL must be an http:// or https:// address without spaces");
  if (!unit.empty() && !IsVisibleText(unit, limits::MAX_AD_UNIT_BYTES)) return Usage("UNIT must be 1 to 128 bytes");
  // The values follow AdRecord's field order, with the unit ahead of the image, unlike the command
  // line. The id printed below is the one the storage returns, not the 0 given here.
  Result<int64_t> id = storage.AddAd(AdRecord{0, format, unit, positional[1], positional[2], positional[3], 0, 0, Now()});
  if (!id.ok()) return Report(id.status(), "");
  return Report(Status::Ok(), "ad " + std::to_string(*id) + " added: " + format + (unit.empty() ? "" : " for " + unit));
}

int ListAds(Storage& storage) {
  Result<std::vector<AdRecord>> ads = storage.ListAds();
  if (!ads.ok()) return Report(ads.status(), "");
  for (const AdRecord& ad : *ads) {
    nlohmann::json line = {{"adId", ad.id},          {"format", ad.format}, {"unit", ad.unitKey},
                           {"image", ad.image},      {"title", ad.title},   {"url", ad.url},
                           {"impressions", ad.impressions}, {"clicks", ad.clicks},
                           {"created", FormatTimestamp(ad.createdAt)}};
    // dump() without an indent escapes line breaks inside strings, so each ad stays on one line
    // and the output can be read line by line.
    std::cout << line.dump() << "\n";
  }
  return 0;
}

int RemoveAd(Storage& storage, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("remove-ad needs AD_ID");
  int64_t id = 0;
  try {
    // stoll stops at the first character that is not a digit, so the consumed length is compared
    // with the whole: "12x" uses 2 of 3 characters and is refused. Text without a number and
    // values too large for the type throw, and end in the same message.
    size_t used = 0;
    id = std::stoll(args[1], &used);
    if (used != args[1].size() || id < 1) return Usage("AD_ID must be a positive number");
  } catch (const std::exception&) {
    return Usage("AD_ID must be a positive number");
  }
  Result<bool> removed = storage.RemoveAd(id);
  if (!removed.ok()) return Report(removed.status(), "");
  if (!*removed) {
    std::cerr << "fourinarow-server admin: no ad " << id << "\n";
    return 1;
  }
  return Report(Status::Ok(), "ad " + std::to_string(id) + " removed");
}

// An empty optional means an unknown player and returns 1, whereas a count of 0 is a success for a
// player who had no sessions.
int EndSessions(Storage& storage, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("end-sessions needs PLAYER_ID");
  Result<std::optional<int64_t>> ended = storage.DeleteSessionsOf(args[1]);
  if (!ended.ok()) return Report(ended.status(), "");
  if (!*ended) {
    std::cerr << "fourinarow-server admin: no player " << args[1] << "\n";
    return 1;
  }
  return Report(Status::Ok(), "ended " + std::to_string(**ended) + " sessions of " + args[1]);
}

// Options and the player id may come in either order, but a second id is refused. Without an id
// the storage gets an empty string.
int ListEvents(Storage& storage, const std::vector<std::string>& args) {
  std::string playerId;
  int limit = DEFAULT_EVENT_LIMIT;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--limit" && i + 1 < args.size()) {
      try {
        limit = std::stoi(args[++i]);
      } catch (const std::exception&) {
        return Usage("--limit needs a number");
      }
      if (limit < 1) return Usage("--limit needs a positive number");
    } else if (playerId.empty()) {
      playerId = args[i];
    } else {
      return Usage("events takes [PLAYER_ID] [--limit N]");
    }
  }
  Result<std::vector<EventRecord>> events = storage.ListEvents(playerId, limit);
  if (!events.ok()) return Report(events.status(), "");
  for (const EventRecord& event : *events) {
    // An event without a body is printed with a null body, because json::parse would throw on
    // empty text.
    nlohmann::json line = {{"playerId", event.playerId},
                           {"name", event.name},
                           {"timestamp", FormatTimestamp(event.createdAt)},
                           {"body", event.bodyJson.empty() ? nlohmann::json() : nlohmann::json::parse(event.bodyJson)}};
    std::cout << line.dump() << "\n";
  }
  return 0;
}
}  // namespace

int RunAdminCommand(Storage& storage, const std::vector<std::string>& args) {
  if (args.empty()) return Usage("a command is required");
  const std::string& command = args[0];
  if (command == "set-title-data") {
    if (args.size() != 3) return Usage("set-title-data needs KEY VALUE");
    if (!IsKey(args[1])) return Usage("KEY must be 1 to 64 characters of A-Z a-z 0-9 _ . -");
    if (args[2].size() > limits::MAX_DATA_VALUE_BYTES) return Usage("VALUE is too long");
    if (!IsUtf8(args[2])) return Usage("VALUE must be UTF-8 text");
    // Two keys hold documents with a structure of their own, so their values must parse before
    // they are stored. The parse is only a check here: the operator's text is saved unchanged.
    if (args[1] == WritePolicy::TITLE_DATA_KEY) {
      std::string fault;
      if (!WritePolicy::Parse(args[2], &fault)) return Usage(fault);
    }
    if (args[1] == REDIRECT_TITLE_DATA_KEY) {
      std::string fault;
      if (!ParseRedirectDocument(args[2], &fault)) return Usage(fault);
    }
    return Report(storage.SetTitleData(args[1], args[2]), "title data " + args[1] + " set");
  }
  if (command == "add-news") {
    if (args.size() != 3) return Usage("add-news needs TITLE BODY");
    // The limits count bytes, not characters: a title of 101 two-byte letters has 202 bytes and is
    // refused. An empty body is accepted, an empty title is not.
    if (args[1].empty() || args[1].size() > MAX_NEWS_TITLE_BYTES) return Usage("TITLE must be 1 to 200 bytes");
    if (args[2].size() > limits::MAX_DATA_VALUE_BYTES) return Usage("BODY is too long");
    if (!IsUtf8(args[1]) || !IsUtf8(args[2])) return Usage("TITLE and BODY must be UTF-8 text");
    return Report(storage.AddNews(NewsItem{args[1], args[2], Now()}), "news added");
  }
  if (command == "set-redirect") {
    if (args.size() != 2) return Usage("set-redirect needs one JSON document");
    if (args[1].size() > limits::MAX_DATA_VALUE_BYTES) return Usage("the document is too long");
    std::string fault;
    std::optional<nlohmann::json> document = ParseRedirectDocument(args[1], &fault);
    if (!document) return Usage(fault);
    // Unlike set-title-data with the same key, this stores the document returned by the parser,
    // serialised again, and prints that same form.
    return Report(storage.SetTitleData(std::string(REDIRECT_TITLE_DATA_KEY), document->dump()),
                  "redirect set: " + document->dump());
  }
  if (command == "clear-redirect") {
    if (args.size() != 1) return Usage("clear-redirect takes no arguments");
    // Clearing overwrites the key with the default document instead of removing it.
    return Report(storage.SetTitleData(std::string(REDIRECT_TITLE_DATA_KEY), DefaultRedirectDocument().dump()),
                  "redirect cleared: nothing is suspended");
  }
  if (command == "add-ad") return AddAd(storage, args);
  if (command == "list-ads") return args.size() == 1 ? ListAds(storage) : Usage("list-ads takes no arguments");
  if (command == "remove-ad") return RemoveAd(storage, args);
  if (command == "ban") return SetBan(storage, args, true);
  if (command == "unban") return SetBan(storage, args, false);
  if (command == "events") return ListEvents(storage, args);
  if (command == "end-sessions") return EndSessions(storage, args);
  return Usage("unknown command " + command);
}

}  // namespace fourinarow::server

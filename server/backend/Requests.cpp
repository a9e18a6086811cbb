// Requests: field checks shared by every operation, then one decoder per request body.
#include "server/backend/Requests.h"

#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

namespace fourinarow::server {
namespace {
using nlohmann::json;

// Which characters a text field may hold. InCharset decides it byte by byte; Name also needs whole
// code points, which CheckText decodes first.
enum class Charset {
  Identifier,  // A-Z a-z 0-9 _                 (statistic and event names, title ids)
  Key,         // A-Z a-z 0-9 _ . -             (player-data keys)
  Alphanumeric,  // A-Z a-z 0-9                 (player ids)
  Text,        // any character but C0 controls and DEL (custom ids, event keys)
  Name,        // visible text: no control (Cc) or format (Cf) characters, no line or paragraph
               // separators                  (display names)
  Any          // anything                      (player-data values, news)
};

// Both lengths are inclusive, and a minLength of 0 lets an empty string through.
struct TextRule {
  size_t minLength;
  size_t maxLength;
  Charset charset;
  bool countCharacters = false;  // lengths in characters (UTF-8 code points) instead of bytes
};

const TextRule TITLE_ID{1, limits::MAX_TITLE_ID_LENGTH, Charset::Key};
const TextRule CUSTOM_ID{1, limits::MAX_CUSTOM_ID_BYTES, Charset::Text};
// The one rule that counts characters: a name of 25 three-byte characters passes although it takes
// 75 bytes.
const TextRule DISPLAY_NAME{1, limits::MAX_DISPLAY_NAME_LENGTH, Charset::Name, true};
const TextRule DATA_KEY{1, limits::MAX_KEY_LENGTH, Charset::Key};
const TextRule DATA_VALUE{0, limits::MAX_DATA_VALUE_BYTES, Charset::Any};
const TextRule PLAYER_ID{1, limits::MAX_PLAYER_ID_LENGTH, Charset::Alphanumeric};
// Also applied to the currency code and the visibility word, whose exact values are compared after
// the text check.
const TextRule NAME{1, limits::MAX_KEY_LENGTH, Charset::Identifier};
const TextRule EVENT_TEXT{0, limits::MAX_EVENT_TEXT_BYTES, Charset::Any};
const TextRule EVENT_KEY{1, limits::MAX_KEY_LENGTH, Charset::Text};
const TextRule AD_UNIT{1, limits::MAX_AD_UNIT_BYTES, Charset::Text};
// The Key charset is needed for the hyphen in "app-open". This rule only bounds the text;
// IsAdFormat then decides whether the format is a known one.
const TextRule AD_FORMAT{1, 16, Charset::Key};

// Bytes from 0x80 up belong to multi-byte UTF-8 characters. Text, Name and Any let them through,
// while the three ASCII sets refuse them.
bool InCharset(unsigned char c, Charset charset) {
  bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  switch (charset) {
    case Charset::Identifier: return alnum || c == '_';
    case Charset::Key: return alnum || c == '_' || c == '.' || c == '-';
    case Charset::Alphanumeric: return alnum;
    case Charset::Text: return c >= 0x20 && c != 0x7f;
    case Charset::Name: return c >= 0x20 && c != 0x7f;  // and IsVisibleCodePoint for each code point
    case Charset::Any: return true;
  }
  return false;
}

// False for the characters of Unicode's categories Cc (controls) and Cf (format: zero-width
// characters, direction overrides and isolates, the byte-order mark, tags, ...) and for U+2028 and
// U+2029, which break a line: what a name shown to other players must not hold.
bool IsVisibleCodePoint(uint32_t c) {
  // The controls 0x80 to 0x9F take two bytes in UTF-8, neither of which InCharset would refuse, so
  // they can only be caught here on the decoded value.
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;  // Cc
  // Ranges are inclusive at both ends. The zero-width joiner U+200D lies within 200B to 200F, so
  // emoji built by joining several with it are refused in names.
  static constexpr std::pair<uint32_t, uint32_t> INVISIBLE[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto& [first, last] : INVISIBLE) {
    if (c >= first && c <= last) return false;
  }
  return true;
}

// The code points of UTF-8 text; false when the text is not valid UTF-8.
template <typename Visit>
bool ForEachCodePoint(const std::string& text, Visit&& visit) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xE2 shifted right by 4 is 0xE, so
    // 3 bytes. A continuation byte in the lead position matches no pattern and gives 0, which is a
    // fault.
    size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (count == 0 || i + count > text.size()) return false;
    // The mask keeps the payload bits of the lead byte, and each later byte adds six more. For E2
    // 80 8B the value goes from 0x2 to 0x80 to 0x200B.
    uint32_t c = count == 1 ? lead : lead & (0x7F >> count);
    for (size_t k = 1; k < count; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // A visitor that returns false ends the walk, yet the result is still true, because the result
    // speaks only of the encoding. The visitor has to record its own verdict.
    if (!visit(c)) return true;
    i += count;
  }
  return true;
}

// The text's fault against the rule, or none. JSON strings reaching here are valid UTF-8.
std::optional<std::string> CheckText(const std::string& text, const TextRule& rule) {
  // Names are decoded before the byte loop, so a control character in a name gets the message
  // about invisible characters rather than the general one.
  if (rule.charset == Charset::Name) {
    bool visible = true;
    bool valid = ForEachCodePoint(text, [&](uint32_t c) { return visible = IsVisibleCodePoint(c); });
    if (!valid) return "is not valid UTF-8";
    if (!visible) return "contains a control or invisible formatting character";
  }
  size_t length = 0;
  for (unsigned char c : text) {
    if (!InCharset(c, rule.charset)) return "contains a character that is not allowed";
    // Continuation bytes have the form 10xxxxxx. When characters are counted they are skipped, so
    // a two-byte letter adds 1 to the length instead of 2.
    if (!rule.countCharacters || (c & 0xC0) != 0x80) ++length;
  }
  if (length < rule.minLength) return rule.minLength == 1 ? "must not be empty" : "is too short";
  if (length > rule.maxLength) {
    return "is longer than " + std::to_string(rule.maxLength) + (rule.countCharacters ? " characters" : " bytes");
  }
  return std::nullopt;
}

// Reads the fields of one JSON object; the first fault found is kept and later reads do nothing.
class FieldReader {
 public:
  // Only a reference is kept, so the object must outlive the reader and every pointer that Find
  // hands out.
  explicit FieldReader(const json& object) : _object(object) {}

  // Null means absent, so a client may send null for an optional field. After a fault the answer
  // is also null, which is how later reads turn into no-ops.
  const json* Find(const char* field) {
    if (_error) return nullptr;
    auto it = _object.find(field);
    if (it == _object.end() || it->is_null()) return nullptr;
    return &*it;
  }

  void Missing(const char* field) { Fail(field, "is required"); }
  // The first fault wins, so the order in which a decoder reads its fields decides which one the
  // client hears about.
  void Fail(const std::string& field, const std::string& message) {
    if (!_error) _error = ApiError::InvalidField(field, message);
  }

  // An absent or faulty field leaves the output as it was, so the default set by the request
  // struct stands for an optional field.
  void Text(const char* field, std::string& out, const TextRule& rule, bool required) {
    const json* value = Find(field);
    if (!value) {
      // Find also answers null after an earlier fault, so a null alone does not prove that the
      // field is missing.
      if (required && !_error) Missing(field);
      return;
    }
    ReadText(field, *value, out, rule);
  }

  // Takes the value itself rather than looking it up, so that map entries and list items can be
  // checked under a composed name such as "data." plus the key.
  void ReadText(const std::string& field, const json& value, std::string& out, const TextRule& rule) {
    if (!value.is_string()) return Fail(field, "must be a string");
    const std::string& text = value.get_ref<const std::string&>();
    if (auto fault = CheckText(text, rule)) return Fail(field, *fault);
    out = text;
  }

  void Integer(const char* field, int64_t& out, int64_t min, int64_t max, bool required) {
    const json* value = Find(field);
    if (!value) {
      if (required && !_error) Missing(field);
      return;
    }
    ReadInteger(field, *value, out, min, max);
  }

  void ReadInteger(const std::string& field, const json& value, int64_t& out, int64_t min, int64_t max) {
    // The JSON type decides, not the value: 5.0 is stored as a floating-point number and is
    // refused, as is an integer too large for 64 bits.
    if (!value.is_number_integer()) return Fail(field, "must be an integer");
    // Values above the signed range must be caught before the conversion. 18446744073709551615
    // would become -1 and be reported as too small. The cast of the maximum needs it to be
    // non-negative, as it is in every call here.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max)) {
      return Fail(field, "must be at most " + std::to_string(max));
    }
    int64_t number = value.get<int64_t>();
    if (number < min) return Fail(field, "must be at least " + std::to_string(min));
    if (number > max) return Fail(field, "must be at most " + std::to_string(max));
    out = number;
  }

  void Boolean(const char* field, bool& out) {
    const json* value = Find(field);
    if (!value) return;
    if (!value->is_boolean()) return Fail(field, "must be true or false");
    out = value->get<bool>();
  }

  // Repeated items are dropped and the first occurrence keeps its place: a, b, a gives a, b. The
  // item limit applies to the array as sent, before repeats are dropped.
  void TextList(const char* field, std::vector<std::string>& out, const TextRule& rule, size_t maxCount) {
    const json* value = Find(field);
    if (!value) return;
    if (!value->is_array()) return Fail(field, "must be an array of strings");
    if (value->size() > maxCount) return Fail(field, "has more than " + std::to_string(maxCount) + " items");
    std::set<std::string> seen;
    for (const json& item : *value) {
      std::string text;
      ReadText(field, item, text, rule);
      // On a fault the text is still empty, so leaving here keeps an empty item out of the list.
      // Items read earlier stay in the output, which the caller must not use after an error.
      if (_error) return;
      if (seen.insert(text).second) out.push_back(std::move(text));
    }
  }

  std::optional<ApiError> error() const { return _error; }

 private:
  const json& _object;
  std::optional<ApiError> _error;
};

// Reads through a 64-bit variable seeded with the current value, so an absent field keeps the
// default. The range check makes the narrowing to int lossless.
void ReadMaxResults(FieldReader& reader, int& out) {
  int64_t value = out;
  reader.Integer("maxResults", value, 1, limits::MAX_LEADERBOARD_RESULTS, false);
  out = static_cast<int>(value);
}
}  // namespace

std::optional<ApiError> ParseBody(std::string_view body, json& out) {
  // The size is checked first, so the parser never works on more than 64 KiB.
  if (body.size() > limits::MAX_BODY_BYTES) {
    return ApiError::InvalidRequest("the body is larger than " + std::to_string(limits::MAX_BODY_BYTES) + " bytes");
  }
  // A body of nothing but JSON whitespace counts as empty. It decodes as an object without fields,
  // so operations whose fields are all optional accept it.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    out = json::object();
    return std::nullopt;
  }
  out = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // The parser also rejects malformed UTF-8 inside strings, which the text checks further on rely
  // on.
  if (out.is_discarded()) return ApiError::InvalidRequest("the body is not valid JSON");
  if (!out.is_object()) return ApiError::InvalidRequest("the body must be a JSON object");
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, LoginRequest& out) {
  FieldReader reader(body);
  reader.Text("titleId", out.titleId, TITLE_ID, true);
  reader.Text("customId", out.customId, CUSTOM_ID, true);
  // Absent or null leaves createAccount at its default of true; a client has to send false to
  // prevent the creation.
  reader.Boolean("createAccount", out.createAccount);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, UpdateDisplayNameRequest& out) {
  FieldReader reader(body);
  reader.Text("displayName", out.displayName, DISPLAY_NAME, true);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, UpdatePlayerDataRequest& out) {
  FieldReader reader(body);
  const json* data = reader.Find("data");
  if (!data) {
    reader.Missing("data");
    return reader.error();
  }
  if (!data->is_object()) return ApiError::InvalidField("data", "must be an object of strings");
  if (data->empty()) return ApiError::InvalidField("data", "must hold at least one key");
  if (data->size() > limits::MAX_KEYS_PER_UPDATE) {
    return ApiError::InvalidField("data", "has more than " + std::to_string(limits::MAX_KEYS_PER_UPDATE) + " keys");
  }
  for (const auto& [key, value] : data->items()) {
    // The key is checked before it becomes part of a field name in an error, so only letters,
    // digits and _ . - can appear there.
    if (auto fault = CheckText(key, DATA_KEY)) return ApiError::InvalidField("data", "key " + *fault);
    std::string text;
    reader.ReadText("data." + key, value, text, DATA_VALUE);
    if (reader.error()) return reader.error();
    out.data[key] = std::move(text);
  }
  // Without the field the data is private, so each update that should be public has to say so.
  std::string visibility = "private";
  reader.Text("visibility", visibility, NAME, false);
  if (reader.error()) return reader.error();
  if (visibility != "private" && visibility != "public") {
    return ApiError::InvalidField("visibility", "must be \"private\" or \"public\"");
  }
  out.isPublic = visibility == "public";
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, GetPlayerDataRequest& out) {
  FieldReader reader(body);
  // An empty string is refused by the rule's minimum length of 1, so an empty playerId in the
  // result can only mean that the field was absent or null.
  reader.Text("playerId", out.playerId, PLAYER_ID, false);
  reader.TextList("keys", out.keys, DATA_KEY, limits::MAX_KEYS_PER_READ);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, CurrencyRequest& out) {
  FieldReader reader(body);
  reader.Text("currency", out.currency, NAME, true);
  // The range is symmetric, so negative amounts decode as well, and so does zero.
  reader.Integer("amount", out.amount, -limits::MAX_CURRENCY_AMOUNT, limits::MAX_CURRENCY_AMOUNT, true);
  // Must come before the comparison below: after a fault the currency may still be empty and would
  // be reported as unknown instead of with its real fault.
  if (reader.error()) return reader.error();
  if (out.currency != CURRENCY_COINS) return ApiError::InvalidField("currency", "unknown currency " + out.currency);
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, UpdateStatisticsRequest& out) {
  FieldReader reader(body);
  const json* list = reader.Find("statistics");
  if (!list) {
    reader.Missing("statistics");
    return reader.error();
  }
  if (!list->is_array()) return ApiError::InvalidField("statistics", "must be an array of {name, value}");
  if (list->empty()) return ApiError::InvalidField("statistics", "must hold at least one statistic");
  if (list->size() > limits::MAX_STATISTICS_PER_UPDATE) {
    return ApiError::InvalidField(
        "statistics", "has more than " + std::to_string(limits::MAX_STATISTICS_PER_UPDATE) + " statistics");
  }
  std::set<std::string> seen;
  for (const json& item : *list) {
    if (!item.is_object()) return ApiError::InvalidField("statistics", "must be an array of {name, value}");
    // Each item gets its own reader, which knows only the bare field names "name" and "value".
    FieldReader itemReader(item);
    std::string name;
    int64_t value = 0;
    itemReader.Text("name", name, NAME, true);
    itemReader.Integer("value", value, INT32_MIN, INT32_MAX, true);
    if (auto error = itemReader.error()) {
      // The item's single fault is rebuilt under the path of the list, so "name" is reported as
      // "statistics.name".
      auto [field, messages] = *error->details.begin();
      return ApiError::InvalidField("statistics." + field, messages.front());
    }
    // A repeated name is refused here, whereas TextList drops repeats: two values for one
    // statistic would leave open which one counts. The set takes a copy, so the name can be moved
    // afterwards.
    if (!seen.insert(name).second) return ApiError::InvalidField("statistics", "names " + name + " twice");
    out.statistics.emplace_back(std::move(name), value);
  }
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, GetStatisticsRequest& out) {
  FieldReader reader(body);
  reader.TextList("names", out.names, NAME, limits::MAX_KEYS_PER_READ);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, LeaderboardRequest& out, bool withStart) {
  FieldReader reader(body);
  reader.Text("statistic", out.statistic, NAME, true);
  ReadMaxResults(reader, out.maxResults);
  // Without withStart the field is not looked at, so even a malformed startPosition is ignored and
  // the result keeps 0.
  if (withStart) reader.Integer("startPosition", out.startPosition, 0, limits::MAX_START_POSITION, false);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, FriendRequest& out) {
  FieldReader reader(body);
  reader.Text("friendPlayerId", out.friendPlayerId, PLAYER_ID, true);
  return reader.error();
}

std::optional<ApiError> Decode(const json& body, WriteEventRequest& out) {
  FieldReader reader(body);
  reader.Text("name", out.name, NAME, true);
  if (reader.error()) return reader.error();
  const json* eventBody = reader.Find("body");
  // A body that is absent and one given as null both end up as null. An empty object is kept as an
  // object.
  if (!eventBody) {
    out.body = nullptr;
    return std::nullopt;
  }
  if (!eventBody->is_object()) return ApiError::InvalidField("body", "must be an object");
  if (eventBody->size() > limits::MAX_EVENT_BODY_ENTRIES) {
    return ApiError::InvalidField("body",
                                  "has more than " + std::to_string(limits::MAX_EVENT_BODY_ENTRIES) + " entries");
  }
  // Only one level is allowed: arrays and objects as values are refused, while null is accepted as
  // a value.
  for (const auto& [key, value] : eventBody->items()) {
    if (auto fault = CheckText(key, EVENT_KEY)) return ApiError::InvalidField("body", "key " + *fault);
    if (value.is_string()) {
      if (auto fault = CheckText(value.get_ref<const std::string&>(), EVENT_TEXT)) {
        return ApiError::InvalidField("body." + key, *fault);
      }
    } else if (!value.is_boolean() && !value.is_number() && !value.is_null()) {
      return ApiError::InvalidField("body." + key, "must be a string, a number, true, false or null");
    }
  }
  out.body = *eventBody;
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, TitleNewsRequest& out) {
  FieldReader reader(body);
  // The same detour through 64 bits as in ReadMaxResults, so that the range is checked before the
  // value is narrowed.
  int64_t count = out.count;
  reader.Integer("count", count, 1, limits::MAX_NEWS_ITEMS, false);
  out.count = static_cast<int>(count);
  return reader.error();
}

// The comparison is exact, case included, so "Banner" is not a known format.
bool IsAdFormat(std::string_view format) {
  for (std::string_view known : AD_FORMATS) {
    if (format == known) return true;
  }
  return false;
}

std::optional<ApiError> Decode(const json& body, AdFillRequest& out) {
  FieldReader reader(body);
  reader.Text("format", out.format, AD_FORMAT, true);
  reader.Text("unit", out.unit, AD_UNIT, true);
  if (reader.error()) return reader.error();
  if (!IsAdFormat(out.format)) return ApiError::InvalidField("format", "must be banner, interstitial, rewarded or app-open");
  return std::nullopt;
}

std::optional<ApiError> Decode(const json& body, AdCountRequest& out) {
  FieldReader reader(body);
  // The upper limit is the largest signed value, so only the unsigned comparison in ReadInteger
  // can ever find an id too large.
  reader.Integer("adId", out.adId, 1, limits::MAX_AD_ID, true);
  return reader.error();
}

}  // namespace fourinarow::server

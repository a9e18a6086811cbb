// KeyValueStore: the in-memory map, its JSON file form, loading with corruption handling, and saving.
#include "platform/store/KeyValueStore.h"

#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "platform/ProcessState.h"
#include "platform/json/StrictJson.h"
#include "platform/json/Utf8.h"
#include "platform/store/AtomicFile.h"

namespace fourinarow {
namespace {

// Written into each file and the one version accepted when reading. Raising it makes existing
// files count as corrupt unless ValuesFromJson learns to read them.
constexpr int FORMAT_VERSION = 1;
// Not owned: whoever sets a store keeps it alive until another one, or null, takes its place.
KeyValueStore* gShared = nullptr;
// Used while no store is set up (warned about once).
bool gWarnedStandIn = false;
// Built at the first call, so it does not depend on the order in which globals are initialised.
KeyValueStore& StandIn() {
  static KeyValueStore standIn = KeyValueStore::InMemory();
  return standIn;
}
const ProcessState::Registrar gStoreState{"KeyValueStore", StateLayer::ENGINE, StateScope::Host, [] {
                                            gShared = nullptr;
                                            StandIn().DeleteAll();
                                            gWarnedStandIn = false;
                                          }};

std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be signed; without the cast, bytes from 0x80 up would give negative indexes
    // into the digits.
    const auto b = static_cast<unsigned char>(c);
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

// The reverse of ToHex: "c3" gives 12 * 16 + 3 = 195. An odd length or an uppercase digit is
// refused, and after a failure `out` may hold the bytes decoded so far.
bool FromHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// JSON has no numbers for NaN and the infinities, so these travel as strings that FloatFromJson
// knows. Other floats widen to double without loss and read back as the same value.
nlohmann::json FloatToJson(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return static_cast<double>(value);
}

bool FloatFromJson(const nlohmann::json& json, float& out) {
  if (json.is_number()) {
    const double d = json.get<double>();
    // Checked before narrowing, because converting a double beyond float's range is undefined
    // behaviour.
    if (std::abs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
  }
  if (!json.is_string()) return false;
  const auto& text = json.get_ref<const std::string&>();
  if (text == "nan") {
    out = std::numeric_limits<float>::quiet_NaN();
  } else if (text == "inf") {
    out = std::numeric_limits<float>::infinity();
  } else if (text == "-inf") {
    out = -std::numeric_limits<float>::infinity();
  } else {
    return false;
  }
  return true;
}

// Reads the file form; on a fault returns false with `why` set and `values` unspecified.
bool ValuesFromJson(const nlohmann::json& document, KeyValueStore::Values& values, std::string& why) {
  // The comma operator sets the reason and then returns false, in one statement.
  if (!document.is_object()) return why = "not a JSON object", false;
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer()) return why = "no format version", false;
  if (version->get<std::int64_t>() != FORMAT_VERSION) {
    return why = "unknown format version " + version->dump(), false;
  }
  const auto entries = document.find("values");
  if (entries == document.end() || !entries->is_object()) return why = "no \"values\" object", false;

  for (auto it = entries->begin(); it != entries->end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& entry = it.value();
    const auto bad = [&](const char* what) {
      why = "value \"" + key + "\" " + what;
      return false;
    };
    // Each entry names its kind beside its value, as in "volume": {"f": 0.5}, so an int and a
    // float stay apart even when both are written as whole numbers.
    if (!entry.is_object() || entry.size() != 1) return bad("is not one kind and one value");
    const auto only = entry.begin();
    const std::string& kind = only.key();
    const nlohmann::json& value = only.value();
    if (kind == "i") {
      if (!value.is_number_integer()) return bad("is not an integer");
      // Large unsigned numbers are compared unsigned: 18446744073709551615 read as a signed 64-bit
      // integer would turn into -1 and pass as an int.
      const bool inRange = value.is_number_unsigned()
                               ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()}
                               : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                     value.get<std::int64_t>() <= std::numeric_limits<int>::max();
      if (!inRange) return bad("is out of range");
      values.emplace(key, static_cast<int>(value.get<std::int64_t>()));
    } else if (kind == "f") {
      float f = 0;
      if (!FloatFromJson(value, f)) return bad("is not a float");
      values.emplace(key, f);
    } else if (kind == "s") {
      if (!value.is_string()) return bad("is not a string");
      values.emplace(key, value.get<std::string>());
    } else if (kind == "x") {
      // Kind "x" carries strings that are not valid UTF-8; once decoded they are ordinary string
      // values, just like those of kind "s".
      std::string bytes;
      if (!value.is_string() || !FromHex(value.get_ref<const std::string&>(), bytes)) return bad("is not hex text");
      values.emplace(key, std::move(bytes));
    } else {
      // One bad entry fails the whole document, so the store does not start with half of its
      // values.
      return bad("has an unknown kind");
    }
  }
  return true;
}

// An int 3 under "wins" becomes "wins": {"i": 3}. ValuesFromJson reads the same kinds, so a new
// kind must be added in both.
std::string ValuesToText(const KeyValueStore::Values& values) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    nlohmann::json entry = nlohmann::json::object();
    if (const int* i = std::get_if<int>(&value)) {
      entry["i"] = *i;
    } else if (const float* f = std::get_if<float>(&value)) {
      entry["f"] = FloatToJson(*f);
    } else {
      const auto& text = std::get<std::string>(value);
      if (IsValidUtf8(text)) {
        entry["s"] = text;
      } else {
        // JSON text has to be UTF-8, so other bytes are written as hex and come back unchanged.
        entry["x"] = ToHex(text);
      }
    }
    entries[key] = std::move(entry);
  }
  nlohmann::json document = {{"version", FORMAT_VERSION}, {"values", std::move(entries)}};
  // Strings are valid UTF-8 by now and so are keys that came through Set; "replace" keeps dump()
  // from throwing on any other key.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

// Reports no error to the caller: with a missing or unusable file the store comes back empty, and
// `_openedAs` tells which case it was.
KeyValueStore KeyValueStore::Open(std::filesystem::path file) {
  KeyValueStore store;
  store._file = std::move(file);
  store.Load();
  return store;
}

// The empty `_file` is what marks a store as memory only; Save tests for it.
KeyValueStore KeyValueStore::InMemory() { return KeyValueStore(); }

Result<KeyValueStore::Values> KeyValueStore::ParseFileText(std::string_view text) {
  JsonLimits limits;
  limits.maxBytes = MAX_FILE_BYTES;
  limits.maxDepth = 4;  // the document, "values", one value: deeper is never ours
  Result<nlohmann::json> document = ParseStrictJson(text, limits);
  // Text that breaks a limit and text that is not valid JSON both come out as Corrupt, the same
  // code as a wrong layout.
  if (!document.ok()) return Status(StatusCode::Corrupt, document.status().message());
  Values values;
  std::string why;
  if (!ValuesFromJson(*document, values, why)) return Status(StatusCode::Corrupt, why);
  return values;
}

std::string KeyValueStore::ToFileText(const Values& values) { return ValuesToText(values); }

void KeyValueStore::Load() {
  std::error_code ignored;
  // A leftover temporary file means that a save stopped before its rename. The real file still
  // holds the previous contents, so the leftover is dropped unread.
  if (std::filesystem::remove(AtomicTempPath(_file), ignored)) {
    Log::Info("preferences: removed the unfinished save " + AtomicTempPath(_file).string());
  }

  Result<std::string> text = ReadWholeFile(_file, MAX_FILE_BYTES);
  if (!text.ok() && text.status().code() == static_cast<int>(StatusCode::NotFound)) {
    _openedAs = StoreLoad::Missing;
    return;
  }
  std::string why;
  if (text.ok()) {
    Result<Values> values = ParseFileText(*text);
    if (values.ok()) {
      _values = std::move(*values);
      _openedAs = StoreLoad::Loaded;
      return;
    }
    why = values.status().message();
  } else {
    // A file that exists but cannot be read, or is larger than MAX_FILE_BYTES, is treated like one
    // with bad contents.
    why = text.status().message();
  }

  _values.clear();
  _openedAs = StoreLoad::Corrupt;
  std::filesystem::path aside = _file;
  aside += ".corrupt";
  std::error_code renameError;
  // Moving the file away keeps the next Save from overwriting it. An earlier ".corrupt" file is
  // replaced, so one copy at most is kept. If the move fails, the file stays in place and the next
  // successful Save replaces it.
  std::filesystem::rename(_file, aside, renameError);
  const std::string kept = renameError ? "could not keep it aside as " + aside.string() + " (" + renameError.message() + ")"
                                       : "kept it as " + aside.string();
  Log::Error("preferences: " + _file.string() + " is unusable (" + why + "); " + kept +
             "; starting with first-launch defaults");
}

// On failure `_unsaved` is left as it was and the values stay in memory, so the caller can simply
// save again later.
Status KeyValueStore::Save() {
  if (_file.empty()) {
    _unsaved = false;
    return Status::Ok();
  }
  const std::filesystem::path folder = _file.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    // WriteFileAtomically needs the parent folder to exist. A folder that is already there is not
    // an error.
    std::filesystem::create_directories(folder, error);
    if (error) {
      Status failed(StatusCode::IoError, "cannot create folder " + folder.string() + ": " + error.message());
      Log::Error("preferences: not saved: " + failed.message());
      return failed;
    }
  }
  Status written = WriteFileAtomically(_file, ToFileText(_values));
  if (!written.ok()) {
    Log::Error("preferences: not saved: " + written.message());
    return written;
  }
  _unsaved = false;
  return Status::Ok();
}

template <typename T>
const T* KeyValueStore::Find(std::string_view key) const {
  const auto it = _values.find(key);
  return it == _values.end() ? nullptr : std::get_if<T>(&it->second);
}

// True for a value of whatever kind, so a getter for a different kind can still return its
// default.
bool KeyValueStore::HasKey(std::string_view key) const { return _values.find(key) != _values.end(); }

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  const int* value = Find<int>(key);
  return value ? *value : defaultValue;
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  const float* value = Find<float>(key);
  return value ? *value : defaultValue;
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const std::string* value = Find<std::string>(key);
  return value ? *value : std::string(defaultValue);
}

void KeyValueStore::Set(std::string_view key, Value value) {
  // Keys have no hex form in the file as string values do, so one that is not UTF-8 could not be
  // read back unchanged.
  if (!IsValidUtf8(key)) {
    Log::Error("preferences: refused a key that is not UTF-8 (hex " + ToHex(key) + ")");
    return;
  }
  const auto it = _values.find(key);
  if (it == _values.end()) {
    _values.emplace(std::string(key), std::move(value));
  } else {
    // The new value may be of another kind than the old one; the last setter decides.
    it->second = std::move(value);
  }
  // Set even when the new value equals the old one.
  _unsaved = true;
}

void KeyValueStore::SetInt(std::string_view key, int value) { Set(key, value); }
void KeyValueStore::SetFloat(std::string_view key, float value) { Set(key, value); }
// The store needs its own copy, since the view may point at text that does not last.
void KeyValueStore::SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }

void KeyValueStore::DeleteKey(std::string_view key) {
  const auto it = _values.find(key);
  // Deleting a missing key changes nothing, so it does not mark the store as unsaved; DeleteAll on
  // an empty store behaves the same way.
  if (it == _values.end()) return;
  _values.erase(it);
  _unsaved = true;
}

// Changes memory only; the file keeps its old values until the next Save.
void KeyValueStore::DeleteAll() {
  if (_values.empty()) return;
  _values.clear();
  _unsaved = true;
}

KeyValueStore& KeyValueStore::Shared() {
  if (gShared != nullptr) return *gShared;
  if (!gWarnedStandIn) {
    gWarnedStandIn = true;
    Log::Warning("preferences: no store was set up; using one that keeps values in memory only");
  }
  return StandIn();
}

KeyValueStore* KeyValueStore::SetShared(KeyValueStore* store) {
  KeyValueStore* previous = gShared;
  gShared = store;
  return previous;
}

}  // namespace fourinarow

// The persistent key-value store behind the local preferences: string keys, each holding an integer,
// a float or a string. Writes stay in memory until Save(), which replaces the store's file atomically,
// so a crash at any moment leaves either the previous save or the new one on disk.
//
//   KeyValueStore store = KeyValueStore::Open(profileFolder / KeyValueStore::FILE_NAME);
//   KeyValueStore::SetShared(&store);                       // the composition root, once
//   KeyValueStore::Shared().SetInt("coins", 1000);
//   if (Status saved = KeyValueStore::Shared().Save(); !saved.ok()) { ... }
//
// Value kinds. Each key holds one kind, the kind of its last Set; a Set of another kind replaces
// both value and kind. A Get of another kind than the stored one returns the caller's default,
// exactly as if the key were absent: after SetInt("coins", 5), GetString("coins", "x") is "x" and
// GetFloat("coins", 1.5f) is 1.5f. HasKey is true for a key of any kind.
//
// Keys and strings. Any byte string is a valid value and comes back unchanged after a restart.
// Keys must be valid UTF-8 (they are JSON object keys on disk); a Set with a key that is not is
// refused with an error line in the log and changes nothing.
//
// The file: {"version":1,"values":{"coins":{"i":1000},"volume":{"f":0.5},"playerName":{"s":"Ann"}}}
// with "i" for integers, "f" for floats ("nan", "inf" and "-inf" as strings for the non-finite ones),
// "s" for strings and "x" (hex digits) for strings that are not valid UTF-8.
//
// A file that cannot be read or parsed, or that breaks this format, is reported with one error line,
// renamed to the same name plus ".corrupt" (replacing an older one), and the store starts empty,
// which is the state of a first launch. A leftover temporary file of an interrupted save is removed.
//
// Main thread only. Not saved on destruction: the owner decides when to save.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Status.h"

namespace fourinarow {

// What Open found in the store's file.
enum class StoreLoad {
  Missing,  // no file (first launch): the store is empty
  Loaded,   // the file's values were loaded
  Corrupt,  // the file was unusable, kept aside as *.corrupt: the store is empty
};

class KeyValueStore {
 public:
  // The store's file name inside the profile folder.
  static constexpr const char* FILE_NAME = "preferences.json";
  // Files larger than this are not read (they are treated as corrupt).
  static constexpr std::size_t MAX_FILE_BYTES = 16 << 20;

  // The store kept in `file`, loaded now. Never fails; see StoreLoad for what it may have found.
  static KeyValueStore Open(std::filesystem::path file);
  // A store without a file: Save() succeeds and keeps the values in memory only. For tests and tools.
  static KeyValueStore InMemory();

  KeyValueStore(KeyValueStore&&) noexcept = default;
  KeyValueStore& operator=(KeyValueStore&&) noexcept = default;
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes every value to the file. On failure (full disk, unwritable folder) the error is logged
  // and returned; the values stay in memory, the previous file stays as it was, and a later Save()
  // may succeed. Creates the file's folder when it is missing.
  Status Save();

  // True after a Set, or a Delete that removed something, since the last successful Save (or Open).
  bool HasUnsavedChanges() const { return _unsaved; }
  // Empty for an in-memory store.
  const std::filesystem::path& FilePath() const { return _file; }
  StoreLoad OpenedAs() const { return _openedAs; }
  std::size_t Size() const { return _values.size(); }

  // The process-wide store the game uses, set by the composition root. Until one is set, an
  // in-memory store stands in (and a warning is logged once), so nothing crashes, but nothing persists.
  static KeyValueStore& Shared();
  // Makes `store` the shared one (nullptr: back to the stand-in) and returns the previous one.
  // NOTE: the store must outlive its time as the shared one and must not be moved meanwhile.
  static KeyValueStore* SetShared(KeyValueStore* store);

  // One stored value and its kind, and all of them by key.
  using Value = std::variant<int, float, std::string>;
  using Values = std::map<std::string, Value, std::less<>>;

  // The file form on its own, without a file (Open and Save use these). ParseFileText refuses, with
  // StatusCode::Corrupt and the reason, any text that breaks the format described above.
  static Result<Values> ParseFileText(std::string_view text);
  // Keys should be valid UTF-8 (Set guarantees it); broken bytes in other keys become U+FFFD.
  static std::string ToFileText(const Values& values);

 private:

  KeyValueStore() = default;
  void Load();
  void Set(std::string_view key, Value value);
  template <typename T>
  const T* Find(std::string_view key) const;

  std::filesystem::path _file;
  Values _values;
  StoreLoad _openedAs = StoreLoad::Missing;
  bool _unsaved = false;
};

}  // namespace fourinarow

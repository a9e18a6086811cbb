// Status and Result: how errors cross input/output boundaries (files, sockets, parsers).
//
//   Result<Store> store = Store::Open(path);
//   if (!store.ok()) Log::Error("store: " + store.status().message);
//
// Broken invariants are assertions, not Status values.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace fourinarow {

// A code of 0 means success; other codes belong to the boundary that reports them
// (the back end uses its numeric error codes, files and parsers use StatusCode).
enum class StatusCode : int {
  Ok = 0,
  InvalidArgument = 1,
  NotFound = 2,
  IoError = 3,
  Corrupt = 4,
  Unavailable = 5,
  AlreadyExists = 6,  // a name or id another holder has
};

class Status {
 public:
  Status() = default;
  Status(int code, std::string message) : _code(code), _message(std::move(message)) {}
  Status(StatusCode code, std::string message) : Status(static_cast<int>(code), std::move(message)) {}

  static Status Ok() { return {}; }

  bool ok() const { return _code == 0; }
  int code() const { return _code; }
  const std::string& message() const { return _message; }

 private:
  int _code = 0;
  std::string _message;
};

// A value or the Status that explains why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : _value(std::move(value)) {}
  Result(Status status) : _status(std::move(status)) { assert(!_status.ok()); }

  bool ok() const { return _value.has_value(); }
  const Status& status() const { return _status; }
  T& value() { assert(ok()); return *_value; }
  const T& value() const { assert(ok()); return *_value; }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

 private:
  std::optional<T> _value;
  Status _status;
};

}  // namespace fourinarow

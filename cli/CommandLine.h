// CommandLine: the one command-line style of the project's programs (fourinarow, fourinarow-server,
// fourinarow-rules), on CLI11. It sets the program name, the version, the help layout and footer, the
// wording of errors and the exit statuses; the Add* functions declare options whose values are
// checked here, in one place, so every program reports a bad value the same way.
//
//   cli::CommandLine commandLine({"fourinarow-rules", "The board's rules.", {}, "Exit status: ..."});
//   int columns = 7;
//   cli::AddNumber(commandLine.app(), "--cols", columns, {1, 9}, "columns of the board (default 7)");
//   if (std::optional<int> exit = commandLine.Parse(argc, argv, std::cout, std::cerr)) return *exit;
//
// Every value option takes "--name value" and "--name=value". Errors are one line on the error
// stream, "PROGRAM: MESSAGE", and the status is EXIT_USAGE; --help and --version print to the output
// stream and the status is 0.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fourinarow::cli {

// The exit status of a command line the program cannot use.
inline constexpr int EXIT_USAGE = 2;

struct ProgramInfo {
  std::string name;         // the program's name: the usage line and the prefix of every error
  std::string description;  // what the program does, under the usage lines
  // The usage lines under "Usage:"; empty: the program's name and "[options]".
  std::vector<std::string> usage;
  std::string footer;  // after the options: further notes and examples
};

// A command-line fault the program reports as it is worded: the value checks of the Add* functions
// throw it, and so may a program's own checks of the parsed values.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(std::string message) : CLI::ParseError("UsageError", std::move(message), EXIT_USAGE) {}
};

class CommandLine {
 public:
  explicit CommandLine(ProgramInfo info);

  // The parser, for the program's options, positionals and subcommands.
  CLI::App& app() { return _app; }
  const std::string& name() const { return _name; }

  // Gives a subcommand (made with app().add_subcommand) the same style, with its own usage lines
  // and footer.
  void Style(CLI::App& subcommand, std::vector<std::string> usage, std::string footer);

  // Parses the arguments (argv[0] is the program). Returns nothing when the program goes on, or the
  // status it exits with at once: 0 after --help (printed to `out`) or --version, EXIT_USAGE after
  // a fault (one line to `err`).
  std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

  // The --help text.
  std::string Help() const { return _app.help(); }

  // The one-line message for a parse fault, in the project's wording: "unknown option '--x' (see
  // --help)", "--x needs a value", "--x takes no value", or the UsageError's own text.
  std::string Message(const CLI::ParseError& error) const;

 private:
  std::string _name;
  CLI::App _app;
};

// A switch: `target` becomes true when given. A value ("--name=1") is refused.
CLI::Option* AddFlag(CLI::App& app, const std::string& name, bool& target, const std::string& description);

// An option with a value. `apply` takes the text and returns the empty string, or the complete error
// message ("--http needs HOST:PORT, e.g. 127.0.0.1:7350"). `valueName` shows in the help: "--db PATH".
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName,
                      const std::string& description, std::function<std::string(const std::string&)> apply);

enum class EmptyValue { Refused, Allowed };

// A text option. An empty text is refused ("--server needs a value") unless allowed.
CLI::Option* AddText(CLI::App& app, const std::string& name, std::string& target, const std::string& valueName,
                     const std::string& description, EmptyValue empty = EmptyValue::Refused);

// The numbers a number option accepts, both ends included. `what` names them in the error message;
// empty: "a whole number" for integer options, "a number" for the others.
template <typename T>
struct Range {
  Range(T min, T max, std::string what = {}) : min(min), max(max), what(std::move(what)) {}
  T min;
  T max;
  std::string what;
};

// Reads a whole decimal number (an optional '+' or '-', digits) or, for floating-point T, a decimal
// number; nothing else may follow. No range check beyond T's own.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
  T value{};
#ifdef __EMSCRIPTEN__
  // NOTE: the web build's C++ library has no floating-point from_chars: strtod reads the same forms
  // there (a leading space, which strtod would skip, is refused first).
  if constexpr (std::is_floating_point_v<T>) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t') return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(copy.c_str(), &end);
    if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
    value = static_cast<T>(parsed);
    return value;
  } else
#endif
  {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
  }
}

// "--cols needs a whole number from 1 to 9, got 'x'"; an upper end that is T's own limit is left
// out ("--seed needs a whole number from 0, got '-1'").
template <typename T>
std::string NumberMessage(const std::string& name, const Range<T>& range, std::string_view text) {
  auto show = [](T v) {
    if constexpr (std::is_floating_point_v<T>) {
      std::ostringstream out;
      out << v;
      return out.str();
    } else {
      return std::to_string(v);
    }
  };
  std::string what = !range.what.empty() ? range.what : std::is_integral_v<T> ? "a whole number" : "a number";
  std::string message = name + " needs " + what + " from " + show(range.min);
  if (range.max != std::numeric_limits<T>::max()) message += " to " + show(range.max);
  return message + ", got '" + std::string(text) + "'";
}

// A number option: the value must read as a number of T within `range`, else the option's error
// names it, the range and the text given.
template <typename T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::function<void(T)> store, Range<T> range,
                       const std::string& description, const std::string& valueName = "N") {
  return AddValue(app, name, valueName, description,
                  [name, range, store = std::move(store)](const std::string& text) -> std::string {
                    std::optional<T> value = ParseNumber<T>(text);
                    // Written so that a NaN is out of range too.
                    if (!value || !(*value >= range.min && *value <= range.max)) return NumberMessage(name, range, text);
                    store(*value);
                    return {};
                  });
}

template <typename T>
  requires std::is_arithmetic_v<T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, T& target, Range<T> range,
                       const std::string& description, const std::string& valueName = "N") {
  return AddNumber<T>(app, name, std::function<void(T)>([&target](T v) { target = v; }), std::move(range),
                      description, valueName);
}

template <typename T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::optional<T>& target, Range<T> range,
                       const std::string& description, const std::string& valueName = "N") {
  return AddNumber<T>(app, name, std::function<void(T)>([&target](T v) { target = v; }), std::move(range),
                      description, valueName);
}

}  // namespace fourinarow::cli

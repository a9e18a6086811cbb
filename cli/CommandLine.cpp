// CommandLine: the shared style of the programs' command lines, and the value checks.
#include "cli/CommandLine.h"

#include <sstream>

namespace fourinarow::cli {
namespace {

constexpr size_t OPTION_COLUMN = 26;

// The help layout: the usage lines first, then the description, the options and the footer.
class Formatter : public CLI::Formatter {
 public:
  explicit Formatter(std::vector<std::string> usage) : _usage(std::move(usage)) { column_width(OPTION_COLUMN); }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string text = "Usage:\n";
    if (_usage.empty()) text += "  " + name + " [options]\n";
    for (const std::string& line : _usage) text += "  " + line + "\n";
    return text;
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_usage(app, name);
    if (!app->get_description().empty()) out << "\n" << app->get_description() << "\n";
    out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
    if (!app->get_footer().empty()) out << "\n" << make_footer(app);
    return out.str();
  }

 private:
  std::vector<std::string> _usage;
};

// The option `name` ("--db") of the app or of one of its subcommands.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  if (const CLI::Option* option = app.get_option_no_throw(name)) return option;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (const CLI::Option* option = FindOption(*sub, name)) return option;
  return nullptr;
}

// The option's name at the start of one of CLI11's messages ("--matches: 1 required TEXT missing").
std::string LeadingName(const std::string& message) {
  return message.substr(0, message.find_first_of(": "));
}

// Whether --help was given to the app or to one of its chosen subcommands. CLI11 checks the values
// before it looks at the help flag; here the help wins over a fault anywhere on the line.
bool HelpAsked(const CLI::App& app) {
  if (const CLI::Option* help = app.get_help_ptr(); help && help->count() > 0) return true;
  for (const CLI::App* sub : app.get_subcommands())
    if (HelpAsked(*sub)) return true;
  return false;
}

void ApplyStyle(CLI::App& app, std::vector<std::string> usage) {
  app.formatter(std::make_shared<Formatter>(std::move(usage)));
  app.set_help_flag("-h,--help", "print this help and exit");
  // A repeated option keeps its last value, as a later word on a command line usually overrides.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace

CommandLine::CommandLine(ProgramInfo info) : _name(info.name), _app(info.description, info.name) {
  ApplyStyle(_app, std::move(info.usage));
  _app.footer(std::move(info.footer));
  _app.set_version_flag("--version", _name + " " + FOURINAROW_VERSION, "print the version and exit");
}

void CommandLine::Style(CLI::App& subcommand, std::vector<std::string> usage, std::string footer) {
  ApplyStyle(subcommand, std::move(usage));
  subcommand.footer(std::move(footer));
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    _app.clear();  // nothing left from an earlier parse
    // CLI11 reads "--name=" as "--name" and would take the next word as the value.
    for (int i = 1; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (arg == "--") break;
      if (arg.size() > 3 && arg.starts_with("--") && arg.ends_with('=')) {
        std::string name(arg.substr(0, arg.size() - 1));
        if (const CLI::Option* option = FindOption(_app, name); option && option->get_items_expected_max() > 0)
          throw UsageError(name + " needs a value");
      }
    }
    _app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << _app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << _app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    if (HelpAsked(_app)) {
      out << _app.help();
      return 0;
    }
    err << _name << ": " << Message(error) << "\n";
    return EXIT_USAGE;
  }
  return std::nullopt;
}

std::string CommandLine::Message(const CLI::ParseError& error) const {
  const std::string message = error.what();
  if (dynamic_cast<const UsageError*>(&error)) return message;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    std::vector<std::string> extras = _app.remaining(true);
    if (extras.empty()) return message;
    const std::string& first = extras.front();
    return (first.starts_with("-") ? "unknown option '" : "unexpected argument '") + first + "' (see --help)";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    if (message.find("flag override") != std::string::npos) {
      // This message names the flag without its dashes.
      std::string name = LeadingName(message);
      if (!name.starts_with('-')) name.insert(0, name.size() == 1 ? "-" : "--");
      return name + " takes no value";
    }
    if (message.find("missing") != std::string::npos) return LeadingName(message) + " needs a value";
  }
  return message;
}

CLI::Option* AddFlag(CLI::App& app, const std::string& name, bool& target, const std::string& description) {
  CLI::Option* option = app.add_flag(name, target, description);
  option->disable_flag_override();
  return option;
}

CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName,
                      const std::string& description, std::function<std::string(const std::string&)> apply) {
  CLI::Option* option = app.add_option_function<std::string>(
      name,
      [apply = std::move(apply)](const std::string& text) {
        if (std::string fault = apply(text); !fault.empty()) throw UsageError(fault);
      },
      description);
  option->type_name(valueName);
  return option;
}

CLI::Option* AddText(CLI::App& app, const std::string& name, std::string& target, const std::string& valueName,
                     const std::string& description, EmptyValue empty) {
  return AddValue(app, name, valueName, description, [name, &target, empty](const std::string& text) -> std::string {
    if (text.empty() && empty == EmptyValue::Refused) return name + " needs a value";
    target = text;
    return {};
  });
}

}  // namespace fourinarow::cli

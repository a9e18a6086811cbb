// Parsed: what a program's command line leaves it to do, without the parser's headers.
//
//   cli::Parsed<ServerOptions> parsed = ParseServerOptions(argc, argv, std::cout, std::cerr);
//   if (!parsed.options) return parsed.exitStatus;   // the help, the version or an error is printed
#pragma once

#include <optional>
#include <utility>

namespace fourinarow::cli {

template <typename Options>
struct Parsed {
  static Parsed Run(Options options) { return {std::move(options), 0}; }
  static Parsed Exit(int status) { return {std::nullopt, status}; }

  std::optional<Options> options;  // absent: the program exits at once with `exitStatus`
  int exitStatus = 0;              // 0 after --help or --version, EXIT_USAGE after a fault
};

}  // namespace fourinarow::cli

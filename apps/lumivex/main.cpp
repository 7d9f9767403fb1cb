// lumivex: the library from the command line. Subcommands open any of the
// library's files (info, dump, dot), move data between CSV and pattern
// files (import, export), train each kind of network on a user's data
// (train), apply it (run) and draw the results (map, curve). Each
// subcommand registers and checks its own options (Options.h); this file
// parses the line and reports what fails.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Options.h"
#include "PlatformConsole.h"
#include "PlatformErrors.h"
#include "PlatformFormat.h"
#include "Text.h"

namespace {

using namespace lumivex::cli;

// An unknown subcommand or kind of network is named, rather than reported
// as a missing subcommand: status 2, else 0.
int RefuseUnknownNames(CLI::App& app, int argc, char** argv) {
  for (int level = 1, at = 1; level <= 2 && at < argc; ++level, ++at) {
    const std::string name = argv[at];
    if (name.empty() || name.front() == '-') break;
    if (level == 2 && std::string(argv[1]) != "train") break;
    CLI::App* parent = level == 1 ? &app : app.get_subcommand("train");
    try {
      parent->get_subcommand(name);
    } catch (const CLI::OptionNotFound&) {
      std::string names;
      for (const CLI::App* command : parent->get_subcommands({})) names += (names.empty() ? "" : ", ") + command->get_name();
      std::fprintf(stderr, "lumivex: \"%s\" is not a %s (%s; see --help)\n", name.c_str(),
                   level == 1 ? "subcommand" : "kind of network", names.c_str());
      return 2;
    }
  }
  return 0;
}

int Main(int argc, char** argv) {
  // Numbers are written with '.' whatever the user's locale says.
  lumivex::SetDecimalSeparator('.');
  CLI::App app{"lumivex: train and use classic neural networks (Adaline, backpropagation, "
               "self-organizing map, BAM) on your own data"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help for every subcommand");
  const std::vector<TSubcommand> subcommands = AddSubcommands(app);
  if (const int status = RefuseUnknownNames(app, argc, argv); status != 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "lumivex: %s (see --help)\n", e.what());
    return 2;
  }
  try {
    for (const TSubcommand& subcommand : subcommands) {
      if (*subcommand.App) return subcommand.Run();
    }
  } catch (const TUserError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex: %s\n", error.what());
    return 1;
  } catch (const lumivex::Exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Main(argc, argv);
    // Output lost anywhere (a full disk, a closed pipe) is found here at the
    // latest: the error flag of standard output stays set.
    lumivex::ConsoleFlush();
    return status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lumivex: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumivex: %s\n", error.what());
  }
  return 1;
}

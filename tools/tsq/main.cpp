// tsq: makes, shows, checks, fills, exports, compacts, recovers, compares and merges Tessra database files.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win_base.h"
#include "tools/tsq/check.h"
#include "tools/tsq/compact.h"
#include "tools/tsq/console.h"
#include "tools/tsq/create.h"
#include "tools/tsq/csv_input.h"
#include "tools/tsq/diff.h"
#include "tools/tsq/dump.h"
#include "tools/tsq/export.h"
#include "tools/tsq/help.h"
#include "tools/tsq/ids.h"
#include "tools/tsq/import.h"
#include "tools/tsq/merge.h"
#include "tools/tsq/recover.h"
#include "tools/tsq/tsq_file.h"

namespace {

using tsq::Console;
using tsq::exitDone;
using tsq::exitFailure;
using tsq::exitProblems;

// The parsed command line: each known option as a flag or an optional value, and every other
// argument kept in order as an operand.
struct Arguments {
  std::vector<std::string> positional;
  bool force = false;
  bool json = false;
  bool help = false;
  bool version = false;
  bool ids = false;       // export --id
  bool bom = false;       // export --bom
  bool update = false;    // import --update
  bool dryRun = false;    // import --dry-run
  std::optional<std::string> delimiter;  // import --delimiter C
  std::optional<std::string> prefer;     // merge --prefer mine|theirs
  std::optional<std::string> password;
  // Only the first unknown option is kept; main reports it before it looks at `--version`,
  // `--help` or the command, so `tsq --version --x` fails.
  std::string badOption;  // the first option tsq does not know
};

// Returns nullopt only when `--delimiter`, `--prefer` or `--password` is the last argument and has
// no value; unknown options do not fail here but are left in badOption.
std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--force") {
      args.force = true;
    } else if (arg == "--json") {
      args.json = true;
    } else if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--version") {
      args.version = true;
    } else if (arg == "--id") {
      args.ids = true;
    } else if (arg == "--bom") {
      args.bom = true;
    } else if (arg == "--update") {
      args.update = true;
    } else if (arg == "--dry-run") {
      args.dryRun = true;
    } else if (arg == "--delimiter" || arg == "--prefer") {
      // The next argument is taken as the value even when it starts with a dash, so `--delimiter
      // -` gives the delimiter "-".
      if (i + 1 >= argc) return std::nullopt;
      (arg == "--delimiter" ? args.delimiter : args.prefer) = argv[++i];
    } else if (arg.rfind("--delimiter=", 0) == 0) {
      // 12 is the length of "--delimiter=", as 9 is of "--prefer=" and 11 of "--password=" below;
      // an `=` with nothing after it stores an empty string.
      args.delimiter = arg.substr(12);
    } else if (arg.rfind("--prefer=", 0) == 0) {
      args.prefer = arg.substr(9);
    } else if (arg == "--password") {
      if (i + 1 >= argc) return std::nullopt;
      args.password = argv[++i];
    } else if (arg.rfind("--password=", 0) == 0) {
      args.password = arg.substr(11);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not an option: the size check sends it to the operands.
      if (args.badOption.empty()) args.badOption = arg;
    } else {
      args.positional.push_back(arg);
    }
  }
  return args;
}

int usage() {
  std::cerr << "tsq: bad command line; tsq --help explains it\n";
  return exitFailure;
}

int unknownCommand(const std::string& command) {
  std::cerr << "tsq: unknown command \"" << command << "\"; tsq --help lists the commands\n";
  return exitFailure;
}

// "all" gives the overview followed by every command's page.
int help(const std::string& command) {
  // No topic prints the overview alone.
  if (command.empty()) {
    std::cout << tsq::overviewHelp();
    return exitDone;
  }
  if (command == "all") {
    std::cout << tsq::overviewHelp();
    for (std::string_view name : tsq::commandNames()) std::cout << "\n" << tsq::commandHelp(name);
    return exitDone;
  }
  std::string_view page = tsq::commandHelp(command);
  // A name with no help page is an unknown command and gives exitFailure.
  if (page.empty()) return unknownCommand(command);
  std::cout << page;
  return exitDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> args = parseArguments(argc, argv);
  if (!args) return usage();
  const std::vector<std::string>& operands = args->positional;
  if (!args->badOption.empty()) {
    std::cerr << "tsq: unknown option " << args->badOption << "; tsq --help explains the options\n";
    return exitFailure;
  }
  if (args->version) {
    std::cout << "tsq (Tessra) " TSQ_VERSION "\n";
    return exitDone;
  }
  // `--help` wins over any command: `tsq --help dump` prints dump's page, and operands after the
  // first are ignored.
  if (args->help) return help(operands.empty() ? std::string() : operands[0]);
  // Without a command, the overview, on standard error as a bad command line.
  if (operands.empty()) {
    std::cerr << tsq::overviewHelp();
    return exitFailure;
  }
  const std::string& command = operands[0];
  const std::size_t count = operands.size() - 1;
  // "help" is accepted as a command although it has no page of its own.
  if (command != "help" && tsq::commandHelp(command).empty()) return unknownCommand(command);
  // `tsq help dump` acts as `tsq --help dump`; with `--force`, `--json` or two or more topics it
  // matches no command below and ends as a bad command line.
  if (command == "help" && count <= 1 && !args->force && !args->json) return help(count == 1 ? operands[1] : "");

  // The password is set before any command opens a file.
  if (args->password) tsq::setPassword(platform::fromUtf8(*args->password));
  // The third value tells Console whether standard error is a terminal.
  Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  // Commands that take neither `--force` nor `--json` run only when this is true.
  const bool plain = !args->force && !args->json;
  // Options only some commands take.
  const bool exportOnly = args->ids || args->bom;
  const bool importOnly = args->update || args->dryRun || args->delimiter.has_value();
  const bool mergeOnly = args->prefer.has_value();
  // For example, `tsq dump --id x` is refused here, before any file is opened.
  if ((exportOnly && command != "export") || (importOnly && command != "import") || (mergeOnly && command != "merge"))
    return usage();
  // Stays 0 when no `--delimiter` is given, and import receives it as it is.
  char delimiter = 0;
  if (args->delimiter && !tsq::delimiterFromOption(*args->delimiter, delimiter)) {
    std::cerr << "tsq: --delimiter takes one character (or \"tab\"), not \"" << *args->delimiter << "\"\n";
    return exitFailure;
  }
  // Stays empty without `--prefer`; merge then refuses to write when it meets a conflict.
  std::optional<tsq::Side> prefer;
  if (args->prefer) {
    if (*args->prefer == "mine") prefer = tsq::Side::Mine;
    else if (*args->prefer == "theirs") prefer = tsq::Side::Theirs;
    else {
      std::cerr << "tsq: --prefer takes mine or theirs, not \"" << *args->prefer << "\"\n";
      return exitFailure;
    }
  }
  // count leaves out the command itself. Each command needs an exact number of operands and
  // accepts only its own options, so `create` takes two operands and `--force` but refuses
  // `--json`.
  if (command == "create" && count == 2 && !args->json) return tsq::createCommand(operands[1], operands[2], args->force, console);
  if (command == "dump" && count == 1 && !args->force) return tsq::dumpCommand(operands[1], args->json, console);
  if (command == "check" && count == 1 && plain) return tsq::checkCommand(operands[1], console);
  if (command == "import" && count == 2 && plain)
    return tsq::importCommand(operands[1], operands[2], console, {args->update, args->dryRun, delimiter});
  // With one operand, export receives an empty string as its output path.
  if (command == "export" && (count == 1 || count == 2) && !args->json)
    return tsq::exportCommand(operands[1], count == 2 ? operands[2] : std::string(), args->force, console,
                              {args->ids, args->bom});
  if (command == "ids" && count == 1 && plain) return tsq::idsCommand(operands[1], console);
  if (command == "diff" && count == 2 && plain) return tsq::diffCommand(operands[1], operands[2], console);
  // The operands are BASE, MINE and THEIRS, and then the output file.
  if (command == "merge" && count == 4 && !args->json)
    return tsq::mergeCommand({operands[1], operands[2], operands[3]}, operands[4], prefer, args->force, console);
  if (command == "compact" && count == 1 && plain) return tsq::compactCommand(operands[1], console);
  if (command == "recover" && count == 2 && !args->json)
    return tsq::recoverCommand(operands[1], operands[2], args->force, console);
  // Reached by a known command with the wrong operand count or an option it does not take.
  return usage();
}

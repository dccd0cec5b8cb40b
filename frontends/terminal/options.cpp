/*
 * Turns the terminal front-end's arguments into Options, or nullopt with a message. Options are
 * read until the first argument not starting with '-' or until "--"; the rest becomes the
 * program's own command line through joinArguments. Options that take a value read the next
 * argument, and numeric ones go through parseNumber with their allowed range. Web-only options are
 * only noted during the loop, and --web and the token rules are checked once every option has been
 * seen, so the order of options does not matter.
 */
#include "frontends/terminal/options.h"

#include <charconv>
#include <string_view>

#include "platform/text.h"

namespace terminal {

namespace {

// Succeeds only when the whole text is a base-10 integer within [low, high]; empty text, trailing
// characters ("320px"), overflow or a leading '+' fail, and out is left untouched on failure.
bool parseNumber(std::string_view text, int low, int high, int& out) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

// "WxH" with each side between 64 and 4096 pixels.
bool parseScreen(std::string_view text, platform::ScreenConfig& screen) {
  // Splits at the first 'x': "240x320" gives 240 and 320, while "240x320x2" fails because "320x2"
  // has trailing text.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  return parseNumber(text.substr(0, x), 64, 4096, screen.width) &&
         parseNumber(text.substr(x + 1), 64, 4096, screen.height);
}

// One argument (a path, "/f") is the command line as it stands, spaces and
// all. More are joined with spaces, one holding a space quoted.
std::u16string joinArguments(int first, int argc, const char* const* argv) {
  // A lone argument is kept exactly, so "my db.tsq" gets no quotes; with two arguments, "my
  // db.tsq" and "/f", the line is "\"my db.tsq\" /f".
  if (argc - first == 1) return platform::fromUtf8(argv[first]);
  std::u16string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += u' ';
    const std::u16string argument = platform::fromUtf8(argv[i]);
    const bool quote = argument.find(u' ') != std::u16string::npos;
    if (quote) line += u'"';
    line += argument;
    if (quote) line += u'"';
  }
  return line;
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  Options options;
  // Remembers the last web-only option seen, so its name can be reported after the loop, when it
  // is known whether --web appeared anywhere.
  std::string_view webOnly;  // an option that means nothing without --web
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      options.commandLine = joinArguments(i + 1, argc, argv);
      break;
    }
    // The first argument that is no option (a database's path, or "/f")
    // starts the program's own command line.
    if (arg.empty() || arg[0] != '-') {
      options.commandLine = joinArguments(i, argc, argv);
      break;
    }
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--web") {
      options.web = true;
      continue;
    }
    // Any other dash argument is rejected here, before a value is read.
    const bool takesValue = arg == "--home" || arg == "--device" || arg == "--locale" || arg == "--screen" ||
                            arg == "--dpi" || arg == "--port" || arg == "--listen" || arg == "--token" ||
                            arg == "--token-file";
    if (!takesValue) {
      error = "unknown option: " + std::string(arg);
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    // The pre-increment consumes the value so the loop does not parse it as an option; a value
    // that starts with '-' is accepted.
    const std::string value = argv[++i];
    if (arg == "--home") {
      options.home = value;
    } else if (arg == "--device") {
      options.device = value;
    } else if (arg == "--locale") {
      options.locale = value;
    } else if (arg == "--port") {
      if (!parseNumber(value, 0, 65535, options.port)) {
        error = "--port wants a number from 0 to 65535";
        return std::nullopt;
      }
      webOnly = arg;
    } else if (arg == "--listen") {
      options.listen = value;
      webOnly = arg;
    } else if (arg == "--token") {
      options.token = value;
      webOnly = arg;
    } else if (arg == "--token-file") {
      options.tokenFile = value;
      webOnly = arg;
    } else if (arg == "--screen") {
      if (!parseScreen(value, options.screen)) {
        error = "--screen wants WxH, for example 240x320";
        return std::nullopt;
      }
    } else if (!parseNumber(value, 48, 480, options.screen.dpi)) {
      error = "--dpi wants a number from 48 to 480";
      return std::nullopt;
    }
  }
  // Checked after the loop: when one of the two is given twice, only its last value counts.
  if (options.token && options.tokenFile) {
    error = "--token and --token-file cannot both be given";
    return std::nullopt;
  }
  // Reports only the last web-only option seen, even if several were given without --web.
  if (!webOnly.empty() && !options.web) {
    error = std::string(webOnly) + " needs --web";
    return std::nullopt;
  }
  return options;
}

std::string usage(const std::string& program) {
  return "usage: " + program +
         " [--home DIR] [--device DIR] [--locale ID] [--screen WxH] [--dpi N]\n"
         "       [--web [--port N] [--listen ADDR] [--token-file F]] [FILE.tsq | /f]\n"
         "  --home DIR     the program folder (where the databases lie)\n"
         "  --device DIR   the phone's root folder for its own files\n"
         "  --locale ID    the phone's locale, e.g. en_US or de_DE\n"
         "  --screen WxH   the phone's screen in pixels (default 240x320)\n"
         "  --dpi N        the screen's dots per inch (default 96)\n"
         "  --web          show the phone in a web browser instead of the terminal: prints\n"
         "                 http://127.0.0.1:PORT/?token=TOKEN, the address to open\n"
         "  --port N       the port to serve on (default 0: a free one)\n"
         "  --listen ADDR  the address to serve on (default 127.0.0.1, this computer only)\n"
         "  --token-file F the secret the address carries, read from F, which only its owner may\n"
         "                 read (default: TESSRA_TOKEN, else 128 fresh random bits)\n"
         "  --token T      the same from the command line, which every user of the computer\n"
         "                 sees: for throwaway tests only\n"
         "  FILE.tsq       a database to copy into the program folder and open\n"
         "  /f             make the running instance list its databases afresh\n"
         "  -- ARGS        the program's own command line, when it starts with '-'\n";
}

}  // namespace terminal

#include "frontends/driver/driver.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/emulator.h"
#include "platform/instances/instances.h"
#include "platform/text.h"

namespace driver {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool parseNumber(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// Day of the week (0 = Sunday) of a Gregorian date.
WORD weekday(int year, int month, int day) {
  static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return static_cast<WORD>((year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
}

}  // namespace

bool parseKeyScript(std::string_view script, std::vector<ScriptKey>* keys, std::string* error) {
  std::size_t i = 0;
  while (i < script.size()) {
    if (isSpace(script[i])) {
      ++i;
      continue;
    }
    if (script[i] == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < script.size()) {
        char c = script[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < script.size()) c = script[i++];
        text.push_back(c);
      }
      if (!closed) {
        *error = "unterminated text in the key script";
        return false;
      }
      const std::u16string units = platform::fromUtf8(text);
      for (std::size_t k = 0; k < units.size(); ++k) {
        platform::KeyEvent event{platform::Key::Char, units[k]};
        // A character beyond the Basic Multilingual Plane is one key: its pair.
        if (units[k] >= 0xD800 && units[k] <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
            units[k + 1] <= 0xDFFF) {
          event.low = units[++k];
        }
        std::u16string shown(1, event.ch);
        if (event.low != 0) shown += event.low;
        keys->push_back(ScriptKey{event, "\"" + platform::toUtf8(shown) + "\""});
      }
      continue;
    }
    std::size_t end = i;
    while (end < script.size() && !isSpace(script[end])) ++end;
    std::string_view word = script.substr(i, end - i);
    i = end;
    if (word == "Serve") {
      keys->push_back(ScriptKey{platform::KeyEvent{platform::Key::None, 0}, "Serve", true});
      continue;
    }
    const std::optional<platform::KeyEvent> named = platform::keyNamed(word);
    if (!named) {
      *error = "unknown key: " + std::string(word);
      return false;
    }
    keys->push_back(ScriptKey{*named, std::string(word)});
  }
  return true;
}

std::optional<SYSTEMTIME> parseTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!parseNumber(text.substr(0, 4), &year) || !parseNumber(text.substr(5, 2), &month) ||
      !parseNumber(text.substr(8, 2), &day) || !parseNumber(text.substr(11, 2), &hour) ||
      !parseNumber(text.substr(14, 2), &minute) || !parseNumber(text.substr(17, 2), &second))
    return std::nullopt;
  static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return SYSTEMTIME{static_cast<WORD>(year), static_cast<WORD>(month), weekday(year, month, day),
                    static_cast<WORD>(day),  static_cast<WORD>(hour),  static_cast<WORD>(minute),
                    static_cast<WORD>(second), 0};
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  auto value = [&](int& i, const std::string& option, std::string* out) {
    if (i + 1 >= argc) {
      *error = "missing value for " + option;
      return false;
    }
    *out = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string v;
    // After "--", or from the first argument that is no option (a
    // database's path, "/f"), the arguments are the program's command line.
    if (arg == "--" || arg.empty() || arg[0] != '-') {
      std::string line;
      for (int j = arg == "--" ? i + 1 : i; j < argc; ++j) {
        if (!line.empty()) line += ' ';
        line += argv[j];
      }
      options->commandLine = platform::fromUtf8(line);
      return true;
    }
    if (arg == "--help") {
      options->help = true;
    } else if (arg == "--trace") {
      options->trace = true;
    } else if (arg == "--busy") {
      options->busy = true;
    } else if (arg == "--marks") {
      options->marks = true;
    } else if (arg == "--keys") {
      if (!value(i, arg, &v) || !parseKeyScript(v, &options->keys, error)) return false;
    } else if (arg == "--keys-file") {
      if (!value(i, arg, &v)) return false;
      std::ifstream in(v, std::ios::binary);
      if (!in) {
        *error = "cannot read the key file " + v;
        return false;
      }
      std::ostringstream text;
      text << in.rdbuf();
      if (!parseKeyScript(text.str(), &options->keys, error)) return false;
    } else if (arg == "--home") {
      if (!value(i, arg, &v)) return false;
      options->home = v;
    } else if (arg == "--device") {
      if (!value(i, arg, &v)) return false;
      options->device = v;
    } else if (arg == "--locale") {
      if (!value(i, arg, &v)) return false;
      options->locale = v;
    } else if (arg == "--now") {
      if (!value(i, arg, &v)) return false;
      auto time = parseTime(v);
      if (!time) {
        *error = "bad time for --now (YYYY-MM-DD HH:MM:SS): " + v;
        return false;
      }
      options->now = *time;
    } else if (arg == "--screen") {
      if (!value(i, arg, &v)) return false;
      std::size_t x = v.find('x');
      int width = 0, height = 0;
      if (x == std::string::npos || !parseNumber(std::string_view(v).substr(0, x), &width) ||
          !parseNumber(std::string_view(v).substr(x + 1), &height) || width < 48 || height < 88 || width > 4000 ||
          height > 4000) {
        *error = "bad screen size for --screen (WxH): " + v;
        return false;
      }
      options->screen.width = width;
      options->screen.height = height;
    } else if (arg == "--dpi") {
      if (!value(i, arg, &v)) return false;
      int dpi = 0;
      if (!parseNumber(v, &dpi) || dpi < 48 || dpi > 960) {
        *error = "bad dots per inch for --dpi: " + v;
        return false;
      }
      options->screen.dpi = dpi;
    } else {
      *error = "unknown option: " + arg;
      return false;
    }
  }
  return true;
}

std::string screenText(const platform::ScreenImage& screen, bool marks) {
  return marks ? screen.markedText() : screen.text();
}

std::string usage() {
  return "usage: tessra-drive [--keys SCRIPT | --keys-file FILE] [--trace [--busy]] [--marks] [--home DIR]\n"
         "                    [--device DIR] [--locale ID] [--now \"YYYY-MM-DD HH:MM:SS\"] [--screen WxH] [--dpi N]"
         " [FILE.tsq | /f]\n"
         "Runs the program headless, presses the script's keys and prints the screen.\n"
         "  --keys SCRIPT    keys: SoftLeft SoftRight Back Up Down Left Right Action, 0-9 * #,\n"
         "                   PageUp PageDown Home End (a list moves by a page, to its ends; an\n"
         "                   edit box's caret to its start, its end), ShiftHome ShiftEnd (select),\n"
         "                   Escape (Cancel in a dialog and on the Editing screen, Back elsewhere),\n"
         "                   \"text\" (typed character by character; \\ takes the next one as it is),\n"
         "                   and Serve: no key, but serve the requests of other instances for up\n"
         "                   to 10 seconds, until one sent a message to or activated a window\n"
         "  --keys-file FILE the key script from a file\n"
         "  --trace          print the screen after every key, and where an Internal error\n"
         "                   arose under the key that led to it\n"
         "  --busy           with --trace, also print the screen as the wait cursor appears\n"
         "                   (long work: a sort, opening a database) under \"-- busy --\"\n"
         "  --marks          start each line with '>' where the row shows the selection\n"
         "  --home DIR       the program folder (as TESSRA_HOME)\n"
         "  --device DIR     the phone's root folder; runs that share it see each other as\n"
         "                   running instances (default: a fresh one of this run's own)\n"
         "  --locale ID      the phone's locale (default en_US)\n"
         "  --now TIME       the phone's fixed clock\n"
         "  --screen WxH, --dpi N   the screen\n"
         "  FILE.tsq, /f     the program's own command line: a database to copy into the\n"
         "                   program folder and open, or /f (list the databases afresh)\n"
         "  -- ARGS          the program's own command line, when it starts with '-'\n";
}

namespace {

void printScreen(const std::string* header, bool marks) {
  if (header != nullptr) std::fputs(header->c_str(), stdout);
  std::fputs(screenText(platform::renderScreen(), marks).c_str(), stdout);
}

// The run's own phone root folder when no --device was given.
std::string privateDevice;

// Where it is made: TMPDIR when set; else a memory-backed folder when there
// is one, since making and removing a folder on a disk that others keep busy
// can take longer than the whole run; else /tmp.
std::string privateDeviceParent() {
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != 0) return value;
  }
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

void makePrivateDevice() {
  std::string pattern = privateDeviceParent() + "/tessra-drive-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (::mkdtemp(name.data()) == nullptr) return;  // the platform's default root then
  privateDevice = name.data();
  platform::setDeviceRoot(privateDevice);
}

// Every way out: other instances stop seeing this one, and the private root
// folder goes.
void leave() {
  platform::instances::withdraw();
  if (!privateDevice.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(privateDevice, ignored);
  }
}

// The Serve pseudo-key: true when another instance's message or activation
// was handled in time.
bool serveOtherInstances() {
  if (platform::instances::requestFd() < 0) return false;  // no window: nobody can reach this run
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(serveTimeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (platform::instances::serve(static_cast<int>(left))) return true;
  }
}

}  // namespace

int runDriver(int argc, char** argv, MainRoutine main, TraceNote note, ScriptEnd end) {
  static Options options;
  static TraceNote traceNote = nullptr;
  traceNote = note;
  static ScriptEnd scriptEnd = nullptr;
  scriptEnd = end;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "tessra-drive: %s\n%s", error.c_str(), usage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  platform::configureScreen(options.screen);
  platform::setFixedLocalTime(options.now);
  platform::setLocale(options.locale);
  if (options.home) platform::setProgramFolder(*options.home);
  if (options.device) {
    platform::setDeviceRoot(*options.device);
  } else {
    makePrivateDevice();
  }

  // The program asks for a key each time it waits for input: that is when
  // the trace shows the screen the previous key led to. With no key left the
  // screen is printed and the process ends, without running more app code.
  static std::size_t next = 0;
  // The wait cursor has gone by the next wait for a key: with --busy the
  // trace shows the screen as it appeared.
  if (options.trace && options.busy) {
    platform::setBusyHandler([] {
      const std::string header = "-- busy --\n";
      printScreen(&header, options.marks);
    });
  }
  // The script's next key is always there at once: like a user who never
  // pauses, it leaves the program no idle time, so work kept for idle time
  // is done by whatever needs it first (a change finishes the file's check).
  platform::setKeyWaiting([] { return true; });
  platform::setInputSource([]() -> std::optional<platform::KeyEvent> {
    if (options.trace) {
      std::string header = next == 0 ? std::string("-- start --\n")
                                     : "-- key " + std::to_string(next) + ": " + options.keys[next - 1].name + " --\n";
      if (traceNote != nullptr) header += traceNote();
      printScreen(&header, options.marks);
    }
    if (next >= options.keys.size()) {
      if (!options.trace) printScreen(nullptr, options.marks);
      std::fflush(stdout);
      if (scriptEnd != nullptr) scriptEnd();
      leave();
      std::_Exit(0);
    }
    const ScriptKey& key = options.keys[next++];
    if (key.serve) {
      if (!serveOtherInstances())
        std::fprintf(stderr, "tessra-drive: Serve: no other instance sent a message within %d seconds\n",
                     serveTimeoutMs / 1000);
      // The loop looks at its queue again: the request may have queued work.
      return platform::KeyEvent{platform::Key::None, 0};
    }
    return key.event;
  });

  main(reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000}), options.commandLine.c_str());
  // The program ended before the script did: show what is left, and why
  // when the program said.
  printScreen(nullptr, options.marks);
  std::fflush(stdout);
  if (const std::u16string said = platform::exitNote(); !said.empty())
    std::fprintf(stderr, "tessra-drive: %s\n", platform::toUtf8(said).c_str());
  leave();
  return 0;
}

}  // namespace driver

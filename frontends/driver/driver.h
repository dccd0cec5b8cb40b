// The headless driver: runs a main routine in process on a phone with a
// fixed clock, locale and screen, feeds it a key script and prints the
// screen as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/phone.h"
#include "platform/win_types.h"

namespace driver {

using MainRoutine = int (*)(HINSTANCE instance, const char16_t* commandLine);

// What the program has to say about the key just handled beyond its
// screen: lines (each ending in '\n') that the trace prints under the key's
// header, or "".
using TraceNote = std::string (*)();

// Called once the script is used up, just before the process ends without
// running more of the program: lets the program let go of what it would
// otherwise leave behind on the disk (nothing it is editing is saved).
using ScriptEnd = void (*)();

// One key of a script, with the name the trace shows for it.
struct ScriptKey {
  platform::KeyEvent event;
  std::string name;
  // The pseudo-key Serve: no key, but a wait for another instance (see below).
  bool serve = false;
};

// How long Serve waits for another instance's request.
constexpr int serveTimeoutMs = 10000;

// Parses a key script: `SoftLeft SoftRight Back Up Down Left Right Action`,
// `PageUp PageDown Home End Escape ShiftHome ShiftEnd`,
// `0`-`9`, `*`, `#`, and "text" typed character by character (a backslash
// takes the next character as it is). `Serve` presses no key: the program
// serves other running instances (that share its --device folder) for up to
// 10 seconds, until one of them sent a message to or activated one of its
// windows, and then the script goes on. False with a message for anything
// else.
bool parseKeyScript(std::string_view script, std::vector<ScriptKey>* keys, std::string* error);

struct Options {
  std::vector<ScriptKey> keys;
  bool trace = false;
  bool busy = false;
  bool marks = false;
  std::optional<std::string> home;
  std::optional<std::string> device;
  std::string locale = "en_US";
  SYSTEMTIME now{2026, 1, 4, 15, 10, 30, 0, 0};
  platform::ScreenConfig screen;
  std::u16string commandLine;
  bool help = false;
};

// The driver's usage text, for --help and a bad command line.
std::string usage();

// Parses the command line (argv[0] is the program). False with a message
// for an unknown option, a bad value or a bad key.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Parses "YYYY-MM-DD HH:MM:SS" into a calendar time (with its weekday).
std::optional<SYSTEMTIME> parseTime(std::string_view text);

// The screen as text, one line per row; with marks, as
// ScreenImage::markedText gives it.
std::string screenText(const platform::ScreenImage& screen, bool marks);

// The whole driver: parse, set up the phone, run. Exits the process (after
// printing the screen) once the script is used up; returns 2 for a bad
// command line, 0 when the main routine ended before the script did (the
// screen printed then is blank when no window is left). Without --device the
// run gets a phone root folder of its own, removed at the end, so that runs
// never see each other.
// With --trace, note's lines follow each header; with --busy as well, the
// screen as the wait cursor appeared is printed under a line "-- busy --",
// between the key's header and the screen after it. The program's exit note
// (platform::exitNote) goes to standard error when it ended by itself.
// end, when given, runs once the script is used up.
int runDriver(int argc, char** argv, MainRoutine main, TraceNote note = nullptr, ScriptEnd end = nullptr);

}  // namespace driver

// The terminal front-end's translations: keys, colours and its command line.
#include <curses.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontends/terminal/colours.h"
#include "frontends/terminal/keys.h"
#include "frontends/terminal/options.h"

namespace {

using platform::Key;
using terminal::KeyAction;

// Each case feeds translateKey a code and a flag telling whether curses reported it as a key
// constant rather than a character. The same number means different things by that flag, which is
// why 27, 12, 18 and 127 pass false while KEY_ codes pass true.
TEST(TerminalKeys, MapOntoThePhonesKeys) {
  struct Case {
    wint_t code;
    bool functionKey;
    KeyAction action;
    Key key;
    char16_t ch;
  };
  // Several codes share one result: Ctrl-L and F1 are both SoftLeft, 127 and KEY_BACKSPACE are
  // both Back, and CR, LF and KEY_ENTER are all Action. A code point above 0x10FFFF, or a lone low
  // surrogate such as 0xDC00, is ignored rather than typed.
  const Case cases[] = {
      {KEY_F(1), true, KeyAction::Press, Key::SoftLeft, 0},
      {KEY_F(2), true, KeyAction::Press, Key::SoftRight, 0},
      {27, false, KeyAction::Press, Key::Escape, 0},
      {12, false, KeyAction::Press, Key::SoftLeft, 0},   // Ctrl-L
      {18, false, KeyAction::Press, Key::SoftRight, 0},  // Ctrl-R
      {KEY_PPAGE, true, KeyAction::Press, Key::PageUp, 0},
      {KEY_NPAGE, true, KeyAction::Press, Key::PageDown, 0},
      {KEY_HOME, true, KeyAction::Press, Key::Home, 0},
      {KEY_END, true, KeyAction::Press, Key::End, 0},
      {0x4E2D, false, KeyAction::Press, Key::Char, u'\u4E2D'},
      {KEY_BACKSPACE, true, KeyAction::Press, Key::Back, 0},
      {127, false, KeyAction::Press, Key::Back, 0},
      {KEY_UP, true, KeyAction::Press, Key::Up, 0},
      {KEY_DOWN, true, KeyAction::Press, Key::Down, 0},
      {KEY_LEFT, true, KeyAction::Press, Key::Left, 0},
      {KEY_RIGHT, true, KeyAction::Press, Key::Right, 0},
      {'\r', false, KeyAction::Press, Key::Action, 0},
      {'\n', false, KeyAction::Press, Key::Action, 0},
      {KEY_ENTER, true, KeyAction::Press, Key::Action, 0},
      {'7', false, KeyAction::Press, Key::Char, u'7'},
      {'*', false, KeyAction::Press, Key::Char, u'*'},
      {'#', false, KeyAction::Press, Key::Char, u'#'},
      {'q', false, KeyAction::Press, Key::Char, u'q'},
      {0xE4, false, KeyAction::Press, Key::Char, u'\u00E4'},
      {KEY_F(10), true, KeyAction::Quit, Key::Action, 0},
      {17, false, KeyAction::Quit, Key::Action, 0},  // Ctrl-Q
      {3, false, KeyAction::Quit, Key::Action, 0},   // Ctrl-C
      {KEY_RESIZE, true, KeyAction::Resize, Key::Action, 0},
      {KEY_F(5), true, KeyAction::Ignore, Key::Action, 0},
      {1, false, KeyAction::Ignore, Key::Action, 0},        // Ctrl-A
      {0x110000, false, KeyAction::Ignore, Key::Action, 0},  // no character at all
      {0xDC00, false, KeyAction::Ignore, Key::Action, 0},    // half a pair
  };
  // Only the action is compared for Quit, Resize and Ignore; the key fields are checked for
  // presses alone.
  for (const Case& c : cases) {
    const terminal::TerminalKey got = terminal::translateKey(c.code, c.functionKey);
    EXPECT_EQ(got.action, c.action) << c.code;
    if (c.action == KeyAction::Press) {
      EXPECT_EQ(got.key.key, c.key) << c.code;
      EXPECT_EQ(got.key.ch, c.ch) << c.code;
      // low stays zero for any character in the Basic Multilingual Plane; only a surrogate pair
      // fills it.
      EXPECT_EQ(got.key.low, 0) << c.code;
    }
  }
  // A character beyond the Basic Multilingual Plane is typed as its pair.
  const terminal::TerminalKey emoji = terminal::translateKey(0x1F600, false);
  // 0x1F600 less 0x10000 is 0xF600; its top ten bits (0x3D) added to 0xD800 give 0xD83D, and its
  // low ten bits (0x200) added to 0xDC00 give 0xDE00.
  EXPECT_EQ(emoji.action, KeyAction::Press);
  EXPECT_EQ(emoji.key.key, Key::Char);
  EXPECT_EQ(emoji.key.ch, 0xD83D);
  EXPECT_EQ(emoji.key.low, 0xDE00);
}

// nearestColour maps an RGB value onto the palette of a terminal with the given number of colours,
// and answers -1 with two colours. The 256-colour expectations fit the xterm layout 16 + 36r + 6g
// + b over six levels: pure red is 16 + 36·5 = 196, and 128 grey lands on the grey ramp at 244.
TEST(TerminalColours, NearestOfThePalette) {
  struct Case {
    COLORREF colour;
    int colours;
    int expected;
  };
  const Case cases[] = {
      {RGB(255, 255, 255), 256, 231}, {RGB(0, 0, 0), 256, 16},     {RGB(255, 0, 0), 256, 196},
      {RGB(0, 0, 255), 256, 21},      {RGB(128, 128, 128), 256, 244}, {RGB(0, 128, 255), 256, 33},
      {RGB(255, 255, 255), 16, 15},   {RGB(255, 0, 0), 16, 9},     {RGB(255, 255, 255), 8, 7},
      {RGB(200, 0, 0), 8, 1},         {RGB(10, 10, 10), 8, 0},     {RGB(10, 10, 10), 2, -1},
  };
  // std::dec after the colour restores decimal output for the colour count.
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::nearestColour(c.colour, c.colours), c.expected)
        << std::hex << c.colour << " with " << std::dec << c.colours;
  }
}

// Puts a program name in front of the arguments, so parseOptions sees an argv laid out as main
// would receive it, with N + 1 entries.
template <std::size_t N>
std::optional<terminal::Options> parse(const char* const (&args)[N], std::string& error) {
  const char* argv[N + 1] = {"tessra-term"};
  for (std::size_t i = 0; i < N; ++i) argv[i + 1] = args[i];
  return terminal::parseOptions(static_cast<int>(N + 1), argv, error);
}

// Every option takes its value from the next argument. The arguments after "--" are joined with
// spaces, and the one containing a space is quoted, giving /f "My Data.tsq".
TEST(TerminalOptions, SetTheWholePhone) {
  std::string error;
  const char* const all[] = {"--home", "/h",        "--device", "/d",   "--locale", "de_DE",      "--screen",
                             "480x640", "--dpi", "192", "--",   "/f", "My Data.tsq"};
  const auto options = parse(all, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->home, "/h");
  EXPECT_EQ(options->device, "/d");
  EXPECT_EQ(options->locale, "de_DE");
  EXPECT_EQ(options->screen.width, 480);
  EXPECT_EQ(options->screen.height, 640);
  EXPECT_EQ(options->screen.dpi, 192);
  EXPECT_EQ(options->commandLine, u"/f \"My Data.tsq\"");
  // Options after "--" belong to the program.
  const char* const passedOn[] = {"--", "--home"};
  // error is reused from the first parse; only success is asserted here.
  const auto passed = parse(passedOn, error);
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->commandLine, u"--home");
  // "--home" after "--" is passed on as text, so no home is set.
  EXPECT_TRUE(passed->home.empty());
}

// A database's path (or "/f") given as it is, without "--", is the program's
// command line, spaces and all; options after it belong to the program.
TEST(TerminalOptions, APathIsTheProgramsCommandLine) {
  struct Case {
    std::vector<const char*> arguments;
    std::u16string commandLine;
    std::string home;
  };
  // A lone argument is kept exactly as given: its spaces are not quoted and "/F" keeps its case.
  // The first non-option argument ends option parsing, so in the last case "--home /h" becomes
  // part of the command line and home stays empty.
  const Case cases[] = {
      {{"samples/Contacts.tsq"}, u"samples/Contacts.tsq", ""},
      {{"--home", "/h", "My Data.tsq"}, u"My Data.tsq", "/h"},
      {{"/F"}, u"/F", ""},
      {{"--", "My Data.tsq"}, u"My Data.tsq", ""},
      {{"a.tsq", "--home", "/h"}, u"a.tsq --home /h", ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"tessra"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string error;
    const auto options = terminal::parseOptions(static_cast<int>(argv.size()), argv.data(), error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->commandLine, c.commandLine);
    EXPECT_EQ(options->home, c.home);
  }
}

// Each case must make parseOptions fail and leave a message in error. The refused values are a
// screen size without both numbers, a zero or oversized dimension, a non-numeric or zero dpi, an
// option with no value and an unknown option.
TEST(TerminalOptions, BadValuesAreRefused) {
  struct Case {
    const char* option;
    const char* value;  // nullptr: missing
  };
  const Case bad[] = {
      {"--screen", "240"}, {"--screen", "240x"}, {"--screen", "0x320"}, {"--screen", "99999x320"},
      {"--dpi", "ten"},    {"--dpi", "0"},       {"--home", nullptr},   {"--frobnicate", "x"},
  };
  for (const Case& c : bad) {
    std::string error;
    // A null value puts the option last, so its value is missing.
    if (c.value != nullptr) {
      const char* const args[] = {c.option, c.value};
      EXPECT_FALSE(parse(args, error)) << c.option << " " << c.value;
    } else {
      const char* const args[] = {c.option};
      EXPECT_FALSE(parse(args, error)) << c.option;
    }
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace

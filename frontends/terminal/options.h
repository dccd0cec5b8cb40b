// The terminal front-end's command line.
#pragma once

#include <optional>
#include <string>

#include "platform/phone.h"

namespace terminal {

struct Options {
  std::string home;    // program folder; empty: the platform's default
  std::string device;  // the phone's root folder; empty: the default
  std::string locale;  // ICU id; empty: from the environment
  platform::ScreenConfig screen;
  std::u16string commandLine;  // the program's own: from the first non-option, or after "--"
  bool help = false;
  // --web: the phone in a browser, served on listen:port (0: a free port)
  // to those who know the token (given on the command line or in a file;
  // both empty: TESSRA_TOKEN or a fresh random one).
  bool web = false;
  std::string listen = "127.0.0.1";
  int port = 0;
  std::optional<std::string> token;
  std::optional<std::string> tokenFile;
};

// The parsed options, or nullopt with a message in error.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

std::string usage(const std::string& program);

}  // namespace terminal

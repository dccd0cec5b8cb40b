// tessra --web: the phone in a browser.
#pragma once

#include <string>

#include "frontends/terminal/options.h"
#include "platform/picture.h"
#include "platform/win_types.h"

namespace web {

using MainRoutine = int (*)(HINSTANCE instance, const char16_t* commandLine);

// The picture as the page draws it: a JSON text of type "screen" with the
// screen's text exactly as the headless driver prints it.
std::string pictureJson(const platform::Picture& picture);

// Serves the phone until the main routine ends; returns its result (1 when
// the server cannot start).
int runWeb(const terminal::Options& options, const std::string& program, MainRoutine main);

// The program's entry: `--web` runs it in the browser, anything else in the
// terminal.
int runTerminalOrWeb(int argc, char** argv, MainRoutine main);

}  // namespace web

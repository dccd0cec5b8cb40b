// tessra-drive: the program under the headless driver.
#include <cstdint>
#include <string>

#include "frontends/driver/driver.h"
#include "shell/startup.h"
#include "storage/checks.h"

namespace {

// The trace names the place of an "Internal error" that a key led to: the
// message box says only that one arose.
std::string internalErrorNote() {
  static std::uint32_t seen = 0;
  if (internalErrorCount() == seen) return {};
  seen = internalErrorCount();
  return std::string("-- Internal error at ") + lastInternalError() + " --\n";
}

}  // namespace

int main(int argc, char** argv) { return driver::runDriver(argc, argv, tessraMain, internalErrorNote, letGoOfFiles); }

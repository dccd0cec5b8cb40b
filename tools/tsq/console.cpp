/*
 * Writes the commands' shared "tsq: FILE: message" failure line and picks the message for a file
 * that would not open: the in-use notice first, then the failure's own text, then the code's.
 */
#include "tools/tsq/console.h"

#include "tools/tsq/tsq_file.h"

namespace tsq {

int fail(Console& console, const std::string& file, const std::string& message) {
  console.err << "tsq: " << file << ": " << message << "\n";
  return exitFailure;
}

std::string openFailure(ErrorCode code, bool inUse) {
  if (inUse) return "is in use (open in Tessra?); close it there first";
  return messageOf(code);
}

std::string openFailure(ErrorCode code, const OpenFailure& failure) {
  if (!failure.inUse && !failure.message.empty()) return failure.message;
  return openFailure(code, failure.inUse);
}

}  // namespace tsq

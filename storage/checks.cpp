/*
 * Records broken invariants and internal errors: an assertion prints its condition and place and
 * aborts, while an internal error keeps its place, trimmed to the source tree, and bumps a count
 * that lastInternalError and internalErrorCount read back.
 */
#include "storage/checks.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
// Empty until the first internal error; snprintf cuts a longer place to 255 characters.
char lastPlace[256] = {};
std::uint32_t internalErrors = 0;

// A place without the folders above the source tree: this file's own path
// less "storage/checks.cpp" is where the tree starts.
const char* inSourceTree(const char* file) {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view tail = "storage/checks.cpp";
  // When this file was compiled under another path, places are kept whole.
  if (!self.ends_with(tail)) return file;
  // E.g. "/src/storage/checks.cpp" gives root "/src/", so "/src/storage/space.cpp" becomes
  // "storage/space.cpp".
  const std::string_view root = self.substr(0, self.size() - tail.size());
  return std::string_view(file).starts_with(root) ? file + root.size() : file;
}
}  // namespace

void assertionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

ErrorCode internalErrorAt(const char* file, int line) {
  std::snprintf(lastPlace, sizeof lastPlace, "%s:%d", inSourceTree(file), line);
  ++internalErrors;
  if (TESSRA_CHECKS) std::fprintf(stderr, "Internal error at %s\n", lastPlace);
  return err::internal;
}

const char* lastInternalError() { return lastPlace; }

std::uint32_t internalErrorCount() { return internalErrors; }

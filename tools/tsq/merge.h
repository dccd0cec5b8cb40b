// tsq merge: two copies of one database, each edited since a common BASE,
// brought together by record id, value item by value item, into a new
// database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/tsq/console.h"

namespace tsq {

enum class Side : std::uint8_t { Mine, Theirs };

struct MergeInputs {
  std::string base;
  std::string mine;
  std::string theirs;
};

// Conflicts are said one CSV line each ("conflict,ID,COLUMN,BASE,MINE,THEIRS"):
// without prefer on standard output, and nothing is written (exitProblems);
// with prefer on standard error, that side winning each. exitFailure for a
// file that cannot be read, layouts that differ, an OUT that exists
// without replace; nothing is written then either.
int mergeCommand(const MergeInputs& inputs, const std::string& outPath, std::optional<Side> prefer, bool replace,
                 Console& console);

}  // namespace tsq

// tsq diff: what changed between two copies of one database, record by
// record, as CSV: "change,_id,column,old,new".
#pragma once

#include <string>

#include "tools/tsq/console.h"

namespace tsq {

// Lines in NEW's order, the deleted records last in OLD's. exitDone when
// the copies hold the same records, exitProblems when they differ,
// exitFailure for a file that cannot be read or layouts that differ.
int diffCommand(const std::string& oldPath, const std::string& newPath, Console& console);

}  // namespace tsq

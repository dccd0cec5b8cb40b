// tsq create: a database file from a JSON definition.
#pragma once

#include <string>

#include "tools/tsq/console.h"
#include "tools/tsq/recover.h"

namespace tsq {

// Builds OUT from the definition at definitionPath. An existing OUT is
// replaced only with force, and a failure leaves it as it was. The
// definition is read a record at a time, the records put in order within
// sortMemory (temporary files beyond), so that any size is made within a
// bound of memory.
int createCommand(const std::string& out, const std::string& definitionPath, bool force, Console& console,
                  std::size_t sortMemory = defaultSortMemory);

}  // namespace tsq

// tsq recover: what can still be read of a damaged database, saved into a
// new, sound one (as sqlite3's .recover does). The damaged file is only
// read.
#pragma once

#include <string>
#include <vector>

#include "tools/tsq/console.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

struct Recovery {
  std::vector<std::uint8_t> bytes;  // the new file: the same header and layout, a packed data area
  std::vector<std::string> lost;    // one line for each thing that could not be read, or was left out
  std::uint32_t recovered = 0;      // records in the new file
  std::uint32_t claimed = 0;        // recordCount of the damaged file
};

// Walks the record chain as far as it holds, at most recordCount records
// and a step budget proportional to the data area, and keeps every record
// whose RecordHeader and FieldEntries can all be read. A record with an
// unreadable entry is left out, and the walk goes on with the record after
// it; a chain that leaves the data area or returns on itself ends there.
// The new file's records are in the order of its sort item, each column
// holds at most one entry and no entry holds an empty value, so that it
// passes tsq check; the remembered SMS texts are kept when they can be read.
Recovery recoverFile(const TsqFile& file);

// The whole command: recovers damagedPath into outPath, which is replaced
// only with replace and never when it is damagedPath itself. Reports on
// standard output. exitDone when every record was recovered, exitProblems
// when the new file lacks something (one line each), exitFailure when
// nothing was written.
int recoverCommand(const std::string& damagedPath, const std::string& outPath, bool replace, Console& console);

}  // namespace tsq

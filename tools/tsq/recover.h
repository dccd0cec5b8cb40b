// tsq recover: what can still be read of a damaged database, saved into a
// new, sound one (as sqlite3's .recover does). The damaged file is only
// read, streamed, and the new one written as it is made: memory stays
// within a bound whatever the size of the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/tsq/console.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

struct Recovery {
  std::vector<std::string> lost;  // one line for each thing that could not be read, or was left out
  std::uint32_t fromChain = 0;    // records found by following the record chain
  std::uint32_t fromScan = 0;     // records found by scanning the data area
  bool scanned = false;           // the chain lost records, and the data area was scanned for them
  std::uint32_t claimed = 0;      // recordCount of the damaged file
  std::uint32_t recovered() const { return fromChain + fromScan; }
};

// Memory for putting records in the order of the sort item; past it, the
// ordered batches wait in temporary files.
constexpr std::size_t defaultSortMemory = std::size_t{16} << 20;

// Walks the record chain as far as it holds, at most recordCount records
// and a step budget proportional to the data area, and keeps every record
// whose RecordHeader and FieldEntries can all be read. A record with an
// unreadable entry is left out, and the walk goes on with the record after
// it; a chain that leaves the data area or returns on itself ends there.
//
// When the chain gives fewer records than recordCount (a copy made in the
// middle of a Sort without its journal, whose chain is half relinked), the
// data area is scanned for whole records the chain does not reach: a
// RecordHeader whose FieldEntries all read, each column at most once, none
// of its blocks claimed by a record found before, the free list or the
// remembered texts. A record whose entries follow its header one after
// another is taken as it is; one whose entries lie elsewhere only when
// each names a value item of the layout. A record without values is a
// header of 12 bytes any stretch may look like, and is not taken.
//
// The new data area goes to put: its records in the order of its sort item
// (each column at most once, no entry holding an empty value), so that it
// passes tsq check; the remembered SMS texts are kept when they can be
// read. A failed read of a streamed file or a failed write is its code.
ErrorCode recoverDataArea(const TsqFile& file, const PutBytes& put, Recovery& recovery,
                          std::size_t sortMemory = defaultSortMemory);

// The whole command: recovers damagedPath into outPath, which is replaced
// only with replace and never when it is damagedPath itself. Reports on
// standard output. exitDone when every record was recovered, exitProblems
// when the new file lacks something (one line each), exitFailure when
// nothing was written.
int recoverCommand(const std::string& damagedPath, const std::string& outPath, bool replace, Console& console,
                   std::size_t sortMemory = defaultSortMemory);

}  // namespace tsq

// tsq compact: the data area rewritten without free space, as VACUUM does
// for SQLite. The header and layout stay byte for byte; the records keep
// their values, order and flags, and the sort item and the remembered SMS
// texts stay.
#pragma once

#include <string>
#include <vector>

#include "tools/tsq/console.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// The file's bytes with its data area packed: the DataHeader, then each
// record (its RecordHeader, then its FieldEntries) in chain order, then the
// remembered SMS texts; no free list. Made in memory, of a file read
// whole: what the command streams into the file is these bytes.
ErrorCode compactBytes(const TsqFile& file, std::vector<std::uint8_t>& bytes);

// The bytes compactBytes would make of the file whose records take
// packedRecords packed (as checkFile measures them), worked out without
// making them.
ErrorCode packedSize(const TsqFile& file, std::uint64_t packedRecords, std::uint64_t& size);

// The whole command. Refuses a file another program holds (Tessra has it
// open: exitFailure) and one that is not sound (exitProblems). A file that
// packing would not make smaller has nothing to give back: it says so and
// writes nothing.
int compactCommand(const std::string& databasePath, Console& console);

}  // namespace tsq

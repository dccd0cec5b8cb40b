// Verifying a tsq file's data area: the record chain, the FieldEntries, the
// free list and the remembered SMS texts.
#pragma once

#include <string>
#include <vector>

#include "tools/tsq/console.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// One line per problem found; empty when the file is sound. A streamed
// file whose data area cannot be read to its end is err::readData, the
// problems then those found before.
ErrorCode checkFile(const TsqFile& file, std::vector<std::string>& problems);
// What the records of a file take packed: each RecordHeader and the
// FieldEntries it holds, each entry as large as its value needs.
struct PackedRecords {
  std::uint32_t count = 0;
  std::uint64_t bytes = 0;
};
// The same, measuring as it walks, so that a command that needs both
// walks the chain once.
ErrorCode checkFile(const TsqFile& file, std::vector<std::string>& problems, PackedRecords& packed);
// The same, a read that failed said as the last problem.
std::vector<std::string> checkFile(const TsqFile& file);

// The whole command, the database streamed: "FILE: sound", or a line for
// each problem on console.out.
int checkCommand(const std::string& path, Console& console);

// Orders two values of one column as the program sorts them (-1, 0, 1).
// Null stands for a record without an entry: its column's empty value.
int compareKeys(const FieldValue* a, const FieldValue* b);

}  // namespace tsq

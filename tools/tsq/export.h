// tsq export: every record of a database as a CSV row, in chain order, one
// column per value item under a header of captions, in the forms tsq
// import reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/writer.h"
#include "tools/tsq/console.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// Writes the CSV of the file's records to put, the header first and then a
// line per record; nothing when the record chain cannot be walked (the
// code says why). warn is told, as they are met, of each value no cell
// gives back exactly, and at the end of the entries that belong to no
// column. A check box without a value is no: its cell says 0.
using PutText = std::function<void(std::string_view text)>;
using Warn = std::function<void(const std::string& line)>;
ErrorCode writeCsv(const TsqFile& file, const PutText& put, const Warn& warn);

// The same into text, the warnings into warnings.
ErrorCode csvFromFile(const TsqFile& file, std::string& text, std::vector<std::string>& warnings);

// The whole command: to outPath (replacing a file there only with replace),
// or to console.out when outPath is empty. The database is streamed, and
// the CSV written as it is made.
int exportCommand(const std::string& databasePath, const std::string& outPath, bool replace, Console& console);

}  // namespace tsq

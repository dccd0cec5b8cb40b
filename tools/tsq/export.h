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
struct ExportOptions {
  bool ids = false;  // a first column "_id": each record's valid id, empty for a record without one
  bool bom = false;  // the text starts with a UTF-8 byte-order mark, for spreadsheets
};
ErrorCode writeCsv(const TsqFile& file, const PutText& put, const Warn& warn, const ExportOptions& options = {});

// The cells of a record as export writes them: one per value item of
// items, in layout order (a check box without a value says 0). Entries of
// no column, and second entries for one, count in unplaced.
struct CsvColumns {
  explicit CsvColumns(const std::vector<ItemImage>& items);
  const std::vector<ItemImage>& items;
  std::vector<std::uint32_t> columns;    // the value items
  std::vector<std::string> captions;     // their column names
  std::vector<std::string> emptyCells;   // what each says for a record without its value
};
void recordCells(const CsvColumns& columns, const RecordImage& record, std::vector<std::string>& cells,
                 std::size_t& unplaced, const std::function<void(std::size_t column, const std::string& why)>& inexact);

// The same into text, the warnings into warnings.
ErrorCode csvFromFile(const TsqFile& file, std::string& text, std::vector<std::string>& warnings);

// The whole command: to outPath (replacing a file there only with replace),
// or to console.out when outPath is empty. The database is streamed, and
// the CSV written as it is made.
int exportCommand(const std::string& databasePath, const std::string& outPath, bool replace, Console& console,
                  const ExportOptions& options = {});

}  // namespace tsq

/*
 * Turns a database's records into CSV text. writeCsv reads the layout image and builds a
 * CsvColumns of the value items. It then walks the records in chain order, fills one reused cell
 * vector per record through recordCells, and hands each finished line to a put callback, with
 * warnings going to a second callback. csvFromFile gathers that output into strings. exportCommand
 * opens the database streamed and sends the same output to the console, or through writeNewFile to
 * a copy that replaces the target only once it is complete.
 */
#include "tools/tsq/export.h"

#include "records/encoding.h"
#include "tools/tsq/cell_values.h"
#include "tools/tsq/csv.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/references.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// items is kept by reference, so the vector passed in must outlive these columns; columns holds
// item indices, not positions among the columns.
CsvColumns::CsvColumns(const std::vector<ItemImage>& valueItems) : items(valueItems) {
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    if (!isValueKind(items[i].kind)) continue;
    columns.push_back(i);
    captions.push_back(recordKey(items, i));
    // What a column says for a record without its value: a check box that is
    // not ticked holds no, and says so, so that a query for 0 finds it.
    const bool checkBox = items[i].valueType == static_cast<std::uint8_t>(ValueType::YesNo);
    emptyCells.push_back(checkBox ? "0" : "");
  }
}

void recordCells(const CsvColumns& columns, const RecordImage& record, std::vector<std::string>& cells,
                 std::size_t& unplaced, const std::function<void(std::size_t column, const std::string& why)>& inexact) {
  // Starting from emptyCells each time also wipes what the caller's vector held before, such as
  // the previous record's cells or an _id inserted at the front.
  cells = columns.emptyCells;
  std::vector<bool> filled(columns.columns.size(), false);
  for (const FieldValue& value : record.values) {
    auto owner = ownerOf(value, columns.items);
    // Finds the owner's position among the columns: with columns {1, 3, 5} and owner 5, c ends at
    // 2.
    std::size_t c = 0;
    while (owner && c < columns.columns.size() && columns.columns[c] != *owner) ++c;
    // A second entry for a column, or one of no column, has no cell.
    if (!owner || c == columns.columns.size() || filled[c]) {
      ++unplaced;
      continue;
    }
    filled[c] = true;
    std::string why;
    // The cell is written even when the value is inexact; the callback is optional and runs only
    // when it is set.
    if (!cellFromValue(value, cells[c], why) && inexact) inexact(c, why);
  }
}

ErrorCode writeCsv(const TsqFile& file, const PutText& put, const Warn& warn, const ExportOptions& options) {
  const DatabaseImage image = layoutImageOf(file);
  const CsvColumns columns(image.items);
  std::vector<std::string> cells = columns.captions;
  if (options.ids) cells.insert(cells.begin(), "_id");
  // The header goes out with the first record: a chain that cannot be
  // walked writes nothing.
  std::string header = (options.bom ? "\xEF\xBB\xBF" : "") + csvLine(cells);
  IdCensus ids;
  if (options.ids) {
    // The census is taken before the walk, so its failure returns before anything is put.
    if (ErrorCode code = censusOf(file, ids)) return code;
  }
  std::size_t unplaced = 0;
  std::size_t count = 0;
  ErrorCode code = walkRecords(file, [&](const WalkedRecord& walked) {
    // count becomes 1 on the first record, so the warnings below number records from 1.
    if (count++ == 0) put(header);
    recordCells(columns, walked.record, cells, unplaced, [&](std::size_t c, const std::string& why) {
      warn("record " + std::to_string(count) + ", " + quotedCell(columns.captions[c]) + ": " + why);
    });
    if (options.ids) {
      const std::uint32_t id = recordId(walked.header.flags);
      // Inserted after recordCells has reset cells, so each line gets exactly one _id cell.
      cells.insert(cells.begin(), ids.valid(id) ? std::to_string(id) : std::string());
    }
    put(csvLine(cells));
  });
  if (code != err::ok) return code;
  // A database without records still gets its header line.
  if (count == 0) put(header);
  // With unplaced at 1 this reads "1 value belongs to no column and is not exported".
  if (unplaced > 0)
    warn(std::to_string(unplaced) + (unplaced == 1 ? " value belongs" : " values belong") + " to no column and " +
         std::string(unplaced == 1 ? "is" : "are") + " not exported");
  if (ids.invalidCount() > 0)
    warn(std::to_string(ids.invalidCount()) + (ids.invalidCount() == 1 ? " record has" : " records have") +
         " no id of its own, and an empty _id (tsq ids gives every record one)");
  return err::ok;
}

ErrorCode csvFromFile(const TsqFile& file, std::string& text, std::vector<std::string>& warnings) {
  text.clear();
  warnings.clear();
  return writeCsv(
      file, [&](std::string_view line) { text += line; }, [&](const std::string& line) { warnings.push_back(line); });
}

int exportCommand(const std::string& databasePath, const std::string& outPath, bool replace, Console& console,
                  const ExportOptions& options) {
  if (!outPath.empty() && sameFile(databasePath, outPath))
    return fail(console, outPath, "is the database itself; it is never written");
  TsqFile file;
  OpenFailure failure;
  ErrorCode code = openTsqFile(databasePath, file, &failure, Reading::Streamed);
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  const Warn warn = [&](const std::string& line) { console.err << "tsq: " << databasePath << ": " << line << "\n"; };
  if (outPath.empty()) {
    code = writeCsv(file, [&](std::string_view text) { console.out << text; }, warn, options);
    if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
    console.out << std::flush;
    // The stream's state after the flush decides the exit status, so a failed write to standard
    // output ends in failure.
    return console.out ? exitDone : exitFailure;
  }
  bool exists = false;
  bool inUse = false;
  bool readFailed = false;
  code = writeNewFile(
      outPath,
      [&](const PutBytes& put) {
        bool written = true;
        const ErrorCode walked = writeCsv(
            file,
            [&](std::string_view text) {
              // After the first failed put, written stays false and the short-circuit skips every
              // later put, while the walk runs on.
              written = written && put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            },
            warn, options);
        readFailed = walked != err::ok;
        // A read failure wins over a write failure; readFailed lets the checks below blame the
        // database rather than the output path.
        return readFailed ? walked : (written ? err::ok : err::writeData);
      },
      replace, exists, inUse);
  // The checks run in this order: refusal of an existing file, then another holder of it, then the
  // database read, then any other write error.
  if (exists && !replace) return fail(console, outPath, "exists already (--force replaces it)");
  if (inUse) return fail(console, outPath, openFailure(code, true));
  if (readFailed) return fail(console, databasePath, openFailure(code, failure));
  if (code != err::ok) return fail(console, outPath, messageOf(code));
  return exitDone;
}

}  // namespace tsq

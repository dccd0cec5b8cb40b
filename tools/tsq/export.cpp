#include "tools/tsq/export.h"

#include "records/encoding.h"
#include "tools/tsq/cell_values.h"
#include "tools/tsq/csv.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/references.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

ErrorCode writeCsv(const TsqFile& file, const PutText& put, const Warn& warn) {
  const DatabaseImage image = layoutImageOf(file);
  std::vector<std::uint32_t> columns;
  std::vector<std::string> cells;
  // What a column says for a record without its value: a check box that is
  // not ticked holds no, and says so, so that a query for 0 finds it.
  std::vector<std::string> emptyCells;
  for (std::uint32_t i = 0; i < image.items.size(); ++i) {
    if (!isValueKind(image.items[i].kind)) continue;
    columns.push_back(i);
    cells.push_back(recordKey(image.items, i));
    const bool checkBox = image.items[i].valueType == static_cast<std::uint8_t>(ValueType::YesNo);
    emptyCells.push_back(checkBox ? "0" : "");
  }
  // The header goes out with the first record: a chain that cannot be
  // walked writes nothing.
  std::string header = csvLine(cells);
  std::size_t unplaced = 0;
  std::size_t count = 0;
  std::vector<bool> filled;
  ErrorCode code = walkRecords(file, [&](const WalkedRecord& walked) {
    if (count++ == 0) put(header);
    cells = emptyCells;
    filled.assign(columns.size(), false);
    for (const FieldValue& value : walked.record.values) {
      auto owner = ownerOf(value, image.items);
      std::size_t c = 0;
      while (owner && c < columns.size() && columns[c] != *owner) ++c;
      // A second entry for a column, or one of no column, has no cell.
      if (!owner || c == columns.size() || filled[c]) {
        ++unplaced;
        continue;
      }
      filled[c] = true;
      std::string why;
      if (!cellFromValue(value, cells[c], why))
        warn("record " + std::to_string(count) + ", " + quotedCell(recordKey(image.items, columns[c])) + ": " + why);
    }
    put(csvLine(cells));
  });
  if (code != err::ok) return code;
  if (count == 0) put(header);
  if (unplaced > 0)
    warn(std::to_string(unplaced) + (unplaced == 1 ? " value belongs" : " values belong") + " to no column and " +
         std::string(unplaced == 1 ? "is" : "are") + " not exported");
  return err::ok;
}

ErrorCode csvFromFile(const TsqFile& file, std::string& text, std::vector<std::string>& warnings) {
  text.clear();
  warnings.clear();
  return writeCsv(
      file, [&](std::string_view line) { text += line; }, [&](const std::string& line) { warnings.push_back(line); });
}

int exportCommand(const std::string& databasePath, const std::string& outPath, bool replace, Console& console) {
  if (!outPath.empty() && sameFile(databasePath, outPath))
    return fail(console, outPath, "is the database itself; it is never written");
  TsqFile file;
  OpenFailure failure;
  ErrorCode code = openTsqFile(databasePath, file, &failure, Reading::Streamed);
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  const Warn warn = [&](const std::string& line) { console.err << "tsq: " << databasePath << ": " << line << "\n"; };
  if (outPath.empty()) {
    code = writeCsv(file, [&](std::string_view text) { console.out << text; }, warn);
    if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
    console.out << std::flush;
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
              written = written && put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            },
            warn);
        readFailed = walked != err::ok;
        return readFailed ? walked : (written ? err::ok : err::writeData);
      },
      replace, exists, inUse);
  if (exists && !replace) return fail(console, outPath, "exists already (--force replaces it)");
  if (inUse) return fail(console, outPath, openFailure(code, true));
  if (readFailed) return fail(console, databasePath, openFailure(code, failure));
  if (code != err::ok) return fail(console, outPath, messageOf(code));
  return exitDone;
}

}  // namespace tsq

#include "tools/tsq/import.h"

#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "platform/text.h"
#include "records/encoding.h"
#include "records/open.h"
#include "records/record_store.h"
#include "storage/checks.h"
#include "storage/primitives.h"
#include "tools/tsq/cell_values.h"
#include "tools/tsq/check.h"
#include "tools/tsq/csv_input.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/references.h"
#include "tools/tsq/store_session.h"

namespace tsq {
namespace {

std::string place(std::size_t line, std::size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column + 1);
}

// Collects problems up to the listed number, then only counts them.
struct Problems {
  std::vector<std::string>& lines;
  std::size_t more = 0;
  void add(std::string line) {
    if (lines.size() < maxListedProblems) lines.push_back(std::move(line));
    else ++more;
  }
};

// The value item a header cell names, by caption or "#n".
std::optional<std::uint32_t> columnItem(const std::string& name, const std::vector<ItemImage>& items,
                                        std::string& reason) {
  auto index = resolveItem(items, Json(name), true, reason);
  if (index && !isValueKind(items[*index].kind)) {
    reason = "item " + name + " holds no values";
    return std::nullopt;
  }
  return index;
}

// Whether a row's value of item becomes an entry of the record: a value of
// a known type that is not the empty one (a column of an unknown type
// takes empty cells only).
bool isStoredValue(const ItemImage& item, const FieldValue& value) {
  return isValueKind(item.kind) && isKnownValueType(value.valueType) && !isEmptyValue(value);
}

}  // namespace

std::vector<std::string> csvRecordRows(std::string_view csv, const std::vector<ItemImage>& items,
                                       const CsvReading& reading, const RecordRowSink& sink,
                                       const CsvProgress& progress) {
  std::vector<std::string> lines;
  Problems problems{lines};
  // The item of each column; none for a column without a name.
  std::vector<std::optional<std::uint32_t>> columns;
  std::vector<bool> given(items.size(), false);
  std::optional<std::size_t> idColumn;
  bool header = true;
  // Each item's empty value, which a row's values start from.
  std::vector<FieldValue> empty(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    empty[i].fieldId = items[i].fieldId;
    empty[i].valueType = items[i].valueType;
    resetValue(empty[i]);
  }
  std::vector<FieldValue> values = empty;
  // The items the last row gave a value: only they are emptied again (a
  // value is 528 bytes, and most items of a row are left alone).
  std::vector<std::uint32_t> filled;
  CsvRecordRow record;
  record.given = &given;
  auto row = [&](CsvRow& csvRow) {
    if (header) {
      header = false;
      std::set<std::uint32_t> named;
      for (std::size_t c = 0; c < csvRow.cells.size(); ++c) {
        const std::string& name = csvRow.cells[c];
        columns.emplace_back();
        if (name.empty()) continue;
        if (name == "_id") {
          if (!reading.ids)
            problems.add(place(csvRow.line, c) + ": \"_id\" holds record ids, which only tsq import --update reads");
          else if (idColumn)
            problems.add(place(csvRow.line, c) + ": \"_id\" names a column given before");
          else
            idColumn = c;
          continue;
        }
        std::string reason;
        auto index = columnItem(name, items, reason);
        if (!index) {
          problems.add(place(csvRow.line, c) + ": " + reason + (reading.readAs.empty() ? "" : " (" + reading.readAs + ")"));
        } else if (!named.insert(*index).second) {
          problems.add(place(csvRow.line, c) + ": " + quotedCell(name) + " names a column given before");
        } else {
          columns.back() = index;
          given[*index] = true;
        }
      }
      // Rows cannot be read against a header that is wrong.
      return lines.empty();
    }
    for (std::uint32_t index : filled) values[index] = empty[index];
    filled.clear();
    record.id.clear();
    for (std::size_t c = 0; c < csvRow.cells.size(); ++c) {
      const std::string& cell = csvRow.cells[c];
      if (idColumn && c == *idColumn) {
        record.id = cell;
        continue;
      }
      if (c >= columns.size() || !columns[c]) {
        if (!cell.empty())
          problems.add(place(csvRow.line, c) + ": " + quotedCell(cell) + " stands in a column without a name");
        continue;
      }
      // An empty cell is no value, whatever its column's type: a column of a
      // type no value can have exports nothing but empty cells.
      if (cell.empty()) continue;
      const std::uint32_t index = *columns[c];
      FieldValue& value = values[index];
      filled.push_back(index);
      std::string why;
      if (!valueFromCell(cell, value, why)) {
        problems.add(place(csvRow.line, c) + " (" + quotedCell(recordKey(items, index)) + "): " + quotedCell(cell) +
                     " " + why);
        value = empty[index];
      } else if (isEmptyValue(value)) {
        value = empty[index];
      }
    }
    record.values = values;
    record.line = csvRow.line;
    record.hasId = idColumn.has_value();
    record.idColumn = idColumn.value_or(0);
    std::string problem;
    sink(record, problem);
    if (!problem.empty()) problems.add(std::move(problem));
    return true;
  };
  std::string error;
  if (!readCsv(csv, row, error, progress, reading.delimiter)) problems.add(error);
  if (header && lines.empty()) problems.add("line 1: the header row naming the columns is missing");
  if (problems.more > 0) lines.push_back("... and " + std::to_string(problems.more) + " more problems");
  return lines;
}

std::vector<std::string> rowsFromCsv(std::string_view csv, const std::vector<ItemImage>& items, const ValuesSink& sink,
                                     const CsvProgress& progress) {
  return csvRecordRows(
      csv, items, CsvReading{}, [&](const CsvRecordRow& row, std::string&) { sink(row.values); }, progress);
}

std::vector<std::string> recordsFromCsv(std::string_view csv, const std::vector<ItemImage>& items,
                                        const RecordSink& sink, const CsvProgress& progress) {
  RecordImage record;
  return rowsFromCsv(
      csv, items,
      [&](std::span<const FieldValue> values) {
        // Layout order, as a record made on the phone lists its entries.
        record.values.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
          if (isStoredValue(items[i], values[i])) record.values.push_back(values[i]);
        sink(record);
      },
      progress);
}

Imported importRows(Store& store, const std::vector<ItemImage>& items, std::string_view csv,
                    const CsvProgress& progress, const CsvReading& reading, bool dryRun) {
  Imported imported;
  IdCensus ids;
  if ((imported.code = censusOf(store, ids)) != err::ok) return imported;
  // Where the file ends as the records are added, against the largest
  // database there may be.
  std::uint64_t end = std::uint64_t{store.file.dataBase} + dataAreaSize(store.file);
  RecordBatch batch(store);
  imported.problems = csvRecordRows(
      csv, items, reading,
      [&](const CsvRecordRow& row, std::string&) {
        const std::span<const FieldValue> values = row.values;
        // Past a failure nothing more is added: the change is dropped. Rows
        // with problems are added all the same, and dropped with the rest.
        if (!imported.fits || imported.code != err::ok) return;
        std::uint64_t size = recordHeaderSize;
        for (std::size_t i = 0; i < values.size(); ++i)
          if (isStoredValue(items[i], values[i])) size += storedSize(values[i]);
        end += size;
        if (end > maxFileSize) {
          imported.fits = false;
          return;
        }
        const std::uint32_t id = ids.fresh();
        imported.code = id == 0 ? err::writeData : batch.add(values, id);
      },
      progress);
  // Anything but the whole is nothing: the batch is dropped unfinished.
  if (dryRun) {
    if (imported.problems.empty() && imported.fits && imported.code == err::ok) imported.records = batch.size();
    return imported;
  }
  if (imported.problems.empty() && imported.fits && imported.code == err::ok) {
    imported.code = batch.finish();
    if (imported.code == err::ok) imported.records = batch.size();
  }
  return imported;
}

bool readWholeFile(const std::string& path, std::size_t limit, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.clear();
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) return false;
  }
  return !in.bad();
}

int importCommand(const std::string& databasePath, const std::string& csvPath, Console& console,
                  const ImportOptions& options) {
  StoreSession session;
  if (int status = openStore(databasePath, session, console, "nothing imported"); status != exitDone) return status;
  const DatabaseImage image = layoutImageOf(session.held.file);

  std::string raw;
  if (!readWholeFile(csvPath, maxFileSize, raw)) {
    closeStore(session);
    return fail(console, csvPath, "cannot be read");
  }
  CsvInput input;
  std::string why;
  if (!prepareCsv(std::move(raw), options.delimiter, image.items, options.update, input, why)) {
    closeStore(session);
    return fail(console, csvPath, why);
  }
  const std::string& csv = input.text;
  const CsvReading reading{input.delimiter, input.readAs(), options.update};
  auto progress = [&](std::size_t done, std::size_t total) {
    console.err << "\rtsq: " << csvPath << ": " << (total == 0 ? 100 : done * 100 / total) << "% read" << std::flush;
  };
  // The records go in through the store, as the program writes them, on
  // the file this command holds.
  const CsvProgress shown = console.progress ? CsvProgress(progress) : nullptr;
  Store& store = *session.store;
  const Imported imported = options.update ? updateRows(store, image.items, csv, reading, options.dryRun, shown)
                                           : importRows(store, image.items, csv, shown, reading, options.dryRun);
  closeStore(session);
  const bool retireFailed = session.retireFailed;
  const std::uint32_t spaceNeeded = session.spaceNeeded;
  if (console.progress) console.err << "\r\033[K" << std::flush;
  if (!imported.problems.empty()) {
    for (const std::string& problem : imported.problems) console.err << "tsq: " << csvPath << ": " << problem << "\n";
    console.err << "tsq: " << databasePath << ": nothing imported\n";
    return exitProblems;
  }
  if (!imported.fits) return fail(console, databasePath, "would grow past the largest database (256 MB); nothing imported");
  if (imported.code != err::ok) return fail(console, databasePath, changeFailure(imported.code, spaceNeeded) + "; nothing imported");
  if (retireFailed) console.err << "tsq: " << databasePath << ": " << retireWarning << "\n";
  if (options.dryRun) console.err << "tsq: " << databasePath << ": a dry run: nothing written\n";
  // A plain import says what it added on standard output, as it always has.
  if (options.update || options.dryRun)
    console.err << imported.records << " added, " << imported.updated << " updated, " << imported.unchanged
                << " unchanged\n";
  if (!options.update && !options.dryRun)
    console.out << databasePath << ": " << imported.records << (imported.records == 1 ? " record" : " records")
                << " imported\n";
  return exitDone;
}

}  // namespace tsq

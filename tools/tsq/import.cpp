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
#include "tools/tsq/file_update.h"
#include "tools/tsq/references.h"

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

std::vector<std::string> rowsFromCsv(std::string_view csv, const std::vector<ItemImage>& items, const ValuesSink& sink,
                                     const CsvProgress& progress) {
  std::vector<std::string> lines;
  Problems problems{lines};
  // The item of each column; none for a column without a name.
  std::vector<std::optional<std::uint32_t>> columns;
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
  std::vector<std::uint32_t> given;
  auto row = [&](CsvRow& csvRow) {
    if (header) {
      header = false;
      std::set<std::uint32_t> named;
      for (std::size_t c = 0; c < csvRow.cells.size(); ++c) {
        const std::string& name = csvRow.cells[c];
        columns.emplace_back();
        if (name.empty()) continue;
        std::string reason;
        auto index = columnItem(name, items, reason);
        if (!index) {
          problems.add(place(csvRow.line, c) + ": " + reason);
        } else if (!named.insert(*index).second) {
          problems.add(place(csvRow.line, c) + ": " + quotedCell(name) + " names a column given before");
        } else {
          columns.back() = index;
        }
      }
      // Rows cannot be read against a header that is wrong.
      return lines.empty();
    }
    for (std::uint32_t index : given) values[index] = empty[index];
    given.clear();
    for (std::size_t c = 0; c < csvRow.cells.size(); ++c) {
      const std::string& cell = csvRow.cells[c];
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
      given.push_back(index);
      std::string why;
      if (!valueFromCell(cell, value, why)) {
        problems.add(place(csvRow.line, c) + " (" + quotedCell(recordKey(items, index)) + "): " + quotedCell(cell) +
                     " " + why);
        value = empty[index];
      } else if (isEmptyValue(value)) {
        value = empty[index];
      }
    }
    sink(values);
    return true;
  };
  std::string error;
  if (!readCsv(csv, row, error, progress)) problems.add(error);
  if (header && lines.empty()) problems.add("line 1: the header row naming the columns is missing");
  if (problems.more > 0) lines.push_back("... and " + std::to_string(problems.more) + " more problems");
  return lines;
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
                    const CsvProgress& progress) {
  Imported imported;
  // Where the file ends as the records are added, against the largest
  // database there may be.
  std::uint64_t end = std::uint64_t{store.file.dataBase} + dataAreaSize(store.file);
  RecordBatch batch(store);
  imported.problems = rowsFromCsv(
      csv, items,
      [&](std::span<const FieldValue> values) {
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
        imported.code = batch.add(values, 0);
      },
      progress);
  // Anything but the whole is nothing: the batch is dropped unfinished.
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

int importCommand(const std::string& databasePath, const std::string& csvPath, Console& console) {
  HeldDatabase held;
  OpenFailure failure;
  ErrorCode code = holdDatabase(databasePath, held, failure);
  if (code != err::ok) return fail(console, databasePath, openFailure(code, failure));
  if (!checkFile(held.file).empty()) {
    console.err << "tsq: " << databasePath << ": is not sound (tsq check lists its problems); nothing imported\n";
    return exitProblems;
  }
  const DatabaseImage image = layoutImageOf(held.file);

  std::string csv;
  if (!readWholeFile(csvPath, maxFileSize, csv)) return fail(console, csvPath, "cannot be read");
  auto progress = [&](std::size_t done, std::size_t total) {
    console.err << "\rtsq: " << csvPath << ": " << (total == 0 ? 100 : done * 100 / total) << "% read" << std::flush;
  };
  // The records go in through the store, as the program writes them, on
  // the file this command holds.
  auto store = std::make_unique<Store>();
  store->layout = *held.file.layout;
  const std::u16string widePath = platform::fromUtf8(databasePath);
  adoptFile(*store, held.handle, widePath.c_str(), held.file.dataBase);
  store->file.journalBlocked = held.journal.nameTaken;
  Imported imported;
  code = loadIndex(*store);
  if (code == err::ok) {
    // The tool's own check, stricter than the store's, found it sound.
    store->file.soundness = DataFile::Soundness::Sound;
    imported = importRows(*store, image.items, csv, console.progress ? CsvProgress(progress) : nullptr);
  }
  const bool retireFailed = store->file.retireFailed;
  const std::uint32_t spaceNeeded = store->file.spaceNeeded;
  releaseFile(*store);
  if (console.progress) console.err << "\r\033[K" << std::flush;
  if (code != err::ok) return fail(console, databasePath, messageOf(code) + "; nothing imported");
  if (!imported.problems.empty()) {
    for (const std::string& problem : imported.problems) console.err << "tsq: " << csvPath << ": " << problem << "\n";
    console.err << "tsq: " << databasePath << ": nothing imported\n";
    return exitProblems;
  }
  if (!imported.fits) return fail(console, databasePath, "would grow past the largest database (256 MB); nothing imported");
  if (imported.code != err::ok) return fail(console, databasePath, changeFailure(imported.code, spaceNeeded) + "; nothing imported");
  if (retireFailed) console.err << "tsq: " << databasePath << ": " << retireWarning << "\n";
  console.out << databasePath << ": " << imported.records << (imported.records == 1 ? " record" : " records")
              << " imported\n";
  return exitDone;
}

}  // namespace tsq

// tsq import: the rows of a CSV file appended to a database as records, in
// their sorted places, all or nothing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/store.h"
#include "storage/writer.h"
#include "tools/tsq/console.h"
#include "tools/tsq/csv.h"
#include "tools/tsq/tsq_file.h"

namespace tsq {

// At most this many problems are listed; the rest are counted.
constexpr std::size_t maxListedProblems = 100;

// Called with each row converted: its values in layout order, empty ones
// left out.
using RecordSink = std::function<void(const RecordImage& record)>;

// Reads csv as rows for the value items of items: its first row names the
// columns by caption (or "#n"); a value item without a column is empty in
// every record. Gives the problems ("line 3, column 2 (\"Qty\"): ..."): an
// unknown or repeated column, a cell that is no value of its column's type,
// a non-empty cell outside the named columns, CSV that is not well formed.
// Rows are read on after a problem, to list the others.
std::vector<std::string> recordsFromCsv(std::string_view csv, const std::vector<ItemImage>& items,
                                        const RecordSink& sink, const CsvProgress& progress = nullptr);

// The same, handing each row's values to sink one per item of items, in
// layout order: the item's empty value where the row has none (and for
// every item that holds no values).
using ValuesSink = std::function<void(std::span<const FieldValue> values)>;
std::vector<std::string> rowsFromCsv(std::string_view csv, const std::vector<ItemImage>& items, const ValuesSink& sink,
                                     const CsvProgress& progress = nullptr);

// What importing the rows of a CSV did.
struct Imported {
  std::vector<std::string> problems;  // as recordsFromCsv gives them
  bool fits = true;                   // false: the records would grow the file past maxFileSize
  ErrorCode code = err::ok;           // a write (or read) of the database that failed
  std::size_t records = 0;            // rows added
};

// Adds every row of csv as a record of the database open in store, at its
// place in the order (after the records with equal values, in the order
// of the rows), laid out behind the data area: one change, so that all of
// them are added, or none when a row has a problem, the file would grow
// too large or a write fails.
Imported importRows(Store& store, const std::vector<ItemImage>& items, std::string_view csv,
                    const CsvProgress& progress = nullptr);

// The whole command: exitDone, exitProblems (the CSV's problems or an
// unsound database; nothing written) or exitFailure.
int importCommand(const std::string& databasePath, const std::string& csvPath, Console& console);

// Reads a whole file; false when it cannot be read or is larger than limit.
bool readWholeFile(const std::string& path, std::size_t limit, std::string& text);

}  // namespace tsq

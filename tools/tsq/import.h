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

// How a CSV is read: its delimiter, what to say of how it was read when
// its header names no item, and whether it may have an "_id" column.
struct CsvReading {
  char delimiter = ',';
  std::string readAs;  // e.g. "read as UTF-8 with \",\" between the columns"; empty: nothing said
  bool ids = false;
};

// One row as csvRecordRows gives it.
struct CsvRecordRow {
  std::span<const FieldValue> values;  // one per item, as ValuesSink has them
  const std::vector<bool>* given;      // per item: the CSV has a column for it
  std::size_t line = 0;
  bool hasId = false;                  // the CSV has an "_id" column
  std::string id;                      // this row's cell in it
  std::size_t idColumn = 0;            // its column, from 0
};
// Called with each row read; a problem it sets is listed with the others.
using RecordRowSink = std::function<void(const CsvRecordRow& row, std::string& problem)>;
std::vector<std::string> csvRecordRows(std::string_view csv, const std::vector<ItemImage>& items,
                                       const CsvReading& reading, const RecordRowSink& sink,
                                       const CsvProgress& progress = nullptr);

// What importing the rows of a CSV did.
struct Imported {
  std::vector<std::string> problems;  // as recordsFromCsv gives them
  bool fits = true;                   // false: the records would grow the file past maxFileSize
  ErrorCode code = err::ok;           // a write (or read) of the database that failed
  std::size_t records = 0;            // rows added
  std::size_t updated = 0;            // import --update: records whose values changed
  std::size_t unchanged = 0;          // import --update: rows that named a record and changed nothing
};

// How tsq import is run.
struct ImportOptions {
  bool update = false;   // rows with an "_id" change the record it names
  bool dryRun = false;   // everything but the change's end: nothing is written
  char delimiter = 0;    // 0: told by the header row
};

// Adds every row of csv as a record of the database open in store, at its
// place in the order (after the records with equal values, in the order
// of the rows), laid out behind the data area: one change, so that all of
// them are added, or none when a row has a problem, the file would grow
// too large or a write fails.
// Each record added gets the next id no record has. dryRun: nothing is written.
Imported importRows(Store& store, const std::vector<ItemImage>& items, std::string_view csv,
                    const CsvProgress& progress = nullptr, const CsvReading& reading = {}, bool dryRun = false);

// import --update: rows whose "_id" names a record store the values of the
// columns the CSV has into it (moving it when its sort value changed);
// rows with an empty "_id" are added with fresh ids; an "_id" that names
// no record, or one an earlier row named, is a problem of its row. One
// change, all or nothing; dryRun: nothing is written.
Imported updateRows(Store& store, const std::vector<ItemImage>& items, std::string_view csv,
                    const CsvReading& reading, bool dryRun, const CsvProgress& progress = nullptr);

// The whole command: exitDone, exitProblems (the CSV's problems or an
// unsound database; nothing written) or exitFailure.
int importCommand(const std::string& databasePath, const std::string& csvPath, Console& console,
                  const ImportOptions& options = {});

// Reads a whole file; false when it cannot be read or is larger than limit.
bool readWholeFile(const std::string& path, std::size_t limit, std::string& text);

}  // namespace tsq

// tsq import --update: a CSV exported with its ids, changed in a
// spreadsheet, brought back. Every write goes through the store's one
// record-writing operation, inside one change: all of it, or none.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "records/change.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "records/store.h"
#include "storage/primitives.h"
#include "storage/record_bytes.h"
#include "storage/checks.h"
#include "tools/tsq/cell_values.h"
#include "tools/tsq/import.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/references.h"
#include "tools/tsq/store_session.h"

namespace tsq {
namespace {

// A record an "_id" can name: one with a valid id.
struct Named {
  std::uint32_t id;
  Position position;
  std::uint32_t rank;  // where it stood before the first change; a hint once records move
  bool changed;        // a row named it already
};

// The id a cell gives; 0 for a cell that is no id.
std::uint32_t idOfCell(const std::string& cell) {
  std::uint32_t id = 0;
  const char* end = cell.data() + cell.size();
  auto [at, error] = std::from_chars(cell.data(), end, id);
  return error == std::errc() && at == end && id <= idMask ? id : 0;
}

// The rank of the record at position now. Rows change records one at a
// time, and each change moves at most one record, which shifts every other
// by at most one place: after moves of them the record stands within moves
// places of its rank before the changes, among the records of its sort
// value as the file holds it (key: the value before this row's). Looking
// there costs at most twice the moves made, never the records that share
// its value, so that a file where most records share one value does not
// make the rows quadratic.
ErrorCode rankNow(Store& store, const Named& named, const FieldValue* key, std::uint32_t moves, std::uint32_t& rank) {
  const RecordIndex& index = store.records.index;
  const std::uint32_t count = index.size();
  if (named.rank < count && index[named.rank].position == named.position) {
    rank = named.rank;
    return err::ok;
  }
  std::int32_t first = -1;
  if (key != nullptr && locateKey(store, *key, false, first) == err::ok && first >= 0) {
    const std::uint32_t from = std::max(static_cast<std::uint32_t>(first), named.rank > moves ? named.rank - moves : 0);
    const std::uint64_t last = std::uint64_t{named.rank} + moves;
    std::uint32_t at = from;
    for (auto entry = index.from(from); entry != index.end() && at <= last; ++entry, ++at) {
      if (entry->position == named.position) {
        rank = at;
        return err::ok;
      }
      int order = 0;
      if (compareValue(store.file, *key, entry->keyPosition, order) != err::ok || order != 0) break;
    }
  }
  // Not where it should be (a Number that is not a number equals every
  // value, and so orders nowhere): looked for among all.
  const std::int32_t found = index.rankOf(named.position);
  if (found < 0) return internalError();
  rank = static_cast<std::uint32_t>(found);
  return err::ok;
}

std::string place(const CsvRecordRow& row) {
  return "line " + std::to_string(row.line) + ", column " + std::to_string(row.idColumn + 1) + " (\"_id\")";
}

}  // namespace

Imported updateRows(Store& store, const std::vector<ItemImage>& items, std::string_view csv, const CsvReading& reading,
                    bool dryRun, const CsvProgress& progress) {
  Imported imported;
  IdCensus census;
  if ((imported.code = censusOf(store, census)) != err::ok) return imported;
  std::vector<Named> named;
  {
    std::uint32_t rank = 0;
    for (const RecordIndexEntry& entry : store.records.index) {
      RecordHeader header;
      if ((imported.code = readRecordHeader(store.file, entry.position, header)) != err::ok) return imported;
      const std::uint32_t id = recordId(header.flags);
      if (census.valid(id)) named.push_back({id, entry.position, rank, false});
      ++rank;
    }
  }
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.id < b.id; });

  beginChange(store);
  std::size_t adds = 0;
  std::uint32_t moves = 0;  // updates that changed a record's sort value
  std::vector<FieldValue> values;
  // Where the file ends as records grow, against the largest database there may be.
  std::uint64_t end = std::uint64_t{store.file.dataBase} + dataAreaSize(store.file);
  // First the rows that name records: the ranks they were read at hold
  // until records are added.
  imported.problems = csvRecordRows(
      csv, items, reading,
      [&](const CsvRecordRow& row, std::string& problem) {
        if (!row.hasId || row.id.empty()) {
          ++adds;
          return;
        }
        const std::uint32_t id = idOfCell(row.id);
        auto at = std::lower_bound(named.begin(), named.end(), id,
                                   [](const Named& n, std::uint32_t wanted) { return n.id < wanted; });
        if (id == 0) {
          problem = place(row) + ": " + quotedCell(row.id) + " is no record id (a whole number from 1)";
          return;
        }
        if (at == named.end() || at->id != id) {
          problem = place(row) + ": " + quotedCell(row.id) + " names no record";
          return;
        }
        if (at->changed) {
          problem = place(row) + ": " + quotedCell(row.id) + " names the record of an earlier row";
          return;
        }
        at->changed = true;
        if (imported.code != err::ok) return;
        RecordHeader header;
        if ((imported.code = readRecordValues(store, at->position, values, header)) != err::ok) return;
        const std::uint32_t sortItem = store.file.header.sortItem;
        std::optional<FieldValue> key;
        if (sortItem != noItem && sortItem < values.size()) key = values[sortItem];
        bool alike = true;
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (!(*row.given)[i] || !isValueKind(items[i].kind)) continue;
          if (!storesAlike(row.values[i], values[i])) {
            alike = false;
            end += storedSize(row.values[i]);
          }
          values[i] = row.values[i];
        }
        if (alike) {
          ++imported.unchanged;
          return;
        }
        if (end > maxFileSize) {
          imported.fits = false;
          imported.code = err::writeData;
          return;
        }
        std::uint32_t rank = 0;
        if ((imported.code = rankNow(store, *at, key ? &*key : nullptr, moves, rank)) != err::ok) return;
        imported.code = storeRecordValues(store, rank, values, header.flags & idMask, Placement::MayMove);
        if (key && !storesAlike(*key, values[sortItem])) ++moves;
        ++imported.updated;
      },
      progress);
  if (imported.code == err::writeData && !imported.fits) imported.code = err::ok;
  // Then the rows without an id, each with an id no record has.
  if (imported.problems.empty() && imported.fits && imported.code == err::ok && adds > 0) {
    RecordBatch batch(store);
    csvRecordRows(csv, items, reading, [&](const CsvRecordRow& row, std::string&) {
      if ((row.hasId && !row.id.empty()) || imported.code != err::ok || !imported.fits) return;
      std::uint64_t size = recordHeaderSize;
      for (std::size_t i = 0; i < row.values.size(); ++i)
        if (isValueKind(items[i].kind) && isKnownValueType(row.values[i].valueType) && !isEmptyValue(row.values[i]))
          size += storedSize(row.values[i]);
      end += size;
      if (end > maxFileSize) {
        imported.fits = false;
        return;
      }
      const std::uint32_t id = census.fresh();
      imported.code = id == 0 ? err::writeData : batch.add(row.values, id);
    });
    if (imported.fits && imported.code == err::ok) {
      imported.code = batch.finish();
      if (imported.code == err::ok) imported.records = batch.size();
    }
  }
  const bool whole = imported.problems.empty() && imported.fits && imported.code == err::ok;
  const ErrorCode ended = endChange(store, whole && !dryRun ? err::ok : err::canceled);
  if (whole && !dryRun) imported.code = ended;
  if (!whole) {
    imported.updated = imported.unchanged = imported.records = 0;
  }
  return imported;
}

}  // namespace tsq

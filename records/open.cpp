#include "records/open.h"

#include <algorithm>
#include <new>
#include <vector>

#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/chain_walk.h"
#include "storage/journal.h"
#include "storage/journal_recovery.h"
#include "storage/primitives.h"
#include "storage/record_bytes.h"
#include "storage/record_scan.h"
#include "storage/space.h"
#include "records/store.h"

namespace {

void resetDataHeader(Store& store) {
  store.file.header = DataHeader{};
}

// True when the FieldEntry at position lies whole in the pages the cache
// holds (one, or the end of one and the next) and would read: the list then
// need not read it again to check it. Nothing is read.
bool wholeInCache(DataFile& file, Position position) {
  std::uint32_t available = 0;
  const std::uint8_t* bytes = cachedBytesAt(file, position, available);
  if (bytes == nullptr) return false;
  if (wholeEntrySize(bytes, available) != 0) return true;
  if (available >= maxFieldValueSize) return false;
  // Across the end of a page: the rest from the next one, when cached.
  std::uint8_t joined[maxFieldValueSize];
  std::copy_n(bytes, available, joined);
  std::uint32_t more = 0;
  const std::uint8_t* rest = position + available < position ? nullptr : cachedBytesAt(file, position + available, more);
  if (rest == nullptr) return false;
  more = std::min(more, maxFieldValueSize - available);
  std::copy_n(rest, more, joined + available);
  return wholeEntrySize(joined, available + more) != 0;
}

// The pass over the data area the chain walk takes records from once it
// pays, and what it learnt, until the walk ends.
class ChainScan {
 public:
  ChainScan(Store& store, std::int32_t keyItem) : store_(store) {
    if (keyItem >= 0) {
      const LayoutItem& item = store.layout.items[keyItem];
      key_ = ScanKey{false, item.valueType, item.fieldId};
    }
  }

  void build() {
    const std::uint32_t count = store_.file.header.recordCount;
    // Room for every record and a few places more (the remembered texts,
    // guesses in free stretches); past it the pass stops where it is.
    const std::uint32_t room = count + count / 16 + 64;
    built_ = scan_.build(store_.file, key_, room);
    // The records walked already count as visited, found or missed.
    if (built_) {
      ScannedRecord record;
      for (const RecordIndexEntry& entry : store_.records.index) static_cast<void>(find(entry.position, record));
    }
  }

  // The record at position as the pass found it; false when the walk is to
  // read it. Every position the walk visits after the pass is either found
  // here or kept in missed().
  bool find(Position position, ScannedRecord& record) {
    if (!built_) return false;
    bool again = false;
    const bool found = scan_.find(position, record, again);
    twice_ = twice_ || again;
    if (!found && keptMissed_) {
      try {
        missed_.push_back(position);
      } catch (const std::bad_alloc&) {
        // Every position is sorted instead.
        keptMissed_ = false;
        std::vector<Position>().swap(missed_);
      }
    }
    return found;
  }

  bool built() const { return built_; }
  // A record found twice.
  bool twice() const { return twice_; }
  // The positions visited that the pass did not know, before it too;
  // when keptMissed() (memory ran out otherwise).
  std::vector<Position>& missed() { return missed_; }
  bool keptMissed() const { return keptMissed_; }

  // The walk has ended: the pass's memory goes.
  void done() { scan_.clear(); }

 private:
  Store& store_;
  ScanKey key_;
  RecordScan scan_;
  bool built_ = false;
  bool twice_ = false;
  bool keptMissed_ = true;
  std::vector<Position> missed_;
};

// Opening's visitor of the chain walk: each record's entry of the index,
// its key entry found as findKeyField finds it (or as the pass found it),
// every step out of the walk's budget. Any fault is a file that cannot be
// opened.
struct IndexLoader {
  Store& store;
  std::int32_t key;
  StepBudget& budget;
  ChainScan& scan;
  bool sampling;  // the file has a sort order: its keys are searched
  ErrorCode code = err::ok;
  std::uint32_t nextSample = 0;
  FieldValue sample;
  bool ascending = true;  // every record after the one before it in the file
  Position last = 0;

  void fault(ChainFault, Position, std::uint32_t) { code = err::readData; }
  void buildPass(std::uint32_t) { scan.build(); }

  std::uint32_t record(Position position, std::uint32_t, Position& next) {
    Position keyPosition = noPosition;
    bool keyReadable = false;
    ScannedRecord known;
    if (scan.find(position, known)) {
      // What findKeyField would visit, taken from the budget as it would.
      code = budget.left < known.steps ? err::readData : err::ok;
      budget.left -= std::min(budget.left, known.steps);
      next = known.nextRecord;
      keyPosition = known.keyPosition;
      keyReadable = known.keyReadable;
    } else {
      RecordHeader header;
      code = readRecordHeader(store.file, position, header);
      if (code == err::ok) code = findKeyField(store, header.firstField, key, keyPosition, &budget);
      next = header.nextRecord;
      keyReadable = code == err::ok && keyPosition != noPosition && wholeInCache(store.file, keyPosition);
    }
    const std::uint32_t flags = includedFlag | (keyReadable ? keyReadableFlag : 0);
    RecordIndex& index = store.records.index;
    if (code == err::ok) code = index.append(RecordIndexEntry{position, flags, keyPosition});
    ascending = ascending && (index.size() == 1 || last < position);
    last = position;
    // A key every keySampleStride records, as the cache holds it already,
    // for the key search.
    const std::uint32_t rank = index.size() - 1;
    if (code == err::ok && sampling && rank >= nextSample && keyReadable && decodeCached(store.file, keyPosition, sample)) {
      index.learnKey(rank, key, sample);
      nextSample = rank + RecordIndex::keySampleStride;
    }
    return code == err::ok ? 1 : 0;
  }
};


}  // namespace

ErrorCode openFile(Store& store, const char16_t* path, PasswordCheck checkPassword, void* context) {
  ErrorCode code = openDataFile(store.file, store.layout, path, checkPassword, context);
  if (code == err::ok) clearItemValues(store);
  return code;
}

ErrorCode loadIndex(Store& store, ChainRead read) {
  forgetRecords(store);
  ErrorCode code = readDataHeader(store.file);
  if (code != err::ok) {
    resetDataHeader(store);
    return code;
  }
  DataHeader& header = store.file.header;
  // A sort item outside the layout cannot order anything.
  if (header.sortItem != noItem && header.sortItem >= static_cast<std::uint32_t>(store.layout.itemCount))
    header.sortItem = noItem;

  // Every record takes at least its 12-byte header: a count the data area
  // cannot hold is a damaged file, not an allocation to attempt.
  std::uint32_t dataSize = dataAreaSize(store.file);
  if (dataSize < dataHeaderSize || header.recordCount > (dataSize - dataHeaderSize) / recordHeaderSize) {
    resetDataHeader(store);
    return err::readData;
  }

  std::int32_t key = keyItem(store);
  if (header.recordCount == 0) return err::ok;

  // The index grows as the walk finds records: a count the data area could
  // hold but the chain does not (a large sparse file) costs no more memory
  // than the records found.
  RecordIndex& index = store.records.index;
  // One budget for the whole walk: records whose chains share entries
  // would otherwise cost the square of their number. The walk stops at the
  // count; a record reached twice is found below.
  StepBudget budget{dataSize / freeBlockSize};
  ChainScan scan{store, key};
  ChainRules rules;
  rules.first = header.firstRecord;
  rules.count = header.recordCount;
  rules.areaSize = dataSize;
  rules.countFirst = true;
  rules.pass = read == ChainRead::Auto ? ChainPass::Auto : (read == ChainRead::Scan ? ChainPass::Always : ChainPass::Never);
  IndexLoader loader{store, key, budget, scan, header.sortItem != noItem && key >= 0, err::ok, 0, FieldValue{}, true, 0};
  const std::uint32_t loaded = walkChain(rules, budget, loader).records;
  scan.done();
  if (loader.code != err::ok) {
    index.clear();
    resetDataHeader(store);
    return loader.code;
  }
  // A chain that visits a record twice would put one record in the index
  // twice; every later commit would then corrupt it. A chain that walks
  // forward through the file (as a file is written) cannot; any other is
  // sorted to find out. After a pass over the area, the records it knew
  // were marked as the walk found them, and only the others are sorted.
  const bool ascending = loader.ascending;
  bool twice = false;
  if (!ascending) {
    std::vector<Position> seen;
    if (scan.built() && scan.keptMissed()) {
      seen.swap(scan.missed());
      twice = scan.twice();
    } else {
      seen.reserve(loaded);
      for (const RecordIndexEntry& entry : index) seen.push_back(entry.position);
    }
    std::sort(seen.begin(), seen.end());
    twice = twice || std::adjacent_find(seen.begin(), seen.end()) != seen.end();
  }
  if (twice) {
    index.clear();
    resetDataHeader(store);
    return err::readData;
  }
  // A chain shorter than its count (an interrupted delete can leave one)
  // still opens with the records it has.
  header.recordCount = loaded;
  checkStoreInvariants(store);
  return err::ok;
}

void forgetRecords(Store& store) {
  resetDataHeader(store);
  RecordSet& records = store.records;
  records.index.clear();
  forgetRecord(store);
}

void adoptFile(Store& store, HANDLE handle, const char16_t* path, std::uint32_t dataBase) {
  adoptDataFile(store.file, handle, path, dataBase);
  clearItemValues(store);
}

void releaseFile(Store& store) {
  forgetRecords(store);
  releaseDataFile(store.file);
}

void closeFile(Store& store) {
  forgetRecords(store);
  closeDataFile(store.file, store.layout);
}

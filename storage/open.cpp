#include "storage/open.h"

#include <algorithm>
#include <new>
#include <vector>

#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/journal.h"
#include "storage/journal_recovery.h"
#include "storage/primitives.h"
#include "storage/record_scan.h"
#include "storage/space.h"
#include "storage/store.h"

namespace {

void resetDataHeader(Store& store) {
  store.file.header = DataHeader{};
  store.records.includedCount = 0;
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

// Decides when the chain walk is better served by one pass over the data
// area, and holds what that pass learnt until the walk ends.
class ChainScan {
 public:
  ChainScan(Store& store, std::int32_t keyItem, ChainRead read, std::uint32_t dataSize)
      : store_(store), read_(read), dataSize_(dataSize) {
    if (keyItem >= 0) {
      const LayoutItem& item = store.layout.items[keyItem];
      key_ = ScanKey{false, item.valueType, item.fieldId};
    }
    if (read == ChainRead::Scan) build();
  }

  // The walk is about to visit position as its record `loaded`; the rest
  // of the walk is served by one pass over the area once that pays.
  void note(Position position, std::uint32_t loaded) {
    if (read_ != ChainRead::Auto || tried_) return;
    if (jumps_.passPays(position, loaded, store_.file.header.recordCount, dataSize_)) build();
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
  void build() {
    tried_ = true;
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

  Store& store_;
  ChainRead read_;
  std::uint32_t dataSize_;
  ScanKey key_;
  RecordScan scan_;
  bool tried_ = false;
  bool built_ = false;
  bool twice_ = false;
  bool keptMissed_ = true;
  std::vector<Position> missed_;
  ChainJumps jumps_;
};

// Why the file could not be opened, as a person can act on it.
ErrorCode openFailure(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION) return err::inUse;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return err::noDatabase;
  return err::readData;
}

}  // namespace

ErrorCode openFile(Store& store, const char16_t* path, PasswordCheck checkPassword, void* context) {
  const std::size_t length = wcslen16(path);
  if (length >= static_cast<std::size_t>(room::filePath)) return err::readData;

  // Held without sharing from here on: no other program reads the file
  // while a journal beside it is looked at, or while a change is written.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return openFailure(GetLastError());
  // A change that a crash or a power cut interrupted is undone before
  // anything is read.
  store.file.opened = JournalOutcome{};
  if (recoverJournal(file, true, path, store.file.opened) != err::ok || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
    CloseHandle(file);
    return err::readData;
  }

  ErrorCode code = readLayout(file, store.layout, checkPassword, context);
  if (code != err::ok) {
    CloseHandle(file);
    return code;
  }
  clearItemValues(store);
  // The data area starts where the layout ends; this is the one moment the
  // file position says so.
  DWORD dataBase = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  if (dataBase == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    resetHeaderFields(store.layout);
    return err::readData;
  }
  std::copy(path, path + length + 1, store.file.path);
  if (!journalPathOf(path, store.file.journalPath, room::filePath)) store.file.journalPath[0] = 0;
  store.file.journalBlocked = store.file.opened.nameTaken;
  store.file.handle = file;
  store.file.dataBase = dataBase;
  store.file.headerUnsaved = false;
  store.file.change.state = JournalState::Idle;
  store.file.soundness = DataFile::Soundness::Unknown;
  clearCache(store.file.cache);
  return err::ok;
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

  store.records.includedCount = header.recordCount;
  std::int32_t key = keyItem(store);
  if (header.recordCount == 0) return err::ok;

  // The index grows as the walk finds records: a count the data area could
  // hold but the chain does not (a large sparse file) costs no more memory
  // than the records found.
  RecordIndex& index = store.records.index;
  std::uint32_t loaded = 0;
  Position position = header.firstRecord;
  // One budget for the whole walk: records whose chains share entries
  // would otherwise cost the square of their number.
  StepBudget budget{dataSize / freeBlockSize};
  ChainScan scan{store, key, read, dataSize};
  while (position != noPosition && loaded < header.recordCount) {
    scan.note(position, loaded);
    Position next = noPosition;
    Position keyPosition = noPosition;
    bool keyReadable = false;
    ScannedRecord known;
    if (!budget.take()) {
      code = err::readData;
    } else if (scan.find(position, known)) {
      // What findKeyField would visit, taken from the budget as it would.
      code = budget.left < known.steps ? err::readData : err::ok;
      budget.left -= std::min(budget.left, known.steps);
      next = known.nextRecord;
      keyPosition = known.keyPosition;
      keyReadable = known.keyReadable;
    } else {
      RecordHeader record;
      code = readRecordHeader(store.file, position, record);
      if (code == err::ok) code = findKeyField(store, record.firstField, key, keyPosition, &budget);
      next = record.nextRecord;
      keyReadable = code == err::ok && keyPosition != noPosition && wholeInCache(store.file, keyPosition);
    }
    const std::uint32_t flags = includedFlag | (keyReadable ? keyReadableFlag : 0);
    if (code == err::ok) code = index.append(RecordIndexEntry{position, flags, -1, keyPosition});
    if (code != err::ok) {
      index.clear();
      resetDataHeader(store);
      return code;
    }
    ++loaded;
    position = next;
  }
  scan.done();
  // A chain that visits a record twice would put one record in the index
  // twice; every later commit would then corrupt it. A chain that walks
  // forward through the file (as a file is written) cannot; any other is
  // sorted to find out. After a pass over the area, the records it knew
  // were marked as the walk found them, and only the others are sorted.
  bool ascending = true;
  Position last = 0;
  for (auto it = index.begin(); it != index.end() && ascending; ++it) {
    ascending = it == index.begin() || last < it->position;
    last = it->position;
  }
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
  store.records.includedCount = loaded;
  checkStoreInvariants(store);
  return err::ok;
}

void forgetRecords(Store& store) {
  resetDataHeader(store);
  RecordSet& records = store.records;
  records.index.clear();
  forgetRecord(store);
}

void closeFile(Store& store) {
  forgetRecords(store);
  closeJournal(store.file);
  if (store.file.handle != INVALID_HANDLE_VALUE) CloseHandle(store.file.handle);
  store.file.handle = INVALID_HANDLE_VALUE;
  store.file.dataBase = noPosition;
  store.file.path[0] = 0;
  store.file.journalPath[0] = 0;
  store.file.journalBlocked = false;
  store.file.opened = JournalOutcome{};
  store.file.retireFailed = false;
  store.file.headerUnsaved = false;
  store.file.change.state = JournalState::Idle;
  store.file.soundness = DataFile::Soundness::Unknown;
  clearCache(store.file.cache);
  resetHeaderFields(store.layout);
}

#include "storage/open.h"

#include <algorithm>
#include <new>
#include <vector>

#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/journal.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "storage/store.h"

namespace {

void resetDataHeader(Store& store) {
  store.file.header = DataHeader{};
  store.records.includedCount = 0;
}

}  // namespace

ErrorCode openFile(Store& store, const char16_t* path, PasswordCheck checkPassword, void* context) {
  const std::size_t length = wcslen16(path);
  if (length >= static_cast<std::size_t>(room::filePath)) return err::readData;

  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return err::readData;
  // A change that a crash or a power cut interrupted is undone before
  // anything is read.
  JournalFound journal = JournalFound::None;
  if (recoverJournal(file, true, path, journal) != err::ok || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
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
  store.file.handle = file;
  store.file.dataBase = dataBase;
  store.file.headerUnsaved = false;
  store.file.damaged = false;
  store.file.soundness = DataFile::Soundness::Unknown;
  clearCache(store.file.cache);
  return err::ok;
}

ErrorCode loadIndex(Store& store) {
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
  while (position != noPosition && loaded < header.recordCount) {
    RecordHeader record;
    code = budget.take() ? readRecordHeader(store.file, position, record) : err::readData;
    Position keyPosition = noPosition;
    if (code == err::ok) code = findKeyField(store, record.firstField, key, keyPosition, &budget);
    if (code == err::ok) code = index.append(RecordIndexEntry{position, includedFlag, -1, keyPosition});
    if (code != err::ok) {
      index.clear();
      resetDataHeader(store);
      return code;
    }
    ++loaded;
    position = record.nextRecord;
  }
  // A chain that visits a record twice would put one record in the index
  // twice; every later commit would then corrupt it. A chain that walks
  // forward through the file (as a file is written) cannot; any other is
  // sorted to find out.
  bool ascending = true;
  Position last = 0;
  for (auto it = index.begin(); it != index.end() && ascending; ++it) {
    ascending = it == index.begin() || last < it->position;
    last = it->position;
  }
  std::vector<Position> seen;
  if (!ascending) {
    seen.reserve(loaded);
    for (const RecordIndexEntry& entry : index) seen.push_back(entry.position);
    std::sort(seen.begin(), seen.end());
  }
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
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
  store.file.headerUnsaved = false;
  store.file.damaged = false;
  store.file.soundness = DataFile::Soundness::Unknown;
  clearCache(store.file.cache);
  resetHeaderFields(store.layout);
}

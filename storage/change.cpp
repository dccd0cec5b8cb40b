/*
 * Makes a store change all-or-nothing in memory. beginChange snapshots the file header, the record
 * index and the current record before the outermost change. endChange either commits the file
 * change or drops it and puts the snapshot back. Changes may nest, and only the outermost end
 * decides. A failure in an inner change is kept in the snapshot, so the outer end fails too. Each
 * beginChange needs exactly one endChange.
 */
#include "storage/change.h"

#include <algorithm>
#include <new>

#include "storage/checks.h"
#include "storage/journal.h"
#include "storage/store.h"

namespace {

void take(Store& store, StoreSnapshot& s) {
  const RecordSet& records = store.records;
  s.header = store.file.header;
  s.headerUnsaved = store.file.headerUnsaved;
  // Only as many index entries as the header counts are copied, and none when there is no index.
  const std::uint32_t count = records.index != nullptr ? store.file.header.recordCount : 0;
  s.index.assign(records.index, records.index + count);
  s.includedCount = records.includedCount;
  const CurrentRecord& current = store.current;
  s.currentEntry = current.currentEntry;
  s.currentRecord = current.currentRecord;
  s.currentRecordHeader = current.header;
  s.modified = current.modified;
  s.loaded = current.loaded;
  s.misplacedRecord = current.misplacedRecord;
  s.recordHeaderUnsaved = current.headerUnsaved;
  s.pendingReleases = current.pendingReleases;
  // Clamping keeps the copy within the value arrays: an item count of -1 copies none, and one
  // above maxItems copies maxItems.
  s.values.resize(static_cast<std::size_t>(std::clamp(store.layout.itemCount, 0, maxItems)));
  for (std::size_t i = 0; i < s.values.size(); ++i) s.values[i] = {current.value[i], current.valuePosition[i]};
  s.failure = err::ok;
}

// Puts memory back as the snapshot holds it. The index keeps its storage
// when it has room (an operation may have grown or freed it).
ErrorCode restore(Store& store, const StoreSnapshot& s) {
  RecordSet& records = store.records;
  const auto count = static_cast<std::uint32_t>(s.index.size());
  // With no recorded capacity but an existing index, the header's record count is taken as its
  // room. For example, an index of 50 records with capacity 0 counts as room for 50.
  const std::uint32_t capacity = records.indexCapacity != 0 ? records.indexCapacity : (records.index != nullptr ? store.file.header.recordCount : 0);
  if (count == 0) {
    delete[] records.index;
    records.index = nullptr;
    records.indexCapacity = 0;
  } else if (records.index == nullptr || capacity < count) {
    // The new array is allocated before the old one is freed, so a failed allocation leaves the
    // index untouched and returns err::memory.
    auto* index = new (std::nothrow) RecordIndexEntry[count];
    if (index == nullptr) return err::memory;
    delete[] records.index;
    records.index = index;
    records.indexCapacity = count;
  }
  std::copy(s.index.begin(), s.index.end(), records.index);
  store.file.header = s.header;
  store.file.headerUnsaved = s.headerUnsaved;
  records.includedCount = s.includedCount;
  // The only write to the current record from outside records/.
  CurrentRecord& current = store.current;
  current.currentEntry = s.currentEntry;
  current.currentRecord = s.currentRecord;
  current.header = s.currentRecordHeader;
  current.modified = s.modified;
  current.loaded = s.loaded;
  current.misplacedRecord = s.misplacedRecord;
  current.headerUnsaved = s.recordHeaderUnsaved;
  current.pendingReleases = s.pendingReleases;
  for (std::size_t i = 0; i < s.values.size() && i < static_cast<std::size_t>(store.layout.itemCount); ++i) {
    current.value[i] = s.values[i].value;
    current.valuePosition[i] = s.values[i].position;
  }
  return err::ok;
}

}  // namespace

void beginChange(Store& store) {
  // Only the outermost begin takes the snapshot, so inner begins cannot overwrite it with a partly
  // changed state.
  if (!changing(store.file.change)) take(store, store.snapshot);
  beginFileChange(store.file);
}

ErrorCode endChange(Store& store, ErrorCode result) {
  DataFile& file = store.file;
  TESSRA_ASSERT(changing(file.change));
  StoreSnapshot& snapshot = store.snapshot;
  if (file.change.depth > 1) {
    // Only the first inner failure is kept, and the inner end commits or drops its own part of the
    // file change.
    if (result != err::ok && snapshot.failure == err::ok) snapshot.failure = result;
    // Inner changes end with the outer one.
    return result == err::ok ? commitFileChange(file) : (dropFileChange(file), result);
  }
  // A remembered inner failure outweighs the outer success. If an inner change failed with
  // writeData and the outer one ends with ok, the file change is dropped and memory is restored.
  if (result == err::ok) result = snapshot.failure;
  if (result == err::ok) {
    result = commitFileChange(file);
  } else {
    dropFileChange(file);
  }
  if (result != err::ok) {
    // Memory is also restored when the commit itself fails. A failed restore replaces the result
    // with err::memory.
    const ErrorCode put = restore(store, snapshot);
    if (put != err::ok) result = put;
  }
  snapshot.index.clear();
  // The snapshot's index memory is freed between changes, not just emptied.
  snapshot.index.shrink_to_fit();
  return result;
}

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
  // The index remembers the few steps a change makes to it instead of
  // being copied whole.
  store.records.index.keepUndo();
  s.includedCount = records.includedCount;
  s.currentEntry = records.currentEntry;
  s.currentRecord = records.currentRecord;
  s.currentRecordHeader = records.currentRecordHeader;
  s.currentRecordLoaded = records.currentRecordLoaded;
  s.misplacedRecord = records.misplacedRecord;
  s.recordHeaderUnsaved = records.recordHeaderUnsaved;
  s.pendingReleases = records.pendingReleases;
  s.values.resize(static_cast<std::size_t>(std::max(store.layout.itemCount, 0)));
  for (std::size_t i = 0; i < s.values.size(); ++i)
    s.values[i] = {store.layout.items[i].value, store.layout.items[i].valuePosition};
  s.failure = err::ok;
}

// Puts memory back as the snapshot holds it. Should the index lack the
// memory to be put back (27), everything else still is.
ErrorCode restore(Store& store, const StoreSnapshot& s) {
  RecordSet& records = store.records;
  const ErrorCode code = records.index.undo();
  store.file.header = s.header;
  store.file.headerUnsaved = s.headerUnsaved;
  records.includedCount = s.includedCount;
  records.currentEntry = s.currentEntry;
  records.currentRecord = s.currentRecord;
  records.currentRecordHeader = s.currentRecordHeader;
  records.currentRecordLoaded = s.currentRecordLoaded;
  records.misplacedRecord = s.misplacedRecord;
  records.recordHeaderUnsaved = s.recordHeaderUnsaved;
  records.pendingReleases = s.pendingReleases;
  for (std::size_t i = 0; i < s.values.size() && i < static_cast<std::size_t>(store.layout.itemCount); ++i) {
    store.layout.items[i].value = s.values[i].value;
    store.layout.items[i].valuePosition = s.values[i].position;
  }
  return code;
}

}  // namespace

void beginChange(Store& store) {
  if (!changing(store.file.change)) take(store, store.snapshot);
  beginFileChange(store.file);
}

ErrorCode endChange(Store& store, ErrorCode result) {
  DataFile& file = store.file;
  TESSRA_ASSERT(changing(file.change));
  StoreSnapshot& snapshot = store.snapshot;
  if (file.change.depth > 1) {
    if (result != err::ok && snapshot.failure == err::ok) snapshot.failure = result;
    // Inner changes end with the outer one.
    return result == err::ok ? commitFileChange(file) : (dropFileChange(file), result);
  }
  if (result == err::ok) result = snapshot.failure;
  if (result == err::ok) {
    result = commitFileChange(file);
  } else {
    dropFileChange(file);
  }
  if (result != err::ok) {
    const ErrorCode put = restore(store, snapshot);
    if (put != err::ok) result = put;
  }
  store.records.index.dropUndo();
  return result;
}

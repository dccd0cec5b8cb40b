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
  s.index = records.index.toVector();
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

// Puts memory back as the snapshot holds it. The index keeps its storage
// when it has room (an operation may have grown or freed it).
ErrorCode restore(Store& store, const StoreSnapshot& s) {
  RecordSet& records = store.records;
  if (s.index.empty()) {
    records.index.clear();
  } else if (ErrorCode code = records.index.assign(s.index)) {
    return code;
  }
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
  return err::ok;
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
  snapshot.index.clear();
  snapshot.index.shrink_to_fit();
  return result;
}

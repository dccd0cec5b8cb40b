#include "records/change.h"

#include <algorithm>
#include <new>

#include "storage/checks.h"
#include "storage/journal.h"
#include "records/store.h"

namespace {

void take(Store& store, StoreSnapshot& s) {
  s.header = store.file.header;
  // The index remembers the few steps a change makes to it instead of
  // being copied whole.
  store.records.index.keepUndo();
  const CurrentRecord& current = store.current;
  s.currentEntry = current.currentEntry;
  s.currentRecord = current.currentRecord;
  s.currentRecordHeader = current.header;
  s.modified = current.modified;
  s.loaded = current.loaded;
  s.values.resize(static_cast<std::size_t>(std::clamp(store.layout.itemCount, 0, maxItems)));
  for (std::size_t i = 0; i < s.values.size(); ++i) s.values[i] = {current.value[i], current.valuePosition[i]};
  s.failure = err::ok;
}

// Puts memory back as the snapshot holds it. Should the index lack the
// memory to be put back (27), everything else still is.
ErrorCode restore(Store& store, const StoreSnapshot& s) {
  RecordSet& records = store.records;
  const ErrorCode code = records.index.undo();
  store.file.header = s.header;
  CurrentRecord& current = store.current;
  current.currentEntry = s.currentEntry;
  current.currentRecord = s.currentRecord;
  current.header = s.currentRecordHeader;
  current.modified = s.modified;
  current.loaded = s.loaded;
  for (std::size_t i = 0; i < s.values.size() && i < static_cast<std::size_t>(store.layout.itemCount); ++i) {
    current.value[i] = s.values[i].value;
    current.valuePosition[i] = s.values[i].position;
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
  // An index entry the change could not set (no memory to repack its
  // leaf) would leave memory apart from the file.
  if (result == err::ok) result = store.records.index.changeFailure();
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

/*
 * Moves the store's current record between index entries, a new unstored record and no record,
 * keeping its header, flags and item values consistent with each move. Selecting sets only the
 * entry and position; the values come later from loading. checkCurrentRecord asserts the
 * invariants in checked builds.
 */
#include "records/current_record.h"

#include "records/encoding.h"
#include "records/relink.h"
#include "storage/checks.h"
#include "records/store.h"

void selectEntry(Store& store, std::int32_t entry) {
  CurrentRecord& current = store.current;
  current.currentEntry = entry;
  current.currentRecord = store.records.index[static_cast<std::uint32_t>(entry)].position;
}

void reselect(Store& store, std::int32_t entry, Position record) {
  store.current.currentEntry = entry;
  // Unlike selectEntry, the position is taken as given, not read from the index.
  store.current.currentRecord = record;
}

void beginNewRecord(Store& store) {
  unsetCurrentRecord(store);
  clearItemValues(store);
}

void markModified(Store& store) { store.current.modified = true; }

bool isModified(const Store& store) { return store.current.modified; }

void discardEdit(Store& store) { store.current.modified = false; }

void markShown(Store& store) {
  store.current.modified = false;
  store.current.loaded = true;
}

void unsetCurrentRecord(Store& store) {
  CurrentRecord& current = store.current;
  // loaded is left as it is; forgetRecord below also clears it.
  current.currentEntry = -1;
  current.currentRecord = noPosition;
  current.header = RecordHeader{};
  current.modified = false;
}

void forgetRecord(Store& store) {
  unsetCurrentRecord(store);
  CurrentRecord& current = store.current;
  current.loaded = false;
}

void clearItemValues(Store& store) {
  CurrentRecord& current = store.current;
  // Also bounded by maxItems, so a layout claiming more items never writes past the value arrays.
  for (std::int32_t i = 0; i < store.layout.itemCount && i < maxItems; ++i) {
    const LayoutItem& item = store.layout.items[i];
    FieldValue& value = current.value[i];
    current.valuePosition[i] = noPosition;
    value.next = noPosition;
    value.fieldId = item.fieldId;
    value.valueType = item.valueType;
    resetValue(value);
  }
}

RecordHeader headerToWrite(const CurrentRecord& current) {
  // Only a copy gets the flag, so the header kept in memory never carries it (C3).
  RecordHeader header = current.header;
  if (current.modified) header.flags |= modifiedFlag;
  return header;
}

void checkCurrentRecord([[maybe_unused]] const Store& store, [[maybe_unused]] bool valuesHeld) {
#if TESSRA_CHECKS
  const CurrentRecord& current = store.current;
  const std::uint32_t count = store.file.header.recordCount;
  TESSRA_ASSERT((current.header.flags & modifiedFlag) == 0);  // C3
  // C1 and C2 apply only to a stored record with an entry. A new record (entry -1) is checked only
  // for C3 and by currentHeaderFollowsIndex.
  if (current.currentRecord != noPosition && current.currentEntry >= 0) {
    TESSRA_ASSERT(static_cast<std::uint32_t>(current.currentEntry) < count);  // C1
    const RecordIndexEntry& entry = store.records.index[static_cast<std::uint32_t>(current.currentEntry)];
    TESSRA_ASSERT(entry.position == current.currentRecord);  // C1
    // With no key item, the entry's keyPosition must be noPosition.
    const std::int32_t key = keyItem(store);
    if (valuesHeld)  // C2
      TESSRA_ASSERT(entry.keyPosition == (key >= 0 ? current.valuePosition[key] : noPosition));
  }
  TESSRA_ASSERT(currentHeaderFollowsIndex(store));  // C1
#endif
}

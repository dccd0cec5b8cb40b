/*
 * Reads the field entries of records: it finds one layout item's entry in a record's chain, loads
 * the current record's entries into per-item value and position arrays, and maps an entry's value
 * type and fieldId to the layout item that shows it. loadRecordValues clears the items and reads
 * the record's header, then passes its first field to readItemValues, which asks itemHolding for
 * each entry. keyItem picks which item keys the records.
 */
#include "records/encoding.h"

#include "records/current_record.h"
#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/primitives.h"
#include "records/store.h"

ErrorCode findKeyField(Store& store, Position firstField, std::int32_t itemIndex, Position& position,
                       StepBudget* budget) {
  position = noPosition;
  // An itemIndex outside the layout, -1 included, returns ok with position left at noPosition.
  if (itemIndex < 0 || itemIndex >= store.layout.itemCount) return err::ok;
  const LayoutItem& item = store.layout.items[itemIndex];
  ChainWalk walk(store.file);
  for (Position at = firstField; at != noPosition;) {
    if (!walk.step(at) || (budget != nullptr && !budget->take())) return err::readData;
    std::uint8_t copied[fieldHeaderSize];
    std::uint32_t available = 0;
    // The header bytes are used straight from the cache when all fieldHeaderSize of them are
    // there; an entry that crosses the end of a cached page is copied with readAt instead.
    const std::uint8_t* header = cachedBytesAt(store.file, at, available);
    if (header == nullptr || available < fieldHeaderSize) {
      header = copied;
      if (ErrorCode code = readAt(store.file, at, fieldHeaderSize, copied)) return code;
    }
    // Both the value type and the fieldId must match, so another item's entry with the same
    // fieldId is skipped.
    if (decodeEntryValueType(header) == item.valueType && decodeEntryFieldId(header) == item.fieldId) {
      position = at;
      return err::ok;
    }
    at = decodeEntryNext(header);
  }
  return err::ok;
}

ErrorCode loadRecordValues(Store& store) {
  CurrentRecord& current = store.current;
  current.loaded = false;
  // Cleared first because readItemValues leaves items with no entry as they were; this way they
  // read as empty for this record.
  clearItemValues(store);
  if (current.currentRecord == noPosition) return err::ok;

  if (ErrorCode code = readRecordHeader(store.file, current.currentRecord, current.header)) return code;
  // The header just read matches the file, so it starts out as not modified.
  current.header.flags &= ~modifiedFlag;

  return readItemValues(store, current.header.firstField, current.value, current.valuePosition);
}

ErrorCode readItemValues(Store& store, Position firstField, FieldValue* value, Position* valuePosition) {
  ChainWalk walk(store.file);
  FieldValue scratch;
  for (Position at = firstField; at != noPosition; at = scratch.next) {
    if (!walk.step(at)) return err::readData;
    if (ErrorCode code = readFieldValue(store.file, at, scratch)) return code;
    const std::int32_t i = itemHolding(store, scratch.valueType, scratch.fieldId);
    // Entries that no value item shows are skipped.
    if (i < 0) continue;
    // When two entries map to the same item, the later one in the chain wins.
    valuePosition[i] = at;
    value[i] = scratch;
  }
  return err::ok;
}

std::int32_t itemHolding(const Store& store, std::uint8_t valueType, std::uint16_t fieldId) {
  for (std::int32_t i = 0; i < store.layout.itemCount; ++i) {
    const LayoutItem& item = store.layout.items[i];
    // The fieldId tells items apart soonest.
    if (item.fieldId == fieldId && item.valueType == valueType && isValueKind(item.kind)) return i;
  }
  return -1;
}

std::int32_t keyItem(const Store& store) {
  // A stored sortItem outside the layout counts as none.
  if (store.file.header.sortItem < static_cast<std::uint32_t>(store.layout.itemCount))
    return static_cast<std::int32_t>(store.file.header.sortItem);
  // With no usable sortItem, the first Field or PickList item in layout order keys the records.
  for (std::int32_t i = 0; i < store.layout.itemCount; ++i) {
    auto kind = static_cast<ItemKind>(store.layout.items[i].kind);
    if (kind == ItemKind::Field || kind == ItemKind::PickList) return i;
  }
  return -1;
}

// The record store: the one path by which record values reach the file.
// The current record it writes (Store::current) is the store's own: its
// operations and its invariants are in records/current_record.h, and the
// views only read it, mark it modified and select which record it is.
//
// Invariants the store keeps between operations (the checked build verifies
// what memory shows of 1, 3 and 4 after every write that succeeded, with
// the current record's own; tests walk the file with tsq check):
//  1. The record chain walks: DataHeader.firstRecord and the nextRecords
//     lead through exactly recordCount RecordHeaders, each visited once,
//     and the RecordIndex lists those records in chain order. A record's
//     predecessor is the previous index entry; the chain is never walked
//     to find it.
//  2. With a sort item, the chain is in ascending order of its values; a
//     record placed by a write follows every record whose value equals
//     its own. Without one, records stand in the order they were placed.
//  3. Every entry's keyPosition names its record's FieldEntry of the key
//     item, or none when the record stores no value for it.
//  4. The index counts the entries whose included flag is set.
//  5. The current record keeps C1 to C4 (records/current_record.h): its
//     values are what the file stores unless it is marked modified, and a
//     failed commit leaves it marked.
//  6. A write is one change (records/change.h): the file gets all of its
//     writes or none, and a write that fails leaves the file and what
//     memory holds of it as they were before it. So nothing here undoes a
//     step that failed half-way: the change does.
//  7. Where room is taken and given back follows one fixed order, so that
//     the same edit lays out the same bytes: the items from the last to the
//     first (an emptied or resized value's entry given back once the
//     record's header no longer leads to it, a new one taken at the head of
//     the record's chain), then a new record's header, then the links.
#include "records/record_store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "records/change.h"
#include "records/compare.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/key_ranks.h"
#include "records/relink.h"
#include "records/store.h"
#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "storage/writer.h"

namespace {

// A stored record as a write works on it: the current record itself (so
// that memory follows the file), or one read for the write alone. Values
// and positions are per layout item.
struct Held {
  std::int32_t& entry;      // its RecordIndex entry; -1 before it has one
  Position& position;       // its RecordHeader; none before it has one
  RecordHeader& header;     // as stored, bit 31 clear
  FieldValue* value;        // what each item's column stores (its empty value when nothing)
  Position* valuePosition;  // the FieldEntry of each item; none when nothing
};

// A record read for one write: the current record is not touched. A new
// record laid out at the end needs no values of its own.
struct Scratch {
  std::int32_t entry = -1;
  Position position = noPosition;
  RecordHeader header;
  std::unique_ptr<FieldValue[]> value;
  std::unique_ptr<Position[]> valuePosition;
  Held held() { return Held{entry, position, header, value.get(), valuePosition.get()}; }
};

// The marks of one write.
struct Write {
  Write(Store& s, const Held& held, std::uint32_t f) : store(s), r(held), flags(f) {}
  Store& store;
  Held r;
  std::uint32_t flags;  // the flags word of every header of the record written
  bool recordHeaderDirty = false;
  bool dataHeaderDirty = false;
  bool keyChanged = false;
  // Stretches the record gave up (replaced or emptied entries), given back
  // once the record's header no longer leads to them.
  std::vector<Stretch> released;
};

bool isCurrent(const Store& store, const Held& r) { return &r.header == &store.current.header; }

RecordHeader headerToWrite(const Write& w) {
  RecordHeader header = w.r.header;
  header.flags = w.flags;
  return header;
}

// ---- The values ---------------------------------------------------------------

enum class Decision { Unchanged, Remove, Write, RemoveThenWrite };

bool sameText(const TextValue& a, const TextValue& b) {
  return a.count == b.count && std::memcmp(a.chars, b.chars, sizeof(char16_t) * a.count) == 0;
}

bool sameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

bool sameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The bytes a value would store are the ones stored: a caller that hands
// back what the record holds (a column it leaves alone) changes nothing,
// also where the comparison below would not call the values equal (a NaN).
bool sameBytes(const FieldValue& fresh, const FieldValue& old) {
  if (fresh.valueType != old.valueType || !isKnownValueType(fresh.valueType)) return false;
  const std::uint32_t size = storedSize(fresh);
  return size == storedSize(old) && std::memcmp(fresh.payload.bytes, old.payload.bytes, size - fieldHeaderSize) == 0;
}

Decision decide(const FieldValue& fresh, const FieldValue& old) {
  if (sameBytes(fresh, old)) return Decision::Unchanged;
  const auto& n = fresh.payload;
  const auto& o = old.payload;
  const ValueTypeTraits* row = valueTypeTraits(fresh.valueType);
  if (row == nullptr) return Decision::Unchanged;  // a code of no type stores nothing
  switch (row->shape) {
    case ValueShape::Integer:
      if (n.integer == o.integer) return Decision::Unchanged;
      return n.integer == 0 ? Decision::Remove : Decision::Write;
    case ValueShape::Real:
      if (n.number == o.number) return Decision::Unchanged;
      return n.number == 0.0 ? Decision::Remove : Decision::Write;
    case ValueShape::Calendar: {
      const auto& a = n.calendar;
      const auto& b = o.calendar;
      if (a.noValue == 1 && b.noValue == 1) return Decision::Unchanged;
      if (a.noValue != 1 && b.noValue != 1 && (row->timeOfDay ? sameSecond(a.time, b.time) : sameDay(a.time, b.time)))
        return Decision::Unchanged;
      return a.noValue == 1 ? Decision::Remove : Decision::Write;
    }
    case ValueShape::Text:
      if (sameText(n.text, o.text)) return Decision::Unchanged;
      if (n.text.count <= 1) return Decision::Remove;
      // A stored entry is rewritten where it stands only when it has exactly
      // the room the new text needs.
      if (o.text.count <= 1 || storedSize(fresh) == storedSize(old)) return Decision::Write;
      return Decision::RemoveThenWrite;
    case ValueShape::YesNo:
      if ((n.yesNo != 0) == (o.yesNo != 0)) return Decision::Unchanged;
      return n.yesNo == 0 ? Decision::Remove : Decision::Write;
  }
  return Decision::Unchanged;
}

ErrorCode writeEntry(DataFile& file, Position position, const FieldValue& value) {
  std::vector<std::uint8_t> bytes = encodeFieldEntry(value);
  return writeAt(file, position, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

bool isSortItem(const Store& store, std::int32_t index) {
  return static_cast<std::uint32_t>(index) == store.file.header.sortItem;
}

// Takes item's entry out of the record's chain; its room is given back
// with the others the write released.
ErrorCode removeEntry(Write& w, std::int32_t index) {
  Store& store = w.store;
  Held& r = w.r;
  FieldValue& value = r.value[index];
  Position& valuePosition = r.valuePosition[index];
  if (valuePosition == noPosition) return internalError();

  std::int32_t predecessor = -1;
  for (std::int32_t j = 0; j < store.layout.itemCount; ++j)
    if (j != index && r.valuePosition[j] != noPosition && r.value[j].next == valuePosition) {
      predecessor = j;
      break;
    }
  if (predecessor >= 0) {
    FieldValue& before = r.value[predecessor];
    before.next = value.next;
    if (ErrorCode code = writeEntry(store.file, r.valuePosition[predecessor], before)) return code;
  } else if (r.header.firstField == valuePosition) {
    r.header.firstField = value.next;
  } else {
    // The predecessor holds a column that is not on the form: find it in
    // the stored chain, so that no value behind it is cut off.
    ChainWalk walk(store.file);
    Position at = r.header.firstField;
    bool relinked = false;
    while (at != noPosition) {
      if (!walk.step(at)) return err::readData;
      std::uint8_t header[fieldHeaderSize];
      if (ErrorCode code = readAt(store.file, at, fieldHeaderSize, header)) return code;
      const Position next = decodeEntryNext(header);
      if (next == valuePosition) {
        encodeEntryNext(header, value.next);
        if (ErrorCode code = writeAt(store.file, at + fieldEntryOffset::next, encoded::u32, header + fieldEntryOffset::next))
          return code;
        relinked = true;
        break;
      }
      at = next;
    }
    if (!relinked) return internalError();
  }

  w.released.push_back({valuePosition, storedSize(value)});
  value.next = noPosition;
  valuePosition = noPosition;
  resetValue(value);
  if (isSortItem(store, index)) w.keyChanged = true;
  return err::ok;
}

// Stores fresh as item's value: where its entry stands, or in new room at
// the head of the record's chain.
ErrorCode writeValue(Write& w, std::int32_t index, const FieldValue& fresh) {
  Store& store = w.store;
  Held& r = w.r;
  FieldValue& value = r.value[index];
  Position& valuePosition = r.valuePosition[index];
  const Position next = value.next;
  value = fresh;
  value.next = next;
  if (valuePosition != noPosition) {
    if (ErrorCode code = writeEntry(store.file, valuePosition, value)) return code;
  } else {
    bool headerChanged = false;
    Position position = noPosition;
    ErrorCode code = allocateSpace(store.file, storedSize(value), headerChanged, position);
    if (headerChanged) w.dataHeaderDirty = true;
    if (code != err::ok) return code;
    value.next = r.header.firstField;
    if ((code = writeEntry(store.file, position, value))) return code;
    r.header.firstField = position;
    valuePosition = position;
  }
  if (isSortItem(store, index)) w.keyChanged = true;
  return err::ok;
}

// Visits the items from the last to the first and stores what changed.
ErrorCode storeValues(Write& w, std::span<const FieldValue> values) {
  Store& store = w.store;
  for (std::int32_t i = store.layout.itemCount - 1; i >= 0; --i) {
    const LayoutItem& item = store.layout.items[i];
    if (!isValueKind(item.kind)) continue;
    const FieldValue& fresh = values[static_cast<std::size_t>(i)];
    if (fresh.fieldId != item.fieldId || fresh.valueType != item.valueType) return internalError();
    const Decision decision = decide(fresh, w.r.value[i]);
    if (decision == Decision::Unchanged) continue;
    w.recordHeaderDirty = true;
    if (decision == Decision::Remove || decision == Decision::RemoveThenWrite) {
      if (ErrorCode code = removeEntry(w, i)) return code;
      if (decision == Decision::Remove) continue;
    }
    if (ErrorCode code = writeValue(w, i, fresh)) return code;
  }
  return err::ok;
}

Position keyPositionOf(const Store& store, const Held& r) {
  const std::int32_t key = keyItem(store);
  return key >= 0 && key < store.layout.itemCount ? r.valuePosition[key] : noPosition;
}

// ---- The order ------------------------------------------------------------------

// The current record keeps its place in memory while the write puts
// another record's entry in.
void entryInserted(Store& store, const Held& r, std::uint32_t at) {
  if (isCurrent(store, r)) return;
  std::int32_t& current = store.current.currentEntry;
  if (current >= 0 && static_cast<std::uint32_t>(current) >= at) ++current;
}

// Writes a header the write read of another record; the current record's
// header in memory follows when it is that record (C1).
ErrorCode writeNeighbour(Store& store, const Held& r, Position position, const RecordHeader& header) {
  if (ErrorCode code = writeRecordHeader(store.file, position, header)) return code;
  if (!isCurrent(store, r) && position == store.current.currentRecord) store.current.header.nextRecord = header.nextRecord;
  return err::ok;
}

// Sets a record's nextRecord in the file: read, change, write.
ErrorCode relink(Store& store, const Held& r, Position record, Position next) {
  RecordHeader header;
  if (ErrorCode code = readRecordHeader(store.file, record, header)) return code;
  header.nextRecord = next;
  return writeNeighbour(store, r, record, header);
}

// Moves a re-keyed record to its new place by relinking its RecordHeader:
// no room in the file is taken. Its own header is written with its new
// successor before its new predecessor (or the DataHeader) names it.
ErrorCode moveRecord(Write& w) {
  Store& store = w.store;
  Held& r = w.r;
  RecordIndex& index = store.records.index;
  const std::int32_t old = r.entry;
  if (old < 0 || static_cast<std::uint32_t>(old) >= store.file.header.recordCount) return internalError();
  std::int32_t after = -1;  // the entry it goes after, counted without it; -1: the front
  if (ErrorCode code = locateKey(store, r.value[store.file.header.sortItem], true, after, old)) return code;
  if (after == old - 1) return err::ok;  // where it stands already

  const auto from = static_cast<std::uint32_t>(old);
  const RecordIndexEntry moving = index[from];
  const Position previous = from > 0 ? index[from - 1].position : noPosition;
  const auto to = static_cast<std::uint32_t>(after + 1);
  const std::uint32_t insertAt = to <= from ? to : to + 1;
  const std::uint32_t oldNow = insertAt <= from ? from + 1 : from;
  if (ErrorCode code = index.insert(insertAt, moving)) return code;

  // Out of the chain where it stands.
  const Position oldNext = r.header.nextRecord;
  if (previous == noPosition) {
    store.file.header.firstRecord = oldNext;
  } else if (ErrorCode code = relink(store, r, previous, oldNext)) {
    return code;
  }
  // In at its new place.
  const Position newPrevious = insertAt > 0 ? index[insertAt - 1].position : noPosition;
  RecordHeader predecessor;
  if (newPrevious != noPosition) {
    if (ErrorCode code = readRecordHeader(store.file, newPrevious, predecessor)) return code;
    r.header.nextRecord = predecessor.nextRecord;
  } else {
    r.header.nextRecord = store.file.header.firstRecord;
  }
  if (ErrorCode code = writeRecordHeader(store.file, r.position, headerToWrite(w))) return code;
  if (newPrevious != noPosition) {
    predecessor.nextRecord = r.position;
    if (ErrorCode code = writeNeighbour(store, r, newPrevious, predecessor)) return code;
  } else {
    store.file.header.firstRecord = r.position;
  }
  w.dataHeaderDirty = w.dataHeaderDirty || previous == noPosition || newPrevious == noPosition;
  w.recordHeaderDirty = false;  // written above, with every entry

  // The index follows the chain: the old entry goes.
  index.erase(oldNow);
  r.entry = after + 1;
  if (!isCurrent(store, r)) {
    std::int32_t& current = store.current.currentEntry;
    if (current >= 0) {
      auto c = static_cast<std::uint32_t>(current);
      if (c > from) --c;
      if (c >= static_cast<std::uint32_t>(r.entry)) ++c;
      current = static_cast<std::int32_t>(c);
    }
  }
  return err::ok;
}

// Where a new record goes: after the last record whose key is not greater,
// at the end without a sort order; -1 for the front.
ErrorCode findPlace(Store& store, const FieldValue* key, std::int32_t& after) {
  after = static_cast<std::int32_t>(store.file.header.recordCount) - 1;
  if (store.file.header.sortItem == noItem || key == nullptr) return err::ok;
  return locateKey(store, *key, true, after);
}

// Links a new record, whose header stands at position with its entries
// written, in after the entry `after` (-1: the front): its index entry,
// its own header with its successor, then its predecessor (or the
// DataHeader) naming it.
ErrorCode linkRecord(Write& w, std::int32_t after, Position position, Position keyPosition, bool headerWritten) {
  Store& store = w.store;
  Held& r = w.r;
  const auto at = static_cast<std::uint32_t>(after + 1);
  const Position previousPosition = after >= 0 ? store.records.index[static_cast<std::uint32_t>(after)].position : noPosition;
  RecordHeader previous;
  if (previousPosition != noPosition) {
    if (ErrorCode code = readRecordHeader(store.file, previousPosition, previous)) return code;
  }
  if (ErrorCode code = store.records.index.insert(at, RecordIndexEntry{position, includedFlag, keyPosition}))
    return code;
  entryInserted(store, r, at);
  r.header.nextRecord = previousPosition != noPosition ? previous.nextRecord : store.file.header.firstRecord;
  if (headerWritten) {
    // Only its successor is still to be written.
    std::uint8_t next[encoded::u32];
    storeU32(next, r.header.nextRecord);
    if (ErrorCode code = writeAt(store.file, position + recordHeaderOffset::nextRecord, encoded::u32, next)) return code;
  } else if (ErrorCode code = writeRecordHeader(store.file, position, headerToWrite(w))) {
    return code;
  }
  if (previousPosition != noPosition) {
    previous.nextRecord = position;
    if (ErrorCode code = writeNeighbour(store, r, previousPosition, previous)) return code;
  } else {
    store.file.header.firstRecord = position;
  }
  r.position = position;
  r.entry = after + 1;
  store.file.header.recordCount += 1;
  w.recordHeaderDirty = false;  // written above, with every entry
  w.dataHeaderDirty = true;
  return err::ok;
}

// Places a record whose entries are stored but which has no header yet.
ErrorCode placeRecord(Write& w) {
  Store& store = w.store;
  std::int32_t after = -1;
  const std::uint32_t sortItem = store.file.header.sortItem;
  if (ErrorCode code = findPlace(store, sortItem != noItem ? &w.r.value[sortItem] : nullptr, after)) return code;
  bool headerChanged = false;
  Position position = noPosition;
  ErrorCode code = allocateSpace(store.file, recordHeaderSize, headerChanged, position);
  if (headerChanged) w.dataHeaderDirty = true;
  if (code != err::ok) return code;
  return linkRecord(w, after, position, keyPositionOf(store, w.r), false);
}

// Gives back the stretches the record no longer uses.
ErrorCode releaseStretches(Write& w) {
  for (const Stretch& stretch : w.released) {
    bool headerChanged = false;
    ErrorCode code = releaseSpace(w.store.file, stretch.position, stretch.size, headerChanged);
    if (headerChanged) w.dataHeaderDirty = true;
    if (code != err::ok) return code;
  }
  w.released.clear();
  return err::ok;
}

// The last writes of every write: the record's header, the room it gave
// up, the DataHeader.
ErrorCode finish(Write& w) {
  if (w.recordHeaderDirty) {
    if (ErrorCode code = writeRecordHeader(w.store.file, w.r.position, headerToWrite(w))) return code;
  }
  if (ErrorCode code = releaseStretches(w)) return code;
  return w.dataHeaderDirty ? writeDataHeader(w.store.file) : err::ok;
}

// Stores values into the stored record r.
ErrorCode storeInto(Store& store, Held r, std::span<const FieldValue> values, std::uint32_t flags,
                    Placement placement) {
  // The header memory holds is what the write writes back and links by.
  TESSRA_ASSERT(!isCurrent(store, r) || currentHeaderFollowsIndex(store));
  Write w{store, r, flags};
  if (((flags ^ r.header.flags) & ~modifiedFlag) != 0) w.recordHeaderDirty = true;
  r.header.flags = flags & ~modifiedFlag;
  if (ErrorCode code = storeValues(w, values)) return code;
  // The index names the key as it now stands in the file.
  if (r.entry >= 0 && static_cast<std::uint32_t>(r.entry) < store.file.header.recordCount)
    store.records.index.setKeyPosition(static_cast<std::uint32_t>(r.entry), keyPositionOf(store, r));
  if (w.keyChanged && placement == Placement::MayMove && store.file.header.sortItem != noItem) {
    if (ErrorCode code = moveRecord(w)) return code;
  }
  return finish(w);
}

// Adds r, a record without a place, holding values: each entry where
// space management finds room, then its header.
ErrorCode addInto(Store& store, Held r, std::span<const FieldValue> values, std::uint32_t flags) {
  Write w{store, r, flags};
  r.header.flags = flags & ~modifiedFlag;
  if (ErrorCode code = storeValues(w, values)) return code;
  if (ErrorCode code = placeRecord(w)) return code;
  return finish(w);
}

// A record laid out behind the data area, not yet in the chain.
struct LaidOut {
  Position position = noPosition;
  Position keyPosition = noPosition;  // its entry of the key item
  bool hasEntries = false;
};

// Writes a record holding values in one stretch behind the data area: its
// header (no successor yet), then its entries in layout order, each
// leading to the next.
ErrorCode layOutAtTheEnd(Store& store, std::span<const FieldValue> values, std::uint32_t flags, LaidOut& out) {
  const Layout& layout = store.layout;
  RecordImage record;
  record.flags = flags;
  const std::int32_t key = keyItem(store);
  std::int32_t keyAt = -1;  // the key's entry among the record's
  for (std::int32_t i = 0; i < layout.itemCount; ++i) {
    const LayoutItem& item = layout.items[i];
    if (!isValueKind(item.kind)) continue;
    const FieldValue& value = values[static_cast<std::size_t>(i)];
    if (value.fieldId != item.fieldId || value.valueType != item.valueType) return internalError();
    if (!isKnownValueType(value.valueType) || isEmptyValue(value)) continue;
    // The key is the first entry of its column, as findKeyField finds it.
    if (keyAt < 0 && key >= 0 && layout.items[key].fieldId == item.fieldId &&
        layout.items[key].valueType == item.valueType)
      keyAt = static_cast<std::int32_t>(record.values.size());
    record.values.push_back(value);
  }
  const std::uint32_t area = dataAreaSize(store.file);
  if (area == 0) return err::writeData;
  out.position = area;
  std::vector<std::uint8_t> bytes;
  appendRecord(bytes, record, out.position, noPosition);
  if (bytes.size() > 0x7FFFFFFFu - store.file.dataBase - std::uint64_t{area}) return err::writeData;
  if (ErrorCode code = writeAt(store.file, out.position, static_cast<std::uint32_t>(bytes.size()), bytes.data()))
    return code;
  out.keyPosition = noPosition;
  out.hasEntries = !record.values.empty();
  Position entry = out.position + recordHeaderSize;
  for (std::size_t v = 0; v < record.values.size(); ++v) {
    if (static_cast<std::int32_t>(v) == keyAt) out.keyPosition = entry;
    entry += storedSize(record.values[v]);
  }
  return err::ok;
}

// Links a record laid out behind the data area in at its place, found by
// a search of the index for key (none: no sort order).
ErrorCode placeLaidOut(Write& w, const LaidOut& laid, const FieldValue* key) {
  w.r.header = RecordHeader{laid.hasEntries ? laid.position + recordHeaderSize : noPosition, noPosition,
                            w.flags & ~modifiedFlag};
  std::int32_t after = -1;
  if (ErrorCode code = findPlace(w.store, key, after)) return code;
  return linkRecord(w, after, laid.position, laid.keyPosition, true);
}

// Adds a record holding values in one stretch behind the data area.
ErrorCode addAtTheEnd(Store& store, Held r, std::span<const FieldValue> values, std::uint32_t flags) {
  LaidOut laid;
  if (ErrorCode code = layOutAtTheEnd(store, values, flags, laid)) return code;
  Write w{store, r, flags};
  const std::uint32_t sortItem = store.file.header.sortItem;
  if (ErrorCode code = placeLaidOut(w, laid, sortItem != noItem ? &values[sortItem] : nullptr)) return code;
  return finish(w);
}

// A record read for a write of it: its header and every item's stored
// value; the empty values of a new one (noRank).
constexpr std::uint32_t noRank = 0xFFFFFFFFu;
ErrorCode readScratch(Store& store, std::uint32_t rank, Scratch& s) {
  const auto items = static_cast<std::size_t>(std::max(store.layout.itemCount, 0));
  s.value.reset(new (std::nothrow) FieldValue[items]);
  s.valuePosition.reset(new (std::nothrow) Position[items]);
  if (!s.value || !s.valuePosition) return err::memory;
  for (std::size_t i = 0; i < items; ++i) {
    const LayoutItem& item = store.layout.items[i];
    s.valuePosition[i] = noPosition;
    s.value[i].next = noPosition;
    s.value[i].fieldId = item.fieldId;
    s.value[i].valueType = item.valueType;
    resetValue(s.value[i]);
  }
  if (rank == noRank) return err::ok;
  s.entry = static_cast<std::int32_t>(rank);
  s.position = store.records.index[rank].position;
  if (ErrorCode code = readRecordHeader(store.file, s.position, s.header)) return code;
  s.header.flags &= ~modifiedFlag;
  return readItemValues(store, s.header.firstField, s.value.get(), s.valuePosition.get());
}

// The sort value of a record laid out behind the data area, or of one in
// the index: read from its key entry, the empty value without one.
ErrorCode readKey(Store& store, Position keyPosition, FieldValue& value) {
  const LayoutItem& item = store.layout.items[store.file.header.sortItem];
  if (keyPosition == noPosition) {
    value.fieldId = item.fieldId;
    value.valueType = item.valueType;
    resetValue(value);
    return err::ok;
  }
  if (ErrorCode code = readFieldValue(store.file, keyPosition, value)) return code;
  return value.valueType == item.valueType ? err::ok : internalError();
}

// Places records laid out behind the data area one after another, each by
// a search of the index, as addRecord does.
ErrorCode placeEach(Store& store, const std::vector<Position>& positions, const std::vector<Position>& keyPositions) {
  Scratch scratch;
  Write w{store, scratch.held(), 0};
  const bool sorted = store.file.header.sortItem != noItem;
  FieldValue key;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (sorted) {
      if (ErrorCode code = readKey(store, keyPositions[k], key)) return code;
    }
    if (ErrorCode code = placeLaidOut(w, LaidOut{positions[k], keyPositions[k], false}, sorted ? &key : nullptr))
      return code;
  }
  return finish(w);
}

// Places records laid out behind the data area in one merge of their sort
// values with those of the records in the index: the order placing each
// in turn gives, since each goes after every record whose value is not
// greater. done stays false where that holds only for a search (a value
// equal to every other, records not in order): placeEach then places them.
ErrorCode placeMerged(Store& store, const std::vector<Position>& positions, const std::vector<Position>& keyPositions,
                      bool& done) {
  done = false;
  const std::uint32_t existing = store.file.header.recordCount;
  const std::size_t added = positions.size();
  const std::size_t total = existing + added;
  const auto type = static_cast<ValueType>(store.layout.items[store.file.header.sortItem].valueType);
  if (!isKnownValueType(static_cast<std::uint8_t>(type))) return err::ok;
  // A search costs about log2(total) reads for each record added; the
  // merge a read for every record.
  std::size_t log2 = 1;
  while ((std::size_t{1} << log2) < total) ++log2;
  if (existing > added * log2) return err::ok;

  KeyRanks keys(type);
  keys.resize(total);
  FieldValue value;
  for (std::uint32_t i = 0; i < existing; ++i) {
    if (ErrorCode code = readKey(store, store.records.index[i].keyPosition, value)) return code;
    keys.set(i, value);
  }
  for (std::size_t k = 0; k < added; ++k) {
    if (ErrorCode code = readKey(store, keyPositions[k], value)) return code;
    keys.set(existing + k, value);
  }
  const std::vector<std::uint32_t> ranks = keys.ranks();
  for (std::size_t i = 0; i < total; ++i) {
    if (ranks[i] == unorderedRank || (i > 0 && i < existing && ranks[i - 1] > ranks[i])) return err::ok;
  }

  std::vector<std::uint32_t> order(added);
  for (std::uint32_t k = 0; k < added; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return ranks[existing + a] < ranks[existing + b]; });
  const std::vector<RecordIndexEntry> before = store.records.index.toVector();
  std::vector<RecordIndexEntry> merged;
  std::vector<std::int64_t> from;  // each merged entry's old rank; -1 for one added
  merged.reserve(total);
  from.reserve(total);
  std::size_t i = 0;
  auto takeExisting = [&] {
    from.push_back(static_cast<std::int64_t>(i));
    merged.push_back(before[i++]);
  };
  for (std::uint32_t k : order) {
    while (i < existing && ranks[i] <= ranks[existing + k]) takeExisting();
    from.push_back(-1);
    merged.push_back(RecordIndexEntry{positions[k], includedFlag, keyPositions[k]});
  }
  while (i < existing) takeExisting();

  // Every added record gets its successor; a record of the index only when
  // it changed.
  Scratch scratch;
  const Held none = scratch.held();
  std::int32_t current = -1;
  for (std::size_t j = 0; j < total; ++j) {
    const Position next = j + 1 < total ? merged[j + 1].position : noPosition;
    if (from[j] < 0) {
      std::uint8_t raw[encoded::u32];
      storeU32(raw, next);
      if (ErrorCode code = writeAt(store.file, merged[j].position + recordHeaderOffset::nextRecord, encoded::u32, raw))
        return code;
      continue;
    }
    const auto old = static_cast<std::uint32_t>(from[j]);
    if (static_cast<std::int32_t>(old) == store.current.currentEntry) current = static_cast<std::int32_t>(j);
    const Position oldNext = old + 1 < existing ? before[old + 1].position : noPosition;
    if (next != oldNext) {
      if (ErrorCode code = relink(store, none, merged[j].position, next)) return code;
    }
  }
  if (ErrorCode code = store.records.index.assign(merged)) return code;
  store.file.header.firstRecord = merged[0].position;
  store.file.header.recordCount += static_cast<std::uint32_t>(added);
  if (store.current.currentEntry >= 0) store.current.currentEntry = current;
  done = true;
  return writeDataHeader(store.file);
}

Held currentHeld(Store& store) {
  CurrentRecord& current = store.current;
  return Held{current.currentEntry, current.currentRecord, current.header, current.value, current.valuePosition};
}

bool holdsLayout(const Store& store, std::span<const FieldValue> values) {
  return store.layout.itemCount > 0 && values.size() == static_cast<std::size_t>(store.layout.itemCount);
}

// What of invariants 1, 3 and 4 memory alone can show (reading the file
// back here would also consume the faults that tests inject into it).
// valuesHeld: the items hold the current record's stored values, so that
// its entry's keyPosition can be held against them (invariant 5).
void checkInvariants([[maybe_unused]] const Store& store, [[maybe_unused]] bool valuesHeld) {
#if TESSRA_CHECKS
  const RecordSet& records = store.records;
  const std::uint32_t count = store.file.header.recordCount;
  TESSRA_ASSERT(count == records.index.size());
  std::uint32_t included = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((records.index[i].flags & includedFlag) != 0) ++included;
    TESSRA_ASSERT(i == 0 || records.index[i].position != records.index[i - 1].position);
  }
  TESSRA_ASSERT(included == records.includedCount());
  // A row's entry and an entry's row agree, at the ends and in the middle.
  for (std::uint32_t row : {0u, included / 2, included - 1})
    TESSRA_ASSERT(included == 0 || records.index.includedBefore(records.index.includedAt(row)) == row);
  TESSRA_ASSERT(count == 0 || records.index[0].position == store.file.header.firstRecord);
#endif
  checkCurrentRecord(store, valuesHeld);
}

}  // namespace

bool storesAlike(const FieldValue& fresh, const FieldValue& stored) {
  return decide(fresh, stored) == Decision::Unchanged;
}

ErrorCode storeRecordValues(Store& store, std::uint32_t rank, std::span<const FieldValue> values,
                            std::uint32_t flags, Placement placement) {
  if (!holdsLayout(store, values) || rank >= store.file.header.recordCount) return internalError();
  beginChange(store);
  ErrorCode code = err::ok;
  const CurrentRecord& current = store.current;
  if (current.loaded && current.currentRecord != noPosition && current.currentEntry == static_cast<std::int32_t>(rank)) {
    // The current record: memory follows what is written.
    code = storeInto(store, currentHeld(store), values, flags, placement);
  } else {
    Scratch scratch;
    code = readScratch(store, rank, scratch);
    if (code == err::ok) code = storeInto(store, scratch.held(), values, flags, placement);
  }
  if (code == err::ok) checkInvariants(store, current.loaded && !current.modified);
  return endChange(store, code);
}

ErrorCode addRecord(Store& store, std::span<const FieldValue> values, std::uint32_t flags, NewRoom room,
                    std::uint32_t& rank) {
  if (!holdsLayout(store, values)) return internalError();
  beginChange(store);
  Scratch scratch;
  ErrorCode code = err::ok;
  if (room == NewRoom::AtTheEnd) {
    code = addAtTheEnd(store, scratch.held(), values, flags);
  } else {
    code = readScratch(store, noRank, scratch);
    if (code == err::ok) code = addInto(store, scratch.held(), values, flags);
  }
  if (code == err::ok) {
    rank = static_cast<std::uint32_t>(scratch.entry);
    checkInvariants(store, store.current.loaded && !store.current.modified);
  }
  return endChange(store, code);
}

RecordBatch::RecordBatch(Store& store) : store_(store) { beginChange(store_); }

RecordBatch::~RecordBatch() {
  if (open_) ignoreError(endChange(store_, err::canceled), "an unfinished batch is dropped whole");
}

ErrorCode RecordBatch::add(std::span<const FieldValue> values, std::uint32_t flags) {
  if (!open_) return internalError();
  if (failure_ != err::ok) return failure_;
  if (!holdsLayout(store_, values)) return failure_ = internalError();
  LaidOut laid;
  if ((failure_ = layOutAtTheEnd(store_, values, flags, laid))) return failure_;
  try {
    positions_.push_back(laid.position);
    keyPositions_.push_back(laid.keyPosition);
  } catch (const std::bad_alloc&) {
    failure_ = err::memory;
  }
  return failure_;
}

ErrorCode RecordBatch::finish() {
  if (!open_) return internalError();
  open_ = false;
  ErrorCode code = failure_;
  if (code == err::ok && !positions_.empty()) {
    bool done = false;
    if (store_.file.header.sortItem != noItem) code = placeMerged(store_, positions_, keyPositions_, done);
    if (code == err::ok && !done) code = placeEach(store_, positions_, keyPositions_);
  }
  if (code == err::ok) checkInvariants(store_, store_.current.loaded && !store_.current.modified);
  return endChange(store_, code);
}

bool currentRecordPending(const Store& store) {
  const CurrentRecord& current = store.current;
  // A record whose loading failed half-way has controls that do not show
  // it: they must never be written into it.
  return !store.layout.readOnly && current.modified && store.layout.itemCount > 0 &&
         (current.currentRecord == noPosition || current.loaded);
}

ErrorCode saveCurrentRecord(Store& store, std::span<const FieldValue> values, Placement placement) {
  if (store.layout.readOnly || !store.current.modified) return err::ok;
  if (!currentRecordPending(store)) {
    store.current.modified = false;
    return err::ok;
  }
  if (!holdsLayout(store, values)) return internalError();
  CurrentRecord& current = store.current;
  beginChange(store);
  // Every header a commit writes carries bit 31, as files have always had it.
  const std::uint32_t flags = current.header.flags | modifiedFlag;
  ErrorCode code = current.currentRecord != noPosition ? storeInto(store, currentHeld(store), values, flags, placement)
                                                       : addInto(store, currentHeld(store), values, flags);
  // An edit that did not reach the file stays marked (the failed change
  // puts the mark back): Done and closing report the failure again instead
  // of success, and Cancel drops it.
  if (code == err::ok) {
    current.modified = false;
    checkInvariants(store, true);
  }
  return endChange(store, code);
}

void checkStoreInvariants(const Store& store) {
  checkInvariants(store, store.current.loaded && !store.current.modified);
}

void removeIndexEntry(RecordSet& records, std::int32_t entry, std::uint32_t remaining) {
  const auto current = static_cast<std::uint32_t>(entry);
  if (current <= remaining && current < records.index.size()) records.index.erase(current);
}

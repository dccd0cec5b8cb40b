// The record store: the one path by which record values reach the file.
// The current record it writes (Store::current) is the store's own: its
// operations and its invariants are in records/current_record.h, and the
// views only read it, mark it modified and select which record it is.
//
// Invariants the store keeps between operations (the checked build verifies
// what memory shows of 1, 3 and 4 after every commit that succeeded, with
// the current record's own; tests walk the file with tsq check):
//  1. The record chain walks: DataHeader.firstRecord and the nextRecords
//     lead through exactly recordCount RecordHeaders, each visited once,
//     and the RecordIndex lists those records in chain order. A record's
//     predecessor is the previous index entry; the chain is never walked
//     to find it.
//  2. With a sort item, the chain is in ascending order of its values; a
//     record placed by a commit follows every record whose value equals
//     its own. Without one, records stand in the order they were placed.
//  3. Every entry's keyPosition names its record's FieldEntry of the key
//     item, or none when the record stores no value for it.
//  4. includedCount counts the entries whose included flag is set.
//  5. The current record keeps C1 to C4 (records/current_record.h): its
//     values are what the file stores unless it is marked modified, and a
//     failed commit leaves it marked.
// And the rules every sequence of writes keeps, so that a write that fails
// half-way leaves a file that still opens:
//  6. Nothing is named before it is written: a FieldEntry before the header
//     or entry that leads to it, a new record's header before its
//     predecessor or the DataHeader links it, a moved record's own header
//     before its new predecessor names it; a new first record reaches the
//     DataHeader at once.
//  7. A stretch is released only once no header in the file names it
//     (the entries a commit gave up wait for the record's header).
//  8. Every header a commit writes of the current record carries bit 31 of
//     its flags while the record is marked modified, as files have always
//     had it; nothing reads that bit from the file.
//  9. A commit is one change (records/change.h): the file gets all of its
//     writes or none, and a commit that fails leaves the file and what
//     memory holds of it as they were before it, still marked modified.
// Rules 6 and 7 order the writes inside a change; the journal makes the
// change itself all or nothing, so a crash never exposes their order.
#include "records/record_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "records/compare.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/relink.h"
#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "records/store.h"
#include "storage/writer.h"

namespace {

// The marks one commit works with.
struct Commit {
  Store& store;
  ItemReader read;
  void* context;
  int allowReorder;
  bool recordHeaderDirty = false;
  bool dataHeaderDirty = false;
  bool keyChanged = false;
  ErrorCode error = err::ok;
  // Stretches the record gave up (replaced or emptied entries), given back
  // once the record's header no longer leads to them.
  std::vector<Stretch> released;

  // Keeps the first error; later ones are consequences.
  void fail(ErrorCode code) {
    if (error == err::ok) error = code;
  }
};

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

Decision decide(const FieldValue& fresh, const FieldValue& old) {
  const auto& n = fresh.payload;
  const auto& o = old.payload;
  switch (static_cast<ValueType>(fresh.valueType)) {
    case ValueType::Integer:
      if (n.integer == o.integer) return Decision::Unchanged;
      return n.integer == 0 ? Decision::Remove : Decision::Write;
    case ValueType::Number:
    case ValueType::Currency:
      if (n.number == o.number) return Decision::Unchanged;
      return n.number == 0.0 ? Decision::Remove : Decision::Write;
    case ValueType::Date:
    case ValueType::Time: {
      const bool isDate = static_cast<ValueType>(fresh.valueType) == ValueType::Date;
      const auto& a = n.calendar;
      const auto& b = o.calendar;
      if (a.noValue == 1 && b.noValue == 1) return Decision::Unchanged;
      if (a.noValue != 1 && b.noValue != 1 && (isDate ? sameDay(a.time, b.time) : sameSecond(a.time, b.time)))
        return Decision::Unchanged;
      return a.noValue == 1 ? Decision::Remove : Decision::Write;
    }
    case ValueType::Text:
      if (sameText(n.text, o.text)) return Decision::Unchanged;
      if (n.text.count <= 1) return Decision::Remove;
      // A stored entry is rewritten where it stands only when it has exactly
      // the room the new text needs.
      if (o.text.count <= 1 || storedSize(fresh) == storedSize(old)) return Decision::Write;
      return Decision::RemoveThenWrite;
    case ValueType::YesNo:
      if ((n.yesNo != 0) == (o.yesNo != 0)) return Decision::Unchanged;
      return n.yesNo == 0 ? Decision::Remove : Decision::Write;
    default:
      return Decision::Unchanged;
  }
}

ErrorCode writeEntry(DataFile& file, Position position, const FieldValue& value) {
  std::vector<std::uint8_t> bytes = encodeFieldEntry(value);
  return writeAt(file, position, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}


// Takes item's entry out of the record's chain and gives its room back.
ErrorCode removeEntry(Commit& c, std::int32_t index) {
  Store& store = c.store;
  CurrentRecord& current = store.current;
  FieldValue& value = current.value[index];
  Position& valuePosition = current.valuePosition[index];
  if (valuePosition == noPosition) return internalError();

  std::int32_t predecessor = -1;
  for (std::int32_t j = 0; j < store.layout.itemCount; ++j)
    if (j != index && current.valuePosition[j] != noPosition && current.value[j].next == valuePosition) {
      predecessor = j;
      break;
    }
  if (predecessor >= 0) {
    FieldValue& before = current.value[predecessor];
    before.next = value.next;
    ErrorCode code = writeEntry(store.file, current.valuePosition[predecessor], before);
    if (code != err::ok) {
      before.next = valuePosition;
      return code;
    }
  } else if (current.header.firstField == valuePosition) {
    current.header.firstField = value.next;
  } else {
    // The predecessor holds a column that is not on the form: find it in
    // the stored chain, so that no value behind it is cut off.
    ChainWalk walk(store.file);
    Position at = current.header.firstField;
    bool relinked = false;
    while (at != noPosition) {
      if (!walk.step(at)) return err::readData;
      std::uint8_t header[fieldHeaderSize];
      ErrorCode code = readAt(store.file, at, fieldHeaderSize, header);
      if (code != err::ok) return code;
      const Position next = decodeEntryNext(header);
      if (next == valuePosition) {
        encodeEntryNext(header, value.next);
        code = writeAt(store.file, at + fieldEntryOffset::next, encoded::u32, header + fieldEntryOffset::next);
        if (code != err::ok) return code;
        relinked = true;
        break;
      }
      at = next;
    }
    if (!relinked) return internalError();
  }

  const std::uint32_t size = storedSize(value);
  const Position released = valuePosition;
  value.next = noPosition;
  valuePosition = noPosition;
  resetValue(value);
  if (static_cast<std::uint32_t>(index) == store.file.header.sortItem) c.keyChanged = true;
  // Given back only once the record's header no longer names the chain it
  // was part of, so that a failed write leaves a chain that still walks.
  c.released.push_back({released, size});
  return err::ok;
}

// Stores fresh as item's value: where its entry stands, or in new room at
// the head of the record's chain.
ErrorCode writeValue(Commit& c, std::int32_t index, const FieldValue& fresh) {
  Store& store = c.store;
  CurrentRecord& current = store.current;
  FieldValue& value = current.value[index];
  Position& valuePosition = current.valuePosition[index];
  const FieldValue old = value;
  const Position next = value.next;
  value = fresh;
  value.next = next;
  if (valuePosition != noPosition) {
    ErrorCode code = writeEntry(store.file, valuePosition, value);
    if (code != err::ok) {
      value = old;
      return code;
    }
  } else {
    bool headerChanged = false;
    Position position = noPosition;
    ErrorCode code = allocateSpace(store.file, storedSize(value), headerChanged, position);
    if (headerChanged) c.dataHeaderDirty = true;
    if (code != err::ok) {
      value = old;
      return code;
    }
    value.next = current.header.firstField;
    code = writeEntry(store.file, position, value);
    if (code != err::ok) {
      headerChanged = false;
      ignoreError(releaseSpace(store.file, position, storedSize(value), headerChanged), "undone with the change");
      if (headerChanged) c.dataHeaderDirty = true;
      value = old;
      return code;
    }
    current.header.firstField = position;
    valuePosition = position;
  }
  if (static_cast<std::uint32_t>(index) == store.file.header.sortItem) c.keyChanged = true;
  return err::ok;
}

// Visits the items from the last to the first and stores what changed.
ErrorCode storeValues(Commit& c) {
  Store& store = c.store;
  for (std::int32_t i = store.layout.itemCount - 1; i >= 0; --i) {
    FieldValue fresh = store.current.value[i];
    bool hasValue = false;
    ErrorCode code = c.read(c.context, i, fresh, hasValue);
    if (code != err::ok) return code;
    if (!hasValue) continue;
    Decision decision = decide(fresh, store.current.value[i]);
    if (decision == Decision::Unchanged) continue;
    c.recordHeaderDirty = true;
    if (decision == Decision::Remove || decision == Decision::RemoveThenWrite) {
      code = removeEntry(c, i);
      if (code != err::ok) return code;
      if (decision == Decision::Remove) continue;
    }
    code = writeValue(c, i, fresh);
    if (code != err::ok) return code;
  }
  return err::ok;
}

Position keyPositionOf(Store& store) {
  std::int32_t key = keyItem(store);
  return key >= 0 && key < store.layout.itemCount ? store.current.valuePosition[key] : noPosition;
}

// Sets a record's nextRecord in the file: read, change, write.
ErrorCode relink(DataFile& file, Position record, Position next) {
  RecordHeader header;
  ErrorCode code = readRecordHeader(file, record, header);
  if (code != err::ok) return code;
  header.nextRecord = next;
  return writeRecordHeader(file, record, header);
}

// A re-keyed record on its way to its new place.
struct Move {
  std::int32_t old = -1;              // its entry before the move
  RecordIndexEntry moving;            // that entry
  Position previous = noPosition;     // its old predecessor; none when it was first
  std::int32_t after = -1;            // the entry it goes after, counted without it; -1: the front
  std::uint32_t insertAt = 0;         // where its entry at the new place was put, counted with it
  std::uint32_t oldNow = 0;           // where its old entry stands once the new one is in
  Position self = noPosition;         // its RecordHeader
  Position oldNext = noPosition;      // its successor before the move
  Position oldFirst = noPosition;     // DataHeader.firstRecord before the move
  Position newPrevious = noPosition;  // its new predecessor; none when it becomes first
  RecordHeader predecessor;           // the new predecessor's header, once read
};

// Finds the record's place in the order without the record itself.
ErrorCode findNewPlace(Store& store, Move& m) {
  const RecordIndex& index = store.records.index;
  const auto old = static_cast<std::uint32_t>(m.old);
  m.moving = index[old];
  m.previous = old > 0 ? index[old - 1].position : noPosition;
  return locateKey(store, store.current.value[store.file.header.sortItem], true, m.after, m.old);
}

// The entry's new place is had before anything is written: a failure
// leaves the index as it was. restoreIndex takes it out again.
ErrorCode reserveNewPlace(Store& store, Move& m) {
  const auto old = static_cast<std::uint32_t>(m.old);
  const auto at = static_cast<std::uint32_t>(m.after + 1);
  m.insertAt = at <= old ? at : at + 1;
  m.oldNow = m.insertAt <= old ? old + 1 : old;
  RecordIndexEntry moved = m.moving;
  moved.listRow = -1;
  return store.records.index.insert(m.insertAt, moved);
}

void restoreIndex(Store& store, const Move& m) { store.records.index.erase(m.insertAt); }

// Takes the record out of the chain where it stands.
ErrorCode unlinkFromOldPlace(Store& store, Move& m) {
  m.self = store.current.currentRecord;
  m.oldNext = store.current.header.nextRecord;
  m.oldFirst = store.file.header.firstRecord;
  if (m.previous == noPosition) {
    store.file.header.firstRecord = m.oldNext;
    return err::ok;
  }
  return relink(store.file, m.previous, m.oldNext);
}

// Links the record back where it stood, after the move failed half-way.
void putBack(Store& store, const Move& m) {
  if (m.previous != noPosition) ignoreError(relink(store.file, m.previous, m.self), "undone with the change");
  // The move may have made the record, or its old successor, the first.
  store.file.header.firstRecord = m.oldFirst;
  store.current.header.nextRecord = m.oldNext;
  ignoreError(writeRecordHeader(store.file, m.self, headerToWrite(store.current)), "undone with the change");
  restoreIndex(store, m);
}

// Links the record in at its new place: its new successor is written into
// its own header first, then its new predecessor (or the DataHeader) names it.
ErrorCode linkAtNewPlace(Store& store, Move& m) {
  m.newPrevious = m.insertAt > 0 ? store.records.index[m.insertAt - 1].position : noPosition;
  if (m.newPrevious != noPosition) {
    ErrorCode code = readRecordHeader(store.file, m.newPrevious, m.predecessor);
    if (code != err::ok) return code;
    store.current.header.nextRecord = m.predecessor.nextRecord;
  } else {
    store.current.header.nextRecord = store.file.header.firstRecord;
  }
  ErrorCode code = writeRecordHeader(store.file, m.self, headerToWrite(store.current));
  if (code == err::ok) {
    if (m.newPrevious != noPosition) {
      m.predecessor.nextRecord = m.self;
      code = writeRecordHeader(store.file, m.newPrevious, m.predecessor);
    } else {
      store.file.header.firstRecord = m.self;
    }
  }
  // A new first record must reach the DataHeader before the commit goes on:
  // otherwise the chain in the file would start in its middle.
  if (code == err::ok && store.file.header.firstRecord != m.oldFirst) {
    code = writeDataHeader(store.file);
    if (code != err::ok && m.newPrevious != noPosition) {
      m.predecessor.nextRecord = store.current.header.nextRecord;
      ignoreError(writeRecordHeader(store.file, m.newPrevious, m.predecessor), "undone with the change");
    }
  }
  return code;
}

// The index follows the chain: the record's old entry goes, and the current
// entry is the new one.
void enterNewPlace(Commit& c, const Move& m) {
  Store& store = c.store;
  c.recordHeaderDirty = false;  // written by linkAtNewPlace, with every entry
  store.records.index.erase(m.oldNow);
  store.current.currentEntry = m.after + 1;
}

// Moves a re-keyed record to its new place by relinking its RecordHeader:
// no room in the file is taken and the index's entry at the new place is
// had before the first write, so a failure leaves the record with its
// values, in its old place or its new one. The record's own header is written
// before anything points to it.
ErrorCode moveRecord(Commit& c) {
  Store& store = c.store;
  Move m;
  m.old = store.current.currentEntry;
  if (m.old < 0 || static_cast<std::uint32_t>(m.old) >= store.file.header.recordCount) return internalError();
  ErrorCode code = findNewPlace(store, m);
  // Where it stands already, or its place could not be found.
  if (code != err::ok || m.after == m.old - 1) return code;
  code = reserveNewPlace(store, m);
  if (code != err::ok) return code;
  code = unlinkFromOldPlace(store, m);
  if (code != err::ok) {
    restoreIndex(store, m);
    return code;
  }
  code = linkAtNewPlace(store, m);
  if (code != err::ok) {
    putBack(store, m);
    return code;
  }
  enterNewPlace(c, m);
  return err::ok;
}

// A new record's place: the entry it goes after (-1: the front) and that
// entry's record, whose header names the new one next.
struct Place {
  std::int32_t after = -1;
  Position previousPosition = noPosition;
  RecordHeader previous;
};

// After the last record whose key is not greater; at the end without a sort
// order.
ErrorCode findPlace(Store& store, Place& p) {
  const std::uint32_t count = store.file.header.recordCount;
  p.after = static_cast<std::int32_t>(count) - 1;
  if (store.file.header.sortItem != noItem) {
    ErrorCode code = locateKey(store, store.current.value[store.file.header.sortItem], true, p.after);
    if (code != err::ok) return code;
  }
  p.previousPosition = p.after >= 0 ? store.records.index[static_cast<std::uint32_t>(p.after)].position : noPosition;
  if (p.previousPosition == noPosition) return err::ok;
  return readRecordHeader(store.file, p.previousPosition, p.previous);
}

void giveBackHeader(Commit& c, Position position) {
  bool changed = false;
  ignoreError(releaseSpace(c.store.file, position, recordHeaderSize, changed), "undone with the change");
  if (changed) c.dataHeaderDirty = true;
}

// Writes the record's own header at position, then its predecessor's that
// names it: a failure on the way leaves room that no chain leads to, never
// a link to a header of zeros.
ErrorCode linkNewRecord(Store& store, Place& p, Position position) {
  const Position oldNext = store.current.header.nextRecord;
  store.current.header.nextRecord = p.previousPosition != noPosition ? p.previous.nextRecord : store.file.header.firstRecord;
  ErrorCode code = writeRecordHeader(store.file, position, headerToWrite(store.current));
  if (code == err::ok && p.previousPosition != noPosition) {
    p.previous.nextRecord = position;
    code = writeRecordHeader(store.file, p.previousPosition, p.previous);
  }
  if (code != err::ok) store.current.header.nextRecord = oldNext;
  return code;
}

// The counts follow the chain; the new record, whose entry is in already,
// is the current record there.
void enterNewRecord(Commit& c, const Place& p, Position position) {
  Store& store = c.store;
  if (p.previousPosition == noPosition) store.file.header.firstRecord = position;
  store.current.currentRecord = position;
  store.current.currentEntry = p.after + 1;
  store.file.header.recordCount += 1;
  store.records.includedCount += 1;
  c.recordHeaderDirty = false;  // written by linkNewRecord, with every entry
  c.dataHeaderDirty = true;
}

// Places a record that has no position yet after the last record whose key
// is not greater (at the end without a sort order).
ErrorCode placeRecord(Commit& c) {
  Store& store = c.store;
  Place p;
  ErrorCode code = findPlace(store, p);
  if (code != err::ok) return code;

  bool headerChanged = false;
  Position position = noPosition;
  code = allocateSpace(store.file, recordHeaderSize, headerChanged, position);
  if (headerChanged) c.dataHeaderDirty = true;
  if (code != err::ok) return code;

  // The room for the new entry is had before anything is written.
  const auto at = static_cast<std::uint32_t>(p.after + 1);
  code = store.records.index.insert(at, RecordIndexEntry{position, includedFlag, -1, keyPositionOf(store)});
  if (code != err::ok) {
    giveBackHeader(c, position);
    return code;
  }
  code = linkNewRecord(store, p, position);
  if (code != err::ok) {
    store.records.index.erase(at);
    giveBackHeader(c, position);
    return code;
  }
  enterNewRecord(c, p, position);
  return err::ok;
}

// Gives back the stretches the record no longer uses.
void releasePending(Commit& c) {
  for (const Stretch& stretch : c.released) {
    bool headerChanged = false;
    c.fail(releaseSpace(c.store.file, stretch.position, stretch.size, headerChanged));
    if (headerChanged) c.dataHeaderDirty = true;
  }
  c.released.clear();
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
  TESSRA_ASSERT(included == records.includedCount);
  TESSRA_ASSERT(count == 0 || records.index[0].position == store.file.header.firstRecord);
#endif
  checkCurrentRecord(store, valuesHeld);
}

// A record that found no place gives back everything this commit stored.
ErrorCode rollBack(Store& store, bool& headerChanged) {
  ErrorCode first = err::ok;
  CurrentRecord& current = store.current;
  for (std::int32_t i = 0; i < store.layout.itemCount; ++i) {
    FieldValue& value = current.value[i];
    if (current.valuePosition[i] == noPosition) continue;
    ErrorCode code = releaseSpace(store.file, current.valuePosition[i], storedSize(value), headerChanged);
    if (first == err::ok) first = code;
    current.valuePosition[i] = noPosition;
    value.next = noPosition;
    resetValue(value);
  }
  current.header.firstField = noPosition;
  return first;
}

// saveRecord's work, inside the change that makes it all or nothing.
ErrorCode storeRecord(Store& store, ItemReader read, void* context, int allowReorder) {
  // A record whose loading failed half-way has controls that do not show
  // it: they must never be written into it.
  if (store.layout.itemCount == 0 || (store.current.currentRecord != noPosition && !store.current.loaded)) {
    store.current.modified = false;
    return err::ok;
  }

  // The header memory holds is what the commit writes back and links by.
  TESSRA_ASSERT(currentHeaderFollowsIndex(store));
  Commit c{store, read, context, allowReorder, false, false, false, err::ok, {}};
  c.fail(storeValues(c));

  if (store.current.currentRecord != noPosition) {
    // Whatever failed above, the index must name the key as it now stands
    // in the file, and a changed key must put the record in its place.
    if (store.current.currentEntry >= 0 && static_cast<std::uint32_t>(store.current.currentEntry) < store.file.header.recordCount)
      store.records.index.setKeyPosition(static_cast<std::uint32_t>(store.current.currentEntry), keyPositionOf(store));
    if (c.keyChanged && allowReorder == 1 && store.file.header.sortItem != noItem) c.fail(moveRecord(c));
  } else if (c.error == err::ok) {
    c.fail(placeRecord(c));
  }

  if (store.current.currentRecord == noPosition) {
    bool headerChanged = false;
    c.fail(rollBack(store, headerChanged));
    if (headerChanged) c.dataHeaderDirty = true;
    releasePending(c);  // no header names anything of a record never placed
  } else {
    ErrorCode code = err::ok;
    if (c.recordHeaderDirty) code = writeRecordHeader(store.file, store.current.currentRecord, headerToWrite(store.current));
    c.fail(code);
    if (code == err::ok) releasePending(c);
  }
  if (c.dataHeaderDirty) c.fail(writeDataHeader(store.file));

  // An edit that did not reach the file stays marked (the failed change
  // puts the mark back): Done and closing report the failure again instead
  // of success, and Cancel drops it.
  if (c.error == err::ok) {
    store.current.modified = false;
    checkInvariants(store, true);
  }
  return c.error;
}

}  // namespace

ErrorCode saveRecord(Store& store, ItemReader read, void* context, int allowReorder) {
  if (store.layout.readOnly) return err::ok;
  // Nothing to store: no change is begun, for Search, Sort and the
  // SearchButtons commit before they run and would each pay for a snapshot.
  if (!store.current.modified) return err::ok;
  beginChange(store);
  return endChange(store, storeRecord(store, read, context, allowReorder));
}

void checkStoreInvariants(const Store& store) {
  checkInvariants(store, store.current.loaded && !store.current.modified);
}

void removeIndexEntry(RecordSet& records, std::int32_t entry, std::uint32_t remaining) {
  const auto current = static_cast<std::uint32_t>(entry);
  if (current <= remaining && current < records.index.size()) records.index.erase(current);
}

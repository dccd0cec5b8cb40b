#include "records/search.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "records/compare.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/primitives.h"
#include "records/store.h"

namespace {

constexpr std::uint8_t textType = static_cast<std::uint8_t>(ValueType::Text);

// The values one record holds for the items the criteria look at: what it
// stores, or the item's empty value. Read beside the form's own values, so
// that evaluating every record leaves the current record as it was. A
// stored value is decoded straight into its item's slot, and an item the
// record does not store is served from its empty value: nothing of the
// room of a value is copied per record.
struct RecordValues {
  // The entries that fill a wanted item: the (fieldId, valueType) by
  // which itemHolding finds it, as loading a record into the form matches
  // entries to items.
  struct Holder {
    std::uint16_t fieldId;
    std::uint8_t valueType;
    std::int32_t item;
  };
  std::vector<Holder> holders;
  std::vector<bool> isWanted;        // per item
  std::vector<FieldValue> empty;     // per item; only wanted ones are set
  std::vector<FieldValue> values;    // per item; only wanted ones are filled
  std::vector<std::uint8_t> stored;  // per item: the record stores a value for it

  const FieldValue& value(std::uint32_t item) const { return stored[item] != 0 ? values[item] : empty[item]; }
  // The wanted item an entry of this type and fieldId fills; -1 for none.
  std::int32_t wantedFor(std::uint8_t valueType, std::uint16_t fieldId) const {
    for (const Holder& h : holders)
      if (h.fieldId == fieldId && h.valueType == valueType) return h.item;
    return -1;
  }
  void clear() {
    for (const Holder& h : holders) stored[static_cast<std::size_t>(h.item)] = 0;
  }
  // Keeps a value read from the record when a wanted item holds it.
  void keep(const FieldValue& value) {
    const std::int32_t item = wantedFor(value.valueType, value.fieldId);
    if (item < 0) return;
    values[static_cast<std::size_t>(item)] = value;
    stored[static_cast<std::size_t>(item)] = 1;
  }
};

void want(RecordValues& record, const Store& store, std::int32_t item) {
  if (record.isWanted[static_cast<std::size_t>(item)]) return;
  record.isWanted[static_cast<std::size_t>(item)] = true;
  const LayoutItem& layoutItem = store.layout.items[item];
  FieldValue& empty = record.empty[static_cast<std::size_t>(item)];
  empty = FieldValue{};
  empty.fieldId = layoutItem.fieldId;
  empty.valueType = layoutItem.valueType;
  resetValue(empty);
  // An item that is not the first to hold its entries is never filled.
  if (itemHolding(store, layoutItem.valueType, layoutItem.fieldId) == item)
    record.holders.push_back({layoutItem.fieldId, layoutItem.valueType, item});
}

void prepare(RecordValues& record, const Store& store, const SearchData& search) {
  const Layout& layout = store.layout;
  const auto count = static_cast<std::size_t>(layout.itemCount);
  record.isWanted.assign(count, false);
  record.empty.assign(count, FieldValue{});
  record.values.assign(count, FieldValue{});
  record.stored.assign(count, 0);
  for (int c = 0; c < search.criterionCount; ++c) {
    const SearchCriterion& criterion = search.criteria[c];
    if (criterion.item != anyTextItem) {
      want(record, store, static_cast<std::int32_t>(criterion.item));
      continue;
    }
    for (std::int32_t i = 0; i < layout.itemCount; ++i)
      if (layout.items[i].valueType == textType) want(record, store, i);
  }
}

// Reads the record at position into record, matching its entries to items
// as loading it into the form does. Every header and entry takes a step of
// the budget that all records share.
ErrorCode readRecord(Store& store, Position position, RecordValues& record, StepBudget& budget) {
  record.clear();
  RecordHeader header;
  if (!budget.take()) return err::readData;
  if (ErrorCode code = readRecordHeader(store.file, position, header)) return code;
  ChainWalk walk(store.file);
  FieldValue scratch;
  for (Position at = header.firstField; at != noPosition; at = scratch.next) {
    if (!walk.step(at) || !budget.take()) return err::readData;
    if (ErrorCode code = readFieldValue(store.file, at, scratch)) return code;
    record.keep(scratch);
  }
  return err::ok;
}

// readRecord over the bytes of a ReadWindow: the header and the entries
// the window holds whole are decoded where they stand, the wanted ones
// straight into their slots, the others only checked and stepped over; an
// entry it does not hold is read as readRecord reads it. redo is set, with
// nothing else to go by, when the record is not sound as stored (an entry
// readFieldValue refuses, a chain that loops or outruns the budget): the
// record-by-record walk then finds out what it is. 15 when the file cannot
// be read.
ErrorCode readRecordInWindow(Store& store, ReadWindow& window, Position position, RecordValues& record,
                             StepBudget& budget, bool& redo) {
  redo = true;
  record.clear();
  if (!budget.take()) return err::ok;
  const std::uint8_t* bytes = nullptr;
  std::uint32_t available = 0;
  if (ErrorCode code = windowAtRecord(store.file, window, position, bytes, available)) return code;
  if (bytes == nullptr || available < recordHeaderSize) return err::ok;
  const RecordHeader header = decodeRecordHeader(bytes);
  // The entries the window holds, found by their file offsets: no more
  // than readAt would read, which stops at 2 GB.
  const std::uint64_t windowEnd =
      window.file == store.file.handle
          ? std::min<std::uint64_t>(static_cast<std::uint64_t>(window.offset) + window.valid, 0x80000000u)
          : 0;
  // In a file whose structure was found sound (and which every change
  // since kept so) every entry is whole: an entry the criteria do not look
  // at is stepped over by its link alone, unmeasured.
  const bool sound = store.file.soundness == DataFile::Soundness::Sound;
  ChainWalk walk(store.file);
  for (Position at = header.firstField; at != noPosition;) {
    // Bounded even so: a walk never trusts a verdict to end.
    if (!walk.step(at) || !budget.take()) return err::ok;
    const std::uint64_t offset = static_cast<std::uint64_t>(store.file.dataBase) + at;
    if (sound && offset >= window.offset && offset + fieldHeaderSize <= windowEnd) {
      const std::uint8_t* entry = window.bytes.get() + (offset - window.offset);
      if (record.wantedFor(decodeEntryValueType(entry), decodeEntryFieldId(entry)) < 0) {
        at = decodeEntryNext(entry);
        continue;
      }
    }
    if (offset >= window.offset && offset < windowEnd) {
      const std::uint8_t* entry = window.bytes.get() + (offset - window.offset);
      if (wholeEntrySize(entry, static_cast<std::uint32_t>(windowEnd - offset)) != 0) {
        const std::int32_t item = record.wantedFor(decodeEntryValueType(entry), decodeEntryFieldId(entry));
        if (item >= 0) {
          decodeWholeEntry(entry, record.values[static_cast<std::size_t>(item)]);
          record.stored[static_cast<std::size_t>(item)] = 1;
        }
        at = decodeEntryNext(entry);
        continue;
      }
    }
    FieldValue scratch;
    if (readFieldValue(store.file, at, scratch) != err::ok) return err::ok;
    record.keep(scratch);
    at = scratch.next;
  }
  redo = false;
  return err::ok;
}

ErrorCode holds(const SearchCriterion& criterion, const Layout& layout, const RecordValues& record, bool& result) {
  result = false;
  if (criterion.op == op::contains) {
    const char16_t* part = criterion.value.payload.text.chars;
    if (criterion.item != anyTextItem) {
      result = containsText(record.value(criterion.item).payload.text.chars, part);
      return err::ok;
    }
    for (std::int32_t i = 0; i < layout.itemCount && !result; ++i)
      if (layout.items[i].valueType == textType)
        result = containsText(record.value(static_cast<std::uint32_t>(i)).payload.text.chars, part);
    return err::ok;
  }
  int order = 0;
  if (ErrorCode code = compareValues(criterion.value, record.value(criterion.item), order)) return code;
  // The record's value against the criterion's: the comparison's sign reversed.
  const int recordOrder = order < 0 ? 1 : (order > 0 ? -1 : 0);
  switch (criterion.op) {
    case op::equal: result = recordOrder == 0; break;
    case op::notEqual: result = recordOrder != 0; break;
    case op::less: result = recordOrder < 0; break;
    case op::greater: result = recordOrder > 0; break;
    case op::lessOrEqual: result = recordOrder <= 0; break;
    case op::greaterOrEqual: result = recordOrder >= 0; break;
    default: return internalError();
  }
  return err::ok;
}

// With matchAll the first criterion that fails decides, without it the
// first that holds; otherwise the last one's outcome stands.
ErrorCode matches(const SearchData& search, const Layout& layout, const RecordValues& record, bool& included) {
  included = true;
  for (int c = 0; c < search.criterionCount; ++c) {
    if (ErrorCode code = holds(search.criteria[c], layout, record, included)) return code;
    if (search.matchAll != 0 ? !included : included) break;
  }
  return err::ok;
}

// Evaluates every record, visiting them in the order of their places in
// the file through a ReadWindow; a record's marks do not depend on the
// order of the visits. done stays false, with nothing to go by, when the
// walk cannot be made this way (memory, a change under way) or meets
// anything that is not sound: the walk in index order then answers, the
// same codes as ever. 15 when the file cannot be read.
ErrorCode markInFileOrder(Store& store, const SearchData& search, RecordValues& record, bool* marks,
                          std::uint32_t& included, bool& done) {
  done = false;
  included = 0;
  const std::uint32_t count = store.file.header.recordCount;
  if (!windowWalkUsable(store.file)) return err::ok;
  ReadWindow window;
  if (!reserveWindow(window)) return err::ok;
  // The positions taken from the index in one pass.
  std::vector<Position> positions;
  try {
    positions.reserve(count);
  } catch (const std::bad_alloc&) {
    return err::ok;
  }
  for (const RecordIndexEntry& entry : store.records.index) positions.push_back(entry.position);
  if (positions.size() != count) return err::ok;
  const std::vector<std::uint32_t> order = inFileOrder(count, [&](std::uint32_t k) { return positions[k]; });
  if (order.size() != count) return err::ok;
  StepBudget budget{dataAreaSize(store.file) / freeBlockSize};
  for (std::uint32_t i : order) {
    bool redo = false;
    if (ErrorCode code = readRecordInWindow(store, window, positions[i], record, budget, redo)) return code;
    bool match = false;
    if (redo || matches(search, store.layout, record, match) != err::ok) return err::ok;
    marks[i] = match;
    if (match) ++included;
  }
  done = true;
  return err::ok;
}

// The entry at or after from that is marked, else the nearest one before
// it; -1 when none is. marked(i) says whether entry i is.
template <typename Marked>
std::int32_t nearest(std::uint32_t count, std::int32_t from, Marked marked) {
  if (count == 0) return -1;
  const std::uint32_t start = from < 0 ? 0 : static_cast<std::uint32_t>(from);
  for (std::uint32_t i = start; i < count; ++i)
    if (marked(i)) return static_cast<std::int32_t>(i);
  for (std::uint32_t i = start < count ? start : count; i-- > 0;)
    if (marked(i)) return static_cast<std::int32_t>(i);
  return -1;
}

// nearestIncluded over marks not yet given to the index.
std::int32_t nearestMarked(const bool* marks, std::uint32_t count, std::int32_t from) {
  return nearest(count, from, [&](std::uint32_t i) { return marks[i]; });
}

// Reads the header and every entry of the record at position, as loading
// it into the form does.
ErrorCode readWholeRecord(Store& store, Position position) {
  RecordHeader header;
  if (ErrorCode code = readRecordHeader(store.file, position, header)) return code;
  ChainWalk walk(store.file);
  FieldValue scratch;
  for (Position at = header.firstField; at != noPosition; at = scratch.next) {
    if (!walk.step(at)) return err::readData;
    if (ErrorCode code = readFieldValue(store.file, at, scratch)) return code;
  }
  return err::ok;
}

}  // namespace

bool containsText(const char16_t* text, const char16_t* part) {
  const std::size_t length = wcslen16(text);
  const std::size_t partLength = wcslen16(part);
  if (length == 0 || partLength > length) return false;
  for (std::size_t at = 0; at + partLength <= length; ++at) {
    std::size_t k = 0;
    while (k < partLength && _wcsnicmp(text + at + k, part + k, 1) == 0) ++k;
    if (k == partLength) return true;
  }
  return false;
}

std::int32_t nearestIncluded(const RecordSet& records, std::uint32_t count, std::int32_t from) {
  if (records.index.size() < count) return -1;
  return nearest(count, from, [&](std::uint32_t i) { return (records.index[i].flags & includedFlag) != 0; });
}

ErrorCode checkCriteria(const Layout& layout, const SearchData& search) {
  if (search.criterionCount > maxCriteria) return internalError();
  const auto itemCount = static_cast<std::uint32_t>(layout.itemCount < 0 ? 0 : layout.itemCount);
  for (int c = 0; c < search.criterionCount; ++c) {
    const SearchCriterion& criterion = search.criteria[c];
    if (criterion.op < op::equal || criterion.op > op::contains) return internalError();
    if (criterion.op == op::contains) {
      if (criterion.value.valueType != textType) return internalError();
      if (criterion.item == anyTextItem) continue;
      if (criterion.item >= itemCount || layout.items[criterion.item].valueType != textType) return internalError();
      continue;
    }
    if (criterion.item >= itemCount) return internalError();
    const std::uint8_t type = layout.items[criterion.item].valueType;
    if (!isKnownValueType(type) || criterion.value.valueType != type) return internalError();
  }
  return err::ok;
}

ErrorCode markRecords(Store& store, const SearchData& search) {
  if (ErrorCode code = checkCriteria(store.layout, search)) return code;
  RecordSet& records = store.records;
  const std::uint32_t count = store.file.header.recordCount;
  if (records.index.size() != count) return internalError();

  std::unique_ptr<bool[]> marks(new (std::nothrow) bool[count > 0 ? count : 1]);
  if (!marks) return err::memory;
  std::uint32_t included = 0;
  if (search.criterionCount == 0) {
    for (std::uint32_t i = 0; i < count; ++i) marks[i] = true;
    included = count;
  } else {
    RecordValues record;
    prepare(record, store, search);
    bool done = false;
    if (ErrorCode code = markInFileOrder(store, search, record, marks.get(), included, done)) return code;
    if (!done) {
      // Record by record in the order of the index: what a damaged record
      // answers is then the answer of the first one in that order.
      included = 0;
      // A sound file visits each of its blocks once: one budget for every
      // record keeps chains that share their entries from multiplying the cost.
      StepBudget budget{dataAreaSize(store.file) / freeBlockSize};
      for (std::uint32_t i = 0; i < count; ++i) {
        if (ErrorCode code = readRecord(store, records.index[i].position, record, budget)) return code;
        bool match = false;
        if (ErrorCode code = matches(search, store.layout, record, match)) return code;
        marks[i] = match;
        if (match) ++included;
      }
    }
  }

  // The record that will be current is read whole before anything changes,
  // so that a read failing there leaves the marks as they were, and the
  // form then loads it from the cache.
  const std::int32_t remembered = store.current.currentEntry >= 0 &&
                                          static_cast<std::uint32_t>(store.current.currentEntry) < count
                                      ? store.current.currentEntry
                                      : -1;
  const std::int32_t next = nearestMarked(marks.get(), count, remembered);
  const Position position = next >= 0 ? records.index[static_cast<std::uint32_t>(next)].position : noPosition;
  if (position != noPosition)
    if (ErrorCode code = readWholeRecord(store, position)) return code;

  records.index.setIncludedAll(marks.get());
  TESSRA_ASSERT(next == nearestIncluded(records, count, remembered));
  if (position != store.current.currentRecord) store.current.loaded = false;
  if (position == noPosition) {
    // No stored record's header may stay behind: a new record stored from
    // the empty form would take its chain of entries for its own.
    unsetCurrentRecord(store);
  } else {
    selectEntry(store, next);
  }
  checkStoreInvariants(store);
  return err::ok;
}

ErrorCode findKey(Store& store, const FieldValue& probe, std::int32_t& entry) {
  if (store.file.header.sortItem == noItem) return err::noSortOrder;
  std::int32_t at = -1;
  if (ErrorCode code = locateKey(store, probe, false, at)) return code;
  const std::uint32_t count = store.file.header.recordCount;
  for (auto i = static_cast<std::uint32_t>(at); i < count; ++i) {
    if ((store.records.index[i].flags & includedFlag) != 0) {
      entry = static_cast<std::int32_t>(i);
      return err::ok;
    }
  }
  return err::recordNotFound;
}

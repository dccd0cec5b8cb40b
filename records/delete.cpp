/*
 * Deletes the current record in three steps that share the Store's file and its DataHeader:
 * chainStretches lists where each of the record's FieldEntries lies and how many bytes it takes,
 * unlinkCurrentRecord takes the record out of the chain and the count, and releaseStretches hands
 * those bytes back to free space. The stretches are read while the record's field chain is still
 * whole, and are meant to be released only once no header names the record.
 */
#include "records/delete.h"

#include "records/encoding.h"
#include "records/relink.h"
#include "storage/checks.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "records/store.h"

ErrorCode chainStretches(Store& store, Position firstField, std::vector<Stretch>& stretches) {
  ChainWalk walk(store.file);
  FieldValue value;
  // Each step follows the next position that readFieldValue just read; walk.step refuses a
  // position already visited, so a looping chain ends in err::readData.
  for (Position at = firstField; at != noPosition; at = value.next) {
    if (!walk.step(at)) return err::readData;
    ErrorCode code = readFieldValue(store.file, at, value);
    if (code != err::ok) return code;
    // storedSize is the room the entry takes on file, so a release covers the whole entry.
    stretches.push_back({at, storedSize(value)});
  }
  return err::ok;
}

ErrorCode unlinkCurrentRecord(Store& store) {
  RecordSet& records = store.records;
  CurrentRecord& record = store.current;
  DataHeader& header = store.file.header;
  const std::int32_t current = record.currentEntry;
  // The current entry must name the same position as the current record; on a mismatch nothing has
  // been written yet.
  if (current < 0 || static_cast<std::uint32_t>(current) >= header.recordCount ||
      records.index[static_cast<std::uint32_t>(current)].position != record.currentRecord)
    return internalError();
  TESSRA_ASSERT(currentHeaderFollowsIndex(store));
  const Position next = record.header.nextRecord;
  // The index entry just before the current one is its predecessor in the chain: with A, B, C at
  // entries 0, 1, 2, deleting B rewrites A's nextRecord to C's position.
  if (current > 0) {
    const Position previous = records.index[static_cast<std::uint32_t>(current - 1)].position;
    RecordHeader before;
    ErrorCode code = readRecordHeader(store.file, previous, before);
    if (code != err::ok) return code;
    before.nextRecord = next;
    code = writeRecordHeader(store.file, previous, before);
    if (code != err::ok) return code;
  } else {
    header.firstRecord = next;
  }
  record.header.nextRecord = noPosition;
  // The count only drops once the predecessor's header has been written.
  header.recordCount -= 1;
  return writeDataHeader(store.file);
}

ErrorCode releaseStretches(Store& store, const std::vector<Stretch>& stretches) {
  ErrorCode first = err::ok;
  bool headerChanged = false;
  for (const Stretch& stretch : stretches) {
    ErrorCode code = releaseSpace(store.file, stretch.position, stretch.size, headerChanged);
    // A failure does not stop the loop: later stretches are still released, and the first error is
    // the one returned.
    if (first == err::ok) first = code;
  }
  if (headerChanged) {
    ErrorCode code = writeDataHeader(store.file);
    if (first == err::ok) first = code;
  }
  return first;
}

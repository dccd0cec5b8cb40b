// The records of the open database in memory: the RecordIndex in chain
// order, and the current record (the one the form shows and edits).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "storage/format.h"
#include "records/record_index.h"

// A stretch of the data area: where it starts and how long it is.
struct Stretch {
  Position position = noPosition;
  std::uint32_t size = 0;
};

struct RecordSet {
  RecordIndex index;  // DataHeader.recordCount entries
  // The entries with the included flag, as the index counts them.
  std::uint32_t includedCount() const { return index.includedCount(); }
};

// The current record: the record the form shows and edits, with its stored
// values. It is plain data so that a change can take it and put it back
// (records/change.h); the operations on it are in records/current_record.h,
// and nothing else changes it.
struct CurrentRecord {
  std::int32_t currentEntry = -1;       // its RecordIndex entry; -1 none
  Position currentRecord = noPosition;  // its RecordHeader; none: a new record not yet stored
  // Its RecordHeader as stored, bit 31 of flags always clear: whether the
  // record holds unsaved changes is `modified`, which a commit writes into
  // the file as bit 31 of the header's flags.
  RecordHeader header;
  bool modified = false;
  // False until the record has been shown in full: a commit never writes
  // the controls of a half-loaded record into the file.
  bool loaded = false;
  // Per layout item: the record's value, whose header keeps the item's
  // fieldId and valueType, and the position of its FieldEntry (none when
  // the record stores nothing for it).
  FieldValue value[maxItems];
  Position valuePosition[maxItems];

  CurrentRecord() { std::fill(valuePosition, valuePosition + maxItems, noPosition); }
};

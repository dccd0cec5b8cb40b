// The records of the open database in memory: the RecordIndex in chain
// order, and the current record (the one the form shows and edits).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "storage/format.h"
#include "storage/record_index.h"

// A stretch of the data area: where it starts and how long it is.
struct Stretch {
  Position position = noPosition;
  std::uint32_t size = 0;
};

struct RecordSet {
  RecordIndex index;  // DataHeader.recordCount entries
  std::uint32_t includedCount = 0;    // entries with the included flag
};

// The current record: the record the form shows and edits, with its stored
// values. It is plain data so that a change can take it and put it back
// (storage/change.h); the operations on it are in records/current_record.h,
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
  // A record whose key was stored but which could not be moved to its
  // sorted place; the next commit of it tries again.
  Position misplacedRecord = noPosition;
  // The RecordHeader in memory differs from the file's: a write failed, and
  // the next commit writes it even when no value changed.
  bool headerUnsaved = false;
  // Stretches the record gave up (replaced or emptied entries), given back
  // only once the RecordHeader in the file no longer leads to them; a
  // release that fails waits for the next commit.
  std::vector<Stretch> pendingReleases;
  // Per layout item: the record's value, whose header keeps the item's
  // fieldId and valueType, and the position of its FieldEntry (none when
  // the record stores nothing for it).
  FieldValue value[maxItems];
  Position valuePosition[maxItems];

  CurrentRecord() { std::fill(valuePosition, valuePosition + maxItems, noPosition); }
};

// One operation that changes a database, as one transaction: every write
// it makes reaches the file together when it ends well, and none does when
// it fails. What the program holds in memory of the file (the DataHeader,
// the RecordIndex, the current record and its stored values) is put back
// as it was when a change fails, so memory and file always tell the same.
//
//   beginChange(store);
//   ErrorCode code = ...the operation's reads and writes...;
//   code = endChange(store, code);
//
// Changes nest: an operation made of others (Delete commits the emptied
// record first) is one transaction, ended by its outermost endChange.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/format.h"
#include "records/record_set.h"

struct Store;

// What memory holds of the file when the outermost change begins.
struct StoreSnapshot {
  DataHeader header;
  // The current record, without its values (those of the layout's items
  // are kept below).
  std::int32_t currentEntry = -1;
  Position currentRecord = noPosition;
  RecordHeader currentRecordHeader;
  bool modified = false;
  bool loaded = false;
  struct StoredValue {
    FieldValue value;
    Position position = noPosition;
  };
  std::vector<StoredValue> values;  // the current record's, by item
  // Whether an inner change failed: the whole is then undone.
  ErrorCode failure = err::ok;
};

void beginChange(Store& store);

// Ends the change begun last with the operation's result. The outermost
// one writes the change into the file when result and every inner change
// were 0; otherwise, or when writing it fails (err::writeData), the file stays as it
// was and memory is put back. Returns the result, or the failure to write.
ErrorCode endChange(Store& store, ErrorCode result);

// The part of the program's context that the store works on: the open
// file, its header and layout, the records in memory and the current
// record. Nothing here knows of windows; the tsq tool holds a Store of its
// own.
#pragma once

#include "records/change.h"
#include "storage/data_file.h"
#include "storage/layout.h"
#include "records/record_set.h"

struct Store {
  DataFile file;
  Layout layout;
  RecordSet records;
  // The record the form shows and edits (records/current_record.h).
  CurrentRecord current;
  // Memory as it was when the change under way began.
  StoreSnapshot snapshot;
};

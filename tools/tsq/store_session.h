// A database held by a tsq command that changes records through the
// store, as the program writes them: held without sharing, checked sound,
// its RecordIndex loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/store.h"
#include "tools/tsq/console.h"
#include "tools/tsq/file_update.h"

namespace tsq {

struct StoreSession {
  HeldDatabase held;
  std::unique_ptr<Store> store;
  // Set by closeStore: the change was done, but its journal not retired;
  // the disk's bytes a failed change needed.
  bool retireFailed = false;
  std::uint32_t spaceNeeded = 0;
};

// Opens path into session. exitDone when it is ready; otherwise what the
// command ends with, said on console ("; " + nothing, e.g. "nothing imported").
int openStore(const std::string& path, StoreSession& session, Console& console, const std::string& nothing);

// The record at position as the store's writes take it: its header, and a
// value for each item (its empty value where the record stores none).
ErrorCode readRecordValues(Store& store, Position position, std::vector<FieldValue>& values, RecordHeader& header);

// Gives the file back to the session's hold (which closes it), noting what the last change left.
void closeStore(StoreSession& session);

}  // namespace tsq

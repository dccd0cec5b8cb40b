#include "tools/tsq/store_session.h"

#include "platform/text.h"
#include <algorithm>

#include "records/encoding.h"
#include "records/open.h"
#include "storage/record_bytes.h"
#include "tools/tsq/check.h"

namespace tsq {

int openStore(const std::string& path, StoreSession& session, Console& console, const std::string& nothing) {
  OpenFailure failure;
  // Streamed: the check reads the file through a cache, and the store
  // reads what it needs of it, so that no command holds the file whole.
  ErrorCode code = holdDatabase(path, session.held, failure, Reading::Streamed);
  if (code != err::ok) return fail(console, path, openFailure(code, failure));
  std::vector<std::string> problems;
  // A read that fails in the middle of the check is said as the failure it is.
  if ((code = checkFile(session.held.file, problems)) != err::ok) return fail(console, path, messageOf(code) + "; " + nothing);
  if (!problems.empty()) {
    console.err << "tsq: " << path << ": is not sound (tsq check lists its problems); " << nothing << "\n";
    return exitProblems;
  }
  session.store = std::make_unique<Store>();
  Store& store = *session.store;
  store.layout = *session.held.file.layout;
  const std::u16string widePath = platform::fromUtf8(path);
  adoptFile(store, session.held.handle, widePath.c_str(), session.held.file.dataBase);
  store.file.journalBlocked = session.held.journal.nameTaken;
  code = loadIndex(store);
  if (code != err::ok) {
    closeStore(session);
    return fail(console, path, messageOf(code) + "; " + nothing);
  }
  // The tool's own check, stricter than the store's, found it sound.
  store.file.soundness = DataFile::Soundness::Sound;
  return exitDone;
}

ErrorCode readRecordValues(Store& store, Position position, std::vector<FieldValue>& values, RecordHeader& header) {
  const auto items = static_cast<std::size_t>(std::max(store.layout.itemCount, 0));
  values.assign(items, FieldValue{});
  std::vector<Position> positions(items, noPosition);
  for (std::size_t i = 0; i < items; ++i) {
    values[i].next = noPosition;
    values[i].fieldId = store.layout.items[i].fieldId;
    values[i].valueType = store.layout.items[i].valueType;
    resetValue(values[i]);
  }
  if (ErrorCode code = readRecordHeader(store.file, position, header)) return code;
  return readItemValues(store, header.firstField, values.data(), positions.data());
}

void closeStore(StoreSession& session) {
  if (!session.store) return;
  session.retireFailed = session.store->file.retireFailed;
  session.spaceNeeded = session.store->file.spaceNeeded;
  releaseFile(*session.store);
  session.store.reset();
}

}  // namespace tsq

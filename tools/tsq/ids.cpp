/*
 * Gives every record whose id the census counts as invalid a fresh id, rewriting it in place,
 * inside one change begun with beginChange and ended with endChange. giveIds walks the index in
 * rank order, reading each header to test its id. idsCommand opens the store, runs giveIds only
 * when the layout has items, closes the session and reports the count.
 */
#include "tools/tsq/ids.h"

#include <algorithm>
#include <vector>

#include "records/change.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/record_bytes.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/store_session.h"

namespace tsq {

ErrorCode giveIds(Store& store, std::uint32_t& given) {
  given = 0;
  IdCensus census;
  if (ErrorCode code = censusOf(store, census)) return code;
  std::vector<FieldValue> values;
  beginChange(store);
  ErrorCode code = err::ok;
  // No record moves: its values stay as they are, only its header's flags change.
  for (std::uint32_t rank = 0; code == err::ok && rank < store.records.index.size(); ++rank) {
    const Position position = store.records.index[rank].position;
    RecordHeader header;
    if ((code = readRecordHeader(store.file, position, header)) != err::ok) break;
    if (census.valid(recordId(header.flags))) continue;
    // A zero from fresh means no id is left; it becomes a write error that endChange then
    // receives.
    const std::uint32_t id = census.fresh();
    if (id == 0) {
      code = err::writeData;
      break;
    }
    if ((code = readRecordValues(store, position, values, header)) != err::ok) break;
    code = storeRecordValues(store, rank, values, id, Placement::StaysInPlace);
    ++given;
  }
  // Gets the loop's code, so the change is ended after a break too.
  code = endChange(store, code);
  // A count is reported only for a change that ended well.
  if (code != err::ok) given = 0;
  return code;
}

int idsCommand(const std::string& databasePath, Console& console) {
  StoreSession session;
  if (int status = openStore(databasePath, session, console, "no id given"); status != exitDone) return status;
  std::uint32_t given = 0;
  // With no items nothing is written, and the report says 0 records.
  const ErrorCode code = session.store->layout.itemCount > 0 ? giveIds(*session.store, given) : err::ok;
  closeStore(session);
  if (code != err::ok)
    return fail(console, databasePath, changeFailure(code, session.spaceNeeded) + "; no id given");
  if (session.retireFailed) console.err << "tsq: " << databasePath << ": " << retireWarning << "\n";
  console.out << databasePath << ": " << given << (given == 1 ? " record" : " records") << " given an id\n";
  return exitDone;
}

}  // namespace tsq

// tsq ids: every record without a valid id (0, or one that an
// earlier record has) given the next id no record has, in place through
// the journal as the program changes a database.
#pragma once

#include <string>

#include "records/store.h"
#include "tools/tsq/console.h"

namespace tsq {

// Gives the records of the open store ids, in chain order, through the
// store's record writes inside one change; given gets how many.
ErrorCode giveIds(Store& store, std::uint32_t& given);

int idsCommand(const std::string& databasePath, Console& console);

}  // namespace tsq

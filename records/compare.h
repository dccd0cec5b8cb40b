// Comparing values and finding a key's place in the sorted RecordIndex.
#pragma once

#include <cstdint>

#include "storage/format.h"

struct DataFile;
struct Store;

// Compares two values of the same type: negative, 0 or positive as a is
// less than, equal to or greater than b. Text ignores case; dates compare
// by day, times by second; no value comes before every value.
ErrorCode compareValues(const FieldValue& a, const FieldValue& b, int& result);

// True for a value that compares equal to every value of its type (a
// Number or Currency that is not a number): no order places it.
bool equalsEverything(const FieldValue& value);

// Compares probe with the value stored at position (or the empty value of
// the probe's type when position is none).
ErrorCode compareValue(DataFile& file, const FieldValue& probe, Position position, int& result);

// Binary search of the RecordIndex by its entries' keyPosition values.
// Insert mode answers the last entry whose value is not greater than the
// probe (-1 for the front); search mode the first entry whose value is not
// less than it, or err::recordNotFound when there is none. With skip >= 0
// the search runs over the index without that entry, and the answer counts
// without it too.
ErrorCode locateKey(Store& store, const FieldValue& probe, bool insertMode, std::int32_t& index,
                    std::int32_t skip = -1);

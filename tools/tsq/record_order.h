// The order in which the program keeps its records: ascending by the sort
// item's values as the store compares them (records/compare.h), a record
// placed later after every record whose value equals its own.
#pragma once

#include "storage/writer.h"

namespace tsq {

// The item whose values order image's records: its sortItem when that names
// an item of the layout, otherwise none (the records keep their order).
const ItemImage* sortItemOf(const DatabaseImage& image);

// The value that places record by item: its first entry with the item's
// fieldId and valueType, as the store finds a record's key, or the item's
// empty value when the record has none.
FieldValue sortKey(const RecordImage& record, const ItemImage& item);

// -1, 0 or 1 as the store orders a before b (compareValues): a Number that
// is not a number equals every value.
int orderKeys(const FieldValue& a, const FieldValue& b);

// Puts image's records in the order of the sort item, as the program keeps
// them: equal keys keep their order. A key that equals every value (a
// Number that is not a number) may stand anywhere in that order; such
// records go after the others, whose own order they then leave intact.
void sortRecords(DatabaseImage& image);

}  // namespace tsq

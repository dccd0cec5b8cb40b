// Field access of the records in the store: the key entry of a record,
// the current record's values read from the file, and which item keys and
// shows a FieldEntry. The bytes themselves are storage/record_bytes.h's.
#pragma once

#include <cstdint>

#include "storage/format.h"
#include "storage/record_bytes.h"

struct Store;

// Follows the FieldEntry chain from firstField for the entry of item
// itemIndex (-1: none). The walk is bounded (a revisited position is err::readData).
// With a budget, every entry visited takes a step of it; an exhausted
// budget is err::readData.
struct StepBudget;
ErrorCode findKeyField(Store& store, Position firstField, std::int32_t itemIndex, Position& position,
                       StepBudget* budget = nullptr);

// Makes every item's valuePosition and value describe the current record
// (or the empty record when it is none). Reads the RecordHeader into the
// current record's header with bit 31 cleared.
ErrorCode loadRecordValues(Store& store);

// Reads the FieldEntry chain from firstField into the items that show its
// entries (value and valuePosition, one per layout item); items with no
// entry keep what they held. The walk is bounded (err::readData).
ErrorCode readItemValues(Store& store, Position firstField, FieldValue* value, Position* valuePosition);

// The item whose values order and label the records: sortItem when set,
// otherwise the first Field or PickList item, otherwise -1.
std::int32_t keyItem(const Store& store);

// The item that shows a record's FieldEntry of this type and fieldId: the
// first value item, in layout order, that matches both; -1 for none.
std::int32_t itemHolding(const Store& store, std::uint8_t valueType, std::uint16_t fieldId);

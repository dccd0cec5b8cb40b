// The current record: the record the form shows and edits, which the store
// owns (Store::current). The views, commands and shell read it freely and
// change it only through these operations; the record store's commit,
// loadRecordValues, Sort, Search and Delete keep it in step with the file.
//
// Its invariants, checked by checkCurrentRecord in the checked build
// wherever the store's own are checked:
//  C1. A stored current record is the record its RecordIndex entry names,
//      and its header's nextRecord is the record the index puts after it.
//  C2. While it is clean and loaded, every item's value and valuePosition
//      are what the file stores, so its entry's keyPosition is the key
//      item's valuePosition.
//  C3. Its header in memory never carries bit 31: the modified mark is its
//      own flag, and only a commit writes it into the file (as bit 31 of
//      the flags of every header it writes).
//  C4. A commit that fails leaves it marked modified, with the values and
//      header it had before: the change it was made in puts them back with
//      the file (records/change.h), so nothing of a failed write is carried
//      over to the next commit.
#pragma once

#include <cstdint>

#include "storage/format.h"

struct CurrentRecord;
struct Store;

// Record entry of the RecordIndex becomes the current record; its values
// are read when it is shown (loadRecordValues).
void selectEntry(Store& store, std::int32_t entry);

// Goes back to the record that was current before (entry and position as
// they were noted), after another could not be shown.
void reselect(Store& store, std::int32_t entry, Position record);

// Begins a new record, not yet stored: no entry, no position, an empty
// header and empty values. The form then either shows the empty record
// (New) or keeps showing the values it shows (Duplicate), which against
// the empty values are all stored anew; either way the record is then
// marked modified.
void beginNewRecord(Store& store);

// The user changed a value, or New, Duplicate and Delete changed them all:
// the next commit writes the record.
void markModified(Store& store);
bool isModified(const Store& store);

// Drops the edit: the next commit writes nothing. The caller shows the
// stored record again.
void discardEdit(Store& store);

// The form now shows the stored record in full: it is loaded and clean.
void markShown(Store& store);

// No current record any more (the one shown was deleted): no entry, no
// position, an empty header, nothing to commit.
void unsetCurrentRecord(Store& store);

// Forgets everything of the current record, as closing a database or
// reloading its index does; the items' values stay until they are next read.
void forgetRecord(Store& store);

// Every item's value empty, its header the item's fieldId and valueType,
// and no FieldEntry: the state of a freshly read layout.
void clearItemValues(Store& store);

// The header a commit writes for the current record: as stored, with bit 31
// of the flags set while the record is marked modified.
RecordHeader headerToWrite(const CurrentRecord& current);

// Checks C1 to C3 in the checked build (TESSRA_CHECKS), stopping at the
// first that fails. valuesHeld: the items hold the record's stored values
// (C2 applies).
void checkCurrentRecord(const Store& store, bool valuesHeld);

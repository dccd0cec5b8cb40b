// The list of records and the colours of the controls.
#pragma once

#include "platform/windows.h"
#include "storage/format.h"

struct Database;
struct LayoutItem;
struct RecordIndexEntry;

// Saves a pending edit, then lists one row per included record and selects
// the current record's row (nothing to do while the ListView is shown).
ErrorCode fillRecordList(Database& db);
// The rows alone: the list emptied and filled again from the RecordIndex,
// the current record's row selected. The list box keeps only the count of
// rows (LBS_NODATA) and asks listRowInfo for the rows it shows.
ErrorCode fillRows(Database& db);
// Before the current entry leaves the RecordIndex (recordCount already
// lowered): deletes its row. The rows after it follow by themselves: a row
// is counted, not stored.
ErrorCode removeListRow(Database& db);

// What the list shows. Each row is a record the last search left included,
// in the order of the records, and shows the value of one item of it. The
// item and the order are the list's own, named here apart from the sort
// item even while they are the same: a second value in a row, or the
// records the other way round, is a change to these three alone.
// The item whose value each row shows: the key item (-1: none, the rows
// are empty).
std::int32_t listedItem(const Database& db);
// The row that shows the RecordIndex entry, -1 when it is not listed.
std::int32_t rowOf(const Database& db, std::int32_t entry);
// The entry a row shows, -1 when no entry has that row.
std::int32_t entryOfRow(const Database& db, std::int32_t row);
// The entry that takes the removed entry's place in the order the list
// shows (the next listed, else the one before), among count entries; -1
// when none is included.
std::int32_t nextListedAfterRemoval(const Database& db, std::uint32_t count, std::int32_t removed);
// The entry of the list's first row, -1 when nothing is listed.
std::int32_t firstListedEntry(const Database& db);
// The items the list can show beside the key: those that hold a value.
bool isValueItem(const LayoutItem& item);
// The text of the second value an entry's row shows (the View dialog's
// "Also show"): false when the list shows none. A value that cannot be
// read shows as nothing.
bool secondValueText(Database& db, const RecordIndexEntry& entry, char16_t (&text)[1024]);
// The listed item's value of an entry, as its row shows it; the code of a
// read that failed, or err::conversion for a value of no known type.
ErrorCode listedValue(Database& db, const RecordIndexEntry& entry, FieldValue& value);
// The ListView's answer to its list box asking for a row (LBN_GETDISPINFOW):
// the row's entry as item data and its key value's text.
BOOL listRowInfo(Database& db, NMLBDISPINFOW& info);
HBRUSH colourControl(Database& db, HWND window, UINT message, HDC dc, HWND control);

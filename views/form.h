// The form: one control per layout item, showing the current record.
#pragma once

#include <cstdint>

#include "platform/windows.h"
#include "storage/format.h"

struct Database;

// Form geometry in pixels at the Database's resolution.
int formScaled(const Database& db, int layoutUnits);
int leftMargin(const Database& db);
int lineGap(const Database& db);
int controlHeight(const Database& db);

// Replaces a control's window procedure by proc; the first procedure
// replaced in a class is kept in saved, for proc to hand messages on.
void subclassControl(HWND window, WNDPROC proc, WNDPROC& saved);

ErrorCode buildForm(HWND owner, Database& db, std::int32_t recalculationIndex);
ErrorCode showRecord(Database& db);
ErrorCode showFirstRecord(Database& db);
// True on the Editing screen when the stored record being edited was not
// shown in full (reading it again failed, as a failed Cancel leaves it):
// what the controls hold is no edit of it and must not be saved.
bool holdsUnloadedEdit(const Database& db);
// Leaves the Editing screen or the ListView: commits (or, with discard,
// drops) the edit; err::readData for an edit of a record that was not loaded in full.
ErrorCode prepareFormView(Database& db, bool discard);
// Before Editing: the ListView's selected record is shown, a record whose
// loading failed is loaded again (its error is returned when that fails),
// and the focused edit box's text is selected.
ErrorCode prepareEditing(Database& db);
void clearControl(Database& db, std::int32_t index);
// Shows a Date or Time value in a picker (the none state for no value).
void showCalendarValue(const FieldValue& value, HWND control);

// The selected row's RecordIndex entry on the ListView becomes current.
ErrorCode selectListedRecord(Database& db);

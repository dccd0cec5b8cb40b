/*
 * Builds one control per layout item through its kind's view, placing them in rows at the screen's
 * scale, and sizes a scroll bar to the part of the form below the window. showRecord loads the
 * current record's values into those controls and then recalculates, since Calculated items are
 * only emptied when shown. The other functions move between the list, the form and Editing: they
 * commit or discard the edit, choose the current entry from the list's selection or its first row,
 * and show it, depending on db.screen and on whether the current record was loaded in full.
 */
#include "views/form.h"

#include <algorithm>

#include "records/current_record.h"
#include "records/encoding.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/calculated.h"
#include "views/commit.h"
#include "views/item_kinds.h"
#include "views/list_view.h"

namespace {

// Creates the control (and spin control) of one item.
ErrorCode createItemControl(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls, int x, int y,
                            int width) {
  const ItemKindView* view = itemKindView(item.kind);
  if (view == nullptr) return internalError();
  ErrorCode code = view->create(db, owner, item, controls, {x, y, width, controlHeight(db)});
  if (code != err::ok) return code;
  // A view may return err::ok without making a window, so a null control is reported here as the
  // creation failure.
  return controls.control != nullptr ? err::ok : err::windowCreation;
}

}  // namespace

void subclassControl(HWND window, WNDPROC proc, WNDPROC& saved) {
  auto previous = reinterpret_cast<WNDPROC>(SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  // Only the first previous procedure is kept: subclassing a window a second time would hand back
  // proc itself, and proc passing messages on to itself would recurse.
  if (saved == nullptr) saved = previous;
}

// Layout units from a file are bounded far beyond any screen, so that no
// position or width computed from them can overflow.
int formScaled(const Database& db, int layoutUnits) {
  constexpr int limit = 100000;
  const int factor = db.ui.highResolution ? 3 : 2;
  // The factor is 3/2 at high resolution and 1 otherwise, truncated toward zero: 18 units give 27
  // or 18 pixels, 3 give 4 or 3. The clamp keeps 3 * 100000 well within int.
  return factor * std::clamp(layoutUnits, -limit, limit) / 2;
}
int leftMargin(const Database& db) { return formScaled(db, 3); }
int lineGap(const Database& db) { return formScaled(db, 4); }
int controlHeight(const Database& db) { return formScaled(db, 18); }

ErrorCode buildForm(HWND owner, Database& db, std::int32_t recalculationIndex) {
  RECT client{};
  GetClientRect(owner, &client);
  const int clientHeight = client.bottom - client.top;
  int rangeMin = 0;
  int rangeMax = 0;
  GetScrollRange(db.ui.formScrollBar, SB_CTL, &rangeMin, &rangeMax);
  const int position = GetScrollPos(db.ui.formScrollBar, SB_CTL);
  // With no range set yet, the extent starts at minus the window's height, so it ends up as how
  // far the rows reach below the window.
  int extent = rangeMax == 0 ? lineGap(db) - clientHeight : rangeMax;

  const int formWidth = (client.right - client.left) - 2 * leftMargin(db) - GetSystemMetrics(SM_CXVSCROLL);
  // Controls are placed relative to the current scroll position, so a form rebuilt while scrolled
  // keeps its offset.
  int y = lineGap(db) - position;
  int lineHeight = 0;
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    const LayoutItem& item = db.store.layout.items[i];
    ItemControls& controls = db.ui.items[i];
    const int x = leftMargin(db) + formScaled(db, item.left);
    // An item that reaches the right edge takes the room the form has; the
    // layout keeps saying so.
    controls.width = item.width == -1 ? formWidth - formScaled(db, item.left) : formScaled(db, item.width);
    ErrorCode code = createItemControl(db, owner, item, controls, x, y, controls.width);
    if (code != err::ok) return code;
    lineHeight = controlHeight(db);
    // Items of one row share y; only when the next item starts another row do y and the extent
    // move down one line.
    if (i + 1 < db.store.layout.itemCount && db.store.layout.items[i + 1].row != item.row) {
      y += lineHeight + lineGap(db);
      extent += lineHeight + lineGap(db);
      lineHeight = 0;
    }
  }
  // The last row is added after the loop. At normal resolution with a 200 pixel window and three
  // rows: 4 - 200 + 2 * 22 + 22 = -130, so no scroll bar.
  extent += lineHeight + lineGap(db);
  if (extent > 0) {
    SetScrollRange(db.ui.formScrollBar, SB_CTL, 0, extent, FALSE);
    ShowWindow(db.ui.formScrollBar, SW_SHOWNA);
  }
  recalculate(db, recalculationIndex);
  return err::ok;
}

ErrorCode showRecord(Database& db) {
  ErrorCode code = loadRecordValues(db.store);
  if (code != err::ok) return code;

  const CurrentRecord& current = db.store.current;
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    const LayoutItem& item = db.store.layout.items[i];
    const FieldValue& value = current.value[i];
    ItemControls& controls = db.ui.items[i];
    const ItemKindView* view = itemKindView(item.kind);
    if (view == nullptr) return internalError();
    ErrorCode shown = view->show(item, value, current.valuePosition[i], controls);
    if (shown != err::ok) return shown;
  }
  // Runs after every item is shown because showing a Calculated item empties it. If an item fails
  // to show, the items after it keep their earlier values.
  recalculate(db, -1);
  markShown(db.store);
  return err::ok;
}

void showCalendarValue(const FieldValue& value, HWND control) {
  SYSTEMTIME shown = value.payload.calendar.time;
  // The value is first set as valid so that the picker holds it, then the none state is set when
  // there is no value; switching the picker on then shows that time.
  SendMessageW(control, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shown));
  SendMessageW(control, DTM_SETSYSTEMTIME, value.payload.calendar.noValue == 1 ? GDT_NONE : GDT_VALID,
               reinterpret_cast<LPARAM>(&shown));
}

ErrorCode showFirstRecord(Database& db) {
  if (db.screen == Screen::Catalogue) return internalError();
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;
  if (db.store.records.includedCount() == 0) {
    // With no listed records only the form can show the empty record; a ListView with no rows has
    // none to select.
    if (db.screen == Screen::FormView) return showRecord(db);
    return internalError();
  }
  // The first in the order the list shows.
  const std::int32_t found = firstListedEntry(db);
  if (found < 0) return err::recordNotFound;
  selectEntry(db.store, found);
  code = showRecord(db);
  if (code != err::ok) return code;
  if (db.screen == Screen::ListView) {
    const std::int32_t row = rowOf(db, found);
    if (row == -1) return internalError();
    SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  }
  return err::ok;
}

ErrorCode selectListedRecord(Database& db) {
  LRESULT row = SendMessageW(db.ui.listBox, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return internalError();
  // The row's item data is the RecordIndex entry, checked against the record count before it
  // becomes current.
  LRESULT entry = SendMessageW(db.ui.listBox, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  if (entry < 0 || static_cast<std::uint64_t>(entry) >= db.store.file.header.recordCount) return internalError();
  selectEntry(db.store, static_cast<std::int32_t>(entry));
  return showRecord(db);
}

bool holdsUnloadedEdit(const Database& db) {
  const CurrentRecord& current = db.store.current;
  return db.screen == Screen::Editing && current.currentRecord != noPosition && !current.loaded;
}

ErrorCode prepareFormView(Database& db, bool discard) {
  if (db.screen == Screen::Catalogue) return internalError();
  // The controls of a record that was never shown in full are no edit of
  // it: saving them is refused rather than reported as done.
  if (!discard && holdsUnloadedEdit(db)) return err::readData;
  if (discard) {
    // A current entry of -1 is allowed only while Editing; once its edit is dropped the form shows
    // the first listed record, or the empty record when none is listed.
    if (db.store.current.currentEntry == -1) {
      if (db.screen != Screen::Editing) return internalError();
      discardEdit(db.store);
      return db.store.records.includedCount() == 0 ? showRecord(db) : showFirstRecord(db);
    }
    discardEdit(db.store);
    // After the discard the stored values are shown again, replacing what the controls held.
    ErrorCode code = showRecord(db);
    if (code != err::ok) return code;
  } else {
    ErrorCode code = commitRecord(db, 1);
    if (code != err::ok) return code;
  }
  // On the ListView the selected row, not the record just committed, becomes current.
  if (db.screen == Screen::ListView) return selectListedRecord(db);
  return err::ok;
}

ErrorCode prepareEditing(Database& db) {
  if (db.store.layout.readOnly || db.screen == Screen::Catalogue) return internalError();
  // On the ListView this returns at once, without reloading or selecting an edit box's text.
  if (db.screen == Screen::ListView) return selectListedRecord(db);
  // A record that could not be read in full cannot be edited: it is read
  // again, and the error stands when it still cannot be.
  if (db.store.current.currentRecord != noPosition && !db.store.current.loaded) {
    ErrorCode code = showRecord(db);
    if (code != err::ok) return code;
  }
  // The edit box that keeps the focus gets no focus message on entering
  // Editing: its text is selected here, as entering it would, so that
  // typing replaces the value.
  const std::int32_t current = db.ui.currentItem;
  if (current >= 0 && current < db.store.layout.itemCount) {
    const LayoutItem& item = db.store.layout.items[current];
    const HWND control = db.ui.items[current].control;
    if (static_cast<ItemKind>(item.kind) == ItemKind::Field && control != nullptr && GetFocus() == control &&
        (isNumericType(item.valueType) || static_cast<ValueType>(item.valueType) == ValueType::Text))
      SendMessageW(control, EM_SETSEL, 0, -1);
  }
  return err::ok;
}

void clearControl(Database& db, std::int32_t index) {
  const LayoutItem& item = db.store.layout.items[index];
  // A kind with no view leaves its control as it is.
  if (const ItemKindView* view = itemKindView(item.kind)) view->clear(item, db.ui.items[index]);
}

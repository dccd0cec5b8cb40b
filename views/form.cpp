#include "views/form.h"

#include <algorithm>

#include "records/current_record.h"
#include "records/encoding.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/calculated.h"
#include "views/commit.h"
#include "views/control_behaviour.h"
#include "views/list_view.h"
#include "views/values.h"
#include "views/window_styles.h"

namespace {


HMENU controlId() { return reinterpret_cast<HMENU>(static_cast<std::intptr_t>(-1)); }

HWND createControl(Database& db, HWND owner, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y,
                   int width, int height) {
  return CreateWindowExW(0, className, text, style, x, y, width, height, owner, controlId(), db.ui.instance,
                         nullptr);
}

void setNumericMode(HWND edit) { SendMessageW(edit, EM_SETINPUTMODE, 0, IM_NUMBERS); }

// Puts a date or time picker into its none state, showing `now` when the
// user switches it on.
void setPickerEmpty(HWND picker, bool isTime) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (isTime) {
    setTimeOnlyDate(now);
  } else {
    clearTimePart(now);
  }
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, reinterpret_cast<LPARAM>(&now));
}

void showZero(HWND edit, std::uint8_t valueType) {
  FieldValue zero{};
  zero.valueType = valueType;
  resetValue(zero);
  char16_t text[formatBufferSize];
  formatValue(text, zero);
  SetWindowTextW(edit, text);
}

// Creates the control (and spin control) of one item.
ErrorCode createItemControl(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls, int x, int y,
                            int width) {
  const int height = controlHeight(db);
  auto kind = static_cast<ItemKind>(item.kind);
  auto type = static_cast<ValueType>(item.valueType);
  switch (kind) {
    case ItemKind::Label:
      controls.control = createControl(db, owner, u"STATIC", item.caption, style::label, x, y, width, height);
      break;
    case ItemKind::Field: {
      // A Field edits its value in its type's control; a YesNo has no Field.
      const ValueTypeControl* row = valueTypeControl(item.valueType);
      if (row == nullptr || row->input == ValueInput::CheckBox) return internalError();
      const bool picker = row->input == ValueInput::Picker;
      controls.control = createControl(db, owner, row->className, u"", row->style, x, y, width, height);
      if (controls.control == nullptr) break;
      if (picker) {
        subclassControl(controls.control, datePickerProc, db.ui.savedProcs.datePicker);
        setPickerEmpty(controls.control, traitsOf(type).timeOfDay);
        break;
      }
      if (type != ValueType::Text) showZero(controls.control, item.valueType);
      SendMessageW(controls.control, EM_LIMITTEXT, 255, 0);
      if (type != ValueType::Text || item.numericInput != 0) setNumericMode(controls.control);
      subclassControl(controls.control, editProc, db.ui.savedProcs.edit);
      break;
    }
    case ItemKind::CheckBox:
      controls.control = createControl(db, owner, u"BUTTON", item.caption, style::checkBox, x, y, width, height);
      if (controls.control != nullptr) subclassControl(controls.control, checkBoxProc, db.ui.savedProcs.checkBox);
      break;
    case ItemKind::PickList:
      controls.control = createControl(db, owner, u"LISTBOX", u"", style::pickList, x, y, width, height);
      if (controls.control == nullptr) break;
      // With UDS_AUTOBUDDY the spinner takes the list created just before it.
      controls.spinControl = createControl(db, owner, UPDOWN_CLASSW, u"", style::spin, 0, 0, 10, 0);
      if (controls.spinControl != nullptr) EnableWindow(controls.spinControl, FALSE);
      subclassControl(controls.control, pickListProc, db.ui.savedProcs.pickList);
      for (int c = 0; c < item.pickList.choiceCount; ++c)
        SendMessageW(controls.control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.pickList.choices[c]));
      SendMessageW(controls.control, LB_SETCURSEL, 0, 0);
      break;
    case ItemKind::Calculated:
      controls.control = createControl(db, owner, u"STATIC", u"", style::calculated, x, y, width, height);
      break;
    case ItemKind::GoToButton:
    case ItemKind::SearchButton:
    case ItemKind::SmsButton:
      controls.control = createControl(db, owner, u"BUTTON", item.caption, style::button, x, y, width, height);
      if (controls.control != nullptr) subclassControl(controls.control, buttonProc, db.ui.savedProcs.button);
      break;
    default:
      return internalError();
  }
  return controls.control != nullptr ? err::ok : err::windowCreation;
}

// Selects the choice equal to the stored text, ignoring case. A stored
// text that is none of the choices is shown as a row of its own after them,
// until the next record is shown; a record that stores no text shows the
// first choice, one that stores the empty text no row.
void showPickListValue(const LayoutItem& item, const FieldValue& value, Position valuePosition, HWND list) {
  const int choices = item.pickList.choiceCount;
  for (LRESULT extra = SendMessageW(list, LB_GETCOUNT, 0, 0); extra > choices; --extra)
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(extra - 1), 0);
  if (valuePosition == noPosition) {
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    return;
  }
  const auto& stored = value.payload.text;
  const int length = stored.count < room::valueText ? stored.count : room::valueText;
  char16_t text[room::valueText + 1] = {};
  for (int i = 0; i < length && stored.chars[i] != 0; ++i) text[i] = stored.chars[i];
  for (LRESULT row = 0; row < choices; ++row) {
    char16_t choice[room::choice + 1] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) > room::choice) continue;
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(choice));
    if (_wcsicmp(choice, text) == 0) {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      return;
    }
  }
  if (text[0] == 0) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row < 0 ? 0 : row), 0);
}

}  // namespace

void subclassControl(HWND window, WNDPROC proc, WNDPROC& saved) {
  auto previous = reinterpret_cast<WNDPROC>(SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  if (saved == nullptr) saved = previous;
}

// Layout units from a file are bounded far beyond any screen, so that no
// position or width computed from them can overflow.
int formScaled(const Database& db, int layoutUnits) {
  constexpr int limit = 100000;
  const int factor = db.ui.highResolution ? 3 : 2;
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
  int extent = rangeMax == 0 ? lineGap(db) - clientHeight : rangeMax;

  const int formWidth = (client.right - client.left) - 2 * leftMargin(db) - GetSystemMetrics(SM_CXVSCROLL);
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
    if (i + 1 < db.store.layout.itemCount && db.store.layout.items[i + 1].row != item.row) {
      y += lineHeight + lineGap(db);
      extent += lineHeight + lineGap(db);
      lineHeight = 0;
    }
  }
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
    auto kind = static_cast<ItemKind>(item.kind);
    switch (kind) {
      case ItemKind::Label:
      case ItemKind::GoToButton:
      case ItemKind::SearchButton:
      case ItemKind::SmsButton:
        break;
      case ItemKind::Field: {
        const ValueTypeControl* row = valueTypeControl(item.valueType);
        if (row != nullptr && row->input == ValueInput::Picker) {
          showCalendarValue(value, controls.control);
        } else if (row != nullptr && row->input == ValueInput::Edit) {
          char16_t text[formatBufferSize];
          if (!formatValue(text, value)) return err::conversion;
          SetWindowTextW(controls.control, text);
        } else {
          return internalError();
        }
        break;
      }
      case ItemKind::CheckBox:
        SendMessageW(controls.control, BM_SETCHECK, value.payload.yesNo != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case ItemKind::PickList:
        showPickListValue(item, value, current.valuePosition[i], controls.control);
        controls.selectionChanged = false;
        break;
      case ItemKind::Calculated:
        SetWindowTextW(controls.control, u"");
        break;
      default:
        return internalError();
    }
  }
  recalculate(db, -1);
  markShown(db.store);
  return err::ok;
}

void showCalendarValue(const FieldValue& value, HWND control) {
  SYSTEMTIME shown = value.payload.calendar.time;
  SendMessageW(control, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shown));
  SendMessageW(control, DTM_SETSYSTEMTIME, value.payload.calendar.noValue == 1 ? GDT_NONE : GDT_VALID,
               reinterpret_cast<LPARAM>(&shown));
}

ErrorCode showFirstRecord(Database& db) {
  if (db.screen == Screen::Catalogue) return internalError();
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;
  if (db.store.records.includedCount() == 0) {
    if (db.screen == Screen::FormView) return showRecord(db);
    return internalError();
  }
  std::int32_t found = -1;
  for (std::uint32_t i = 0; i < db.store.file.header.recordCount; ++i) {
    if ((db.store.records.index[i].flags & includedFlag) != 0) {
      found = static_cast<std::int32_t>(i);
      break;
    }
  }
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
    if (db.store.current.currentEntry == -1) {
      if (db.screen != Screen::Editing) return internalError();
      discardEdit(db.store);
      return db.store.records.includedCount() == 0 ? showRecord(db) : showFirstRecord(db);
    }
    discardEdit(db.store);
    ErrorCode code = showRecord(db);
    if (code != err::ok) return code;
  } else {
    ErrorCode code = commitRecord(db, 1);
    if (code != err::ok) return code;
  }
  if (db.screen == Screen::ListView) return selectListedRecord(db);
  return err::ok;
}

ErrorCode prepareEditing(Database& db) {
  if (db.store.layout.readOnly || db.screen == Screen::Catalogue) return internalError();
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
  ItemControls& controls = db.ui.items[index];
  auto kind = static_cast<ItemKind>(item.kind);
  if (kind == ItemKind::Field) {
    const ValueTypeControl* row = valueTypeControl(item.valueType);
    if (row != nullptr && row->input == ValueInput::Picker) {
      setPickerEmpty(controls.control, traitsOf(static_cast<ValueType>(item.valueType)).timeOfDay);
    } else if (isNumericType(item.valueType)) {
      showZero(controls.control, item.valueType);
    } else {
      SetWindowTextW(controls.control, u"");
    }
  } else if (kind == ItemKind::CheckBox) {
    SendMessageW(controls.control, BM_SETCHECK, BST_UNCHECKED, 0);
  } else if (kind == ItemKind::PickList) {
    SendMessageW(controls.control, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    controls.selectionChanged = true;
  }
}

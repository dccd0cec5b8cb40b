#include "views/search_command.h"

#include <algorithm>

#include "records/current_record.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "records/search.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/chrome.h"
#include "views/commit.h"
#include "views/control_behaviour.h"
#include "views/form.h"
#include "views/list_view.h"
#include "views/values.h"
#include "views/window_styles.h"

namespace {

constexpr int titleRoom = 32;
constexpr int textRoom = 1024;

enum class Input { Edit, Picker, CheckBox, None };

// The control that asks for a value of the type: the one a Field of it is
// edited in. A YesNo sort item (a check box column) is asked for with a
// check box.
Input inputFor(std::uint8_t valueType) {
  const ValueTypeControl* row = valueTypeControl(valueType);
  if (row == nullptr) return Input::None;
  switch (row->input) {
    case ValueInput::Edit: return Input::Edit;
    case ValueInput::Picker: return Input::Picker;
    case ValueInput::CheckBox: return Input::CheckBox;
  }
  return Input::None;
}

HWND createInput(Database& db, HWND dialog, const FieldValue& probe) {
  RECT client{};
  GetClientRect(dialog, &client);
  const int height = db.ui.highResolution ? 27 : 18;
  const int width = client.right - client.left - 10;
  const int y = (client.bottom - client.top - height) / 2;
  auto create = [&](LPCWSTR className, LPCWSTR text, DWORD style) {
    return CreateWindowExW(0, className, text, style, 5, y, width, height, dialog,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(res::searchInputId)), db.ui.instance,
                           nullptr);
  };
  HWND input = nullptr;
  switch (inputFor(probe.valueType)) {
    case Input::Edit: {
      char16_t text[formatBufferSize];
      if (!formatValue(text, probe)) text[0] = 0;
      input = create(u"EDIT", text, style::edit);
      if (input == nullptr) return nullptr;
      subclassControl(input, editProc, db.ui.savedProcs.edit);
      SendMessageW(input, EM_LIMITTEXT, 255, 0);
      if (isNumericType(probe.valueType)) SendMessageW(input, EM_SETINPUTMODE, 0, IM_NUMBERS);
      break;
    }
    case Input::Picker:
      input = create(DATETIMEPICK_CLASSW, u"", valueTypeControl(probe.valueType)->style);
      if (input == nullptr) return nullptr;
      showCalendarValue(probe, input);
      subclassControl(input, datePickerProc, db.ui.savedProcs.datePicker);
      break;
    case Input::CheckBox: {
      const std::uint32_t sortItem = db.store.file.header.sortItem;
      const char16_t* caption =
          sortItem < static_cast<std::uint32_t>(db.store.layout.itemCount) ? db.store.layout.items[sortItem].caption : u"";
      input = create(u"BUTTON", caption, style::checkBox);
      if (input == nullptr) return nullptr;
      SendMessageW(input, BM_SETCHECK, probe.payload.yesNo != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    }
    case Input::None:
      return nullptr;
  }
  if (db.ui.controlFont != nullptr) SendMessageW(input, WM_SETFONT, reinterpret_cast<WPARAM>(db.ui.controlFont), FALSE);
  return input;
}

// Reads the input into probe; false when what it shows is no value of the
// probe's type (the probe is then unchanged).
bool readInput(HWND input, FieldValue& probe) {
  switch (inputFor(probe.valueType)) {
    case Input::Edit: {
      WCHAR text[textRoom] = {};
      GetWindowTextW(input, text, textRoom);
      FieldValue parsed = probe;
      if (!parseValue(parsed, text, probe.valueType, probe.fieldId, probe.next)) return false;
      probe = parsed;
      return true;
    }
    case Input::Picker: {
      SYSTEMTIME time{};
      const LRESULT answer = SendMessageW(input, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
      if (answer != GDT_VALID && answer != GDT_NONE) return false;
      probe.payload.calendar.time = time;
      probe.payload.calendar.noValue = answer == GDT_NONE ? 1 : 0;
      return true;
    }
    case Input::CheckBox:
      probe.payload.yesNo = SendMessageW(input, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      return true;
    case Input::None:
      break;
  }
  return false;
}

// The key search in the order Z to A: the first listed record at or
// after where the probe would stand in that order, which is the last of
// the file's order whose key is not above the probe. A text is compared
// over the probe's length, so that "Be" finds the last name that starts
// with it, as A to Z finds the first.
ErrorCode findKeyShownReversed(Store& store, const FieldValue& probe, std::int32_t& entry) {
  const std::uint32_t sortItem = store.file.header.sortItem;
  if (sortItem == noItem) return err::noSortOrder;
  const std::uint32_t count = std::min(store.file.header.recordCount, store.records.index.size());
  const bool text = probe.valueType == static_cast<std::uint8_t>(ValueType::Text);
  const std::size_t probeLength = text ? wcslen16(probe.payload.text.chars) : 0;
  std::uint32_t low = 0;
  std::uint32_t high = count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    FieldValue key = probe;
    const Position at = store.records.index[mid].keyPosition;
    if (at != noPosition) {
      if (ErrorCode code = readFieldValue(store.file, at, key)) return code;
      if (key.valueType != probe.valueType) return internalError();
    } else {
      resetValue(key);
    }
    if (text && probeLength < room::valueText && wcslen16(key.payload.text.chars) > probeLength) {
      key.payload.text.chars[probeLength] = 0;
      key.payload.text.count = static_cast<std::uint16_t>(probeLength + 1);
    }
    int order = 0;
    if (ErrorCode code = compareValues(key, probe, order)) return code;
    if (order <= 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  for (std::uint32_t i = low; i-- > 0;)
    if ((store.records.index[i].flags & includedFlag) != 0) {
      entry = static_cast<std::int32_t>(i);
      return err::ok;
    }
  return err::recordNotFound;
}

SearchRequest* requestOf(HWND dialog) { return reinterpret_cast<SearchRequest*>(GetWindowLongW(dialog, DWL_USER)); }

}  // namespace

INT_PTR searchForDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<SearchRequest*>(lParam);
      SetWindowLongW(dialog, DWL_USER, lParam);
      Database& db = *request->db;
      WCHAR title[titleRoom] = {};
      LoadStringW(db.ui.instance, str::searchFor, title, titleRoom);
      SetWindowTextW(dialog, title);
      ShowWindow(GetDlgItem(dialog, res::listBoxId), SW_HIDE);
      if (!setUpDialogShell(dialog, db.ui.instance)) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      HWND input = createInput(db, dialog, *request->probe);
      if (input == nullptr) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      SetFocus(input);
      // The current key stands selected: typing replaces it, Left or Right
      // keep it to edit.
      if (inputFor(request->probe->valueType) == Input::Edit) SendMessageW(input, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is given
    }
    case WM_HOTKEY: {
      const SearchRequest* request = requestOf(dialog);
      if (!isBackHotKey(message, lParam) || request == nullptr) return FALSE;
      // Back erases a character of the typed value.
      if (inputFor(request->probe->valueType) == Input::Edit) SHSendBackToFocusWindow(message, wParam, lParam);
      return TRUE;
    }
    case WM_COMMAND: {
      SearchRequest* request = requestOf(dialog);
      if (LOWORD(wParam) == IDOK) {
        if (request == nullptr) {
          EndDialog(dialog, 0);
        } else if (readInput(GetDlgItem(dialog, res::searchInputId), *request->probe)) {
          EndDialog(dialog, 1);
        } else {
          MessageBeep(0xFFFFFFFF);
        }
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

ErrorCode searchRecords(Database& db) {
  if (db.screen == Screen::Editing || db.screen == Screen::Catalogue) return internalError();
  Store& store = db.store;
  const std::uint32_t sortItem = store.file.header.sortItem;
  if (sortItem == noItem) return err::noSortOrder;
  if (sortItem >= static_cast<std::uint32_t>(store.layout.itemCount)) return internalError();
  // A column of no known type could be asked for with no control at all.
  const LayoutItem& key = store.layout.items[sortItem];
  if (inputFor(key.valueType) == Input::None) return internalError();
  ErrorCode code = commitRecord(db, 1);
  if (code != err::ok) return code;

  FieldValue probe = store.current.value[sortItem];
  probe.next = noPosition;
  SearchRequest request{&db, &probe};
  // A dialog that could not be set up answers -1: only OK searches.
  const INT_PTR answer = DialogBoxParamW(db.ui.instance, MAKEINTRESOURCEW(res::listDialog), db.ui.mainWindow,
                                         searchForDialog, reinterpret_cast<LPARAM>(&request));
  if (answer != 1) return err::canceled;

  std::int32_t found = -1;
  code = db.ui.reversed ? findKeyShownReversed(store, probe, found) : findKey(store, probe, found);
  if (code != err::ok) return code;
  const std::int32_t previousEntry = store.current.currentEntry;
  const Position previousRecord = store.current.currentRecord;
  selectEntry(store, found);
  code = showRecord(db);
  if (code != err::ok) {
    // A record that cannot be shown is not gone to: the form shows the one
    // that was current, as the list's selection still does.
    reselect(store, previousEntry, previousRecord);
    ignoreError(showRecord(db), "the first failure is the one to report");
    return code;
  }
  if (db.screen != Screen::ListView) return err::ok;
  // A search moves no record and changes no mark: the list keeps its rows
  // and only the selection moves, so no read can leave it half filled.
  const std::int32_t row = rowOf(db, found);
  if (row < 0 || SendMessageW(db.ui.listBox, LB_GETITEMDATA, static_cast<WPARAM>(row), 0) != found)
    return fillRows(db);
  SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  return err::ok;
}

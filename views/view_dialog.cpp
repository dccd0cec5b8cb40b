/*
 * Runs the View dialog for the open database and keeps its choice in the registry. chooseView
 * fills a ViewRequest from db.ui and passes its address to the dialog. setUp builds two captioned
 * one-row lists from that request, and on OK the dialog writes the selected rows' item data back
 * into it. chooseView then checks the chosen item against the layout, stores the choice in db.ui
 * and saves it with rememberView. In the ListView it also reselects the record the list had.
 * recallView reads the same two values back, falling back to None and A to Z.
 */
#include "views/view_dialog.h"

#include <string>

#include "platform/winreg.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "storage/layout.h"
#include "storage/paths.h"
#include "views/chrome.h"
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/list_view.h"
#include "views/window_styles.h"

namespace {

// Room in UTF-16 units for each string loaded from resources, captions and choice names alike.
constexpr int titleRoom = 32;
// Control ids of the two lists; chosenData finds them again by these ids when OK is pressed.
constexpr int alsoShowId = 160;
constexpr int orderId = 161;
// Where the phone keeps each database's choice: a key per database name.
constexpr char16_t viewsKey[] = u"Software\\Tessra\\Views";
constexpr char16_t alsoShowValue[] = u"AlsoShow";
constexpr char16_t orderValue[] = u"Order";
// Stored for None; recallView rejects it, so a saved None reads back as -1.
constexpr DWORD noneShown = 0xFFFFFFFF;

// The dialog's input and output: alsoShown is a layout item index or -1 for None, and reversed is
// the Z to A order.
struct ViewRequest {
  Database* db;
  std::int32_t alsoShown;
  bool reversed;
};

// The registry key of the open database's choice: its name, with any '\'
// (which would separate keys) made '_'.
std::u16string keyOfDatabase(const Database& db) {
  char16_t name[room::filePath] = {};
  entryName(db.store.file.path, name, room::filePath);
  std::u16string key = viewsKey;
  key += u'\\';
  // For example, a name a\b gives the key Software\Tessra\Views\a_b.
  for (std::size_t i = 0; name[i] != 0; ++i) key.push_back(name[i] == u'\\' ? u'_' : name[i]);
  return key;
}

// The value is set only for a REG_DWORD of exactly four bytes, so on a missing or mistyped value
// the caller's prior value stays.
bool readDword(HKEY key, const char16_t* name, DWORD& value) {
  DWORD type = 0;
  DWORD size = sizeof value;
  DWORD read = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof read) return false;
  value = read;
  return true;
}

// The range test comes first, so items is never indexed outside itemCount for a stale or negative
// index.
bool showsValue(const Database& db, std::int32_t item) {
  return item >= 0 && item < db.store.layout.itemCount && isValueItem(db.store.layout.items[item]);
}

// Each child spans the client width less a 5-pixel margin on each side; only y and height vary.
HWND createChild(Database& db, HWND dialog, LPCWSTR className, LPCWSTR text, DWORD style, int y, int height, int id) {
  RECT client{};
  GetClientRect(dialog, &client);
  return CreateWindowExW(0, className, text, style, 5, y, client.right - client.left - 10, height, dialog,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), db.ui.instance, nullptr);
}

// A caption, then a one-row list under it that Left and Right step.
HWND createPick(Database& db, HWND dialog, WORD caption, int y, int row, int id) {
  WCHAR text[titleRoom] = {};
  LoadStringW(db.ui.instance, caption, text, titleRoom);
  if (createChild(db, dialog, u"STATIC", text, style::label, y, row, -1) == nullptr) return nullptr;
  HWND list = createChild(db, dialog, u"LISTBOX", u"", style::pickList, y + row, row, id);
  if (list == nullptr) return nullptr;
  // With UDS_AUTOBUDDY the spinner takes the list created just before it.
  CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | style::spin, 0, 0, 10, 0, dialog, nullptr, db.ui.instance, nullptr);
  return list;
}

void addChoice(HWND list, const char16_t* text, LPARAM data) {
  const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A negative row means the string was not added, and then no data is attached.
  if (row >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), data);
}

void addString(Database& db, HWND list, WORD id, LPARAM data) {
  WCHAR text[titleRoom] = {};
  LoadStringW(db.ui.instance, id, text, titleRoom);
  addChoice(list, text, data);
}

bool setUp(HWND dialog, ViewRequest& request) {
  Database& db = *request.db;
  WCHAR title[titleRoom] = {};
  LoadStringW(db.ui.instance, str::view, title, titleRoom);
  SetWindowTextW(dialog, title);
  // The dialog resource's own list box is hidden; this dialog builds its own controls below.
  ShowWindow(GetDlgItem(dialog, res::listBoxId), SW_HIDE);
  if (!setUpDialogShell(dialog, db.ui.instance)) return false;
  // Rows are 33 or 22 pixels high; with 22, the Also show caption is at 0 and its list at 22. The
  // Order caption starts at 66, leaving one row free between the two picks.
  const int row = db.ui.highResolution ? 33 : 22;
  HWND alsoShow = createPick(db, dialog, str::alsoShow, 0, row, alsoShowId);
  HWND order = createPick(db, dialog, str::order, 3 * row, row, orderId);
  if (alsoShow == nullptr || order == nullptr) return false;
  // None is row 0 with data -1, so chosen stays 0 when request.alsoShown matches no value item.
  addString(db, alsoShow, str::none, -1);
  LRESULT chosen = 0;
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    if (!showsValue(db, i)) continue;
    addChoice(alsoShow, db.store.layout.items[i].caption, i);
    // Rows are appended in order, so the count less one is the row just added.
    if (i == request.alsoShown) chosen = SendMessageW(alsoShow, LB_GETCOUNT, 0, 0) - 1;
  }
  SendMessageW(alsoShow, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  // Data 0 is A to Z and 1 is Z to A; viewDialog compares the chosen data with 1.
  addString(db, order, str::aToZ, 0);
  addString(db, order, str::zToA, 1);
  SendMessageW(order, LB_SETCURSEL, request.reversed ? 1 : 0, 0);
  SetFocus(alsoShow);
  return true;
}

LPARAM chosenData(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // No selection yields -1, which for Also show is read as None.
  return row < 0 ? -1 : SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
}

INT_PTR viewDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The request lives in chooseView's frame, which outlasts the modal DialogBoxParamW call, so
      // WM_COMMAND can read it back.
      SetWindowLongW(dialog, DWL_USER, lParam);
      // Ending with -1 makes chooseView see an answer other than 1 and return err::canceled.
      if (!setUp(dialog, *reinterpret_cast<ViewRequest*>(lParam))) EndDialog(dialog, -1);
      return FALSE;  // the focus is given
    }
    case WM_COMMAND: {
      auto* request = reinterpret_cast<ViewRequest*>(GetWindowLongW(dialog, DWL_USER));
      if (LOWORD(wParam) == IDOK && request != nullptr) {
        request->alsoShown = static_cast<std::int32_t>(chosenData(dialog, alsoShowId));
        request->reversed = chosenData(dialog, orderId) == 1;
        EndDialog(dialog, 1);
        return TRUE;
      }
      return commonDialogMessage(dialog, message, wParam, lParam);
    }
    default:
      return commonDialogMessage(dialog, message, wParam, lParam);
  }
}

}  // namespace

ErrorCode chooseView(Database& db) {
  if (!db.isOpen) return internalError();
  // The dialog opens on the current view.
  ViewRequest request{&db, db.ui.alsoShown, db.ui.reversed};
  const INT_PTR answer = DialogBoxParamW(db.ui.instance, MAKEINTRESOURCEW(res::listDialog), db.ui.mainWindow,
                                         viewDialog, reinterpret_cast<LPARAM>(&request));
  if (answer != 1) return err::canceled;
  // The record the list has selected stays selected in the new order.
  std::int32_t selected = db.store.current.currentEntry;
  if (db.screen == Screen::ListView) {
    // The row is read and mapped to a record before db.ui changes, so it is mapped under the view
    // that drew it.
    const LRESULT row = SendMessageW(db.ui.listBox, LB_GETCURSEL, 0, 0);
    if (row >= 0) selected = entryOfRow(db, static_cast<std::int32_t>(row));
  }
  // A -1 from no selection, or an index that is no value item, becomes None.
  db.ui.alsoShown = showsValue(db, request.alsoShown) ? request.alsoShown : -1;
  db.ui.reversed = request.reversed;
  // Not remembered (the phone's storage failing) is no reason to refuse it.
  rememberView(db);
  if (db.screen != Screen::ListView) return err::ok;
  const LRESULT count = SendMessageW(db.ui.listBox, LB_GETCOUNT, 0, 0);
  SendMessageW(db.ui.listBox, LB_SETCOUNT, static_cast<WPARAM>(count), 0);
  // A negative row skips the reselection.
  const std::int32_t row = rowOf(db, selected);
  if (row >= 0) SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  InvalidateRect(db.ui.listBox, nullptr, TRUE);
  return err::ok;
}

void recallView(Database& db) {
  // Defaults come first, so a missing key or bad value leaves None and A to Z.
  db.ui.alsoShown = -1;
  db.ui.reversed = false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyOfDatabase(db).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD value = 0;
  // The stored index must be below maxItems and a value item of this layout; otherwise None stays.
  if (readDword(key, alsoShowValue, value) && value != noneShown && value < static_cast<DWORD>(maxItems) &&
      showsValue(db, static_cast<std::int32_t>(value)))
    db.ui.alsoShown = static_cast<std::int32_t>(value);
  // Any number other than 1 reads as A to Z.
  if (readDword(key, orderValue, value)) db.ui.reversed = value == 1;
  RegCloseKey(key);
}

bool rememberView(const Database& db) {
  HKEY key = nullptr;
  // Creates the key when the database has none yet.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyOfDatabase(db).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD alsoShown = db.ui.alsoShown >= 0 ? static_cast<DWORD>(db.ui.alsoShown) : noneShown;
  const DWORD order = db.ui.reversed ? 1 : 0;
  // Order is written only after AlsoShow succeeds; either failure returns false, and the key is
  // closed in both cases.
  const bool kept =
      RegSetValueExW(key, alsoShowValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&alsoShown), sizeof alsoShown) ==
          ERROR_SUCCESS &&
      RegSetValueExW(key, orderValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&order), sizeof order) == ERROR_SUCCESS;
  RegCloseKey(key);
  return kept;
}

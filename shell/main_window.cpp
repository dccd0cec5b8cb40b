/*
 * Runs the main window. On creation its procedure makes the four menu bars, the label fonts, the
 * record list box and the form scroll bar, and it keeps the last two sized to the client area. It
 * passes commands, notifications, scrolling, control colouring, the back key and refresh requests
 * on to the command, list and form code. Every handler works on the one Database from
 * theDatabase(), so the handles stored in db.ui here are the ones the views use. Closing first
 * leaves the current record and then closes the database, and the window stays open if either
 * fails.
 */
#include "shell/main_window.h"

#include <initializer_list>

#include "commands/dispatch.h"
#include "commands/screens.h"
#include "commands/list_box.h"
#include "records/current_record.h"
#include "resources/ids.h"
#include "views/database.h"
#include "views/chrome.h"
#include "views/control_behaviour.h"
#include "views/form.h"
#include "views/list_view.h"
#include "views/opening.h"
#include "views/window_styles.h"

namespace {


// The bar is built from a toolbar resource of this instance and owned by the window. Its handle is
// read only when the call succeeds, and null is returned otherwise.
HWND createBar(HWND owner, HINSTANCE instance, UINT resource) {
  SHMENUBARINFO bar{};
  bar.cbSize = SHMENUBARINFO_PHONE_SIZE;
  bar.hwndParent = owner;
  bar.nToolBarId = resource;
  bar.hInstRes = instance;
  return SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
}

HFONT createLabelFont(HDC dc, LONG weight) {
  LOGFONTW font{};
  // A negative height asks for a 10-point character height at the screen's vertical resolution. At
  // 96 pixels per inch this is -(960 / 72) = -13 pixels, and at 192 it is -26.
  font.lfHeight = -(10 * GetDeviceCaps(dc, LOGPIXELSY) / 72);
  font.lfWeight = weight;
  font.lfQuality = 1;
  font.lfPitchAndFamily = 0x26;
  const char16_t face[] = u"Tahoma";
  // The array size includes the terminating zero, so the face name is copied with its terminator.
  for (std::size_t i = 0; i < sizeof face / sizeof face[0]; ++i) font.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&font);
}

bool createChildren(HWND window, Database& db) {
  db.ui.mainWindow = window;
  db.ui.catalogueBar = createBar(window, db.ui.instance, res::catalogueBar);
  db.ui.listBar = createBar(window, db.ui.instance, res::listBar);
  db.ui.formBar = createBar(window, db.ui.instance, res::formBar);
  db.ui.editBar = createBar(window, db.ui.instance, res::editBar);
  // All four bars are required, because start-up passes each one to overrideBackKey.
  if (!db.ui.catalogueBar || !db.ui.listBar || !db.ui.formBar || !db.ui.editBar) return false;

  HDC dc = GetDC(window);
  db.ui.normalFont = createLabelFont(dc, FW_NORMAL);
  db.ui.boldFont = createLabelFont(dc, FW_BOLD);
  // A screen counts as high resolution only above 96 pixels per inch. So 192 gives 1 and 96 gives
  // 0.
  db.ui.highResolution = GetDeviceCaps(dc, LOGPIXELSY) > 96 ? 1 : 0;
  ReleaseDC(window, dc);
  // These two are only set to null here and in releaseInstance, and neither place deletes them.
  db.ui.controlFont = nullptr;
  db.ui.buttonFont = nullptr;
  if (!db.ui.normalFont || !db.ui.boldFont) return false;

  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  db.ui.listBox = CreateWindowExW(0, u"LISTBOX", u"", style::recordList, 0, 0, width, height + 2, window,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(res::listBoxId)), db.ui.instance,
                               nullptr);
  if (db.ui.listBox == nullptr) return false;
  // The list box's procedure becomes listBoxProc, and the one it replaces is kept in
  // db.ui.savedProcs.listBox.
  db.ui.savedProcs.listBox = reinterpret_cast<WNDPROC>(
      SetWindowLongW(db.ui.listBox, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(listBoxProc)));

  const int scrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  // The scroll bar sits against the right edge, as wide as the system's vertical scroll bar. It
  // starts hidden with a range of 0 to 0.
  db.ui.formScrollBar = CreateWindowExW(0, u"SCROLLBAR", u"", style::formScrollBar, width - scrollWidth, 0, scrollWidth,
                                     height + 2, window, nullptr, db.ui.instance, nullptr);
  if (db.ui.formScrollBar == nullptr) return false;
  SetScrollRange(db.ui.formScrollBar, SB_CTL, 0, 0, FALSE);
  SetScrollPos(db.ui.formScrollBar, SB_CTL, 0, FALSE);
  ShowWindow(db.ui.formScrollBar, SW_HIDE);
  return true;
}

void report(Database& db, ErrorCode code) {
  // Only a real error shows a box. err::ok shows nothing.
  if (code != err::ok) showMessage(db.ui.mainWindow, code, MB_ICONERROR);
}

// A date or time picker of a Field changed.
void onDateTimeChange(Database& db, const NMDATETIMECHANGE& change) {
  // The catalogue has no record pickers, so the notification is ignored there.
  if (db.screen == Screen::Catalogue) return;
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    const LayoutItem& item = db.store.layout.items[i];
    const ItemControls& controls = db.ui.items[i];
    // The sending control is matched against each layout item's control, and only a Field item
    // counts.
    if (controls.control != change.nmhdr.hwndFrom || static_cast<ItemKind>(item.kind) != ItemKind::Field) continue;
    auto type = static_cast<ValueType>(item.valueType);
    // A matching Field of any other type ends the search without a change.
    if (type != ValueType::Date && type != ValueType::Time) return;
    if (db.screen != Screen::Editing) {
      // Outside Editing a picker only shows the record: put its value back.
      showCalendarValue(db.store.current.value[i], controls.control);
      return;
    }
    markModified(db.store);
    // A cleared picker that the user switches on again starts from now.
    if (change.dwFlags == static_cast<DWORD>(GDT_NONE)) clearControl(db, i);
    return;
  }
}

// The record menu of a read-only database offers only what can be done:
// the commands that change records are left out.
void prepareMenu(Database& db, HMENU menu) {
  if (!db.isOpen || !db.store.layout.readOnly) return;
  for (UINT command : {cmdNew, cmdDuplicate, cmdEdit, cmdDeleteRecord, cmdUndo}) RemoveMenu(menu, command, MF_BYCOMMAND);
}

}  // namespace

LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Database& db = theDatabase();
  switch (message) {
    case WM_CREATE:
      // Returning -1 makes CreateWindowExW fail, and initialiseInstance then reports
      // err::windowCreation.
      return createChildren(window, db) ? 0 : -1;
    case WM_DESTROY:
      // The database is closed with no window to ask through. Each bar is then destroyed and its
      // handle cleared.
      ignoreError(closeDatabase(nullptr, db), "discarding cannot fail");
      for (HWND* bar : {&db.ui.catalogueBar, &db.ui.listBar, &db.ui.formBar, &db.ui.editBar}) {
        if (*bar != nullptr) DestroyWindow(*bar);
        *bar = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    case WM_SIZE: {
      // For WM_SIZE, the low word of lParam holds the new client width and the high word holds the
      // height.
      const int width = LOWORD(static_cast<std::uintptr_t>(lParam));
      const int height = HIWORD(static_cast<std::uintptr_t>(lParam));
      if (db.ui.listBox != nullptr) MoveWindow(db.ui.listBox, 0, 0, width, height + 2, TRUE);
      if (db.ui.formScrollBar != nullptr) {
        const int scrollWidth = GetSystemMetrics(SM_CXVSCROLL);
        MoveWindow(db.ui.formScrollBar, width - scrollWidth, 0, scrollWidth, height + 2, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      // On gaining activation, focus goes back to the current form item or to the list box.
      if (LOWORD(wParam) != WA_INACTIVE) {
        if (isFormScreen(db)) {
          focusCurrentItem(db);
        } else if (db.ui.listBox != nullptr) {
          SetFocus(db.ui.listBox);
        }
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      RECT client{};
      GetClientRect(window, &client);
      HBRUSH brush = db.ui.backgroundBrush != nullptr ? db.ui.backgroundBrush
                                                   : reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      FillRect(dc, &client, brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE: {
      if (db.screen != Screen::Catalogue) {
        ErrorCode code = leaveRecord(db);
        if (code != err::ok) {
          report(db, code);
          return 0;
        }
      }
      ErrorCode code = closeDatabase(window, db);
      // A cancel keeps the window open without showing a message. Other errors are shown, and the
      // window also stays.
      if (code == err::canceled) return 0;
      if (code != err::ok) {
        report(db, code);
        return 0;
      }
      // Only another start of the program closes this one from outside.
      if (InSendMessage()) leaveNote(str::takenOver);
      // Only the default handling destroys the window, which leads to WM_DESTROY and the end of
      // the message loop.
      return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_INITMENUPOPUP:
      prepareMenu(db, reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == DTN_DATETIMECHANGE)
        onDateTimeChange(db, *reinterpret_cast<const NMDATETIMECHANGE*>(lParam));
      // The list box asks here for each row's display data, and listRowInfo answers.
      if (header != nullptr && header->code == LBN_GETDISPINFOW && header->hwndFrom == db.ui.listBox)
        return listRowInfo(db, *reinterpret_cast<NMLBDISPINFOW*>(lParam));
      return 0;
    }
    case WM_COMMAND:
      dispatchCommand(window, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_VSCROLL:
      scrollForm(db, window, wParam);
      // After scrollForm has acted, the default handling still runs.
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          colourControl(db, window, message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_HOTKEY:
      // Only the back hot key is handled, bracketed by beginCommand and endCommand like the
      // refresh below.
      if (isBackHotKey(message, lParam)) {
        beginCommand();
        onBackKey(window, db, message, wParam, lParam);
        endCommand(db, true);
      }
      return 0;
    // Start-up sends this message when it is run with /f and an instance is already running.
    case WM_TESSRA_REFRESH:
      beginCommand();
      refreshCatalogue(db);
      endCommand(db, true);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

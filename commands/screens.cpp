// The four Screens of the program and every move between them.
//
// db.screen is written here and nowhere else (setStartupValues aside). The
// screens and the functions behind each move:
//
//                 startInCatalogue (started without a database)
//                        |
//                        v
//                 +-------------+   listDatabases: Back on the ListView,
//   refresh ----> |  Catalogue  | <------------------------------------+
//   (refresh-     |     202     |   Back on the FormView (no record, or |
//   Catalogue)    +-------------+   the list cannot be shown)           |
//                   |        ^                                          |
//      showListView |        | showListView failed: the Catalogue again |
//      (Open: opens |        |                                          |
//      the file)    v        |                                          |
//   +-------------------+   showListView (Show list, Back)  +----------------+
//   |     ListView      | <-------------------------------  |    FormView    |
//   |       236         |  ------------------------------>  |      237       |
//   +-------------------+   showFormView (Done, a row       +----------------+
//          |                 chosen, the last row deleted),   ^   |      ^
//          |                 leaveRecord (before closing)     |   |      |
//          |                                                  |   |      | opened from the
//          |  startEditing (Edit, New, Duplicate)             |   |      | command line
//          +-------------------------------+                  |   |      | (openDatabase)
//                                          v                  |   v
//                                     +----------------------------+
//                                     |           Editing          |
//                                     |             238            |
//                                     +----------------------------+
//   FormView -> Editing: startEditing (Edit, New, Duplicate).
//   Editing -> FormView: showFormView (Done saves; Cancel discards),
//                        leaveRecord (before the database is closed).
//   Editing -> Catalogue: refreshCatalogue (saves, then listDatabases).
//
// What each screen allows (checkScreenState, after every command):
//   Catalogue  no database is open;
//   ListView   a database is open and at least one record is listed;
//   FormView   a database is open;
//   Editing    a database is open and is not read-only.
#include "commands/screens.h"

#include "commands/catalogue.h"
#include "resources/ids.h"
#include "storage/checks.h"
#include "storage/paths.h"
#include "views/chrome.h"
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/find_typing.h"
#include "views/form.h"
#include "views/list_view.h"
#include "views/opening.h"

namespace {

void enableSpinControls(Database& db, bool enable) {
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i)
    if (db.ui.items[i].spinControl != nullptr) EnableWindow(db.ui.items[i].spinControl, enable ? TRUE : FALSE);
}

void focusCurrentControl(Database& db) {
  if (db.ui.currentItem != -1 && db.ui.items[db.ui.currentItem].control != nullptr)
    SetFocus(db.ui.items[db.ui.currentItem].control);
}

constexpr int titleRoom = 32;

void setTitle(Database& db) {
  WCHAR title[titleRoom] = {};
  LoadStringW(db.ui.instance, str::appName, title, titleRoom);
  SetWindowTextW(db.ui.mainWindow, title);
}

void report(Database& db, ErrorCode code) {
  if (code != err::ok) showMessage(db.ui.mainWindow, code, MB_ICONERROR);
}

int commandDepth = 0;

}  // namespace

ErrorCode listDatabases(Database& db) {
  if (db.screen == Screen::Editing) return internalError();
  WCHAR wasOpen[room::filePath] = {};
  if (db.isOpen) entryName(db.store.file.path, wasOpen, room::filePath);
  if (db.screen != Screen::Catalogue) {
    ErrorCode code = leaveRecord(db);
    if (code != err::ok) return code;
    code = closeDatabase(db.ui.mainWindow, db);
    if (code != err::ok) return code;
    showBar(db, db.ui.catalogueBar);
    db.screen = Screen::Catalogue;
    setTitle(db);
  }

  return fillCatalogue(db, wasOpen);
}

ErrorCode startInCatalogue(Database& db) {
  db.screen = Screen::FormView;
  return listDatabases(db);
}

ErrorCode showListView(Database& db) {
  if (db.screen == Screen::ListView) return err::ok;
  bool openedHere = false;
  if (db.screen == Screen::Catalogue) {
    LRESULT row = SendMessageW(db.ui.listBox, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return err::ok;
    WCHAR name[room::filePath] = {};
    if (SendMessageW(db.ui.listBox, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) >= room::filePath)
      return err::readData;
    SendMessageW(db.ui.listBox, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
    WCHAR path[room::filePath] = {};
    if (!databasePath(name, path)) return err::readData;
    db.screen = Screen::FormView;
    ErrorCode code = openDatabase(db.ui.mainWindow, db, path);
    if (code != err::ok) {
      // A failure after the form was built closes the database again, which
      // hides the list box: show the Catalogue's list again.
      db.screen = Screen::Catalogue;
      ShowWindow(db.ui.listBox, SW_SHOW);
      SetFocus(db.ui.listBox);
      return code;
    }
    SetWindowTextW(db.ui.mainWindow, name);
    if (db.store.records.includedCount() == 0) {
      showBar(db, db.ui.formBar);
      ShowWindow(db.ui.listBox, SW_HIDE);
      focusCurrentItem(db);
      return err::ok;
    }
    openedHere = true;
  }
  ErrorCode code = fillRecordList(db);
  if (code != err::ok) {
    if (openedHere) {
      // The user must never be left on a screen with no way back: close the
      // database again and bring the Catalogue back whole.
      ignoreError(closeDatabase(nullptr, db), "discarding cannot fail");
      ignoreError(listDatabases(db), "the list's failure is the one to report");
    }
    return code;
  }
  showBar(db, db.ui.listBar);
  db.screen = Screen::ListView;
  showListTitle(db);
  ShowWindow(db.ui.listBox, SW_SHOW);
  SetFocus(db.ui.listBox);
  enableSpinControls(db, false);
  return err::ok;
}

ErrorCode showFormView(Database& db, bool discard) {
  if (db.screen == Screen::FormView) return err::ok;
  ErrorCode code = prepareFormView(db, discard);
  if (code != err::ok) return code;
  showBar(db, db.ui.formBar);
  db.screen = Screen::FormView;
  showListTitle(db);
  ShowWindow(db.ui.listBox, SW_HIDE);
  focusCurrentControl(db);
  enableSpinControls(db, false);
  return err::ok;
}

ErrorCode leaveRecord(Database& db) {
  if (db.screen == Screen::Editing) return showFormView(db, false);
  if (db.screen == Screen::ListView) {
    ShowWindow(db.ui.listBox, SW_HIDE);
    db.screen = Screen::FormView;
  }
  return err::ok;
}

ErrorCode startEditing(Database& db) {
  if (db.screen == Screen::Editing || db.store.layout.readOnly) return err::ok;
  ErrorCode code = prepareEditing(db);
  if (code != err::ok) return code;
  showBar(db, db.ui.editBar);
  db.screen = Screen::Editing;
  ShowWindow(db.ui.listBox, SW_HIDE);
  focusCurrentControl(db);
  enableSpinControls(db, true);
  return err::ok;
}

void onBackKey(HWND window, Database& db, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool keyUp = (LOWORD(static_cast<std::uintptr_t>(lParam)) & MOD_KEYUP) != 0;
  if (keyUp) {
    if (isFormScreen(db) && db.ui.currentItem >= 0 &&
        static_cast<ItemKind>(db.store.layout.items[db.ui.currentItem].kind) == ItemKind::Field)
      SHSendBackToFocusWindow(message, wParam, lParam);
    else
      DefWindowProcW(window, message, wParam, lParam);
    return;
  }
  switch (db.screen) {
    case Screen::ListView:
      // While finding by typing, Back takes the last key back.
      if (backspaceFind(db)) break;
      report(db, listDatabases(db));
      break;
    case Screen::FormView:
      if (db.store.records.includedCount() > 0) {
        ErrorCode code = showListView(db);
        if (code == err::ok) break;
        // A list that cannot be shown must not keep the user in the database.
        report(db, code);
      }
      report(db, listDatabases(db));
      break;
    case Screen::Editing:
      SHSendBackToFocusWindow(message, wParam, lParam);
      break;
    case Screen::Catalogue:
      SHNavigateBack();
      break;
  }
}

void refreshCatalogue(Database& db) {
  if (db.screen == Screen::Editing) {
    ErrorCode code = showFormView(db, false);
    if (code != err::ok) {
      report(db, code);
      return;
    }
  }
  report(db, listDatabases(db));
}

bool isFormScreen(const Database& db) { return db.screen == Screen::FormView || db.screen == Screen::Editing; }

void beginCommand() { ++commandDepth; }

void endCommand(const Database& db, bool check) {
  --commandDepth;
  if (commandDepth != 0) return;
  // The first line follows every command: the count, the keys typed.
  if (&db == &theDatabase()) showListTitle(theDatabase());
  if (check) checkScreenState(db);
}

void checkScreenState([[maybe_unused]] const Database& db) {
  switch (db.screen) {
    case Screen::Catalogue:
      TESSRA_ASSERT(!db.isOpen);
      return;
    case Screen::ListView:
      TESSRA_ASSERT(db.isOpen && db.store.records.includedCount() > 0);
      return;
    case Screen::FormView:
      TESSRA_ASSERT(db.isOpen);
      return;
    case Screen::Editing:
      TESSRA_ASSERT(db.isOpen && !db.store.layout.readOnly);
      return;
  }
  TESSRA_ASSERT(!"a Screen the diagram does not have");
}

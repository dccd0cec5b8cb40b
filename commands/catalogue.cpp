/*
 * Lists the database files of the program folder in the Catalogue's list box and deletes the
 * selected one. fillCatalogue finds every file with the database extension, adds its entry name
 * while the list box sorts, and reselects a given entry, else the first row. deleteDatabase works
 * from that same list box's selection, so the list must be filled first; after removing a row it
 * keeps a neighbouring row selected.
 */
#include "commands/catalogue.h"

#include "resources/ids.h"
#include "storage/checks.h"
#include "views/database.h"
#include "storage/journal_recovery.h"
#include "storage/paths.h"
#include "views/chrome.h"
#include "views/opening.h"

ErrorCode fillCatalogue(Database& db, const WCHAR* wasOpen) {
  SendMessageW(db.ui.listBox, LB_RESETCONTENT, 0, 0);
  // The ListView's rows are asked for as they are drawn; the Catalogue's
  // file names are kept in the list.
  const LONG_PTR listed = GetWindowLongW(db.ui.listBox, GWL_STYLE);
  if ((listed & LBS_NODATA) != 0) SetWindowLongW(db.ui.listBox, GWL_STYLE, listed & ~static_cast<LONG_PTR>(LBS_NODATA));
  ShowWindow(db.ui.listBox, SW_SHOW);
  SetFocus(db.ui.listBox);

  WCHAR pattern[room::filePath] = {};
  // The pattern is the program folder, then "*" and the database extension; a path that does not
  // fit gives err::readData.
  if (!programFolder(pattern) || !appendPath(pattern, room::filePath, u"*") ||
      !appendPath(pattern, room::filePath, databaseExtension))
    return err::readData;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  // No matching file is no error: the list stays empty.
  if (search == INVALID_HANDLE_VALUE) return err::ok;

  const LONG_PTR style = GetWindowLongW(db.ui.listBox, GWL_STYLE);
  // LBS_SORT is set only while the entries are added, so they land in alphabetical order, and is
  // cleared again afterwards.
  SetWindowLongW(db.ui.listBox, GWL_STYLE, style | LBS_SORT);
  do {
    // Forces a terminator at the end of the found name before entryName converts it.
    found.cFileName[MAX_PATH - 1] = 0;
    WCHAR entry[MAX_PATH] = {};
    entryName(found.cFileName, entry, MAX_PATH);
    SendMessageW(db.ui.listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  } while (FindNextFileW(search, &found));
  SetWindowLongW(db.ui.listBox, GWL_STYLE, style & ~static_cast<LONG_PTR>(LBS_SORT));

  LRESULT select = 0;
  // wasOpen is matched case-insensitively; a row whose text would not fit in text is passed over,
  // and without a match row 0 stays selected.
  if (wasOpen[0] != 0) {
    LRESULT count = SendMessageW(db.ui.listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
      WCHAR text[room::filePath] = {};
      if (SendMessageW(db.ui.listBox, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) >= room::filePath) continue;
      SendMessageW(db.ui.listBox, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
      if (_wcsicmp(text, wasOpen) == 0) {
        select = row;
        break;
      }
    }
  }
  SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
  FindClose(search);
  return err::ok;
}

ErrorCode deleteDatabase(Database& db) {
  LRESULT row = SendMessageW(db.ui.listBox, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return err::ok;
  if (showMessage(db.ui.mainWindow, str::confirmDeleteDatabase, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return err::canceled;
  WCHAR name[room::filePath] = {};
  if (SendMessageW(db.ui.listBox, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) >= room::filePath) return internalError();
  SendMessageW(db.ui.listBox, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
  WCHAR path[room::filePath] = {};
  if (!databasePath(name, path)) return err::writeData;
  // The journal goes with the file it belongs to (not with a link to it).
  JournalNames journals;
  // Journal names are worked out before the delete, while the file is still there.
  const bool named = journalNamesOf(path, journals);
  // An entry whose file is still there stays listed.
  if (!DeleteFileW(path)) return err::writeData;
  // Journals are deleted only when their database is gone after the delete; if path was a link,
  // its target still exists and keeps its journals.
  if (named && GetFileAttributesW(journals.database) == INVALID_FILE_ATTRIBUTES) deleteJournals(journals);
  SendMessageW(db.ui.listBox, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  LRESULT count = SendMessageW(db.ui.listBox, LB_GETCOUNT, 0, 0);
  // The same index, now the next row, is reselected; deleting row 4 of 5 leaves 4 rows and selects
  // row 3.
  if (count > 0) SendMessageW(db.ui.listBox, LB_SETCURSEL, static_cast<WPARAM>(row < count ? row : count - 1), 0);
  return err::ok;
}

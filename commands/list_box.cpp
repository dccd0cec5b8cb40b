#include "commands/list_box.h"

#include "commands/screens.h"
#include "views/database.h"
#include "views/chrome.h"
#include "views/find_typing.h"

namespace {

// A key whose character the WM_CHAR after it brings: it may extend a find.
bool bringsCharacter(WPARAM key) {
  return key == 0 || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == ' ';
}

}  // namespace

LRESULT listBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Database& db = theDatabase();
  if (db.screen == Screen::ListView) {
    if (message == WM_CHAR && isFindCharacter(static_cast<char16_t>(wParam))) {
      beginCommand();
      typeToFind(db, static_cast<char16_t>(wParam));
      endCommand(db, true);
      return 0;
    }
    // Any other key ends the find, then does what it always does.
    if ((message == WM_KEYDOWN && !bringsCharacter(wParam)) || message == WM_CHAR) {
      endFind(db);
      showListTitle(db);
    }
  }
  if (message == WM_CHAR && wParam == VK_RETURN) {
    ErrorCode code = err::ok;
    beginCommand();
    if (db.screen == Screen::Catalogue) {
      code = showListView(db);
    } else if (db.screen == Screen::ListView) {
      code = showFormView(db, false);
    }
    endCommand(db, true);
    if (code != err::ok) {
      showMessage(window, code, MB_ICONERROR);
      return 0;
    }
  }
  return CallWindowProcW(db.ui.savedProcs.listBox, window, message, wParam, lParam);
}

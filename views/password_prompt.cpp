/*
 * Asks for a password in a modal dialog and answers whether the typed text matches the expected
 * one, ignoring case. promptPassword passes a PasswordRequest on its own stack, and the dialog
 * procedure keeps its address in the window's DWL_USER slot so that WM_COMMAND can compare against
 * it.
 */
#include "views/password_prompt.h"

#include "resources/ids.h"
#include "views/database.h"
#include "views/chrome.h"

namespace {

// The edit box accepts at most this many characters, and OK reads into a buffer one longer so that
// the terminator always fits.
constexpr int maxPasswordLength = 63;

struct PasswordRequest {
  HINSTANCE instance;
  const char16_t* password;
};

INT_PTR passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<PasswordRequest*>(lParam);
      SetWindowLongW(dialog, DWL_USER, lParam);
      CommCtrlInitDialog(dialog, GetParent(dialog));
      SendDlgItemMessageW(dialog, res::passwordEditId, EM_LIMITTEXT, maxPasswordLength, 0);
      // A shell that cannot be set up closes the dialog at once, which counts as a refusal.
      if (!setUpDialogShell(dialog, request->instance)) EndDialog(dialog, FALSE);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* request = reinterpret_cast<PasswordRequest*>(GetWindowLongW(dialog, DWL_USER));
      if (LOWORD(wParam) == IDOK) {
        WCHAR typed[maxPasswordLength + 1] = {};
        GetDlgItemTextW(dialog, res::passwordEditId, typed, maxPasswordLength + 1);
        // Ends with TRUE only for a case-insensitive match; a missing request counts as a
        // mismatch.
        EndDialog(dialog, request != nullptr && _wcsicmp(typed, request->password) == 0);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, FALSE);
      }
      return TRUE;
    }
    case WM_HOTKEY:
      // Only the Back key is handled, passed on so that it erases a character.
      if (!isBackHotKey(message, lParam)) return FALSE;
      SHSendBackToFocusWindow(message, wParam, lParam);
      return TRUE;
    case WM_DESTROY:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool promptPassword(void* context, const char16_t* password) {
  const Database& db = *static_cast<const Database*>(context);
  PasswordRequest request{db.ui.instance, password};
  INT_PTR result = DialogBoxParamW(db.ui.instance, MAKEINTRESOURCEW(res::passwordDialog), db.ui.mainWindow,
                                   passwordDialogProc, reinterpret_cast<LPARAM>(&request));
  // A dialog that fails to open answers 0 or -1, never TRUE, so it also refuses.
  return result == TRUE;
}

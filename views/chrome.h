// The screen's chrome that every screen and dialog shares: message boxes,
// the soft-key bars, and the phone-shell set-up of full-screen dialogs.
#pragma once

#include <string_view>

#include "platform/windows.h"
#include "storage/error_code.h"

struct Database;

// Shows string stringId in a message box owned by owner, captioned
// "Tessra", with the given flags; returns the box's answer (1 = OK). In
// the string "%u" stands for the megabytes the last change of the open
// database needed.
int showMessage(HWND owner, WORD stringId, UINT flags);
// The message of a failure: the string its code names; a value that could
// not be read is named by its item's caption ("Data conversion error in Qty").
int showMessage(HWND owner, ErrorCode failure, UINT flags);
// String stringId with "%1" replaced by argument, in a message box as above.
int showMessageWith(HWND owner, WORD stringId, std::u16string_view argument, UINT flags);

// The phone's wait cursor for as long as it lives, around work that may
// take long on a large database (a sort, opening, a search of every
// record): the screen is shown at once with it, so a dialog closed just
// before is gone from it. The cursor it replaced comes back.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_ = nullptr;
};

// The caret at the end of a prefilled edit box, so that typing goes on
// from what it holds.
void caretToEnd(HWND edit);

// Leaves the note string stringId for the user to read once the program
// has ended without a word on the screen (the terminal prints it).
void leaveNote(WORD stringId);

// Shows exactly one of the four soft-key bars.
void showBar(Database& db, HWND visible);

// Sizes the dialog to the full screen, gives it the OK/Cancel soft-key bar
// and hands the Back key to it as WM_HOTKEY. False when the shell refuses.
bool setUpDialogShell(HWND dialog, HINSTANCE instance);

// Makes a soft-key bar hand the Back key to its owner as WM_HOTKEY.
void overrideBackKey(HWND bar);

// True for WM_HOTKEY of the Back key.
inline bool isBackHotKey(UINT message, LPARAM lParam) {
  return message == WM_HOTKEY && HIWORD(static_cast<std::uintptr_t>(lParam)) == VK_TBACK;
}

// What the program's input dialogs answer alike: Cancel and closing end
// the dialog with 0, and Back goes to the focused edit box, which erases.
// FALSE for every other message.
INT_PTR commonDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/*
 * Shows message boxes built from the instance's string resources and sets up the phone shell's
 * full-screen dialogs and soft-key bars. Each message path loads its string into a fixed buffer of
 * messageRoom characters, fills in one placeholder, and ends in showText, which adds the
 * application-name caption and cuts the text to the same room. The failure overload reads the
 * Database's conversionItem and resets it, so an item is named in at most one message.
 */
#include "views/chrome.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/text.h"
#include "resources/ids.h"
#include "storage/journal.h"
#include "views/database.h"

namespace {
constexpr int titleRoom = 32;
constexpr int messageRoom = 128;

int showText(HWND owner, std::u16string text, UINT flags) {
  WCHAR caption[titleRoom] = {};
  LoadStringW(theDatabase().ui.instance, str::appName, caption, titleRoom);
  // A text of 200 characters after its placeholder was filled in is cut to 127, the most a loaded
  // string can hold.
  if (text.size() >= static_cast<std::size_t>(messageRoom)) text.resize(messageRoom - 1);
  return MessageBoxW(owner, text.c_str(), caption, flags);
}

}  // namespace

int showMessage(HWND owner, WORD stringId, UINT flags) {
  WCHAR text[messageRoom] = {};
  Database& db = theDatabase();
  LoadStringW(db.ui.instance, stringId, text, messageRoom);
  std::u16string shown(text);
  // Only the first "%u" is replaced, by the decimal megabytes that megabytesFor gives for the
  // store's spaceNeeded.
  if (const std::size_t at = shown.find(u"%u"); at != std::u16string::npos)
    shown.replace(at, 2, platform::fromUtf8(std::to_string(megabytesFor(db.store.file.spaceNeeded))));
  return showText(owner, std::move(shown), flags);
}

int showMessageWith(HWND owner, WORD stringId, std::u16string_view argument, UINT flags) {
  WCHAR pattern[messageRoom] = {};
  LoadStringW(theDatabase().ui.instance, stringId, pattern, messageRoom);
  std::u16string text = pattern;
  if (const std::size_t at = text.find(u"%1"); at != std::u16string::npos) text.replace(at, 2, argument);
  return showText(owner, std::move(text), flags);
}

int showMessage(HWND owner, ErrorCode failure, UINT flags) {
  Database& db = theDatabase();
  // Read and reset in one step, so the item is cleared even when this failure is no conversion and
  // names nothing.
  const std::int32_t item = std::exchange(db.ui.conversionItem, -1);
  if (failure == err::conversion && db.isOpen && item >= 0 && item < db.store.layout.itemCount) {
    const char16_t* caption = db.store.layout.items[item].caption;
    std::size_t length = 0;
    while (length < room::caption && caption[length] != 0) ++length;
    return showMessageWith(owner, str::conversionIn, std::u16string_view(caption, length), flags);
  }
  return showMessage(owner, failure.id(), flags);
}

void leaveNote(WORD stringId) {
  WCHAR note[messageRoom] = {};
  LoadStringW(theDatabase().ui.instance, stringId, note, messageRoom);
  SHSetExitNote(note);
}

// The destructor puts back the cursor that SetCursor returned here.
WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

WaitCursor::~WaitCursor() { SetCursor(previous_); }

void caretToEnd(HWND edit) {
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(edit));
  // A selection that starts and ends at the text's length selects nothing and puts the caret after
  // the last character.
  SendMessageW(edit, EM_SETSEL, length, static_cast<LPARAM>(length));
}

void showBar(Database& db, HWND visible) {
  // A bar not yet created is skipped; a visible handle that is none of the four hides them all.
  for (HWND bar : {db.ui.catalogueBar, db.ui.listBar, db.ui.formBar, db.ui.editBar})
    if (bar != nullptr) ShowWindow(bar, bar == visible ? SW_SHOW : SW_HIDE);
}

void overrideBackKey(HWND bar) {
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
               MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

bool setUpDialogShell(HWND dialog, HINSTANCE instance) {
  SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN};
  if (!SHInitDialog(&init)) return false;
  SHMENUBARINFO bar{};
  bar.cbSize = SHMENUBARINFO_PHONE_SIZE;
  bar.hwndParent = dialog;
  bar.nToolBarId = res::dialogBar;
  bar.hInstRes = instance;
  if (!SHCreateMenuBar(&bar)) return false;
  overrideBackKey(bar.hwndMB);
  return true;
}

INT_PTR commonDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // FALSE for every other command leaves it to the dialog's own procedure.
      if (LOWORD(wParam) != IDCANCEL) return FALSE;
      EndDialog(dialog, 0);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_HOTKEY:
      if (!isBackHotKey(message, lParam)) return FALSE;
      // Back is handed on to the focused window, so an edit box can erase with it.
      SHSendBackToFocusWindow(message, wParam, lParam);
      return TRUE;
    default:
      return FALSE;
  }
}

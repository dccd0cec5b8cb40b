#include "shell/import.h"

#include "resources/ids.h"
#include "views/database.h"
#include "storage/journal_recovery.h"
#include "storage/paths.h"
#include "storage/primitives.h"
#include "views/chrome.h"

namespace {

bool fileExists(const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool samePath(const char16_t* a, const char16_t* b) {
  WCHAR fullA[room::filePath] = {};
  WCHAR fullB[room::filePath] = {};
  DWORD na = GetFullPathNameW(a, room::filePath, fullA, nullptr);
  DWORD nb = GetFullPathNameW(b, room::filePath, fullB, nullptr);
  if (na == 0 || nb == 0 || na >= static_cast<DWORD>(room::filePath) || nb >= static_cast<DWORD>(room::filePath))
    return false;
  for (DWORD i = 0; i <= na; ++i)
    if (fullA[i] != fullB[i]) return false;
  return true;
}

// A large database takes a while to copy.
bool copyDatabase(const char16_t* from, const char16_t* to, bool failIfExists) {
  const WaitCursor working;
  return CopyFileW(from, to, failIfExists ? TRUE : FALSE) != FALSE;
}

}  // namespace

ErrorCode importDatabase(Database& db, char16_t* path) {
  WCHAR target[room::filePath] = {};
  if (!programFolder(target) || !appendPath(target, room::filePath, fileNameOf(path))) return err::readData;
  // A file that already lies in the program folder is opened where it is:
  // copying it onto itself could empty it.
  if (samePath(path, target)) return err::ok;

  // A journal left under the name of a file that is gone belongs to no
  // copy: opening sets it aside, since it cannot belong to the new file.
  if (!copyDatabase(path, target, true)) {
    if (!fileExists(target)) return fileExists(path) ? err::writeData : err::readData;
    if (showMessage(db.ui.mainWindow, str::confirmOverwrite, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      // The database there is made whole first, and stays so should the
      // copy fail; it is replaced only by a complete copy.
      JournalOutcome settled;
      if (ErrorCode code = settleBeforeReplacing(target, settled)) return code;
      if (!copyDatabase(path, target, false)) return err::writeData;
    } else if (showMessage(db.ui.mainWindow, str::useExisting, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return err::canceled;
    }
  }
  std::size_t n = wcslen16(target);
  for (std::size_t i = 0; i <= n; ++i) path[i] = target[i];
  return err::ok;
}

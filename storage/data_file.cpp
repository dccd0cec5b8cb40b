#include "storage/data_file.h"

#include <algorithm>

#include "storage/journal.h"
#include "storage/journal_recovery.h"
#include "storage/primitives.h"
#include "storage/soundness.h"

namespace {

// Why the file could not be opened, as a person can act on it.
ErrorCode openFailure(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION) return err::inUse;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return err::noDatabase;
  return err::readData;
}

}  // namespace

ErrorCode openDataFile(DataFile& data, Layout& layout, const char16_t* path, PasswordCheck checkPassword,
                       void* context) {
  const std::size_t length = wcslen16(path);
  if (length >= static_cast<std::size_t>(room::filePath)) return err::readData;

  // Held without sharing from here on: no other program reads the file
  // while a journal beside it is looked at, or while a change is written.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return openFailure(GetLastError());
  // A change that a crash or a power cut interrupted is undone before
  // anything is read.
  data.opened = JournalOutcome{};
  if (recoverJournal(file, true, path, data.opened) != err::ok || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
    CloseHandle(file);
    return err::readData;
  }

  ErrorCode code = readLayout(file, layout, checkPassword, context);
  if (code != err::ok) {
    CloseHandle(file);
    return code;
  }
  // The data area starts where the layout ends; this is the one moment the
  // file position says so.
  DWORD dataBase = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  if (dataBase == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    resetHeaderFields(layout);
    return err::readData;
  }
  const JournalOutcome opened = data.opened;
  adoptDataFile(data, file, path, dataBase);
  data.opened = opened;
  data.journalBlocked = opened.nameTaken;
  return err::ok;
}

void adoptDataFile(DataFile& data, HANDLE handle, const char16_t* path, std::uint32_t dataBase) {
  const std::size_t length = std::min<std::size_t>(wcslen16(path), room::filePath - 1);
  std::copy(path, path + length, data.path);
  data.path[length] = 0;
  if (!journalPathOf(data.path, data.journalPath, room::filePath)) data.journalPath[0] = 0;
  data.journalBlocked = false;
  data.opened = JournalOutcome{};
  data.retireFailed = false;
  data.handle = handle;
  data.dataBase = dataBase;
  data.change.state = JournalState::Idle;
  abandonSoundness(data);
  data.soundness = DataFile::Soundness::Unknown;
  data.soundnessRunFailed = false;
  clearCache(data.cache);
}

void releaseDataFile(DataFile& data) {
  // The walk reads the file: it ends before the file is given back.
  abandonSoundness(data);
  closeJournal(data);
  data.handle = INVALID_HANDLE_VALUE;
  data.dataBase = noPosition;
  data.path[0] = 0;
  data.journalPath[0] = 0;
  data.journalBlocked = false;
  data.opened = JournalOutcome{};
  data.retireFailed = false;
  data.change.state = JournalState::Idle;
  data.soundness = DataFile::Soundness::Unknown;
  data.soundnessRunFailed = false;
  clearCache(data.cache);
}

void closeDataFile(DataFile& data, Layout& layout) {
  const HANDLE handle = data.handle;
  releaseDataFile(data);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  resetHeaderFields(layout);
}

#include "storage/data_file.h"

#include <algorithm>

#include "storage/journal.h"
#include "storage/primitives.h"

ErrorCode openDataFile(DataFile& data, Layout& layout, const char16_t* path, PasswordCheck checkPassword,
                       void* context) {
  const std::size_t length = wcslen16(path);
  if (length >= static_cast<std::size_t>(room::filePath)) return err::readData;

  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return err::readData;
  // A change that a crash or a power cut interrupted is undone before
  // anything is read.
  JournalFound journal = JournalFound::None;
  if (recoverJournal(file, true, path, journal) != err::ok || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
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
  adoptDataFile(data, file, path, dataBase);
  return err::ok;
}

void adoptDataFile(DataFile& data, HANDLE handle, const char16_t* path, std::uint32_t dataBase) {
  const std::size_t length = std::min<std::size_t>(wcslen16(path), room::filePath - 1);
  std::copy(path, path + length, data.path);
  data.path[length] = 0;
  data.handle = handle;
  data.dataBase = dataBase;
  data.damaged = false;
  data.soundness = DataFile::Soundness::Unknown;
  clearCache(data.cache);
}

void releaseDataFile(DataFile& data) {
  closeJournal(data);
  data.handle = INVALID_HANDLE_VALUE;
  data.dataBase = noPosition;
  data.path[0] = 0;
  data.damaged = false;
  data.soundness = DataFile::Soundness::Unknown;
  clearCache(data.cache);
}

void closeDataFile(DataFile& data, Layout& layout) {
  const HANDLE handle = data.handle;
  releaseDataFile(data);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  resetHeaderFields(layout);
}

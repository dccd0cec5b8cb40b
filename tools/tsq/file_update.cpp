#include "tools/tsq/file_update.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/text.h"
#include "platform/win_base.h"
#include "storage/checks.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/journal_recovery.h"

namespace tsq {
namespace {

namespace fs = std::filesystem;

// The copy's name: hidden beside the target, unique to this process.
fs::path copyPathFor(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".new-" + std::to_string(::getpid()));
}

// Gathers the pieces of a file into writes of a megabyte: the contents come
// a line or a record at a time.
class BufferedWrite {
 public:
  explicit BufferedWrite(HANDLE handle) : handle_(handle) { buffer_.reserve(capacity); }

  bool put(std::span<const std::uint8_t> bytes) {
    if (!ok_) return false;
    if (buffer_.size() + bytes.size() > capacity && !flush()) return false;
    if (bytes.size() >= capacity) return write(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool flush() {
    const bool written = write(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  static constexpr std::size_t capacity = 1u << 20;

  // In pieces: WriteFile takes a 32-bit count.
  bool write(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t piece = 1u << 24;
    for (std::size_t done = 0; ok_ && done < bytes.size();) {
      const auto length = static_cast<DWORD>(std::min(piece, bytes.size() - done));
      DWORD written = 0;
      ok_ = WriteFile(handle_, bytes.data() + done, length, &written, nullptr) && written == length;
      done += length;
    }
    return ok_;
  }

  HANDLE handle_;
  std::vector<std::uint8_t> buffer_;
  bool ok_ = true;
};

// Writes the contents to a fresh copy beside target and renames it over target.
ErrorCode writeAndPlace(const fs::path& target, const FileContents& contents, std::optional<fs::perms> permissions) {
  const fs::path copy = copyPathFor(target);
  std::u16string widePath = platform::fromUtf8(copy.string());
  // Without sharing, so that nothing opens the copy before it is complete.
  HANDLE handle =
      CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return err::writeData;
  BufferedWrite out(handle);
  ErrorCode code = contents([&](std::span<const std::uint8_t> bytes) { return out.put(bytes); });
  bool ok = code == err::ok && out.flush() && FlushFileBuffers(handle);
  if (code == err::ok && !ok) code = err::writeData;
  std::error_code error;
  if (ok && permissions) fs::permissions(copy, *permissions, error);
  if (ok && !error) fs::rename(copy, target, error);
  if (ok && error) code = err::writeData;
  CloseHandle(handle);
  if (code != err::ok) fs::remove(copy, error);
  return code;
}

}  // namespace

HeldDatabase::~HeldDatabase() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

ErrorCode holdDatabase(const std::string& path, HeldDatabase& held, OpenFailure& failure, Reading reading) {
  held.path = path;
  std::u16string widePath = platform::fromUtf8(path);
  held.handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held.handle == INVALID_HANDLE_VALUE) {
    noteOpenError(&failure);
    return err::readData;
  }
  if (ErrorCode code = recoverBeforeReading(held.handle, true, widePath, &held.journal)) {
    failure.message = "has an interrupted change that could not be undone";
    return code;
  }
  return reading == Reading::Whole ? readTsqFile(held.handle, held.file, &failure)
                                   : streamTsqFile(held.handle, held.file, &failure);
}

namespace {

// The held file's bytes as they stand on disk (the change's own writes
// wait until its commit), read a window at a time front to back.
class OldBytes {
 public:
  OldBytes(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}

  // Whether the file holds bytes at offset, as many as given; false
  // for bytes past its end and for a read that fails (failed() then says so).
  bool equal(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (failed_ || offset + bytes.size() > size_) return false;
    if (offset < start_ || offset + bytes.size() > start_ + valid_) {
      start_ = offset;
      valid_ = 0;
      DWORD read = 0;
      if (SetFilePointer(handle_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
          !ReadFile(handle_, window_.data(), static_cast<DWORD>(window_.size()), &read, nullptr)) {
        failed_ = true;
        return false;
      }
      valid_ = read;
      if (offset + bytes.size() > start_ + valid_) return false;
    }
    return std::equal(bytes.begin(), bytes.end(), window_.begin() + static_cast<std::ptrdiff_t>(offset - start_));
  }
  bool failed() const { return failed_; }

 private:
  HANDLE handle_;
  std::uint64_t size_;
  std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(std::size_t{64} << 10);
  std::uint64_t start_ = 0;
  std::uint64_t valid_ = 0;
  bool failed_ = false;
};

}  // namespace

ErrorCode replaceDataArea(HeldDatabase& held, const FileContents& contents) {
  std::vector<std::uint8_t> head;
  if (ErrorCode code = headerAndLayoutBytes(held.file, head)) return code;
  // The file is changed in place, as the program changes it, so that it
  // keeps its inode, links, owner and permissions: one change through the
  // journal, of the sectors whose bytes differ.
  auto file = std::make_unique<DataFile>();
  const std::u16string widePath = platform::fromUtf8(held.path);
  if (widePath.size() >= static_cast<std::size_t>(room::filePath)) return err::writeData;
  std::copy(widePath.begin(), widePath.end(), file->path);
  file->path[widePath.size()] = 0;
  file->handle = held.handle;
  file->journalBlocked = held.journal.nameTaken;
  // The header and layout stay as they are, as every writer of a database
  // in place keeps them: the journal ties itself to those bytes.
  const std::uint32_t dataBase = held.file.dataBase;
  if (head.size() != dataBase) return internalError();
  const DWORD oldSize = GetFileSize(held.handle, nullptr);
  if (oldSize == INVALID_FILE_SIZE) return err::readData;
  OldBytes old(held.handle, oldSize);
  file->dataBase = dataBase;
  beginFileChange(*file);
  constexpr std::size_t sector = journal::sectorSize;
  // The bytes not yet written, from the sector at offset on: the layout's
  // tail that shares the data area's first sector, then what contents gives.
  std::uint64_t offset = dataBase - dataBase % sector;
  std::vector<std::uint8_t> waiting(head.begin() + static_cast<std::ptrdiff_t>(offset), head.end());
  std::uint64_t size = dataBase;
  ErrorCode code = err::ok;
  auto write = [&](std::size_t length) {
    const std::span<const std::uint8_t> bytes(waiting.data(), length);
    // A sector that cannot be compared is no reason to write it: the read
    // that failed is said as what it is.
    if (!old.equal(offset, bytes))
      code = old.failed() ? err::readData : writePending(*file, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), bytes.data());
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(length));
    offset += length;
    return code == err::ok;
  };
  const PutBytes put = [&](std::span<const std::uint8_t> bytes) {
    size += bytes.size();
    if (code == err::ok && size > maxFileSize) code = err::writeData;
    if (code != err::ok) return false;
    waiting.insert(waiting.end(), bytes.begin(), bytes.end());
    while (waiting.size() >= sector)
      if (!write(sector)) return false;
    return true;
  };
  const ErrorCode made = contents(put);
  if (made == err::ok && code == err::ok && !waiting.empty()) write(waiting.size());
  if (made == err::ok && code == err::ok) code = setPendingLength(*file, static_cast<std::uint32_t>(size));
  if (made != err::ok || code != err::ok) {
    dropFileChange(*file);
    return made != err::ok ? made : (code == err::readData ? code : err::writeData);
  }
  code = commitFileChange(*file);
  held.retireFailed = file->retireFailed;
  held.spaceNeeded = file->spaceNeeded;
  closeJournal(*file);
  file->handle = INVALID_HANDLE_VALUE;  // still held
  return code;
}

ErrorCode writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace, bool& exists,
                       bool& inUse) {
  return writeNewFile(
      path, [&](const PutBytes& put) { return put(bytes) ? err::ok : err::writeData; }, replace, exists, inUse);
}

ErrorCode writeNewFile(const std::string& path, const FileContents& contents, bool replace, bool& exists,
                       bool& inUse) {
  inUse = false;
  std::error_code error;
  const std::u16string widePath = platform::fromUtf8(path);
  exists = fs::exists(path, error);
  if (!exists) {
    // A journal left under the name belongs to no file that is there: it
    // must never be played onto the new one.
    JournalOutcome aside;
    setJournalsAside(widePath.c_str(), aside);
    return writeAndPlace(path, contents, std::nullopt);
  }
  if (!replace) return err::writeData;
  HeldDatabase held;
  held.path = path;
  bool writable = false;
  held.handle = openWithoutSharing(widePath.c_str(), writable);
  if (held.handle == INVALID_HANDLE_VALUE) {
    inUse = GetLastError() == ERROR_SHARING_VIOLATION;
    return err::writeData;
  }
  // The file replaced is made whole first, so that it stays so should the
  // copy fail; a journal that cannot be played back is set aside.
  if (recoverJournal(held.handle, writable, widePath.c_str(), held.journal) != err::ok)
    setJournalsAside(widePath.c_str(), held.journal);
  // A new file takes the old one's place whole, with its permissions.
  fs::perms permissions = fs::status(held.path, error).permissions();
  if (error) return err::writeData;
  return writeAndPlace(held.path, contents, permissions);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::string changeFailure(ErrorCode code, std::uint32_t spaceNeeded) {
  std::string text = messageOf(code);
  const std::size_t at = text.find("%u");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(megabytesFor(spaceNeeded)));
  return text;
}

}  // namespace tsq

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

ErrorCode replaceDatabase(HeldDatabase& held, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > maxFileSize) return err::writeData;
  const std::vector<std::uint8_t>& old = held.file.bytes;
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
  // The header and layout stay as they are, as every whole-file writer of
  // a database keeps them: the journal ties itself to those bytes.
  const std::uint32_t dataBase = held.file.dataBase;
  if (bytes.size() < dataBase || old.size() < dataBase ||
      !std::equal(old.begin(), old.begin() + dataBase, bytes.begin()))
    return internalError();
  file->dataBase = dataBase;
  beginFileChange(*file);
  ErrorCode code = err::ok;
  constexpr std::size_t sector = journal::sectorSize;
  for (std::size_t at = dataBase - dataBase % sector; code == err::ok && at < bytes.size(); at += sector) {
    const std::size_t length = std::min(sector, bytes.size() - at);
    if (at + length <= old.size() && std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(at + length),
                                                old.begin() + static_cast<std::ptrdiff_t>(at)))
      continue;
    code = writePending(*file, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length), bytes.data() + at);
  }
  if (code == err::ok) code = setPendingLength(*file, static_cast<std::uint32_t>(bytes.size()));
  if (code != err::ok) {
    dropFileChange(*file);
    return err::writeData;
  }
  code = commitFileChange(*file);
  held.retireFailed = file->retireFailed;
  held.spaceNeeded = file->spaceNeeded;
  closeJournal(*file);
  file->handle = INVALID_HANDLE_VALUE;  // still held
  if (code != err::ok) return code;
  held.file.bytes = bytes;
  return err::ok;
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

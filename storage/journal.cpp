#include "storage/journal.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/win_base.h"
#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/data_file.h"
#include "storage/paths.h"

namespace {

using journal::sectorSize;

constexpr std::uint32_t maxFileOffset = 0x7FFFFFFFu;

std::uint32_t sectorOf(std::uint32_t offset) { return offset - offset % sectorSize; }

bool seekTo(HANDLE file, std::uint32_t offset) {
  return offset <= maxFileOffset &&
         SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool writeAll(HANDLE file, std::uint32_t offset, const void* bytes, std::uint32_t length) {
  if (length == 0) return true;
  DWORD put = 0;
  return seekTo(file, offset) && WriteFile(file, bytes, length, &put, nullptr) && put == length;
}

bool readAll(HANDLE file, std::uint32_t offset, void* bytes, std::uint32_t length) {
  if (length == 0) return true;
  DWORD got = 0;
  return seekTo(file, offset) && ReadFile(file, bytes, length, &got, nullptr) && got == length;
}

bool cutTo(HANDLE file, std::uint32_t length) { return seekTo(file, length) && SetEndOfFile(file); }

std::uint32_t fileLengthOf(HANDLE file) {
  const DWORD size = GetFileSize(file, nullptr);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

std::uint32_t freshNonce() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

// The bytes of the database that no change writes: its header and layout,
// in whole sectors.
std::uint32_t prefixLengthOf(const DataFile& file) {
  return file.dataBase == noPosition ? 0 : sectorOf(file.dataBase);
}

// The old bytes of one sector as the journal keeps them.
struct SavedSector {
  std::uint32_t offset = 0;
  std::array<std::uint8_t, sectorSize> bytes{};
};

// Writes the saved sectors back into the database and cuts it to its old
// length, then flushes it.
bool playBack(HANDLE database, const std::vector<SavedSector>& saved, std::uint32_t oldLength) {
  for (const SavedSector& sector : saved) {
    const std::uint32_t length = std::min(sectorSize, oldLength - sector.offset);
    if (!writeAll(database, sector.offset, sector.bytes.data(), length)) return false;
  }
  return cutTo(database, oldLength) && FlushFileBuffers(database);
}

// Empties the journal and makes that durable: the moment a change is done.
bool invalidate(HANDLE journalFile) { return cutTo(journalFile, 0) && FlushFileBuffers(journalFile); }

void endChange(DataFile& file) {
  file.change.sectors.clear();
  file.change.depth = 0;
}

}  // namespace

std::uint32_t journalSum(std::uint32_t seed, const void* bytes, std::size_t length) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = ~seed;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool journalPathOf(const char16_t* databasePath, char16_t* journalPath, int room) {
  std::size_t length = 0;
  while (databasePath[length] != 0) ++length;
  if (length == 0) return false;  // no database, no journal
  // The database's extension is replaced (contacts.tsq: contacts.tsj); a
  // name without one gets the journal's appended.
  std::size_t stem = length;
  for (std::size_t i = length; i > 0; --i) {
    const char16_t c = databasePath[i - 1];
    if (c == u'/' || c == u'\\' || c == u':') break;
    if (c == u'.') {
      stem = i - 1;
      break;
    }
  }
  const std::size_t extensionLength = sizeof journal::extension / sizeof journal::extension[0] - 1;
  if (room <= 0 || stem + extensionLength + 1 > static_cast<std::size_t>(room)) return false;
  std::copy(databasePath, databasePath + stem, journalPath);
  std::copy(journal::extension, journal::extension + extensionLength + 1, journalPath + stem);
  return true;
}

void beginFileChange(DataFile& file) {
  if (file.change.depth++ > 0) return;
  TESSRA_ASSERT(file.change.sectors.empty());
  file.change.fileLength = fileLengthOf(file.handle);
  file.change.length = file.change.fileLength;
}

void dropFileChange(DataFile& file) {
  TESSRA_ASSERT(file.change.depth > 0);
  if (--file.change.depth > 0) return;
  endChange(file);
}

bool readPending(DataFile& file, std::uint32_t offset, std::uint32_t length, void* destination) {
  const PendingChange& change = file.change;
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  if (end > change.length) return false;
  auto* out = static_cast<std::uint8_t*>(destination);
  // What the file held, then zeros past its old end, then the pending sectors over both.
  const std::uint32_t fileEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, change.fileLength));
  if (offset < fileEnd && !cachedRead(file.cache, file.handle, offset, fileEnd - offset, out)) return false;
  const std::uint32_t zerosFrom = std::max(offset, fileEnd);
  if (zerosFrom < end) std::memset(out + (zerosFrom - offset), 0, static_cast<std::size_t>(end - zerosFrom));
  for (auto it = change.sectors.lower_bound(sectorOf(offset)); it != change.sectors.end() && it->first < end; ++it) {
    const std::uint32_t from = std::max(offset, it->first);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, it->first + sectorSize));
    std::memcpy(out + (from - offset), it->second.data() + (from - it->first), to - from);
  }
  return true;
}

std::uint32_t unpendingRun(const DataFile& file, std::uint32_t offset) {
  const PendingChange& change = file.change;
  if (offset >= change.fileLength) return 0;
  std::uint32_t limit = change.fileLength - offset;
  auto it = change.sectors.lower_bound(sectorOf(offset));
  if (it != change.sectors.end()) limit = it->first <= offset ? 0 : std::min(limit, it->first - offset);
  return limit;
}

ErrorCode writePending(DataFile& file, std::uint32_t offset, std::uint32_t length, const void* source) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  if (end > maxFileOffset) return err::writeData;
  const auto* in = static_cast<const std::uint8_t*>(source);
  for (std::uint64_t at = sectorOf(offset); at < end; at += sectorSize) {
    const auto start = static_cast<std::uint32_t>(at);
    const std::uint32_t from = std::max(offset, start);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, at + sectorSize));
    auto it = change.sectors.find(start);
    if (it == change.sectors.end()) {
      // A sector written in part keeps the rest of what it holds now.
      std::array<std::uint8_t, sectorSize> current{};
      const std::uint32_t held = start < change.length ? std::min(sectorSize, change.length - start) : 0;
      if ((from > start || to < start + sectorSize) && held > 0 && !readPending(file, start, held, current.data()))
        return err::readData;
      it = change.sectors.emplace(start, current).first;
    }
    std::memcpy(it->second.data() + (from - start), in + (from - offset), to - from);
  }
  change.length = std::max<std::uint32_t>(change.length, static_cast<std::uint32_t>(end));
  return err::ok;
}

void setPendingLength(DataFile& file, std::uint32_t length) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  // Pending bytes past the new end are gone; a sector across it keeps zeros there.
  for (auto it = change.sectors.lower_bound(sectorOf(length)); it != change.sectors.end();) {
    if (it->first >= length) {
      it = change.sectors.erase(it);
    } else {
      std::fill(it->second.begin() + (length - it->first), it->second.end(), 0);
      ++it;
    }
  }
  change.length = length;
}

ErrorCode commitFileChange(DataFile& file) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  if (--change.depth > 0) return err::ok;
  if (change.sectors.empty() && change.length == change.fileLength) {
    endChange(file);
    return err::ok;
  }
  if (file.damaged) {
    endChange(file);
    return err::writeData;
  }

  // The old bytes of every sector of what the file held that the change
  // writes, or that a shorter file gives up.
  const std::uint32_t oldLength = change.fileLength;
  std::vector<SavedSector> saved;
  auto save = [&](std::uint32_t offset) {
    SavedSector sector;
    sector.offset = offset;
    const std::uint32_t held = std::min(sectorSize, oldLength - offset);
    if (!cachedRead(file.cache, file.handle, offset, held, sector.bytes.data())) return false;
    saved.push_back(sector);
    return true;
  };
  for (const auto& [offset, bytes] : change.sectors) {
    if (offset >= oldLength) break;
    if (!save(offset)) {
      endChange(file);
      return err::readData;
    }
  }
  if (change.length < oldLength) {
    for (std::uint32_t offset = sectorOf(change.length); offset < oldLength; offset += sectorSize) {
      if (change.sectors.count(offset) != 0) continue;
      if (!save(offset)) {
        endChange(file);
        return err::readData;
      }
    }
    std::sort(saved.begin(), saved.end(), [](const SavedSector& a, const SavedSector& b) { return a.offset < b.offset; });
  }

  // 1. The journal, whole, in one write, and flushed.
  const std::uint32_t nonce = freshNonce();
  const std::uint32_t prefixLength = std::min(prefixLengthOf(file), saved.empty() ? oldLength : saved.front().offset);
  std::vector<std::uint8_t> prefix(prefixLength);
  if (!cachedRead(file.cache, file.handle, 0, prefixLength, prefix.data())) {
    endChange(file);
    return err::readData;
  }
  std::vector<std::uint8_t> image(journal::headerSize + saved.size() * journal::recordSize);
  std::uint8_t* header = image.data();
  storeU32(header + journal::at::magic, journal::magic);
  storeU32(header + journal::at::version, journal::version);
  storeU32(header + journal::at::nonce, nonce);
  storeU32(header + journal::at::oldLength, oldLength);
  storeU32(header + journal::at::sectorCount, static_cast<std::uint32_t>(saved.size()));
  storeU32(header + journal::at::prefixLength, prefixLength);
  storeU32(header + journal::at::prefixSum, journalSum(nonce, prefix.data(), prefix.size()));
  storeU32(header + journal::at::headerSum, journalSum(nonce, header, journal::headerSummed));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    std::uint8_t* record = image.data() + journal::headerSize + i * journal::recordSize;
    storeU32(record + journal::recordAt::offset, saved[i].offset);
    std::memcpy(record + journal::recordAt::bytes, saved[i].bytes.data(), sectorSize);
    storeU32(record + journal::recordSummed, journalSum(nonce, record, journal::recordSummed));
  }
  if (file.journal == INVALID_HANDLE_VALUE) {
    char16_t path[room::filePath];
    if (!journalPathOf(file.path, path, room::filePath)) {
      endChange(file);
      return err::writeData;
    }
    file.journal = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.journal == INVALID_HANDLE_VALUE) {
      endChange(file);
      return err::writeData;
    }
  }
  if (!writeAll(file.journal, 0, image.data(), static_cast<std::uint32_t>(image.size())) ||
      !FlushFileBuffers(file.journal)) {
    // The database was not touched: whatever reached the journal describes
    // the file as it still is.
    cutTo(file.journal, 0);
    endChange(file);
    return err::writeData;
  }

  // 2. The database, in runs of consecutive sectors, and flushed.
  bool written = true;
  for (auto it = change.sectors.begin(); written && it != change.sectors.end();) {
    const std::uint32_t start = it->first;
    std::vector<std::uint8_t> run;
    std::uint32_t next = start;
    for (; it != change.sectors.end() && it->first == next; ++it, next += sectorSize)
      run.insert(run.end(), it->second.begin(), it->second.end());
    const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(run.size()), change.length - start);
    written = writeAll(file.handle, start, run.data(), length);
    noteWrite(file.cache, file.handle, start, length, run.data(), written);
  }
  if (written && change.length < oldLength) {
    written = cutTo(file.handle, change.length);
    clearCache(file.cache);
  }
  written = written && FlushFileBuffers(file.handle);
  // 3. The journal emptied: the change is done.
  if (written && invalidate(file.journal)) {
    endChange(file);
    return err::ok;
  }

  // Undone from the sectors in memory; should that fail too, the journal
  // on the disk does it at the next opening.
  clearCache(file.cache);
  if (playBack(file.handle, saved, oldLength)) {
    invalidate(file.journal);
  } else {
    file.damaged = true;
  }
  clearCache(file.cache);
  endChange(file);
  return err::writeData;
}

void deleteJournalOf(const char16_t* databasePath) {
  char16_t path[room::filePath];
  if (journalPathOf(databasePath, path, room::filePath)) DeleteFileW(reinterpret_cast<LPCWSTR>(path));
}

void closeJournal(DataFile& file) {
  if (file.journal == INVALID_HANDLE_VALUE) return;
  CloseHandle(file.journal);
  file.journal = INVALID_HANDLE_VALUE;
  if (file.damaged) return;
  char16_t path[room::filePath];
  if (journalPathOf(file.path, path, room::filePath)) DeleteFileW(reinterpret_cast<LPCWSTR>(path));
}

namespace {

// A journal's header as read, and whether it and every record check out
// against the database.
struct JournalHeader {
  std::uint32_t nonce = 0;
  std::uint32_t oldLength = 0;
  std::uint32_t sectorCount = 0;
};

bool readRecord(HANDLE journalFile, std::uint32_t index, const JournalHeader& header, SavedSector& sector) {
  std::uint8_t record[journal::recordSize];
  const std::uint64_t offset = journal::headerSize + static_cast<std::uint64_t>(index) * journal::recordSize;
  if (offset > maxFileOffset || !readAll(journalFile, static_cast<std::uint32_t>(offset), record, sizeof record))
    return false;
  if (loadU32(record + journal::recordSummed) != journalSum(header.nonce, record, journal::recordSummed)) return false;
  sector.offset = loadU32(record + journal::recordAt::offset);
  std::memcpy(sector.bytes.data(), record + journal::recordAt::bytes, sectorSize);
  return sector.offset % sectorSize == 0 && sector.offset < header.oldLength;
}

// Whether the journal is hot for this database: its header, each record in
// rising order and the database's prefix all check out.
bool isHot(HANDLE journalFile, HANDLE database, JournalHeader& header) {
  std::uint8_t raw[journal::headerSize];
  if (!readAll(journalFile, 0, raw, sizeof raw)) return false;
  header.nonce = loadU32(raw + journal::at::nonce);
  if (loadU32(raw + journal::at::magic) != journal::magic || loadU32(raw + journal::at::version) != journal::version ||
      loadU32(raw + journal::at::headerSum) != journalSum(header.nonce, raw, journal::headerSummed))
    return false;
  header.oldLength = loadU32(raw + journal::at::oldLength);
  header.sectorCount = loadU32(raw + journal::at::sectorCount);
  const std::uint32_t prefixLength = loadU32(raw + journal::at::prefixLength);
  // Every count is checked against the room the journal has for it.
  const std::uint32_t journalLength = fileLengthOf(journalFile);
  if (header.oldLength > maxFileOffset || prefixLength > header.oldLength ||
      header.sectorCount > (journalLength - journal::headerSize) / journal::recordSize)
    return false;
  std::vector<std::uint8_t> prefix(prefixLength);
  if (!readAll(database, 0, prefix.data(), prefixLength) ||
      loadU32(raw + journal::at::prefixSum) != journalSum(header.nonce, prefix.data(), prefix.size()))
    return false;
  SavedSector sector;
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < header.sectorCount; ++i) {
    if (!readRecord(journalFile, i, header, sector)) return false;
    if ((i > 0 && sector.offset <= previous) || sector.offset < prefixLength - prefixLength % sectorSize) return false;
    previous = sector.offset;
  }
  return true;
}

}  // namespace

ErrorCode recoverJournal(HANDLE database, bool writable, const char16_t* path, JournalFound& found) {
  found = JournalFound::None;
  char16_t journalPath[room::filePath];
  if (!journalPathOf(path, journalPath, room::filePath)) return err::ok;  // no such journal can exist
  const auto* name = reinterpret_cast<LPCWSTR>(journalPath);
  if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) return err::ok;
  HANDLE journalFile = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool journalWritable = journalFile != INVALID_HANDLE_VALUE;
  if (!journalWritable)
    journalFile = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (journalFile == INVALID_HANDLE_VALUE) {
    // A journal that exists but cannot be read may be hot: the database
    // is not to be trusted.
    return GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES ? err::ok : err::readData;
  }
  JournalHeader header;
  if (!isHot(journalFile, database, header)) {
    CloseHandle(journalFile);
    found = JournalFound::Discarded;
    DeleteFileW(name);
    return err::ok;
  }
  if (!writable || !journalWritable) {
    CloseHandle(journalFile);
    return err::readData;
  }
  // Played back sector by sector: a hostile journal's count must not make
  // one allocation.
  bool played = true;
  SavedSector sector;
  for (std::uint32_t i = 0; played && i < header.sectorCount; ++i) {
    played = readRecord(journalFile, i, header, sector) &&
             writeAll(database, sector.offset, sector.bytes.data(), std::min(sectorSize, header.oldLength - sector.offset));
  }
  played = played && cutTo(database, header.oldLength) && FlushFileBuffers(database);
  played = played && invalidate(journalFile);
  CloseHandle(journalFile);
  if (!played) return err::readData;
  found = JournalFound::PlayedBack;
  DeleteFileW(name);
  return err::ok;
}

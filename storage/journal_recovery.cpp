#include "storage/journal_recovery.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win_base.h"
#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/journal_io.h"
#include "storage/layout.h"

namespace {

using journal::sectorSize;

std::uint32_t sectorOf(std::uint32_t offset) { return offset - offset % sectorSize; }

// The smallest header a database has (empty texts, no items), and the
// longest header and layout a journal is believed to tie to: a hundred
// items of the largest kind take under 2 MB.
constexpr std::uint32_t smallestHeader = 42;
constexpr std::uint32_t largestPrefix = 4u * 1024 * 1024;

// Records are read, and the database's sectors compared, this many at a
// time: the memory of a recovery is one batch, whatever the journal's size.
constexpr std::uint32_t batchRecords = 128;

std::size_t length16(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool joined(const char16_t* first, std::size_t firstLength, const char16_t* second, char16_t* out, int room) {
  const std::size_t secondLength = length16(second);
  if (room <= 0 || firstLength + secondLength + 1 > static_cast<std::size_t>(room)) return false;
  std::copy(first, first + firstLength, out);
  std::copy(second, second + secondLength + 1, out + firstLength);
  return true;
}

// The file's own path: symbolic links resolved while it exists, so that
// every name of it finds the one journal beside it.
bool resolvedPath(const char16_t* path, char16_t* out) {
  if (path[0] == 0) return false;
  const DWORD n = GetFullPathNameW(reinterpret_cast<LPCWSTR>(path), room::filePath, reinterpret_cast<LPWSTR>(out), nullptr);
  return n > 0 && n < static_cast<DWORD>(room::filePath);
}

// What a journal's header says, of either version.
struct Header {
  std::uint32_t version = 0;
  std::uint32_t nonce = 0;
  std::uint32_t oldLength = 0;
  std::uint32_t newLength = 0;
  std::uint32_t sectorCount = 0;
  std::uint32_t prefixLength = 0;
  std::uint64_t prefixSum = 0;
  std::uint64_t witnessSum = 0;  // version 2
  std::uint32_t recordSize = 0;
  std::uint32_t headerSize = 0;
};

// One sector record as read and checked.
struct Record {
  std::uint32_t offset = 0;
  const std::uint8_t* bytes = nullptr;
  std::uint64_t newSum = 0;
  const std::uint8_t* pieceSums = nullptr;  // version 2
};

enum class Kind : std::uint8_t {
  Retired,     // no change in progress: the header is zeros, or the file empty
  CutShort,    // a header of ours whose records do not all check out
  Complete,    // a header and every record check out
  NotOurs,     // anything else: another program's file, another version
};

// Reads the header; Retired, NotOurs or (with header filled) Complete as
// far as the header goes.
Kind readHeader(HANDLE journalFile, std::uint32_t journalLength, Header& header) {
  std::uint8_t raw[journal::headerSize] = {};
  const std::uint32_t have = std::min(journalLength, journal::headerSize);
  if (!journal::readAll(journalFile, 0, raw, have)) return Kind::NotOurs;
  // Retired headers of both versions are zeros as far as the shorter goes.
  const std::uint32_t zeroed = std::min(have, journal::v1::headerSize);
  if (std::all_of(raw, raw + zeroed, [](std::uint8_t b) { return b == 0; })) return Kind::Retired;
  if (have < journal::v1::headerSize || loadU32(raw + journal::at::magic) != journal::magic) return Kind::NotOurs;
  header.version = loadU32(raw + journal::at::version);
  header.nonce = loadU32(raw + journal::at::nonce);
  if (header.version == journal::version && have == journal::headerSize &&
      loadU32(raw + journal::at::headerSum) == journalSum(header.nonce, raw, journal::headerSummed)) {
    header.oldLength = loadU32(raw + journal::at::oldLength);
    header.newLength = loadU32(raw + journal::at::newLength);
    header.sectorCount = loadU32(raw + journal::at::sectorCount);
    header.prefixLength = loadU32(raw + journal::at::prefixLength);
    header.prefixSum = loadU64(raw + journal::at::prefixSum);
    header.witnessSum = loadU64(raw + journal::at::witnessSum);
    header.recordSize = journal::recordSize;
    header.headerSize = journal::headerSize;
    return Kind::Complete;
  }
  if (header.version == journal::v1::version &&
      loadU32(raw + journal::v1::at::headerSum) == journalSum(header.nonce, raw, journal::v1::headerSummed)) {
    header.oldLength = loadU32(raw + journal::v1::at::oldLength);
    header.newLength = header.oldLength;  // not kept by version 1
    header.sectorCount = loadU32(raw + journal::v1::at::sectorCount);
    header.prefixLength = loadU32(raw + journal::v1::at::prefixLength);
    header.prefixSum = loadU32(raw + journal::v1::at::prefixSum);
    header.recordSize = journal::v1::recordSize;
    header.headerSize = journal::v1::headerSize;
    return Kind::Complete;
  }
  return Kind::NotOurs;
}

// Reads the records from first on (count of them) into buffer and checks
// each: its sum, its offset a multiple of a sector below oldLength and
// above the one before (previous: the offset before first, or none).
bool readRecords(HANDLE journalFile, const Header& header, std::uint32_t first, std::uint32_t count,
                 std::vector<std::uint8_t>& buffer, std::vector<Record>& records, std::int64_t& previous) {
  const std::uint64_t at = header.headerSize + static_cast<std::uint64_t>(first) * header.recordSize;
  buffer.resize(static_cast<std::size_t>(count) * header.recordSize);
  if (at + buffer.size() > journal::maxFileOffset ||
      !journal::readAll(journalFile, static_cast<std::uint32_t>(at), buffer.data(), static_cast<std::uint32_t>(buffer.size())))
    return false;
  records.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* raw = buffer.data() + static_cast<std::size_t>(i) * header.recordSize;
    const std::uint32_t summed = header.recordSize - 4;
    if (loadU32(raw + summed) != journalSum(header.nonce, raw, summed)) return false;
    Record record;
    record.offset = loadU32(raw);
    record.bytes = raw + 4;
    if (header.version == journal::version) {
      record.newSum = loadU64(raw + journal::recordAt::newSum);
      record.pieceSums = raw + journal::recordAt::pieceSums;
    }
    if (record.offset % sectorSize != 0 || record.offset >= header.oldLength ||
        static_cast<std::int64_t>(record.offset) <= previous)
      return false;
    previous = record.offset;
    records.push_back(record);
  }
  return true;
}

// Whether every record the header announces is there and checks out.
bool recordsCheckOut(HANDLE journalFile, std::uint32_t journalLength, const Header& header) {
  if (journalLength < header.headerSize ||
      header.sectorCount > (journalLength - header.headerSize) / header.recordSize)
    return false;
  std::vector<std::uint8_t> buffer;
  std::vector<Record> records;
  std::int64_t previous = -1;
  for (std::uint32_t first = 0; first < header.sectorCount; first += batchRecords) {
    const std::uint32_t count = std::min(batchRecords, header.sectorCount - first);
    if (!readRecords(journalFile, header, first, count, buffer, records, previous)) return false;
  }
  return true;
}

// Whether the database's first prefixLength bytes have the sum the header keeps.
bool prefixMatches(HANDLE database, std::uint32_t databaseLength, const Header& header) {
  if (header.prefixLength > databaseLength || header.prefixLength > largestPrefix) return false;
  std::vector<std::uint8_t> prefix(header.prefixLength);
  if (!journal::readAll(database, 0, prefix.data(), header.prefixLength)) return false;
  if (header.version == journal::version)
    return journalStrongSum(header.nonce, prefix.data(), prefix.size()) == header.prefixSum;
  return journalSum(header.nonce, prefix.data(), prefix.size()) == static_cast<std::uint32_t>(header.prefixSum);
}

// Where the database's data area starts, its header and layout read as a
// database's (without asking a password); 0 when they do not read. The
// journal of version 1 tied itself to whole sectors only: its file's
// layout is read to find its last byte. A file whose sector the layout
// ends in holds anything reads as no database.
std::uint32_t dataBaseOf(HANDLE database) {
  auto layout = std::make_unique<Layout>();
  // The password is not asked: the layout's length is all that is wanted.
  auto anyPassword = [](void*, const char16_t*) { return true; };
  if (SetFilePointer(database, 0, nullptr, FILE_BEGIN) != 0 || readLayout(database, *layout, anyPassword, nullptr) != err::ok)
    return 0;
  const DWORD at = SetFilePointer(database, 0, nullptr, FILE_CURRENT);
  return at == INVALID_SET_FILE_POINTER ? 0 : at;
}

// What a complete journal found in the database: whether it belongs, and
// which of its records must be written back.
struct Pairing {
  bool belongs = false;
  std::uint32_t writeFrom = 0;      // no byte below this is ever written back
  std::uint32_t neither = UINT32_MAX;  // the record whose sector is neither old nor new
  std::uint32_t neitherOffset = 0;     // and that sector's offset
  std::uint32_t noted = UINT32_MAX;    // the sector a playback cut short was writing back
  std::vector<std::uint32_t> toWrite;  // records whose sector does not hold its old bytes, rising
};

// Whether a whole sector that holds neither its old nor its new bytes is
// one a crash left: cut in the middle of a write (its pieces new up to one
// of them and old after it, or old and then new, as a playback cut short
// leaves it; the piece the cut fell in, if any is neither, one the change
// altered), or filled with anything (no piece old or new). One that
// differs from both elsewhere is another file's.
bool leftByACrash(const Header& header, const Record& record, const std::uint8_t* there) {
  bool isOld[journal::pieces];
  bool isNew[journal::pieces];
  bool altered[journal::pieces];
  bool anything = true;
  for (std::uint32_t i = 0; i < journal::pieces; ++i) {
    const std::uint8_t* piece = there + i * journal::pieceSize;
    const std::uint32_t newSum = loadU32(record.pieceSums + 4 * i);
    isOld[i] = std::equal(piece, piece + journal::pieceSize, record.bytes + i * journal::pieceSize);
    isNew[i] = journal::pieceSum(header.nonce, there, sectorSize, i) == newSum;
    altered[i] = journal::pieceSum(header.nonce, record.bytes, sectorSize, i) != newSum;
    anything = anything && !isOld[i] && !isNew[i];
  }
  // Pieces of one kind up to the piece the cut fell in, of the other after it.
  auto tornFrom = [&](const bool* before, const bool* after) {
    std::uint32_t cut = 0;
    while (cut < journal::pieces && before[cut]) ++cut;
    if (cut < journal::pieces && !after[cut] && !altered[cut]) return false;
    for (std::uint32_t i = cut + 1; i < journal::pieces; ++i)
      if (!after[i]) return false;
    return true;
  };
  return anything || tornFrom(isNew, isOld) || tornFrom(isOld, isNew);
}

// Compares each journaled sector with what the database holds: old, new
// (by the strong sum), or neither.
bool compareSectors(HANDLE journalFile, HANDLE database, std::uint32_t databaseLength, const Header& header,
                    Pairing& pairing) {
  std::vector<std::uint32_t> offsets;  // every journaled sector's, for the witnesses
  std::vector<std::uint8_t> buffer;
  std::vector<Record> records;
  std::vector<std::uint8_t> held;
  std::int64_t previous = -1;
  int neither = 0;
  for (std::uint32_t first = 0; first < header.sectorCount; first += batchRecords) {
    const std::uint32_t count = std::min(batchRecords, header.sectorCount - first);
    if (!readRecords(journalFile, header, first, count, buffer, records, previous)) return false;
    for (std::uint32_t i = 0; i < count;) {
      // What the database holds over a run of consecutive sectors, read at once.
      std::uint32_t end = i + 1;
      while (end < count && records[end].offset == records[end - 1].offset + sectorSize) ++end;
      const std::uint32_t from = records[i].offset;
      const std::uint32_t to = std::min(databaseLength, records[end - 1].offset + sectorSize);
      held.assign(to > from ? to - from : 0, 0);
      if (!held.empty() && !journal::readAll(database, from, held.data(), static_cast<std::uint32_t>(held.size())))
        return false;
      for (; i < end; ++i) {
        const Record& record = records[i];
        if (record.offset < sectorOf(header.prefixLength)) return false;  // a change never saves its header
        offsets.push_back(record.offset);
        // The database holds bytes up to until, of this sector.
        const std::uint32_t until = std::min(record.offset + sectorSize, std::max(databaseLength, record.offset));
        const std::uint8_t* there = held.data() + std::min<std::size_t>(record.offset - from, held.size());
        const std::uint32_t oldEnd = std::min(record.offset + sectorSize, header.oldLength);
        const bool isOld = oldEnd <= until && std::equal(there, there + (oldEnd - record.offset), record.bytes);
        bool isNew = false;
        if (header.version == journal::version) {
          if (header.newLength <= record.offset) {
            isNew = databaseLength <= record.offset;  // a sector the change cut away is gone
          } else {
            const std::uint32_t newEnd = std::min(record.offset + sectorSize, header.newLength);
            isNew = newEnd <= until && journalStrongSum(header.nonce, there, newEnd - record.offset) == record.newSum;
          }
        }
        if (isOld) continue;
        pairing.toWrite.push_back(first + i);
        // A sector across the end of a file the change cut shorter, its
        // old bytes kept as far as the file now reaches: the change's
        // writes there never reached the disk, only its cut did.
        if (!isNew && until < oldEnd && until > record.offset &&
            std::equal(there, there + (until - record.offset), record.bytes))
          continue;
        // Version 1 kept no new bytes: its sectors cannot be told apart.
        if (isNew || header.version != journal::version) continue;
        const bool whole =
            record.offset + sectorSize <= std::min({header.oldLength, header.newLength, databaseLength});
        const bool noted = record.offset == pairing.noted;
        if (++neither > 1 || (whole && !noted && !leftByACrash(header, record, there))) return false;
        pairing.neither = first + i;
        pairing.neitherOffset = record.offset;
      }
    }
  }
  if (header.version != journal::version) return true;
  // The sectors next to them, which the change never wrote, as they were.
  std::uint64_t witnessSum = 0;
  const bool read = journal::witnessSumOf(offsets, header.oldLength, header.nonce,
                                          [&](std::uint32_t offset, std::uint32_t length, std::uint8_t* out) {
                                            return offset + length <= databaseLength &&
                                                   journal::readAll(database, offset, out, length);
                                          },
                                          witnessSum);
  return read && witnessSum == header.witnessSum;
}

// The old bytes the journal saved of the sector at offset (a binary search
// over its rising records); false when it saved none there.
bool savedSector(HANDLE journalFile, const Header& header, std::uint32_t offset, std::uint8_t* bytes) {
  std::uint32_t low = 0;
  std::uint32_t high = header.sectorCount;
  std::vector<std::uint8_t> raw(header.recordSize);
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::uint64_t at = header.headerSize + static_cast<std::uint64_t>(middle) * header.recordSize;
    if (at + raw.size() > journal::maxFileOffset ||
        !journal::readAll(journalFile, static_cast<std::uint32_t>(at), raw.data(), header.recordSize))
      return false;
    const std::uint32_t found = loadU32(raw.data());
    if (found == offset) {
      std::copy(raw.begin() + 4, raw.begin() + 4 + sectorSize, bytes);
      return true;
    }
    if (found < offset) low = middle + 1;
    else high = middle;
  }
  return false;
}

// Version 2: the header and layout are what the journal was tied to. The
// sector they end in is one the change wrote (its data area starts there):
// should a crash have filled it with anything, the journal's own copy of
// it must complete the tie, and the file must not read as a database of
// its own (a copy of another design put in its place does).
bool tiedToPrefix(HANDLE journalFile, HANDLE database, std::uint32_t length, const Header& header, bool& exact) {
  const std::uint32_t tail = header.prefixLength % sectorSize;
  const std::uint32_t whole = header.prefixLength - tail;
  std::uint8_t saved[sectorSize];
  const bool haveSaved = tail != 0 && savedSector(journalFile, header, whole, saved);
  exact = prefixMatches(database, length, header);
  if (exact) {
    // Its copy of the layout's last bytes must be the file's: playing it
    // back writes them.
    std::uint8_t held[sectorSize];
    return !haveSaved || (journal::readAll(database, whole, held, tail) && std::equal(held, held + tail, saved));
  }
  if (!haveSaved || header.prefixLength > largestPrefix || whole > length) return false;
  std::vector<std::uint8_t> prefix(header.prefixLength);
  if (!journal::readAll(database, 0, prefix.data(), whole)) return false;
  std::copy(saved, saved + tail, prefix.begin() + whole);
  return journalStrongSum(header.nonce, prefix.data(), prefix.size()) == header.prefixSum && dataBaseOf(database) == 0;
}

// Whether a complete journal belongs to the database, and what to write.
bool belongsTo(HANDLE journalFile, HANDLE database, const Header& header, Pairing& pairing) {
  const std::uint32_t length = journal::fileLengthOf(database);
  if (header.sectorCount == 0 || header.oldLength > journal::maxFileOffset || header.newLength > journal::maxFileOffset)
    return false;
  bool exact = true;
  if (header.version == journal::version) {
    if (header.prefixLength < smallestHeader ||
        header.prefixLength + dataHeaderSize > std::min(header.oldLength, header.newLength) ||
        length < std::min(header.oldLength, header.newLength) || length > std::max(header.oldLength, header.newLength))
      return false;
    if (!tiedToPrefix(journalFile, database, length, header, exact)) return false;
    pairing.writeFrom = sectorOf(header.prefixLength);
  } else {
    // Version 1: the header and layout must be what the journal's whole
    // sectors and the old bytes of the sector they end in say.
    const std::uint32_t dataBase = dataBaseOf(database);
    if (dataBase < smallestHeader || header.prefixLength != sectorOf(dataBase) ||
        dataBase + dataHeaderSize > header.oldLength || dataBase + dataHeaderSize > length ||
        !prefixMatches(database, length, header))
      return false;
    if (dataBase % sectorSize != 0) {
      // The sector the layout ends in must be saved, its layout bytes as they stand.
      std::uint8_t saved[sectorSize];
      std::uint8_t held[sectorSize];
      const std::uint32_t tail = dataBase % sectorSize;
      if (!savedSector(journalFile, header, header.prefixLength, saved) ||
          !journal::readAll(database, header.prefixLength, held, tail) || !std::equal(held, held + tail, saved))
        return false;
    }
    pairing.writeFrom = dataBase;
  }
  if (!compareSectors(journalFile, database, length, header, pairing)) return false;
  // A prefix that is not the file's is only the one sector a crash left as anything.
  if (!exact && (pairing.neither == UINT32_MAX || pairing.neitherOffset != sectorOf(header.prefixLength))) return false;
  pairing.belongs = true;
  return true;
}

// Writes back the old bytes of the records listed (only the one record
// neither when first is true, every other one otherwise), never below
// writeFrom.
bool writeBack(HANDLE journalFile, HANDLE database, const Header& header, const Pairing& pairing, bool first) {
  std::vector<std::uint8_t> buffer;
  std::vector<Record> records;
  std::size_t next = 0;
  const std::vector<std::uint32_t>& list = pairing.toWrite;
  while (next < list.size()) {
    const std::uint32_t batch = list[next] - list[next] % batchRecords;
    const std::uint32_t count = std::min(batchRecords, header.sectorCount - batch);
    std::int64_t previous = -1;
    if (!readRecords(journalFile, header, batch, count, buffer, records, previous)) return false;
    for (; next < list.size() && list[next] < batch + count; ++next) {
      if ((list[next] == pairing.neither) != first) continue;
      const Record& record = records[list[next] - batch];
      const std::uint32_t from = std::max(record.offset, pairing.writeFrom);
      const std::uint32_t to = std::min(record.offset + sectorSize, header.oldLength);
      if (from < to && !journal::writeAll(database, from, record.bytes + (from - record.offset), to - from)) return false;
    }
  }
  return true;
}

// The sector a playback cut short was writing back, as its note says;
// none without a note.
std::uint32_t notedSector(HANDLE journalFile, std::uint32_t journalLength, const Header& header) {
  const std::uint64_t at = journal::note::place(header.sectorCount);
  std::uint8_t raw[journal::note::size];
  if (header.version != journal::version || at + sizeof raw > journalLength ||
      !journal::readAll(journalFile, static_cast<std::uint32_t>(at), raw, sizeof raw) ||
      loadU32(raw + journal::note::at::magic) != journal::note::magic ||
      loadU32(raw + journal::note::at::nonce) != header.nonce ||
      loadU32(raw + journal::note::at::sum) != journalSum(header.nonce, raw, journal::note::summed))
    return UINT32_MAX;
  return loadU32(raw + journal::note::at::offset);
}

// Plays a journal that belongs to the database back: the one sector that
// is neither old nor new first (noted in the journal, then written back
// and flushed), so that any cut of what follows leaves at most one such
// sector again; then every other sector that does not hold its old bytes,
// the file cut to its old length, flushed.
bool playBack(HANDLE journalFile, HANDLE database, const Header& header, const Pairing& pairing) {
  if (pairing.neither != UINT32_MAX) {
    std::uint8_t note[journal::note::size];
    storeU32(note + journal::note::at::magic, journal::note::magic);
    storeU32(note + journal::note::at::nonce, header.nonce);
    storeU32(note + journal::note::at::offset, pairing.neitherOffset);
    storeU32(note + journal::note::at::sum, journalSum(header.nonce, note, journal::note::summed));
    const std::uint64_t at = journal::note::place(header.sectorCount);
    if (at + sizeof note > journal::maxFileOffset ||
        !journal::writeAll(journalFile, static_cast<std::uint32_t>(at), note, sizeof note) ||
        !FlushFileBuffers(journalFile) || !writeBack(journalFile, database, header, pairing, true) ||
        !FlushFileBuffers(database))
      return false;
  }
  if (!writeBack(journalFile, database, header, pairing, false)) return false;
  if (journal::fileLengthOf(database) != header.oldLength && !journal::cutTo(database, header.oldLength)) return false;
  return FlushFileBuffers(database);
}

// Renames the file at name to name + ".aside" (or ".aside-2" and on when
// that is taken); asidePath gets the new name.
bool setAside(const char16_t* name, char16_t* asidePath) {
  const std::size_t length = length16(name);
  for (int n = 1; n < 100; ++n) {
    char16_t suffix[16];
    std::copy(journal::asideSuffix, journal::asideSuffix + length16(journal::asideSuffix) + 1, suffix);
    if (n > 1) {
      std::size_t at = length16(suffix);
      suffix[at++] = u'-';
      if (n >= 10) suffix[at++] = static_cast<char16_t>(u'0' + n / 10);
      suffix[at++] = static_cast<char16_t>(u'0' + n % 10);
      suffix[at] = 0;
    }
    if (!joined(name, length, suffix, asidePath, room::filePath)) return false;
    if (MoveFileW(reinterpret_cast<LPCWSTR>(name), reinterpret_cast<LPCWSTR>(asidePath))) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  asidePath[0] = 0;
  return false;
}

void note(JournalOutcome& outcome, JournalFound found) { outcome.found = std::max(outcome.found, found); }

// Deals with what lies under one journal name: legacy for the name of
// earlier versions, which no change of this version writes.
ErrorCode recoverOne(HANDLE database, bool writable, const char16_t* name, bool legacy, JournalOutcome& outcome) {
  const auto* path = reinterpret_cast<LPCWSTR>(name);
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return err::ok;
  if (attributes != FILE_ATTRIBUTE_NORMAL) {
    // A folder, a pipe or a link is no journal, and is never opened or followed.
    if (!legacy) outcome.nameTaken = true;
    return err::ok;
  }
  HANDLE journalFile = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool journalWritable = journalFile != INVALID_HANDLE_VALUE;
  if (!journalWritable)
    journalFile = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (journalFile == INVALID_HANDLE_VALUE) {
    // A journal that exists but cannot be read may be hot: the database
    // is not to be trusted.
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? err::ok : err::readData;
  }
  const std::uint32_t journalLength = journal::fileLengthOf(journalFile);
  Header header;
  Kind kind = readHeader(journalFile, journalLength, header);
  if (kind == Kind::Complete && legacy != (header.version != journal::version)) kind = Kind::NotOurs;
  if (kind == Kind::Complete && !recordsCheckOut(journalFile, journalLength, header)) kind = Kind::CutShort;
  // A journal cut short is this file's own when it is tied to its header:
  // the change never touched the file. One tied to another file is set aside.
  if (kind == Kind::CutShort && !prefixMatches(database, journal::fileLengthOf(database), header)) kind = Kind::NotOurs;
  Pairing pairing;
  if (kind == Kind::Complete) pairing.noted = notedSector(journalFile, journalLength, header);
  if (kind == Kind::Complete && !belongsTo(journalFile, database, header, pairing)) kind = Kind::NotOurs;

  if (kind == Kind::Retired || kind == Kind::CutShort) {
    CloseHandle(journalFile);
    DeleteFileW(path);
    note(outcome, JournalFound::Discarded);
    return err::ok;
  }
  if (kind == Kind::NotOurs) {
    CloseHandle(journalFile);
    if (setAside(name, outcome.asidePath)) {
      note(outcome, JournalFound::SetAside);
    } else if (!legacy) {
      outcome.nameTaken = true;
    }
    return err::ok;
  }
  if (!pairing.toWrite.empty() || journal::fileLengthOf(database) != header.oldLength) {
    if (!writable || !playBack(journalFile, database, header, pairing)) {
      CloseHandle(journalFile);
      return err::readData;
    }
  }
  // Emptied before it is deleted: should the deletion not last, an empty
  // journal is no journal.
  if (journalWritable) journal::invalidate(journalFile);
  CloseHandle(journalFile);
  DeleteFileW(path);
  note(outcome, JournalFound::PlayedBack);
  return err::ok;
}

}  // namespace

bool journalPathOf(const char16_t* databasePath, char16_t* journalPath, int room) {
  char16_t resolved[room::filePath];
  if (!resolvedPath(databasePath, resolved)) return false;
  return joined(resolved, length16(resolved), journal::suffix, journalPath, room);
}

bool journalNamesOf(const char16_t* databasePath, JournalNames& names) {
  names = JournalNames{};
  if (!resolvedPath(databasePath, names.database)) return false;
  const std::size_t length = length16(names.database);
  if (!joined(names.database, length, journal::suffix, names.journal, room::filePath)) return false;
  // The name earlier versions used, for a database named as the program names them.
  constexpr std::size_t extensionLength = 4;
  const char16_t* extension = names.database + (length >= extensionLength ? length - extensionLength : 0);
  if (length > extensionLength && _wcsicmp(reinterpret_cast<LPCWSTR>(extension), u".tsq") == 0)
    joined(names.database, length - extensionLength, journal::v1::extension, names.legacy, room::filePath);
  return true;
}

bool journalMayExist(const char16_t* databasePath) {
  JournalNames names;
  if (!journalNamesOf(databasePath, names)) return false;
  for (const char16_t* name : {names.journal, names.legacy})
    if (name[0] != 0 && GetFileAttributesW(reinterpret_cast<LPCWSTR>(name)) != INVALID_FILE_ATTRIBUTES) return true;
  return false;
}

ErrorCode recoverJournal(HANDLE database, bool writable, const char16_t* path, JournalOutcome& outcome) {
  outcome = JournalOutcome{};
  JournalNames names;
  if (!journalNamesOf(path, names)) return err::ok;  // no such journal can exist
  if (ErrorCode code = recoverOne(database, writable, names.journal, false, outcome)) return code;
  if (names.legacy[0] != 0) return recoverOne(database, writable, names.legacy, true, outcome);
  return err::ok;
}

bool setJournalsAside(const char16_t* databasePath, JournalOutcome& outcome) {
  JournalNames names;
  if (!journalNamesOf(databasePath, names)) return true;
  bool clear = true;
  for (const char16_t* name : {names.journal, names.legacy}) {
    if (name[0] == 0 || GetFileAttributesW(reinterpret_cast<LPCWSTR>(name)) == INVALID_FILE_ATTRIBUTES) continue;
    if (setAside(name, outcome.asidePath)) {
      note(outcome, JournalFound::SetAside);
    } else {
      clear = false;
    }
  }
  return clear;
}

void deleteJournals(const JournalNames& names) {
  for (const char16_t* name : {names.journal, names.legacy}) {
    const auto* path = reinterpret_cast<LPCWSTR>(name);
    if (name[0] == 0) continue;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(path);
  }
}

HANDLE openWithoutSharing(const char16_t* path, bool& writable) {
  const auto* name = reinterpret_cast<LPCWSTR>(path);
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  writable = file != INVALID_HANDLE_VALUE;
  if (!writable && GetLastError() != ERROR_SHARING_VIOLATION)
    file = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file;
}

ErrorCode settleBeforeReplacing(const char16_t* path, JournalOutcome& outcome) {
  outcome = JournalOutcome{};
  bool writable = false;
  HANDLE file = openWithoutSharing(path, writable);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return err::inUse;
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) setJournalsAside(path, outcome);
    return err::ok;
  }
  const ErrorCode code = recoverJournal(file, writable, path, outcome);
  CloseHandle(file);
  if (code != err::ok) setJournalsAside(path, outcome);
  return err::ok;
}

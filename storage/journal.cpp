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

using SectorBytes = std::array<std::uint8_t, sectorSize>;

// A change holding this many sectors or more, spread over no more than
// denseSpread times as many sectors of the file, finds them through the
// direct table: its 4 bytes a sector of the file are then at most an
// eighth of the sectors' own bytes.
constexpr std::uint32_t denseFrom = 1024;
constexpr std::uint32_t denseSpread = 16;

SectorBytes& sectorAt(PendingSectors& sectors, std::uint32_t slot) {
  return (*sectors.blocks[slot / PendingSectors::blockSectors])[slot % PendingSectors::blockSectors];
}
const SectorBytes& sectorAt(const PendingSectors& sectors, std::uint32_t slot) {
  return (*sectors.blocks[slot / PendingSectors::blockSectors])[slot % PendingSectors::blockSectors];
}

// The slot of the pending sector at the file offset start (a multiple of
// sectorSize), or none.
constexpr std::uint32_t noSlot = UINT32_MAX;
std::uint32_t slotAt(const PendingSectors& sectors, std::uint32_t start) {
  if (!sectors.dense.empty()) {
    const std::uint32_t sector = start / sectorSize;
    return sector < sectors.dense.size() ? sectors.dense[sector] - 1 : noSlot;
  }
  if (sectors.slots.empty()) return noSlot;
  const auto it = sectors.slots.find(start);
  return it == sectors.slots.end() ? noSlot : it->second;
}

const SectorBytes* pendingAt(const PendingSectors& sectors, std::uint32_t start) {
  const std::uint32_t slot = slotAt(sectors, start);
  return slot == noSlot ? nullptr : &sectorAt(sectors, slot);
}

SectorBytes* pendingAt(PendingSectors& sectors, std::uint32_t start) {
  return const_cast<SectorBytes*>(pendingAt(static_cast<const PendingSectors&>(sectors), start));
}

// Moves the sectors from the hash table to the direct table once they are
// many and dense.
void becomeDense(PendingSectors& sectors) {
  const auto count = static_cast<std::uint64_t>(sectors.offsets.size());
  if (!sectors.dense.empty() || count < denseFrom || sectors.lastSector >= denseSpread * count) return;
  sectors.dense.assign(static_cast<std::size_t>(sectors.lastSector) + 1, 0);
  for (std::uint32_t k = 0; k < sectors.offsets.size(); ++k) sectors.dense[sectors.offsets[k] / sectorSize] = k + 1;
  sectors.slots = {};
}

SectorBytes& addPending(PendingSectors& sectors, std::uint32_t start, const SectorBytes& current) {
  const auto slot = static_cast<std::uint32_t>(sectors.offsets.size());
  if (slot % PendingSectors::blockSectors == 0)
    sectors.blocks.push_back(std::make_unique_for_overwrite<PendingSectors::Block>());
  const std::uint32_t sector = start / sectorSize;
  sectors.lastSector = std::max(sectors.lastSector, sector);
  if (sectors.dense.empty()) {
    sectors.slots.emplace(start, slot);
  } else {
    if (sector >= sectors.dense.size())
      sectors.dense.resize(std::max<std::size_t>(static_cast<std::size_t>(sector) + 1, sectors.dense.size() * 3 / 2), 0);
    sectors.dense[sector] = slot + 1;
  }
  sectors.offsets.push_back(start);
  SectorBytes& bytes = sectorAt(sectors, slot);
  bytes = current;
  becomeDense(sectors);
  return bytes;
}

// The slots in the order of their offsets in the file.
std::vector<std::uint32_t> inFileOrder(const PendingSectors& sectors) {
  std::vector<std::uint32_t> order;
  order.reserve(sectors.offsets.size());
  if (!sectors.dense.empty()) {
    for (std::uint32_t slot : sectors.dense)
      if (slot != 0) order.push_back(slot - 1);
    return order;
  }
  for (std::uint32_t k = 0; k < sectors.offsets.size(); ++k) order.push_back(k);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return sectors.offsets[a] < sectors.offsets[b]; });
  return order;
}

bool noSectors(const PendingSectors& sectors) { return sectors.offsets.empty(); }

void forgetSectors(PendingSectors& sectors) {
  // The memory of a large change is given back with it.
  sectors = PendingSectors{};
}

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

// The sector records of a journal image: the offset, then the old bytes.
std::uint32_t recordOffset(const std::uint8_t* record) { return loadU32(record); }
const std::uint8_t* recordBytes(const std::uint8_t* record) { return record + 4; }

// The journal is written, and a failed change played back, a run of
// records at a time: a change of the whole file holds one run of its old
// sectors in memory, not all of them. A journal of one run (every small
// change) is one write.
constexpr std::uint32_t runRecords = 2048;

// Writes count sector records, laid out one after another at records, back
// into the database.
bool playRecords(HANDLE database, const std::uint8_t* records, std::size_t count, std::uint32_t oldLength) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * journal::recordSize;
    const std::uint32_t offset = recordOffset(record);
    const std::uint32_t length = std::min(sectorSize, oldLength - offset);
    if (!writeAll(database, offset, recordBytes(record), length)) return false;
  }
  return true;
}

// Writes the sectors the journal saved back into the database and cuts it
// to its old length, then flushes it. A journal of one run is still in
// memory (run); a longer one is read back from the journal file, each
// record checked against its sum and the offset it was written for.
bool playBack(HANDLE database, HANDLE journalFile, std::vector<std::uint8_t>& run, bool runHoldsAll,
              const std::vector<std::uint32_t>& offsets, std::uint32_t nonce, std::uint32_t oldLength) {
  if (runHoldsAll) {
    if (!playRecords(database, run.data() + journal::headerSize, offsets.size(), oldLength)) return false;
  } else {
    for (std::size_t first = 0; first < offsets.size(); first += runRecords) {
      const std::size_t count = std::min<std::size_t>(runRecords, offsets.size() - first);
      const auto at = static_cast<std::uint32_t>(journal::headerSize + first * journal::recordSize);
      run.resize(count * journal::recordSize);
      if (!readAll(journalFile, at, run.data(), static_cast<std::uint32_t>(run.size()))) return false;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = run.data() + i * journal::recordSize;
        if (recordOffset(record) != offsets[first + i] ||
            loadU32(record + journal::recordSummed) != journalSum(nonce, record, journal::recordSummed))
          return false;
      }
      if (!playRecords(database, run.data(), count, oldLength)) return false;
    }
  }
  return cutTo(database, oldLength) && FlushFileBuffers(database);
}

// Reads length bytes of what the file holds from offset into out: a long
// run is read straight from the file, a short one through the cache.
bool readOld(DataFile& file, std::uint32_t offset, std::uint32_t length, std::uint8_t* out) {
  if (length < 4 * DataCache::pageSize || file.cache.bypass) return cachedRead(file.cache, file.handle, offset, length, out);
  return readAll(file.handle, offset, out, length);
}

// Empties the journal and makes that durable: the moment a change is done.
bool invalidate(HANDLE journalFile) { return cutTo(journalFile, 0) && FlushFileBuffers(journalFile); }

// Ends a change whose journal was length bytes long: the journal no
// longer checks out once this is flushed. A short journal keeps its length
// and has its header zeroed: overwriting bytes the file already holds
// costs a flush of one sector, where cutting the file (and growing it again
// for the next change) makes the file system commit its own records too.
// A long one is cut, so that a large change leaves no large file behind;
// one written in several runs has its header zeroed and flushed first and
// is cut after, since a failure to retire it is played back from its
// records, which memory no longer holds.
bool retire(HANDLE journalFile, std::size_t length, bool recordsOnDiskOnly) {
  if (length > journal::keptLength && !recordsOnDiskOnly) return invalidate(journalFile);
  const std::uint8_t zeros[journal::headerSize] = {};
  if (!writeAll(journalFile, 0, zeros, sizeof zeros) || !FlushFileBuffers(journalFile)) return false;
  // A journal left long with its header zeroed is no journal.
  if (length > journal::keptLength) cutTo(journalFile, 0);
  return true;
}

void endChange(DataFile& file) {
  forgetSectors(file.change.sectors);
  file.change.depth = 0;
}

}  // namespace

std::uint32_t journalSum(std::uint32_t seed, const void* bytes, std::size_t length) {
  // Eight tables: eight bytes a step (slicing by eight), the same CRC-32 as
  // one byte at a time. A change's journal sums every sector it saves.
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  std::uint32_t crc = ~seed;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (; length >= 8; length -= 8, p += 8) {
    const std::uint32_t low = crc ^ loadU32(p);
    const std::uint32_t high = loadU32(p + 4);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^
          tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^ tables[1][(high >> 16) & 0xFF] ^
          tables[0][high >> 24];
  }
  for (; length > 0; --length, ++p) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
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
  TESSRA_ASSERT(noSectors(file.change.sectors));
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
  if (noSectors(change.sectors)) return true;
  for (std::uint64_t at = sectorOf(offset); at < end; at += sectorSize) {
    const auto start = static_cast<std::uint32_t>(at);
    const SectorBytes* sector = pendingAt(change.sectors, start);
    if (sector == nullptr) continue;
    const std::uint32_t from = std::max(offset, start);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, at + sectorSize));
    std::memcpy(out + (from - offset), sector->data() + (from - start), to - from);
  }
  return true;
}

const std::uint8_t* pendingSpan(const DataFile& file, std::uint32_t offset, std::uint32_t& available) {
  available = 0;
  const PendingChange& change = file.change;
  if (noSectors(change.sectors) || offset >= change.length) return nullptr;
  const std::uint32_t start = sectorOf(offset);
  const SectorBytes* sector = pendingAt(change.sectors, start);
  if (sector == nullptr) return nullptr;
  available = std::min(start + sectorSize, change.length) - offset;
  return sector->data() + (offset - start);
}

std::uint32_t unpendingRun(const DataFile& file, std::uint32_t offset) {
  const PendingChange& change = file.change;
  if (offset >= change.fileLength) return 0;
  std::uint32_t limit = change.fileLength - offset;
  if (noSectors(change.sectors)) return limit;
  // The sectors of a page are looked at; the run ends with them.
  const std::uint32_t first = sectorOf(offset);
  for (std::uint32_t k = 0; k < DataCache::pageSize / sectorSize; ++k) {
    const std::uint64_t at = static_cast<std::uint64_t>(first) + k * sectorSize;
    if (at >= static_cast<std::uint64_t>(offset) + limit) return limit;
    if (pendingAt(change.sectors, static_cast<std::uint32_t>(at)) != nullptr)
      return at <= offset ? 0 : static_cast<std::uint32_t>(at - offset);
  }
  return std::min<std::uint32_t>(limit, first + DataCache::pageSize - offset);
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
    SectorBytes* sector = pendingAt(change.sectors, start);
    if (sector == nullptr) {
      // A sector written in part keeps the rest of what it holds now.
      SectorBytes current{};
      const std::uint32_t held = start < change.length ? std::min(sectorSize, change.length - start) : 0;
      if ((from > start || to < start + sectorSize) && held > 0 && !readPending(file, start, held, current.data()))
        return err::readData;
      sector = &addPending(change.sectors, start, current);
    }
    std::memcpy(sector->data() + (from - start), in + (from - offset), to - from);
  }
  change.length = std::max<std::uint32_t>(change.length, static_cast<std::uint32_t>(end));
  return err::ok;
}

void setPendingLength(DataFile& file, std::uint32_t length) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  // Pending bytes past the new end are gone; a sector across it keeps zeros there.
  PendingSectors kept;
  for (std::uint32_t k = 0; k < change.sectors.offsets.size(); ++k) {
    const std::uint32_t start = change.sectors.offsets[k];
    if (start >= length) continue;
    SectorBytes& sector = addPending(kept, start, sectorAt(change.sectors, k));
    if (start + sectorSize > length) std::fill(sector.begin() + (length - start), sector.end(), 0);
  }
  change.sectors = std::move(kept);
  change.length = length;
}

ErrorCode commitFileChange(DataFile& file) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  if (--change.depth > 0) return err::ok;
  if (noSectors(change.sectors) && change.length == change.fileLength) {
    endChange(file);
    return err::ok;
  }
  if (file.damaged) {
    endChange(file);
    return err::writeData;
  }

  // The old bytes of every sector of what the file held that the change
  // writes, or that a shorter file gives up, in rising order.
  const std::uint32_t oldLength = change.fileLength;
  const std::vector<std::uint32_t> order = inFileOrder(change.sectors);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t k : order) {
    if (change.sectors.offsets[k] >= oldLength) break;
    offsets.push_back(change.sectors.offsets[k]);
  }
  if (change.length < oldLength) {
    for (std::uint32_t offset = sectorOf(change.length); offset < oldLength; offset += sectorSize)
      if (pendingAt(change.sectors, offset) == nullptr) offsets.push_back(offset);
    std::sort(offsets.begin(), offsets.end());
  }

  // 1. The journal, and flushed: the header and the records in runs of
  // runRecords, each run one write, its old bytes read in runs of
  // consecutive sectors and summed where they stand in it.
  const std::uint32_t nonce = freshNonce();
  const std::uint32_t prefixLength = std::min(prefixLengthOf(file), offsets.empty() ? oldLength : offsets.front());
  std::vector<std::uint8_t> header(journal::headerSize);
  {
    std::vector<std::uint8_t> prefix(prefixLength);
    if (!cachedRead(file.cache, file.handle, 0, prefixLength, prefix.data())) {
      endChange(file);
      return err::readData;
    }
    storeU32(header.data() + journal::at::magic, journal::magic);
    storeU32(header.data() + journal::at::version, journal::version);
    storeU32(header.data() + journal::at::nonce, nonce);
    storeU32(header.data() + journal::at::oldLength, oldLength);
    storeU32(header.data() + journal::at::sectorCount, static_cast<std::uint32_t>(offsets.size()));
    storeU32(header.data() + journal::at::prefixLength, prefixLength);
    storeU32(header.data() + journal::at::prefixSum, journalSum(nonce, prefix.data(), prefix.size()));
    storeU32(header.data() + journal::at::headerSum, journalSum(nonce, header.data(), journal::headerSummed));
  }
  const std::size_t journalLength = journal::headerSize + offsets.size() * journal::recordSize;
  const bool oneRun = offsets.size() <= runRecords;
  std::vector<std::uint8_t> run;  // one run of the journal as written
  std::vector<std::uint8_t> old;  // old bytes of consecutive sectors
  bool journaled = true;
  for (std::size_t runFirst = 0; journaled && (runFirst == 0 || runFirst < offsets.size()); runFirst += runRecords) {
    const std::size_t runEnd = std::min<std::size_t>(offsets.size(), runFirst + runRecords);
    const std::size_t lead = runFirst == 0 ? journal::headerSize : 0;
    run.resize(lead + (runEnd - runFirst) * journal::recordSize);
    std::copy(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(lead), run.begin());
    for (std::size_t first = runFirst; first < runEnd;) {
      std::size_t end = first + 1;
      while (end < runEnd && offsets[end] == offsets[end - 1] + sectorSize) ++end;
      const std::uint32_t start = offsets[first];
      const std::uint32_t length =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(end - first) * sectorSize, oldLength - start);
      old.assign(static_cast<std::size_t>(end - first) * sectorSize, 0);
      if (!readOld(file, start, length, old.data())) {
        // Nothing of the database was written: a journal cut short is no journal.
        if (runFirst > 0) cutTo(file.journal, 0);
        endChange(file);
        return err::readData;
      }
      for (std::size_t i = first; i < end; ++i) {
        std::uint8_t* record = run.data() + lead + (i - runFirst) * journal::recordSize;
        storeU32(record + journal::recordAt::offset, offsets[i]);
        std::memcpy(record + journal::recordAt::bytes, old.data() + (i - first) * sectorSize, sectorSize);
        storeU32(record + journal::recordSummed, journalSum(nonce, record, journal::recordSummed));
      }
      first = end;
    }
    // The journal is opened once the first run's old bytes are read: a
    // change that cannot read them leaves nothing beside the database.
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
    const auto at = static_cast<std::uint32_t>(runFirst == 0 ? 0 : journal::headerSize + runFirst * journal::recordSize);
    journaled = writeAll(file.journal, at, run.data(), static_cast<std::uint32_t>(run.size()));
  }
  old = {};
  if (!journaled || !FlushFileBuffers(file.journal)) {
    // The database was not touched: whatever reached the journal describes
    // the file as it still is.
    cutTo(file.journal, 0);
    endChange(file);
    return err::writeData;
  }
  if (!oneRun) run = {};

  // 2. The database, in runs of consecutive sectors, and flushed.
  bool written = true;
  std::vector<std::uint8_t> out;
  const std::size_t outLimit = static_cast<std::size_t>(runRecords) * sectorSize;
  for (std::size_t first = 0; written && first < order.size();) {
    const std::uint32_t start = change.sectors.offsets[order[first]];
    out.clear();
    std::uint32_t next = start;
    for (; first < order.size() && change.sectors.offsets[order[first]] == next && out.size() < outLimit;
         ++first, next += sectorSize) {
      const SectorBytes& sector = sectorAt(change.sectors, order[first]);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(out.size()), change.length - start);
    written = writeAll(file.handle, start, out.data(), length);
    noteWrite(file.cache, file.handle, start, length, out.data(), written);
  }
  if (written && change.length < oldLength) {
    written = cutTo(file.handle, change.length);
    clearCache(file.cache);
  }
  written = written && FlushFileBuffers(file.handle);
  // 3. The journal retired: the change is done.
  if (written && retire(file.journal, journalLength, !oneRun)) {
    endChange(file);
    return err::ok;
  }

  // Undone from the journal's records; should that fail too, the journal
  // on the disk does it at the next opening.
  clearCache(file.cache);
  if (playBack(file.handle, file.journal, run, oneRun, offsets, nonce, oldLength)) {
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

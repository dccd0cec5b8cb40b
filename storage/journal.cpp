#include "storage/journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "platform/win_base.h"
#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/data_file.h"
#include "storage/journal_io.h"
#include "storage/journal_recovery.h"

namespace {

using journal::sectorSize;

std::uint32_t sectorOf(std::uint32_t offset) { return offset - offset % sectorSize; }

using SectorBytes = std::array<std::uint8_t, sectorSize>;

// A change holding this many sectors or more, spread over no more than
// denseSpread times as many sectors of the file, finds them through the
// direct table: its 4 bytes a sector of the file are then at most an
// eighth of the sectors' own bytes.
constexpr std::uint32_t denseFrom = 1024;
constexpr std::uint32_t denseSpread = 16;

// The memory budget of a change's sectors, in sectors.
std::uint32_t budgetSectors = 16 * 1024 * 1024 / sectorSize;

SectorBytes& cellAt(PendingSectors& sectors, std::uint32_t cell) {
  return (*sectors.blocks[cell / PendingSectors::blockSectors])[cell % PendingSectors::blockSectors];
}
const SectorBytes& cellAt(const PendingSectors& sectors, std::uint32_t cell) {
  return (*sectors.blocks[cell / PendingSectors::blockSectors])[cell % PendingSectors::blockSectors];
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

bool isPending(const PendingSectors& sectors, std::uint32_t start) { return slotAt(sectors, start) != noSlot; }

// The bytes of the pending sector at start when memory holds them; null
// when it is not pending or was spilled.
const SectorBytes* pendingAt(const PendingSectors& sectors, std::uint32_t start) {
  const std::uint32_t slot = slotAt(sectors, start);
  if (slot == noSlot || sectors.cells[slot] == PendingSectors::spilled) return nullptr;
  return &cellAt(sectors, sectors.cells[slot]);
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

// A new slot for the sector at start, its bytes not yet anywhere.
std::uint32_t addSlot(PendingSectors& sectors, std::uint32_t start) {
  const auto slot = static_cast<std::uint32_t>(sectors.offsets.size());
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
  sectors.cells.push_back(PendingSectors::spilled);
  becomeDense(sectors);
  return slot;
}

// A cell of memory for slot, which must hold none (a new slot, or one
// spilled), without looking at the budget.
SectorBytes& giveCell(PendingSectors& sectors, std::uint32_t slot) {
  TESSRA_ASSERT(sectors.cells[slot] == PendingSectors::spilled);
  const auto cell = static_cast<std::uint32_t>(sectors.cellSlots.size());
  if (cell / PendingSectors::blockSectors >= sectors.blocks.size())
    sectors.blocks.push_back(std::make_unique_for_overwrite<PendingSectors::Block>());
  sectors.cellSlots.push_back(slot);
  sectors.cells[slot] = cell;
  return cellAt(sectors, cell);
}

// What a failed write or flush of the journal or the database reports: a
// full disk is said as such.
ErrorCode writeFailure() { return GetLastError() == ERROR_DISK_FULL ? err::diskFull : err::writeData; }

// Makes the scratch file beside the database: a new file (never one that
// is there, nor what a link there names), unlinked at once.
ErrorCode openScratch(DataFile& file) {
  PendingSectors& sectors = file.change.sectors;
  if (sectors.scratch != INVALID_HANDLE_VALUE) return err::ok;
  constexpr char16_t suffix[] = u"-spill";
  std::size_t length = 0;
  while (file.path[length] != 0) ++length;
  constexpr std::size_t suffixLength = sizeof suffix / sizeof suffix[0] - 1;
  if (length == 0 || length + suffixLength + 2 > static_cast<std::size_t>(room::filePath)) return err::writeData;
  char16_t name[room::filePath];
  std::copy(file.path, file.path + length, name);
  std::copy(suffix, suffix + suffixLength + 1, name + length);
  // A name left by a program that could not unlink it is not reused.
  for (char16_t n = u'1'; n <= u'9'; ++n) {
    const auto* path = reinterpret_cast<LPCWSTR>(name);
    sectors.scratch = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (sectors.scratch != INVALID_HANDLE_VALUE) return err::ok;
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL) return err::diskFull;
    // As for the journal: a folder that holds no new file is said as such.
    if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return err::folderReadOnly;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return err::writeData;
    name[length + suffixLength] = n;
    name[length + suffixLength + 1] = 0;
  }
  return err::writeData;
}

// Writes every sector memory holds into the scratch file, at its file
// offset (runs of consecutive sectors in one write each), and frees the
// cells. The database is not touched.
ErrorCode spill(DataFile& file) {
  PendingSectors& sectors = file.change.sectors;
  if (ErrorCode code = openScratch(file)) return code;
  std::vector<std::uint32_t> byOffset;
  for (std::uint32_t cell = 0; cell < sectors.cellSlots.size(); ++cell)
    if (sectors.cellSlots[cell] != noSlot) byOffset.push_back(cell);
  std::sort(byOffset.begin(), byOffset.end(), [&](std::uint32_t a, std::uint32_t b) {
    return sectors.offsets[sectors.cellSlots[a]] < sectors.offsets[sectors.cellSlots[b]];
  });
  constexpr std::size_t runLimit = 256 * sectorSize;
  std::vector<std::uint8_t> run;
  run.reserve(runLimit);
  for (std::size_t first = 0; first < byOffset.size();) {
    const std::uint32_t start = sectors.offsets[sectors.cellSlots[byOffset[first]]];
    run.clear();
    for (std::uint32_t next = start; first < byOffset.size() && run.size() < runLimit &&
                                     sectors.offsets[sectors.cellSlots[byOffset[first]]] == next;
         ++first, next += sectorSize) {
      const SectorBytes& bytes = cellAt(sectors, byOffset[first]);
      run.insert(run.end(), bytes.begin(), bytes.end());
    }
    if (!journal::writeAll(sectors.scratch, start, run.data(), static_cast<std::uint32_t>(run.size())))
      return writeFailure();
  }
  for (std::uint32_t slot : sectors.cellSlots)
    if (slot != noSlot) sectors.cells[slot] = PendingSectors::spilled;
  sectors.cellSlots.clear();
  return err::ok;
}

// Spills the sectors in memory when a new cell would pass the budget.
ErrorCode makeRoom(DataFile& file) {
  return file.change.sectors.cellSlots.size() >= budgetSectors ? spill(file) : err::ok;
}

// Puts into out (the bytes of the file from offset to end, as the caller
// has them) what the pending sectors hold there: from memory, or from the
// scratch file in one read a run of consecutive spilled sectors. Bytes of
// sectors that are not pending are left as they are.
bool overlayPending(const PendingSectors& sectors, std::uint32_t offset, std::uint64_t end, std::uint8_t* out) {
  bool inRun = false;  // a run of spilled sectors not yet read: [spillFrom, spillTo)
  std::uint32_t spillFrom = 0;
  std::uint32_t spillTo = 0;
  auto readSpilled = [&] {
    if (!inRun) return true;
    inRun = false;
    return journal::readAll(sectors.scratch, spillFrom, out + (spillFrom - offset), spillTo - spillFrom);
  };
  for (std::uint64_t at = sectorOf(offset); at < end; at += sectorSize) {
    const auto start = static_cast<std::uint32_t>(at);
    const std::uint32_t slot = slotAt(sectors, start);
    const std::uint32_t from = std::max(offset, start);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, at + sectorSize));
    if (slot != noSlot && sectors.cells[slot] == PendingSectors::spilled) {
      if (inRun && spillTo != from && !readSpilled()) return false;
      if (!inRun) spillFrom = from;
      inRun = true;
      spillTo = to;
      continue;
    }
    if (!readSpilled()) return false;
    if (slot == noSlot) continue;
    std::memcpy(out + (from - offset), cellAt(sectors, sectors.cells[slot]).data() + (from - start), to - from);
  }
  return readSpilled();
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
  if (sectors.scratch != INVALID_HANDLE_VALUE) CloseHandle(sectors.scratch);
  // The memory of a large change is given back with it.
  sectors = PendingSectors{};
}

std::uint32_t freshNonce() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

// The bytes of the database that no change writes: its header and layout.
std::uint32_t prefixLengthOf(const DataFile& file) { return file.dataBase == noPosition ? 0 : file.dataBase; }

// The journal is written, and a failed change played back, a run of
// records at a time: a change of the whole file holds one run of its old
// sectors in memory, not all of them. A journal of one run (every small
// change) is one write.
constexpr std::uint32_t runRecords = 2048;

// What the outermost change writes, planned once for its three steps.
struct ChangePlan {
  std::uint32_t nonce = 0;
  std::uint32_t oldLength = 0;
  std::uint32_t newLength = 0;
  std::vector<std::uint32_t> order;    // the pending sectors' slots, in file order
  std::vector<std::uint32_t> offsets;  // the sectors the journal saves, rising
  std::size_t journalLength = 0;
  bool oneRun = true;                   // the journal is one write, kept in run
  std::vector<std::uint8_t> run;        // that write, header and records
  // The database write that failed, as a range of file offsets: its
  // sectors are put back first.
  std::uint32_t failedFrom = 0;
  std::uint32_t failedTo = 0;
  ErrorCode failure = err::writeData;   // what a failure of step 1 or 2 reports
};

// The old bytes of every sector of what the file held that the change
// writes, or that a shorter file gives up, in rising order.
void planChange(const DataFile& file, ChangePlan& plan) {
  const PendingChange& change = file.change;
  plan.oldLength = change.fileLength;
  plan.newLength = change.length;
  plan.order = inFileOrder(change.sectors);
  for (std::uint32_t k : plan.order) {
    if (change.sectors.offsets[k] >= plan.oldLength) break;
    plan.offsets.push_back(change.sectors.offsets[k]);
  }
  if (plan.newLength < plan.oldLength) {
    for (std::uint32_t offset = sectorOf(plan.newLength); offset < plan.oldLength; offset += sectorSize)
      if (!isPending(change.sectors, offset)) plan.offsets.push_back(offset);
    std::sort(plan.offsets.begin(), plan.offsets.end());
  }
  plan.journalLength = journal::headerSize + plan.offsets.size() * journal::recordSize;
  plan.oneRun = plan.offsets.size() <= runRecords;
}

// Reads length bytes of what the file holds from offset into out: a long
// run is read straight from the file, a short one through the cache.
bool readOld(DataFile& file, std::uint32_t offset, std::uint32_t length, std::uint8_t* out) {
  if (length < 4 * DataCache::pageSize || file.cache.bypass) return cachedRead(file.cache, file.handle, offset, length, out);
  return journal::readAll(file.handle, offset, out, length);
}

// Opens the journal beside the database for the first change that needs
// it. Its name is never followed elsewhere: a folder, a pipe or a link
// under it refuses the change, as a folder that cannot hold it does.
ErrorCode openJournal(DataFile& file) {
  if (file.journal != INVALID_HANDLE_VALUE) return err::ok;
  if (file.journalBlocked) return err::journalNameTaken;
  if (file.journalPath[0] == 0 && !journalPathOf(file.path, file.journalPath, room::filePath)) {
    file.journalPath[0] = 0;
    return err::writeData;
  }
  const auto* name = reinterpret_cast<LPCWSTR>(file.journalPath);
  file.journal = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.journal != INVALID_HANDLE_VALUE) return err::ok;
  const DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL) return err::diskFull;
  if (error != ERROR_ACCESS_DENIED) return err::writeData;
  const DWORD taken = GetFileAttributesW(name);
  if (taken == INVALID_FILE_ATTRIBUTES) return err::folderReadOnly;
  return err::journalNameTaken;
}

// Step 1: the journal, header and every record, written in runs of
// runRecords records (each run one write, its old bytes read in runs of
// consecutive sectors), and flushed. Nothing of the database is written:
// any failure leaves the file as it is.
ErrorCode writeJournal(DataFile& file, ChangePlan& plan) {
  TESSRA_ASSERT(file.change.state == JournalState::Pending);
  const PendingChange& change = file.change;
  plan.nonce = freshNonce();
  const std::uint32_t prefixLength = std::min(prefixLengthOf(file), plan.oldLength);
  std::uint8_t header[journal::headerSize] = {};
  {
    std::vector<std::uint8_t> prefix(prefixLength);
    if (!cachedRead(file.cache, file.handle, 0, prefixLength, prefix.data())) return err::readData;
    // The witnesses are never pending: the file holds them as they stay.
    std::uint64_t witnessSum = 0;
    if (!journal::witnessSumOf(plan.offsets, plan.oldLength, plan.nonce,
                               [&](std::uint32_t offset, std::uint32_t length, std::uint8_t* out) {
                                 return cachedRead(file.cache, file.handle, offset, length, out);
                               },
                               witnessSum))
      return err::readData;
    storeU64(header + journal::at::witnessSum, witnessSum);
    storeU32(header + journal::at::magic, journal::magic);
    storeU32(header + journal::at::version, journal::version);
    storeU32(header + journal::at::nonce, plan.nonce);
    storeU32(header + journal::at::oldLength, plan.oldLength);
    storeU32(header + journal::at::newLength, plan.newLength);
    storeU32(header + journal::at::sectorCount, static_cast<std::uint32_t>(plan.offsets.size()));
    storeU32(header + journal::at::prefixLength, prefixLength);
    storeU64(header + journal::at::prefixSum, journalStrongSum(plan.nonce, prefix.data(), prefix.size()));
    storeU32(header + journal::at::headerSum, journalSum(plan.nonce, header, journal::headerSummed));
  }
  std::vector<std::uint8_t>& run = plan.run;
  std::vector<std::uint8_t> old;    // old bytes of consecutive sectors
  std::vector<std::uint8_t> fresh;  // and their new ones, when some were spilled
  const bool spilledAny = change.sectors.scratch != INVALID_HANDLE_VALUE;
  const std::vector<std::uint32_t>& offsets = plan.offsets;
  for (std::size_t runFirst = 0; runFirst == 0 || runFirst < offsets.size(); runFirst += runRecords) {
    const std::size_t runEnd = std::min<std::size_t>(offsets.size(), runFirst + runRecords);
    const std::size_t lead = runFirst == 0 ? journal::headerSize : 0;
    run.resize(lead + (runEnd - runFirst) * journal::recordSize);
    std::copy(header, header + lead, run.begin());
    for (std::size_t first = runFirst; first < runEnd;) {
      std::size_t end = first + 1;
      while (end < runEnd && offsets[end] == offsets[end - 1] + sectorSize) ++end;
      const std::uint32_t start = offsets[first];
      const std::uint32_t length =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(end - first) * sectorSize, plan.oldLength - start);
      old.assign(static_cast<std::size_t>(end - first) * sectorSize, 0);
      if (!readOld(file, start, length, old.data())) {
        // Nothing of the database was written: a journal cut short is no journal.
        if (runFirst > 0) journal::cutTo(file.journal, 0);
        return err::readData;
      }
      // What the change leaves in the sectors: their pending bytes, or (a
      // sector a shorter file gives up) the old ones up to the new end.
      // Sectors spilled are read back from the scratch file, a run at once.
      if (spilledAny) {
        fresh = old;
        if (!overlayPending(change.sectors, start, start + static_cast<std::uint64_t>(end - first) * sectorSize,
                            fresh.data())) {
          if (runFirst > 0) journal::cutTo(file.journal, 0);
          return err::readData;
        }
      }
      for (std::size_t i = first; i < end; ++i) {
        const std::uint32_t offset = offsets[i];
        std::uint8_t* record = run.data() + lead + (i - runFirst) * journal::recordSize;
        const std::uint8_t* oldBytes = old.data() + (i - first) * sectorSize;
        storeU32(record + journal::recordAt::offset, offset);
        std::memcpy(record + journal::recordAt::bytes, oldBytes, sectorSize);
        const SectorBytes* pending = spilledAny ? nullptr : pendingAt(change.sectors, offset);
        const std::uint8_t* newBytes =
            spilledAny ? fresh.data() + (i - first) * sectorSize : pending != nullptr ? pending->data() : oldBytes;
        const std::uint32_t kept = plan.newLength > offset ? std::min(sectorSize, plan.newLength - offset) : 0;
        storeU64(record + journal::recordAt::newSum, journalStrongSum(plan.nonce, newBytes, kept));
        for (std::uint32_t piece = 0; piece < journal::pieces; ++piece)
          storeU32(record + journal::recordAt::pieceSums + 4 * piece, journal::pieceSum(plan.nonce, newBytes, kept, piece));
        storeU32(record + journal::recordAt::sum, journalSum(plan.nonce, record, journal::recordSummed));
      }
      first = end;
    }
    // The journal is opened once the first run's old bytes are read: a
    // change that cannot read them leaves nothing beside the database.
    if (ErrorCode code = openJournal(file)) return code;
    const auto at = static_cast<std::uint32_t>(runFirst == 0 ? 0 : journal::headerSize + runFirst * journal::recordSize);
    if (!journal::writeAll(file.journal, at, run.data(), static_cast<std::uint32_t>(run.size()))) {
      const ErrorCode code = writeFailure();
      // The database was not touched: whatever reached the journal
      // describes the file as it still is.
      journal::cutTo(file.journal, 0);
      return code;
    }
  }
  if (!FlushFileBuffers(file.journal)) {
    const ErrorCode code = writeFailure();
    journal::cutTo(file.journal, 0);
    return code;
  }
  if (!plan.oneRun) run = {};
  file.change.state = JournalState::Journaled;
  return err::ok;
}

// Step 2: the database, in runs of consecutive sectors, cut to its new
// length and flushed. On a failure plan says which write failed.
bool writeDatabase(DataFile& file, ChangePlan& plan) {
  TESSRA_ASSERT(file.change.state == JournalState::Journaled);
  const PendingChange& change = file.change;
  std::vector<std::uint8_t> out;
  const std::size_t outLimit = static_cast<std::size_t>(runRecords) * sectorSize;
  for (std::size_t first = 0; first < plan.order.size();) {
    const std::uint32_t start = change.sectors.offsets[plan.order[first]];
    std::uint32_t next = start;
    for (; first < plan.order.size() && change.sectors.offsets[plan.order[first]] == next &&
           next - start < outLimit;
         ++first, next += sectorSize) {
    }
    out.resize(next - start);
    if (!overlayPending(change.sectors, start, next, out.data())) {
      // The scratch file could not be read: nothing of this run was written.
      plan.failure = err::readData;
      return false;
    }
    const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(out.size()), change.length - start);
    const bool written = journal::writeAll(file.handle, start, out.data(), length);
    noteWrite(file.cache, file.handle, start, length, out.data(), written);
    if (!written) {
      plan.failure = writeFailure();
      plan.failedFrom = start;
      plan.failedTo = next;
      return false;
    }
  }
  if (change.length < change.fileLength) {
    const bool cut = journal::cutTo(file.handle, change.length);
    clearCache(file.cache);
    if (!cut) {
      plan.failure = writeFailure();
      return false;
    }
  }
  if (!FlushFileBuffers(file.handle)) {
    plan.failure = writeFailure();
    return false;
  }
  file.change.state = JournalState::DatabaseWritten;
  return true;
}

// Writes the saved sectors back into the database: the count records laid
// out at records, those with an offset in [from, to) when only is true,
// the others when it is false.
bool playRecords(HANDLE database, const std::uint8_t* records, std::size_t count, std::uint32_t oldLength,
                 std::uint32_t from, std::uint32_t to, bool only) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * journal::recordSize;
    const std::uint32_t offset = loadU32(record + journal::recordAt::offset);
    if ((offset >= from && offset < to) != only) continue;
    const std::uint32_t length = std::min(sectorSize, oldLength - offset);
    if (!journal::writeAll(database, offset, record + journal::recordAt::bytes, length)) return false;
  }
  return true;
}

// Plays the journal's records whose offsets are in [from, to) (only), or
// the others: a journal of one run from memory, a longer one read back
// from the journal file, each record checked against its sum and the
// offset it was written for.
bool playSaved(DataFile& file, ChangePlan& plan, std::uint32_t from, std::uint32_t to, bool only) {
  if (plan.oneRun)
    return playRecords(file.handle, plan.run.data() + journal::headerSize, plan.offsets.size(), plan.oldLength, from, to, only);
  std::vector<std::uint8_t> records;
  for (std::size_t first = 0; first < plan.offsets.size(); first += runRecords) {
    const std::size_t count = std::min<std::size_t>(runRecords, plan.offsets.size() - first);
    if (only && (plan.offsets[first + count - 1] < from || plan.offsets[first] >= to)) continue;
    const auto at = static_cast<std::uint32_t>(journal::headerSize + first * journal::recordSize);
    records.resize(count * journal::recordSize);
    if (!journal::readAll(file.journal, at, records.data(), static_cast<std::uint32_t>(records.size()))) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* record = records.data() + i * journal::recordSize;
      if (loadU32(record + journal::recordAt::offset) != plan.offsets[first + i] ||
          loadU32(record + journal::recordAt::sum) != journalSum(plan.nonce, record, journal::recordSummed))
        return false;
    }
    if (!playRecords(file.handle, records.data(), count, plan.oldLength, from, to, only)) return false;
  }
  return true;
}

// Undoes a change whose database writes began, from the sectors the
// journal saved: those of the write that failed first, flushed, so that
// a failure of what follows leaves at most one sector that is neither old
// nor new (the journal on the disk then still belongs to the file); then
// every other one, the file cut to its old length and flushed, and the
// journal emptied. When that fails too the state is Damaged: the journal
// on the disk mends the file at the next opening.
void undoChange(DataFile& file, ChangePlan& plan) {
  TESSRA_ASSERT(file.change.state == JournalState::Journaled || file.change.state == JournalState::DatabaseWritten);
  clearCache(file.cache);
  bool undone = true;
  if (plan.failedTo > plan.failedFrom)
    undone = playSaved(file, plan, plan.failedFrom, plan.failedTo, true) && FlushFileBuffers(file.handle);
  undone = undone && playSaved(file, plan, plan.failedFrom, plan.failedTo, false) &&
           journal::cutTo(file.handle, plan.oldLength) && FlushFileBuffers(file.handle);
  clearCache(file.cache);
  if (!undone) {
    file.change.state = JournalState::Damaged;
    return;
  }
  // A journal that cannot be emptied still belongs to the file, which now
  // holds the old bytes it saved: playing it back changes nothing.
  journal::invalidate(file.journal);
  file.change.state = JournalState::Idle;
}

// Ends a change whose journal was length bytes long: the journal no
// longer checks out once this is flushed. A short journal keeps its length
// and has its header zeroed: overwriting bytes the file already holds
// costs a flush of one sector, where cutting the file (and growing it again
// for the next change) makes the file system commit its own records too.
// A long one is cut, so that a large change leaves no large file behind;
// one written in several runs has its header zeroed and flushed first and
// is cut after. ended tells whether the header no longer checks out in
// what the file holds, flushed or not.
bool retire(HANDLE journalFile, std::size_t length, bool recordsOnDiskOnly, bool& ended) {
  if (length > journal::keptLength && !recordsOnDiskOnly) {
    ended = journal::cutTo(journalFile, 0);
    return ended && FlushFileBuffers(journalFile);
  }
  const std::uint8_t zeros[journal::headerSize] = {};
  ended = journal::writeAll(journalFile, 0, zeros, sizeof zeros);
  if (!ended || !FlushFileBuffers(journalFile)) return false;
  // A journal left long with its header zeroed is no journal.
  if (length > journal::keptLength) journal::cutTo(journalFile, 0);
  return true;
}

// Step 3: the journal retired, the moment the change is done. Once the
// database is written and flushed the change is done whatever happens to
// the journal: when it cannot be retired it is ended another way (emptied,
// or deleted) and the change reported done with file.retireFailed set.
// Only a journal that stays hot in every way undoes the change.
ErrorCode retireJournal(DataFile& file, ChangePlan& plan) {
  TESSRA_ASSERT(file.change.state == JournalState::DatabaseWritten);
  bool ended = false;
  if (retire(file.journal, plan.journalLength, !plan.oneRun, ended)) {
    file.change.state = JournalState::Idle;
    return err::ok;
  }
  if (!ended) ended = journal::cutTo(file.journal, 0);
  if (!ended || !FlushFileBuffers(file.journal)) {
    // Deleting it is the last way to end it; a multi-run undo reads the
    // records back, so the journal is opened again when it stays.
    CloseHandle(file.journal);
    file.journal = INVALID_HANDLE_VALUE;
    if (DeleteFileW(reinterpret_cast<LPCWSTR>(file.journalPath))) {
      ended = true;
    } else if (!ended) {
      file.journal = CreateFileW(reinterpret_cast<LPCWSTR>(file.journalPath), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
  }
  if (ended) {
    file.retireFailed = true;
    file.change.state = JournalState::Idle;
    return err::ok;
  }
  if (file.journal == INVALID_HANDLE_VALUE) {
    file.change.state = JournalState::Damaged;
  } else {
    undoChange(file, plan);
  }
  return err::writeData;
}

void endChange(DataFile& file) {
  forgetSectors(file.change.sectors);
  file.change.depth = 0;
  if (file.change.state != JournalState::Damaged) file.change.state = JournalState::Idle;
}

}  // namespace

namespace journal {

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

bool invalidate(HANDLE journalFile) { return cutTo(journalFile, 0) && FlushFileBuffers(journalFile); }

std::uint32_t pieceSum(std::uint32_t nonce, const std::uint8_t* sector, std::uint32_t length, std::uint32_t piece) {
  const std::uint32_t from = std::min(length, piece * pieceSize);
  const std::uint32_t to = std::min(length, from + pieceSize);
  return static_cast<std::uint32_t>(journalStrongSum(nonce, sector + from, to - from));
}

bool witnessSumOf(const std::vector<std::uint32_t>& offsets, std::uint32_t oldLength, std::uint32_t nonce,
                  const ReadBytes& read, std::uint64_t& sum) {
  std::vector<std::uint8_t> sums;
  std::array<std::uint8_t, sectorSize> bytes{};
  bool readable = true;
  forEachWitness(offsets, oldLength, [&](std::uint32_t witness) {
    const std::uint32_t length = std::min(sectorSize, oldLength - witness);
    readable = readable && read(witness, length, bytes.data());
    std::uint8_t one[8];
    storeU64(one, readable ? journalStrongSum(nonce, bytes.data(), length) : 0);
    sums.insert(sums.end(), one, one + 8);
  });
  sum = journalStrongSum(nonce, sums.data(), sums.size());
  return readable;
}

}  // namespace journal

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

std::uint64_t strongSum(std::uint64_t key0, std::uint64_t key1, const void* bytes, std::size_t length) {
  // SipHash-2-4: two rounds per 8-byte word, four to finish.
  std::uint64_t v0 = key0 ^ 0x736f6d6570736575ull;
  std::uint64_t v1 = key1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key0 ^ 0x6c7967656e657261ull;
  std::uint64_t v3 = key1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  };
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const std::size_t whole = length - length % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = loadU64(p + i);
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(length & 0xFF) << 56;
  for (std::size_t i = 0; i < length % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint32_t pendingBudget() { return budgetSectors * sectorSize; }

void setPendingBudget(std::uint32_t bytes) { budgetSectors = std::max<std::uint32_t>(1, bytes / sectorSize); }

std::uint64_t journalStrongSum(std::uint32_t nonce, const void* bytes, std::size_t length) {
  return strongSum(nonce, journal::magic, bytes, length);
}

void beginFileChange(DataFile& file) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.state == JournalState::Idle || change.state == JournalState::Pending ||
                change.state == JournalState::Damaged);
  TESSRA_ASSERT((change.state == JournalState::Pending) == (change.depth > 0) || change.state == JournalState::Damaged);
  if (change.depth++ > 0) return;
  TESSRA_ASSERT(noSectors(change.sectors));
  if (change.state == JournalState::Idle) change.state = JournalState::Pending;
  change.fileLength = journal::fileLengthOf(file.handle);
  change.length = change.fileLength;
}

void dropFileChange(DataFile& file) {
  TESSRA_ASSERT(file.change.depth > 0);
  TESSRA_ASSERT(file.change.state == JournalState::Pending || file.change.state == JournalState::Damaged);
  if (--file.change.depth > 0) return;
  endChange(file);
}

bool readPending(DataFile& file, std::uint32_t offset, std::uint32_t length, void* destination) {
  const PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  if (end > change.length) return false;
  auto* out = static_cast<std::uint8_t*>(destination);
  // What the file held, then zeros past its old end, then the pending sectors over both.
  const std::uint32_t fileEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, change.fileLength));
  if (offset < fileEnd && !cachedRead(file.cache, file.handle, offset, fileEnd - offset, out)) return false;
  const std::uint32_t zerosFrom = std::max(offset, fileEnd);
  if (zerosFrom < end) std::memset(out + (zerosFrom - offset), 0, static_cast<std::size_t>(end - zerosFrom));
  if (noSectors(change.sectors)) return true;
  return overlayPending(change.sectors, offset, end, out);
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
    if (isPending(change.sectors, static_cast<std::uint32_t>(at)))
      return at <= offset ? 0 : static_cast<std::uint32_t>(at - offset);
  }
  return std::min<std::uint32_t>(limit, first + DataCache::pageSize - offset);
}

ErrorCode writePending(DataFile& file, std::uint32_t offset, std::uint32_t length, const void* source) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  if (change.state == JournalState::Damaged) return err::writeData;
  TESSRA_ASSERT(change.state == JournalState::Pending);
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  if (end > journal::maxFileOffset) return err::writeData;
  const auto* in = static_cast<const std::uint8_t*>(source);
  for (std::uint64_t at = sectorOf(offset); at < end; at += sectorSize) {
    const auto start = static_cast<std::uint32_t>(at);
    const std::uint32_t from = std::max(offset, start);
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, at + sectorSize));
    std::uint32_t slot = slotAt(change.sectors, start);
    SectorBytes* sector = slot == noSlot || change.sectors.cells[slot] == PendingSectors::spilled
                              ? nullptr
                              : &cellAt(change.sectors, change.sectors.cells[slot]);
    if (sector == nullptr) {
      // A sector written in part keeps the rest of what it holds now (a
      // spilled one, what the scratch file holds of it).
      SectorBytes current{};
      const std::uint32_t held = start < change.length ? std::min(sectorSize, change.length - start) : 0;
      if ((from > start || to < start + sectorSize) && held > 0 && !readPending(file, start, held, current.data()))
        return err::readData;
      // Room is made before the sector is added: a spill that fails leaves
      // every pending sector where its bytes are.
      if (ErrorCode code = makeRoom(file)) return code;
      if (slot == noSlot) slot = addSlot(change.sectors, start);
      sector = &giveCell(change.sectors, slot);
      *sector = current;
    }
    std::memcpy(sector->data() + (from - start), in + (from - offset), to - from);
  }
  change.length = std::max<std::uint32_t>(change.length, static_cast<std::uint32_t>(end));
  return err::ok;
}

ErrorCode setPendingLength(DataFile& file, std::uint32_t length) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0 && change.state == JournalState::Pending);
  // Pending sectors past the new end are gone (their cells stay unused
  // until the next spill); a sector across it keeps zeros there.
  PendingSectors& sectors = change.sectors;
  std::vector<std::uint32_t> offsets = std::move(sectors.offsets);
  std::vector<std::uint32_t> cells = std::move(sectors.cells);
  sectors.offsets = {};
  sectors.cells = {};
  sectors.slots = {};
  sectors.dense = {};
  sectors.lastSector = 0;
  for (std::uint32_t k = 0; k < offsets.size(); ++k) {
    if (cells[k] != PendingSectors::spilled) sectors.cellSlots[cells[k]] = noSlot;
    const std::uint32_t start = offsets[k];
    if (start >= length) continue;
    const std::uint32_t slot = addSlot(sectors, start);
    sectors.cells[slot] = cells[k];
    if (cells[k] != PendingSectors::spilled) sectors.cellSlots[cells[k]] = slot;
  }
  const std::uint32_t across = sectorOf(length);
  const std::uint32_t slot = length % sectorSize != 0 ? slotAt(sectors, across) : noSlot;
  if (slot != noSlot) {
    // Read back past the budget by one cell: nothing is left to spill it for.
    SectorBytes* sector = nullptr;
    if (sectors.cells[slot] == PendingSectors::spilled) {
      SectorBytes bytes{};
      if (!overlayPending(sectors, across, across + sectorSize, bytes.data())) return err::readData;
      sector = &giveCell(sectors, slot);
      *sector = bytes;
    } else {
      sector = &cellAt(sectors, sectors.cells[slot]);
    }
    std::fill(sector->begin() + (length - across), sector->end(), 0);
  }
  change.length = length;
  return err::ok;
}

ErrorCode commitFileChange(DataFile& file) {
  PendingChange& change = file.change;
  TESSRA_ASSERT(change.depth > 0);
  TESSRA_ASSERT(change.state == JournalState::Pending || change.state == JournalState::Damaged);
  if (--change.depth > 0) return err::ok;
  if (noSectors(change.sectors) && change.length == change.fileLength) {
    endChange(file);
    return err::ok;
  }
  if (change.state == JournalState::Damaged) {
    endChange(file);
    return err::writeData;
  }
  ChangePlan plan;
  planChange(file, plan);
  // Room the change needs on the disk, should it find the disk full: its
  // journal and what the file grows by.
  file.spaceNeeded = plan.journalLength + (plan.newLength > plan.oldLength ? plan.newLength - plan.oldLength : 0);

  // 1. The journal, and flushed.
  if (ErrorCode code = writeJournal(file, plan)) {
    endChange(file);
    return code;
  }
  // 2. The database, and flushed; 3. the journal retired.
  ErrorCode code = err::ok;
  if (writeDatabase(file, plan)) {
    code = retireJournal(file, plan);
  } else {
    undoChange(file, plan);
    code = plan.failure;
  }
  endChange(file);
  return code;
}

void closeJournal(DataFile& file) {
  TESSRA_ASSERT(!changing(file.change));
  if (file.journal == INVALID_HANDLE_VALUE) return;
  CloseHandle(file.journal);
  file.journal = INVALID_HANDLE_VALUE;
  if (damaged(file.change) || file.journalPath[0] == 0) return;
  DeleteFileW(reinterpret_cast<LPCWSTR>(file.journalPath));
}

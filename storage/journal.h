// Changes to a database, all or nothing and durable once they return.
//
// While a change is under way nothing reaches the file: writeAt puts the
// bytes into pending sectors held in memory (a change larger than the
// memory budget spills the rest into a scratch file, never into the
// database), and readAt sees them over what the file holds, so an
// operation reads back what it wrote. When the
// outermost change ends well, its sectors go to the file through the
// rollback journal (storage/journal_format.h): one journal write (one a
// run of 2,048 sectors for a larger change), one that retires it and three
// flushes, whatever the change's size. A change that fails before that
// point never touched the file and is simply dropped; one that fails while
// the database is being written is played back from the sectors the journal
// saved (a larger change reads them back from the journal file).
//
// The file's journal goes through these states, as a pager's does:
//
//   Idle --beginFileChange--> Pending --commitFileChange: 1. journal
//     written and flushed--> Journaled --2. database written and
//     flushed--> DatabaseWritten --3. journal retired--> Idle
//
//   Pending --dropFileChange, or a failure in step 1--> Idle
//   Journaled, DatabaseWritten --a failure, played back--> Idle
//   Journaled, DatabaseWritten --a failure whose playback fails--> Damaged
//
// Damaged lasts until the file is closed: every change is refused, and the
// journal left on the disk mends the file at the next opening. Each entry
// point checks the state it may be called in.
//
// Invariants:
//  1. In Idle (and Damaged with no change under way) no sector is pending
//     and the file holds everything the program wrote.
//  2. A pending sector starts at a multiple of journal::sectorSize and holds
//     what the file will hold there once the change is done; bytes past
//     `length` are zeros and are never written.
//  3. The read cache holds only what the file holds (never a pending byte).
//  4. Once a database write of a change has been tried and could not be
//     undone, the state is Damaged and no later change is accepted.
//  5. At most pendingBudget() bytes of pending sectors are in memory; a
//     spilled sector's bytes are in the scratch file only, never in a cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/win_types.h"
#include "storage/format.h"
#include "storage/journal_format.h"

struct DataFile;

// The sectors a change has written: kept in the order first written, found
// by their file offset through a hash table while they are few, and
// through a direct table of the file's sectors (4 bytes a sector, the
// sectors then in the order of the file for free) once they are many and
// cover the file densely, as a Sort's do. Their bytes are held in cells of
// blocks that never move once made, at most pendingBudget() bytes of them:
// a change that would hold more spills what it holds into a scratch file
// (each sector at its own file offset, so that runs of the file are runs
// of the scratch file) and reuses the cells. The scratch file is unlinked
// as soon as it is made: the database is not touched before the commit,
// and a crash leaves nothing behind.
struct PendingSectors {
  static constexpr std::uint32_t blockSectors = 64;
  static constexpr std::uint32_t spilled = UINT32_MAX;     // a slot whose bytes are in the scratch file
  using Sector = std::array<std::uint8_t, journal::sectorSize>;
  using Block = std::array<Sector, blockSectors>;
  std::vector<std::uint32_t> offsets;                      // by slot
  std::vector<std::uint32_t> cells;                        // by slot: the cell of its bytes, or spilled
  std::vector<std::uint32_t> cellSlots;                    // by cell in use: its slot (spilled: none)
  std::vector<std::unique_ptr<Block>> blocks;              // cell c: blocks[c / blockSectors]
  std::unordered_map<std::uint32_t, std::uint32_t> slots;  // file offset: slot, while sparse
  std::vector<std::uint32_t> dense;                        // sector number: slot + 1 (0: none), once dense
  std::uint32_t lastSector = 0;                            // the highest sector number held
  HANDLE scratch = INVALID_HANDLE_VALUE;                   // the spilled sectors, once any spilled
  char16_t scratchPath[room::filePath] = {};               // its name while it could not be unlinked
};

// The most bytes of sectors a change holds in memory (16 MB unless set).
std::uint32_t pendingBudget();
// Sets it (at least one sector): tests make a small change spill.
void setPendingBudget(std::uint32_t bytes);

enum class JournalState : std::uint8_t { Idle, Pending, Journaled, DatabaseWritten, Damaged };

struct PendingChange {
  JournalState state = JournalState::Idle;
  int depth = 0;                   // nested beginFileChange calls under way
  std::uint32_t fileLength = 0;    // the file's length when the change began
  std::uint32_t length = 0;        // its length as the change leaves it
  PendingSectors sectors;
};

// Opens (or joins) a change of the file. Every beginFileChange is ended by
// exactly one commitFileChange or dropFileChange; only the outermost does
// anything.
void beginFileChange(DataFile& file);
// Ends the change: the outermost writes what is pending through the
// journal. err::writeData when the journal or the database cannot be
// written or flushed (err::diskFull when the disk was full, with the room
// the change needed in file.spaceNeeded), err::folderReadOnly or
// err::journalNameTaken when no journal can be made beside the database,
// err::readData when what the change needs cannot be read (the file's old
// bytes, or the new ones of a sector it spilled);
// the file is then as it was before the change (or, when even undoing it
// failed, Damaged and mended at the next opening). A change whose database
// was written and flushed is done even when its journal could not be
// retired: err::ok, with file.retireFailed set (until whoever tells the
// user clears it).
ErrorCode commitFileChange(DataFile& file);
// Ends the change and forgets what is pending: the file never saw it.
void dropFileChange(DataFile& file);
// Whether a change is under way.
inline bool changing(const PendingChange& change) { return change.depth > 0; }
// Whether a change could be neither finished nor undone.
inline bool damaged(const PendingChange& change) { return change.state == JournalState::Damaged; }
// Whether the file holds all that a read would see: no change under way,
// or one that has written nothing yet and leaves the length as it was (the
// structure check runs inside the first change, before its first write).
inline bool fileHoldsAll(const PendingChange& change) {
  return !changing(change) || (change.sectors.offsets.empty() && change.length == change.fileLength);
}

// Reads and writes of the file at a file offset while a change is under
// way (primitives.cpp calls them from readAt and writeAt).
bool readPending(DataFile& file, std::uint32_t offset, std::uint32_t length, void* destination);
ErrorCode writePending(DataFile& file, std::uint32_t offset, std::uint32_t length, const void* source);
// Sets the file's length at the end of the change (only tsq's rewriting of
// a whole file makes one shorter). err::readData when a spilled sector
// across the new end cannot be read back.
ErrorCode setPendingLength(DataFile& file, std::uint32_t length);
// The bytes of the pending sector that holds offset, from offset to the
// sector's end or the change's end (available of them), or null when no
// pending sector holds it: what the change wrote there, read where it stands.
const std::uint8_t* pendingSpan(const DataFile& file, std::uint32_t offset, std::uint32_t& available);
// Bytes from offset on that readPending would take from the cache alone:
// up to the first pending sector or the file's old end.
std::uint32_t unpendingRun(const DataFile& file, std::uint32_t offset);

// Closes the journal the file kept open between changes and deletes it
// (it is retired then); a journal left hot by a failure stays for the next
// opening.
void closeJournal(DataFile& file);

// Whole megabytes (at least one) that hold bytes: the room a change needs,
// as it is told.
inline std::uint32_t megabytesFor(std::uint32_t bytes) {
  constexpr std::uint32_t megabyte = 1024 * 1024;
  return bytes / megabyte + (bytes % megabyte != 0 || bytes == 0 ? 1 : 0);
}

// The check sum the journal uses (CRC-32, started from seed).
std::uint32_t journalSum(std::uint32_t seed, const void* bytes, std::size_t length);
// The strong sum that ties a journal to its file (SipHash-2-4 with the key
// key0, key1).
std::uint64_t strongSum(std::uint64_t key0, std::uint64_t key1, const void* bytes, std::size_t length);
// The strong sum of a journal drawn with nonce.
std::uint64_t journalStrongSum(std::uint32_t nonce, const void* bytes, std::size_t length);

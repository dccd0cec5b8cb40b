// Changing a database file all or nothing. The file is held open without
// sharing from the first read to the end, as Tessra holds a database it
// has open, so neither can change it under the other. A database is changed
// in place through its rollback journal, as the program changes it; a new
// file (create, export) is written to a copy beside it, which takes its
// place only once every byte is written and flushed. A failure at any step
// leaves the original as it was.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/tsq/tsq_file.h"

namespace tsq {

struct HeldDatabase {
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;  // the original, held without sharing
  TsqFile file;
  JournalOutcome journal;   // what was found beside it when it was opened
  // The last change was done, but its journal could not be retired.
  bool retireFailed = false;
  // The bytes of disk the last change needed, said when the disk was full.
  std::uint32_t spaceNeeded = 0;

  HeldDatabase() = default;
  HeldDatabase(const HeldDatabase&) = delete;
  HeldDatabase& operator=(const HeldDatabase&) = delete;
  ~HeldDatabase();
};

// Opens path for reading and writing without sharing, undoes an interrupted
// change from its journal, and reads it. err::readData when it cannot be opened or
// read (failure tells whether another program holds it, and what else a
// person is told), err::newerVersion and err::wrongPassword as the layout reader gives them.
ErrorCode holdDatabase(const std::string& path, HeldDatabase& held, OpenFailure& failure,
                       Reading reading = Reading::Whole);

// Writes bytes as the file at path the same way: a copy beside it renamed
// into place. An existing file is replaced only with replace (exists tells
// that it was refused for that), and only while nothing else holds it
// (inUse: Tessra has it open); it is held itself until it is replaced, and
// a change of it that a crash interrupted is undone first (its journal set
// aside when that cannot be), so that no journal is left for the new file.
ErrorCode writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace, bool& exists,
                       bool& inUse);

// The same for contents made as they are written, so that the file need
// never be held in memory whole: contents hands its bytes to put a piece
// at a time (false from put: a write failed, and the rest is wasted work)
// and returns its own failure, which leaves nothing at path and is
// returned as it is. A failed write is err::writeData.
using PutBytes = std::function<bool(std::span<const std::uint8_t> bytes)>;
using FileContents = std::function<ErrorCode(const PutBytes& put)>;
ErrorCode writeNewFile(const std::string& path, const FileContents& contents, bool replace, bool& exists, bool& inUse);

// Replaces the held file's data area by the one contents hands to put,
// front to back after the same header and layout, in place through the
// journal: the file keeps its inode, links, owner and permissions, and
// only the sectors whose bytes differ are written. The new bytes are
// compared with the file's as they come, and never held whole. contents'
// own failure is returned as it is, and err::readData for a read of the
// file's bytes that fails; err::writeData when the journal or the
// file cannot be written or flushed, or the file would grow past
// maxFileSize (err::diskFull, err::folderReadOnly, err::journalNameTaken
// for those causes); the file is then as it was (or mended from the
// journal at its next opening). The file stays held, and contents may read
// it through held.file while it writes: what is put waits for the commit.
// A change done whose journal could not be retired sets held.retireFailed.
ErrorCode replaceDataArea(HeldDatabase& held, const FileContents& contents);

// Whether two paths name one file (through links, hard or symbolic): a
// command never writes its output over its input.
bool sameFile(const std::string& a, const std::string& b);

// Said of a change that was done when its journal could not be retired.
inline constexpr char retireWarning[] =
    "warning: the change is done, but its journal could not be retired (the disk may be failing)";

// The text for a change that failed with code: the system's message, with
// the room it needed when the disk was full.
std::string changeFailure(ErrorCode code, std::uint32_t spaceNeeded);

}  // namespace tsq

// The open tsq file as the store sees it: the handle, where the data area
// starts, the DataHeader held in memory and a read cache over the area.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win_base.h"
#include "storage/data_cache.h"
#include "storage/format.h"
#include "storage/journal.h"
#include "storage/layout.h"
#include "storage/journal_recovery.h"

// The structure check under way in the program's idle time
// (storage/soundness.h); ending it waits for its thread.
struct SoundnessRun;
struct SoundnessRunEnd {
  void operator()(SoundnessRun* run) const;
};

struct DataFile {
  HANDLE handle = INVALID_HANDLE_VALUE;  // opened without sharing; invalid when closed
  char16_t path[room::filePath] = {};    // full path of the open file
  std::uint32_t dataBase = noPosition;   // file offset of the data area
  DataHeader header;                     // written back to data position 0 when changed
  // Whether the data area's structure is sound, checked before the first
  // change after opening: an unsound file is browsed but never changed.
  enum class Soundness : std::uint8_t { Unknown, Sound, Unsound };
  Soundness soundness = Soundness::Unknown;
  // The check made a slice at a time while the program waits for the user,
  // until its verdict is in; soundnessRunFailed once a read failed it, so
  // that idle time does not start it again (the first change walks whole).
  std::unique_ptr<SoundnessRun, SoundnessRunEnd> soundnessRun;
  bool soundnessRunFailed = false;
  DataCache cache;
  // The change under way: what it wrote, not yet in the file, and the
  // state of the journal (Damaged: a change could be neither finished nor
  // undone; the journal left hot beside the database mends it at the next
  // opening, and until then no change is accepted).
  PendingChange change;
  // The rollback journal, kept open (and retired) between changes once the
  // first change made it; closed and deleted when the database closes.
  HANDLE journal = INVALID_HANDLE_VALUE;
  // Where it lies: beside the file itself, whatever link the file was
  // opened through. Empty until it is known.
  char16_t journalPath[room::filePath] = {};
  // Something that is no journal of this file holds the journal's name and
  // could not be set aside: no change can be made.
  bool journalBlocked = false;
  // What opening found there.
  JournalOutcome opened;
  // A change was done, but its journal could not be retired as it should
  // (it was ended another way): a warning, not a failure, kept until it is
  // told.
  bool retireFailed = false;
  // The bytes of disk the last change needed (its journal and what the file
  // grew by), said when the disk was full.
  std::uint32_t spaceNeeded = 0;
};

// Opens path for reading and writing without sharing, undoes an interrupted
// change from its journal, and reads its header and layout; on success the
// file is open and dataBase set. err::readData for a path over its room, a
// file that cannot be opened, or a layout that cannot be read;
// err::newerVersion, err::wrongPassword as the layout reader gives them. On
// failure nothing is open.
ErrorCode openDataFile(DataFile& file, Layout& layout, const char16_t* path, PasswordCheck checkPassword,
                       void* context);

// Closes the file (and the journal it kept) and forgets its header and
// layout. Writes nothing.
void closeDataFile(DataFile& file, Layout& layout);

// Takes a file already open for reading and writing without sharing, its
// journal played back and its layout read (by the caller, up to dataBase),
// as openDataFile leaves it. The caller keeps the handle: releaseDataFile
// gives it back, with the journal closed, without closing it.
void adoptDataFile(DataFile& file, HANDLE handle, const char16_t* path, std::uint32_t dataBase);
void releaseDataFile(DataFile& file);

inline bool damaged(const DataFile& file) { return damaged(file.change); }

// What opening a database does with a journal found beside it: plays back
// one that belongs to the file (the change a crash interrupted is undone),
// deletes one that describes no change that touched it, and sets aside
// (renames) any other, leaving the file as it is. Whoever calls this holds
// the database open without sharing: two programs never look at, play back
// or set aside one journal at once, nor a journal a live change is writing.
#pragma once

#include "platform/win_types.h"
#include "storage/format.h"

enum class JournalFound : std::uint8_t {
  None,        // no journal
  Discarded,   // a retired journal, or one cut short before the database was touched: deleted
  SetAside,    // a journal of another file, or something else under its name: renamed
  PlayedBack,  // a hot journal of this file: the interrupted change undone
};

struct JournalOutcome {
  JournalFound found = JournalFound::None;
  // Where a journal of another file was put (SetAside): the journal's path
  // with ".aside" (and a number) added.
  char16_t asidePath[room::filePath] = {};
  // The journal's name is taken by what is no journal (a folder, a pipe, a
  // link) or by a journal of another file that could not be renamed: no
  // change of the database can be made while it is there.
  bool nameTaken = false;
};

// The journal's path for a database path: the path of the file itself
// (symbolic links resolved, as far as the file exists) followed by
// "-journal". False when it does not fit room.
bool journalPathOf(const char16_t* databasePath, char16_t* journalPath, int room);

// Both names a journal of the database may have: its own, and the one
// earlier versions gave it beside a `.tsq` file (the extension replaced by
// ".tsj"; empty for another name). database gets the file's own path.
struct JournalNames {
  char16_t database[room::filePath] = {};
  char16_t journal[room::filePath] = {};
  char16_t legacy[room::filePath] = {};
};
bool journalNamesOf(const char16_t* databasePath, JournalNames& names);

// Whether anything lies under either name: a reader then takes the
// database's lock as a writer would, to deal with it.
bool journalMayExist(const char16_t* databasePath);

// Opens the database at path without sharing, as dealing with its journal
// needs: for reading and writing when it can be, else for reading
// (writable tells which). INVALID_HANDLE_VALUE when another program holds
// it (the last error is ERROR_SHARING_VIOLATION) or it cannot be opened.
HANDLE openWithoutSharing(const char16_t* path, bool& writable);

// Looks for the journals of the database at path, open as database (for
// reading, and for writing when writable) without sharing. outcome says
// what was found and done. err::readData when a journal that belongs to
// the file must be played back and cannot be (a database open only for
// reading, a failing write), or when one cannot even be read: the
// database must not be read then.
ErrorCode recoverJournal(HANDLE database, bool writable, const char16_t* path, JournalOutcome& outcome);

// Sets the journals of a database aside, whatever they hold: for a file
// about to be replaced whose journal could not be played back, so that it
// is never played onto what takes the name. True when none is left.
bool setJournalsAside(const char16_t* databasePath, JournalOutcome& outcome);

// Before the file at path is replaced by another (a copy put in its place):
// its interrupted change is undone (or its journal set aside when that
// cannot be), so that the file is whole should the replacing fail, and no
// journal of it is left for what takes the name. Nothing is deleted but a
// journal played back. err::inUse when another program holds the file; a
// missing file is no failure.
ErrorCode settleBeforeReplacing(const char16_t* path, JournalOutcome& outcome);

// Deletes what lies under the journal names (files only; a link is removed,
// never followed): for a database that was deleted.
void deleteJournals(const JournalNames& names);

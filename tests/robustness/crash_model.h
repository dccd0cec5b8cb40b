// The crash model the database is held to, as a simulation over what the
// file layer recorded of an operation (writes, resizes, flushes, unlinks of
// the database and its journal):
//  - killed: the process dies just before any recorded event, or in the
//    middle of a write (half of it reached the file); what came before
//    stays, nothing after happens;
//  - power cut: at the same points, each file holds what it held at its
//    last flush, and of what was written to it since, any subset of its
//    512-byte sectors, each old or new in any mix (its length old or new);
//    a file made and never flushed may be empty or hold any of what was
//    written; an unlink (or a rename away) is durable once it returned;
//  - power cut with garbage: as a power cut, and one unflushed sector of
//    either file holds neither its old nor its new bytes but anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emulator.h"

namespace robust {

struct FileImage {
  bool exists = false;
  std::vector<std::uint8_t> bytes;
};

// The two files that matter: the database and its journal (and, laid
// beside them by some tests, a journal under the name earlier versions
// used; no operation writes it).
struct Disk {
  FileImage database;
  FileImage journal;
  FileImage legacy;
};

struct Event {
  platform::RecordedWrite::Kind kind = platform::RecordedWrite::Kind::Write;
  bool journal = false;  // the journal's, else the database's
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// The recorded events of the two files, in order; every other file's are left out.
std::vector<Event> eventsOf(const std::vector<platform::RecordedWrite>& recorded, const std::string& databasePath,
                            const std::string& journalPath);

// The disk after every event applied as it happened.
Disk applied(const Disk& start, const std::vector<Event>& events, std::size_t count);

struct Cut {
  std::string name;
  std::size_t at = 0;    // events that happened before it
  bool powerCut = false;
  Disk disk;
};

// Every cut of the model: after 0..n events killed, each write killed half
// way, and at every point a power cut keeping no unflushed sector, every
// one, and seeds random subsets of them, and one random subset with one
// unflushed sector garbage.
std::vector<Cut> cutsOf(const Disk& start, const std::vector<Event>& events, int seeds);

// What the events cost: the writes to each file (not its resizes) and the flushes.
struct Cost {
  int journalWrites = 0;
  int databaseWrites = 0;
  int flushes = 0;
  std::size_t journalBytes = 0;
};
Cost costOf(const std::vector<Event>& events);

}  // namespace robust

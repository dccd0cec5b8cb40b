// Writing a new order of the record chain into the file: every RecordHeader
// gets the successor the order gives it.
//
// A Sort relinks nearly every record, and only the nextRecord field of a
// header changes. So the relink goes through the headers in the order of
// the file, a run of up to runBytes bytes at a time: it reads the run as
// the file holds it, sets the links that differ and writes back the bytes
// from the run's first changed header to its last. Every sector is then
// written once and in rising order, which keeps the change's pending
// sectors and its journal in file order, and no header is visited twice.
// The states between two writes are never seen: the caller makes the
// relink one change (records/change.h), all or nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/format.h"

struct DataFile;
struct Store;

constexpr std::uint32_t runBytes = 64 * 1024;

// Gives the header at positions[f] the successor next[f], for every f.
// positions is ascending. Headers closer together than a header's size
// overlap, which no sound file has: err::readData, before anything is
// written. err::readData or err::writeData from the reads and writes.
ErrorCode writeLinks(DataFile& file, const std::vector<Position>& positions, const std::vector<Position>& next);

// Whether the RecordHeader memory holds of the current record names the
// record the index puts after it, as every operation that rewrites record
// headers must leave it: a stale successor, written back by the next
// commit or Delete, cuts the chain. Only a loaded record's header is
// memory's own, and the last entry is left out (a hostile chain may run on
// past the count it was loaded to), as is a read-only database, which is
// ordered in memory only. For the checked build's assertions.
bool currentHeaderFollowsIndex(const Store& store);

// Sorting the records by one item's values: the order the Sort command
// gives, and relinking the record chain into it.
//
// The order is that of a quicksort with the first element of each range as
// its pivot, run over the RecordIndex: it is not stable, so the order in
// which records with equal values end up is the one its steps leave them
// in, and that is what a user sees. sortIndex is that algorithm as it
// stands, comparing values read from the file (compareStored); planSort
// reaches the very same order in O(n log n) on every input, also on a
// column already in order or one holding a NaN (equal to every value), by
// ranking the values once and replaying the algorithm's partition steps on
// the ranks.
#pragma once

#include <cstdint>
#include <vector>

#include "records/key_ranks.h"
#include "records/record_set.h"
#include "storage/format.h"

struct Store;

// compareStored's one-value cache: a value and the position it was read from.
struct SortCache {
  FieldValue value{};
  Position position = noPosition;  // none: the cache holds nothing read
};

// The sign of value(a) - value(b) for item itemIndex; a position of none
// stands for the empty value of the item's type.
ErrorCode compareStored(Store& store, SortCache& cache, std::int32_t itemIndex, Position a, Position b,
                        int& result);

// Sorts entries low..high (inclusive) of entries (count in all) by their
// keyPosition values, comparing through compareStored; steps grows by the
// comparisons made, which on a column in order are about n * n / 2. err::memory
// when its stack cannot be had.
ErrorCode sortIndex(Store& store, std::int32_t itemIndex, RecordIndexEntry* entries, std::uint32_t count,
                    std::uint32_t low, std::uint32_t high, std::uint64_t& steps);

// The order of every record by item itemIndex: index lists the records as
// the Sort command orders them, each entry with its keyPosition for the
// item and no list row; filePositions and fileRank give the records in the
// order of the file, which the relink writes in. Nothing changes, in memory
// or in the file. The walks over the records share one budget of steps, as
// opening does: a file whose chains share their entries is err::readData,
// not a walk over the square of its size.
struct SortPlan {
  std::vector<RecordIndexEntry> index;
  // Every record's position, ascending.
  std::vector<Position> filePositions;
  // fileRank[p]: where index[p]'s record stands in filePositions.
  std::vector<std::uint32_t> fileRank;
  // What planning cost: the walk's steps and the ordering's (see
  // quicksortOrder). It stays within a few times n log n on every input.
  std::uint64_t steps = 0;
};
ErrorCode planSort(Store& store, std::int32_t itemIndex, SortPlan& plan);

// Relinks the chain in the file into the plan's order and stores itemIndex
// as the sort item, as one change: the RecordHeaders in the order of the
// file (records/relink.h), then the DataHeader. On success the plan's index
// replaces the RecordIndex and currentEntry follows the current record; on
// failure the file and memory are as they were. The plan's file order is
// spent either way (its memory goes back before the index keeps its copy
// for undoing). A read-only database is ordered in memory only (the index
// and the sort item), never written.
ErrorCode applySort(Store& store, std::int32_t itemIndex, SortPlan& plan);

// The numbers 0..count-1 in the order of their positions, ascending (a
// file written in its order costs no sort): the order in which a walk
// reads the file forward. Empty when memory runs out.
std::vector<std::uint32_t> byPosition(const std::vector<RecordIndexEntry>& entries);

// unorderedRank (records/key_ranks.h) is neither below nor above any other
// rank (a NaN's): the scans of the quicksort stop at it, and as the pivot
// it stops them everywhere.

// The quicksort's order of ranks (equal values, equal ranks): for each
// place, the index into ranks of the element standing there. The quicksort
// runs as it reads while it stays near its usual cost, and the replay
// finishes the columns where it would not. steps, when given, grows by the
// work done: the quicksort's comparisons, and the replay's scans and
// exchanges (each one walk down a tree of the places).
std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks, std::uint64_t* steps = nullptr);
// The replay alone: O(n log n) on every input.
std::vector<std::uint32_t> replayQuicksortOrder(const std::vector<std::uint32_t>& ranks,
                                                std::uint64_t* steps = nullptr);

// Record ids: the identity that lets two copies of one database be told
// apart record by record. A record's id is bits 0 to 30 of its
// RecordHeader's flags, which the phone writes back exactly as it read
// them (and leaves 0 in the records it makes); bit 31 is the phone's
// modified mark and no part of the id. An id is valid when it is not 0 and
// no record before it in chain order has it: a copied record (a second one
// with the id) is another record.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/format.h"
#include "tools/tsq/tsq_file.h"

struct Store;

namespace tsq {

constexpr std::uint32_t idMask = 0x7FFFFFFFu;
inline std::uint32_t recordId(std::uint32_t flags) { return flags & idMask; }

// The ids of one database's records, told in chain order: which are valid,
// which are taken, and ids no record has for new records.
//
//   IdCensus census;  census.add(id) for each record in chain order;  census.close();
//   then census.valid(id) for each record in chain order again, census.fresh() for new ones.
//
// Memory: four bytes for each distinct id, and the ids held by more than one record.
class IdCensus {
 public:
  void add(std::uint32_t id);
  void reserve(std::size_t records) { ids_.reserve(records); }
  // Ends the adding: every add() is counted from here on.
  void close();

  // The next record in chain order has id: whether it is valid. Asked once
  // for each record, in the order they were added.
  bool valid(std::uint32_t id);
  // Whether a record has id (valid or not); 0 is never taken.
  bool taken(std::uint32_t id) const;
  std::uint32_t highest() const { return highest_; }
  // Distinct ids other than 0 (once closed): as many records have a valid id.
  std::size_t distinct() const { return ids_.size(); }
  // Records whose id is not valid.
  std::uint32_t invalidCount() const { return invalid_; }

  // An id no record has and none given before: one above the highest, and
  // once those run out the lowest ones left free. 0 when none is left.
  std::uint32_t fresh();
  // The lowest id no record has and none given before, for records
  // numbered from 1 (not to be mixed with fresh()). 0 when none is left.
  std::uint32_t lowestFree();
  // Counts id as taken from here on, for fresh(): an id given to a record
  // another way (ids of several files merged). Only above the highest.
  void reserveUpTo(std::uint32_t id) {
    if (id > highest_) highest_ = id;
    if (next_ <= highest_ && highest_ < idMask) next_ = highest_ + 1;
  }

 private:
  std::vector<std::uint32_t> ids_;        // sorted and distinct once closed
  std::vector<std::uint32_t> repeated_;   // ids more than one record has, sorted
  std::vector<std::uint32_t> seen_;       // of those, the ones valid() met already
  std::uint32_t highest_ = 0;
  std::uint32_t invalid_ = 0;
  std::uint64_t next_ = 1;                // the next id above the highest
  std::uint32_t gap_ = 1;                 // the next id to try below it
  std::size_t gapAt_ = 0;                 // ids_ below gap_
  bool closed_ = false;
};

// Tells the census the ids of the file's records (walked, streamed or not)
// and closes it.
ErrorCode censusOf(const TsqFile& file, IdCensus& census);

// The same for the records of the store's RecordIndex, read from the file.
ErrorCode censusOf(Store& store, IdCensus& census);

}  // namespace tsq

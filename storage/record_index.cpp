/*
 * Keeps one entry per record in a vector addressed by rank. Inserts grow the capacity in fixed
 * steps, and failed allocations are reported as err::memory instead of thrown. rankOf finds an
 * entry by position with a linear scan.
 */
#include "storage/record_index.h"

#include <new>

RecordIndex::~RecordIndex() = default;

// rank must be below size(); it is not checked.
void RecordIndex::set(std::uint32_t rank, const RecordIndexEntry& entry) { entries_[rank] = entry; }
void RecordIndex::setFlags(std::uint32_t rank, std::uint32_t flags) { entries_[rank].flags = flags; }
void RecordIndex::setListRow(std::uint32_t rank, std::int32_t row) { entries_[rank].listRow = row; }
void RecordIndex::setKeyPosition(std::uint32_t rank, Position keyPosition) { entries_[rank].keyPosition = keyPosition; }

ErrorCode RecordIndex::insert(std::uint32_t rank, const RecordIndexEntry& entry) {
  try {
    // The room is reserved first, in steps of growthStep: a full index of 512 gets a capacity of
    // 1024. Growth is therefore linear rather than geometric.
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + growthStep);
    entries_.insert(entries_.begin() + rank, entry);
  } catch (const std::bad_alloc&) {
    return err::memory;
  }
  return err::ok;
}

void RecordIndex::erase(std::uint32_t rank) {
  entries_.erase(entries_.begin() + rank);
  // When the last entry goes, its memory is released as well.
  if (entries_.empty()) entries_.shrink_to_fit();
}

ErrorCode RecordIndex::assign(const std::vector<RecordIndexEntry>& entries) {
  try {
    entries_ = entries;
  } catch (const std::bad_alloc&) {
    return err::memory;
  }
  return err::ok;
}

void RecordIndex::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
}

std::int32_t RecordIndex::rankOf(Position position) const {
  for (std::uint32_t i = 0; i < size(); ++i)
    if (entries_[i].position == position) return static_cast<std::int32_t>(i);
  return -1;
}

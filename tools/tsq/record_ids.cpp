/*
 * Gathers one database's record ids in two passes. add() collects every id, and close() sorts
 * them, notes the ids held more than once and drops duplicates. valid() then replays chain order
 * so that only the first holder of a repeated id counts. fresh() and lowestFree() hand out ids no
 * record has, and the censusOf overloads feed a file or store into add() and close the census.
 */
#include "tools/tsq/record_ids.h"

#include <algorithm>
#include <cassert>

#include "records/store.h"
#include "storage/record_bytes.h"

namespace tsq {

void IdCensus::add(std::uint32_t id) {
  assert(!closed_);
  if (id == 0) return;
  ids_.push_back(id);
  highest_ = std::max(highest_, id);
}

void IdCensus::close() {
  std::sort(ids_.begin(), ids_.end());
  // The ids are sorted, so equal ones sit together; the back() check keeps each repeated id once
  // in repeated_, which therefore stays sorted.
  for (std::size_t i = 1; i < ids_.size(); ++i)
    if (ids_[i] == ids_[i - 1] && (repeated_.empty() || repeated_.back() != ids_[i])) repeated_.push_back(ids_[i]);
  ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  ids_.shrink_to_fit();
  // Widened to 64 bits: with highest_ at 0x7FFFFFFF, next_ becomes 0x80000000, above idMask, so
  // fresh() turns to lowestFree().
  next_ = std::uint64_t{highest_} + 1;
  closed_ = true;
}

bool IdCensus::valid(std::uint32_t id) {
  assert(closed_);
  bool ok = id != 0;
  if (ok && std::binary_search(repeated_.begin(), repeated_.end(), id)) {
    auto at = std::lower_bound(seen_.begin(), seen_.end(), id);
    ok = at == seen_.end() || *at != id;
    if (ok) seen_.insert(at, id);
  }
  if (!ok) ++invalid_;
  return ok;
}

bool IdCensus::taken(std::uint32_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

std::uint32_t IdCensus::fresh() {
  if (next_ <= idMask) {
    const auto id = static_cast<std::uint32_t>(next_++);
    highest_ = id;
    return id;
  }
  // Every id above the highest is given: the free ones below it, lowest first.
  return lowestFree();
}

std::uint32_t IdCensus::lowestFree() {
  while (gap_ != 0 && gap_ <= idMask) {
    while (gapAt_ < ids_.size() && ids_[gapAt_] < gap_) ++gapAt_;
    const std::uint32_t id = gap_++;
    if (gapAt_ == ids_.size() || ids_[gapAt_] != id) return id;
  }
  return 0;
}

ErrorCode censusOf(const TsqFile& file, IdCensus& census) {
  ErrorCode code = walkRecords(file, [&](const WalkedRecord& walked) { census.add(recordId(walked.header.flags)); });
  census.close();
  return code;
}

ErrorCode censusOf(Store& store, IdCensus& census) {
  ErrorCode code = err::ok;
  for (const RecordIndexEntry& entry : store.records.index) {
    RecordHeader header;
    if ((code = readRecordHeader(store.file, entry.position, header)) != err::ok) break;
    census.add(recordId(header.flags));
  }
  census.close();
  return code;
}

}  // namespace tsq

// The RecordIndex: one RecordIndexEntry per stored record, in the order of
// the record chain. Entries are reached by their rank (0 is the first
// record of the chain); everything that changes the index goes through the
// few operations below, which report a failed allocation as "Memory
// allocation error" instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "storage/format.h"

struct RecordIndexEntry {
  Position position = noPosition;    // the record's RecordHeader
  std::uint32_t flags = 0;           // bit 0: included
  std::int32_t listRow = -1;         // row in the ListView's list box, -1 when not listed
  Position keyPosition = noPosition; // the record's FieldEntry for keyItem
};
constexpr std::uint32_t includedFlag = 1;

inline bool operator==(const RecordIndexEntry& a, const RecordIndexEntry& b) {
  return a.position == b.position && a.flags == b.flags && a.listRow == b.listRow && a.keyPosition == b.keyPosition;
}

class RecordIndex {
 public:
  // Entries the index grows by when it is full.
  static constexpr std::uint32_t growthStep = 512;

  RecordIndex() = default;
  ~RecordIndex();
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  // Entries the index has room for without allocating.
  std::size_t capacity() const { return entries_.capacity(); }

  // The entry at a rank below size().
  const RecordIndexEntry& operator[](std::uint32_t rank) const { return entries_[rank]; }

  void set(std::uint32_t rank, const RecordIndexEntry& entry);
  void setFlags(std::uint32_t rank, std::uint32_t flags);
  void setListRow(std::uint32_t rank, std::int32_t row);
  void setKeyPosition(std::uint32_t rank, Position keyPosition);

  // Puts an entry before the one at rank (rank == size() appends). On
  // failure (27) the index is unchanged.
  [[nodiscard]] ErrorCode insert(std::uint32_t rank, const RecordIndexEntry& entry);
  [[nodiscard]] ErrorCode append(const RecordIndexEntry& entry) { return insert(size(), entry); }
  void erase(std::uint32_t rank);
  // Replaces every entry. On failure (27) the index is unchanged.
  [[nodiscard]] ErrorCode assign(const std::vector<RecordIndexEntry>& entries);
  // Drops every entry and the memory that held them.
  void clear();

  // Rank of the entry of the record at position, -1 when there is none.
  std::int32_t rankOf(Position position) const;

  // A walk in chain order.
  using const_iterator = std::vector<RecordIndexEntry>::const_iterator;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  // The walk from a rank on.
  const_iterator from(std::uint32_t rank) const { return entries_.begin() + rank; }

  std::vector<RecordIndexEntry> toVector() const { return entries_; }

 private:
  std::vector<RecordIndexEntry> entries_;
};

// The RecordIndex: one RecordIndexEntry per stored record, in the order of
// the record chain. Entries are reached by their rank (0 is the first
// record of the chain); everything that changes the index goes through the
// few operations below, which report a failed allocation as "Memory
// allocation error" instead of throwing.
//
// The entries live in leaves of up to leafEntries entries, in chain order,
// with a counted level above them (Fenwick trees of the leaves' counts of
// entries and of included entries): a rank is found in O(log leaves), and
// an insert or erase moves at most one leaf's entries, so a New or a re-key
// at a million records touches a few kilobytes instead of the whole index.
// The included entries are counted the same way, so that the rank of an
// entry among the included ones (a row of the list), and the entry of such
// a rank, are found in O(log leaves) and a walk inside one leaf: nothing is
// renumbered when an entry comes or goes. A walk in order (the iterator,
// or ranks asked one after another) costs O(1) per entry. Loading fills
// every leaf but the last, which keeps the index at 12 bytes per entry.
//
// Undo: between keepUndo() and dropUndo() the index remembers how to put
// itself back (the few inserts, erases and changes an edit makes, or one
// copy of the whole when an operation replaces it all); undo() does so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "storage/format.h"

struct RecordIndexEntry {
  Position position = noPosition;    // the record's RecordHeader
  std::uint32_t flags = 0;           // bit 0: included; bit 1: keyReadableFlag
  Position keyPosition = noPosition; // the record's FieldEntry for keyItem
};
constexpr std::uint32_t includedFlag = 1;
// Memory only: the entry at keyPosition was seen whole in the file, holding
// a value of a known type, when the index was loaded (or its key collected
// by a sort), so the list need not read it again to check it. A new
// keyPosition (setKeyPosition) drops it.
constexpr std::uint32_t keyReadableFlag = 2;

inline bool operator==(const RecordIndexEntry& a, const RecordIndexEntry& b) {
  return a.position == b.position && a.flags == b.flags && a.keyPosition == b.keyPosition;
}

class RecordIndex {
 public:
  // Entries one leaf holds; the index grows by one leaf at a time.
  static constexpr std::uint32_t leafEntries = 512;
  static constexpr std::uint32_t growthStep = leafEntries;

  RecordIndex() = default;
  ~RecordIndex();
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Entries the index has room for without allocating.
  std::size_t capacity() const { return leaves_.size() * std::size_t{leafEntries}; }

  // The entry at a rank below size(). The reference holds until the index
  // next changes.
  const RecordIndexEntry& operator[](std::uint32_t rank) const {
    // Ranks asked one after another stay in the leaf found last.
    if (cached_ && rank - cachedStart_ < leaves_[cachedLeaf_]->count) return leaves_[cachedLeaf_]->entries[rank - cachedStart_];
    const Place place = locate(rank);
    return leaves_[place.leaf]->entries[place.offset];
  }

  void set(std::uint32_t rank, const RecordIndexEntry& entry);
  void setFlags(std::uint32_t rank, std::uint32_t flags);
  void setKeyPosition(std::uint32_t rank, Position keyPosition);

  // The entries whose included flag is set.
  std::uint32_t includedCount() const { return includedCounts_.empty() ? 0 : includedTotal(); }
  // How many included entries come before rank (at most size()).
  std::uint32_t includedBefore(std::uint32_t rank) const;
  // The rank of the included entry that has row included entries before
  // it; size() when there are not that many.
  std::uint32_t includedAt(std::uint32_t row) const;

  // Puts an entry before the one at rank (rank == size() appends). On
  // failure (27) the index is unchanged.
  [[nodiscard]] ErrorCode insert(std::uint32_t rank, const RecordIndexEntry& entry);
  [[nodiscard]] ErrorCode append(const RecordIndexEntry& entry) { return insert(size_, entry); }
  // Takes out the entry at a rank below size(); allocates nothing.
  void erase(std::uint32_t rank);
  // Replaces every entry. On failure (27) the index is unchanged.
  [[nodiscard]] ErrorCode assign(const std::vector<RecordIndexEntry>& entries);
  // Drops every entry and the memory that held them.
  void clear();

  // Rank of the entry of the record at position, -1 when there is none.
  std::int32_t rankOf(Position position) const;

  // A walk in chain order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RecordIndexEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const RecordIndexEntry*;
    using reference = const RecordIndexEntry&;

    const_iterator() = default;
    reference operator*() const { return index_->leaves_[leaf_]->entries[offset_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++offset_ == index_->leaves_[leaf_]->count) {
        ++leaf_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return leaf_ == other.leaf_ && offset_ == other.offset_; }

   private:
    friend class RecordIndex;
    const_iterator(const RecordIndex* index, std::size_t leaf, std::uint32_t offset)
        : index_(index), leaf_(leaf), offset_(offset) {}
    const RecordIndex* index_ = nullptr;
    std::size_t leaf_ = 0;
    std::uint32_t offset_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, leaves_.size(), 0); }
  // The walk from a rank (at most size()) on.
  const_iterator from(std::uint32_t rank) const;

  std::vector<RecordIndexEntry> toVector() const;

  // Starts remembering how to put the index back as it is now.
  void keepUndo();
  // Puts the index back as it was at keepUndo() and stops remembering.
  // 27 when memory to do so could not be had.
  [[nodiscard]] ErrorCode undo();
  // Forgets what keepUndo() remembered.
  void dropUndo();

 private:
  struct Leaf {
    std::uint32_t count = 0;
    std::uint32_t included = 0;  // entries with the included flag
    RecordIndexEntry entries[leafEntries];
  };
  struct Place {
    std::size_t leaf;
    std::uint32_t offset;
  };
  struct UndoStep {
    enum class Kind : std::uint8_t { Inserted, Erased, Changed } kind;
    std::uint32_t rank;
    RecordIndexEntry entry;  // what an erase took out, or what a change replaced
  };

  Place locate(std::uint32_t rank) const;
  RecordIndexEntry& at(std::uint32_t rank);
  void change(std::uint32_t rank, const RecordIndexEntry& entry);
  void add(std::size_t leaf, std::int32_t delta);
  void addIncluded(std::size_t leaf, std::int32_t delta);
  std::uint32_t includedTotal() const {
    std::uint32_t sum = 0;
    for (std::size_t i = leaves_.size(); i > 0; i -= i & (~i + 1)) sum += includedCounts_[i];
    return sum;
  }
  void rebuildCounts();
  void countLastLeaf();
  void removeLeaf(std::size_t leaf);
  void remember(UndoStep::Kind kind, std::uint32_t rank, const RecordIndexEntry& entry);
  [[nodiscard]] bool rememberWhole();

  std::vector<Leaf*> leaves_;
  std::vector<std::uint32_t> counts_;          // Fenwick tree over the leaves' counts, from 1
  std::vector<std::uint32_t> includedCounts_;  // the same over their included entries
  std::uint32_t size_ = 0;
  // The leaf of the last rank found and the rank of its first entry, so
  // that ranks asked in order cost no search.
  mutable std::size_t cachedLeaf_ = 0;
  mutable std::uint32_t cachedStart_ = 0;
  mutable bool cached_ = false;

  bool recording_ = false;
  bool wholeKept_ = false;
  bool undoLost_ = false;
  std::vector<UndoStep> undo_;
  std::vector<RecordIndexEntry> whole_;
};

// The RecordIndex: one RecordIndexEntry per stored record, in the order of
// the record chain. Entries are reached by their rank (0 is the first
// record of the chain); everything that changes the index goes through the
// few operations below, which report a failed allocation as "Memory
// allocation error" instead of throwing.
//
// The entries live in leaves of up to leafEntries entries, in chain order,
// with a counted level above them (Fenwick trees of the leaves' counts of
// entries and of included entries): a rank is found in O(log leaves), and
// an insert or erase rewrites at most one leaf (two when a leaf splits or
// joins a neighbour), so a New or a re-key at a million records touches a
// few kilobytes instead of the whole index. The included entries are
// counted the same way, so that the rank of an entry among the included
// ones (a row of the list), and the entry of such a rank, are found in
// O(log leaves) and a walk inside one leaf: nothing is renumbered when an
// entry comes or goes. A walk in order (the iterator, or ranks asked one
// after another) costs O(1) per entry.
//
// A leaf holds its entries packed, since the index is the one structure of
// the open database that grows with the records: each entry's position as
// an offset from the leaf's lowest one, its keyPosition as a distance from
// its position (a record's key entry is written near its header), and its
// two flags, each field in as many bits as the leaf's largest value needs.
// In a file written in order that is about 3 bytes an entry instead of 12.
// The leaf loading appends to is kept plain (12 bytes an entry) until it
// is full, so that loading packs each entry once. A change that needs wider
// fields than its leaf has repacks that leaf; the fields never narrow
// except when a leaf is packed anew, so that an erase and the undo of a
// change seldom need memory.
//
// Undo: between keepUndo() and dropUndo() the index remembers how to put
// itself back (the few inserts, erases and changes an edit makes, or one
// copy of the whole when an operation replaces it all); undo() does so.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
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

  // The entry at a rank below size(), as a value: the index keeps it packed.
  RecordIndexEntry operator[](std::uint32_t rank) const {
    // Ranks asked one after another stay in the leaf found last.
    if (cached_ && rank - cachedStart_ < leaves_[cachedLeaf_]->count) return near(cachedLeaf_, rank - cachedStart_);
    const Place place = locate(rank);
    return near(place.leaf, place.offset);
  }

  // Changes of one entry. A change that needs wider fields than its leaf
  // holds and cannot have the memory to repack it leaves the entry as it
  // was and is remembered in changeFailure(); setFlags never needs memory.
  void set(std::uint32_t rank, const RecordIndexEntry& entry);
  void setFlags(std::uint32_t rank, std::uint32_t flags);
  void setKeyPosition(std::uint32_t rank, Position keyPosition);
  // Sets every entry's included flag to included[rank] at once (a search
  // marks the whole index): what setFlags on each entry gives, in one walk
  // of the leaves. included holds size() flags; needs no memory.
  void setIncludedAll(const bool* included);
  // err::memory when a change of an entry since keepUndo() could not be
  // made for want of memory (the change that made it must then fail);
  // err::ok otherwise.
  ErrorCode changeFailure() const { return changeFailed_ ? err::memory : err::ok; }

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
  // Takes out the entry at a rank below size(); needs no memory (a leaf
  // left nearly empty joins a neighbour only when that can be had).
  void erase(std::uint32_t rank);
  // Replaces every entry. On failure (27) the index is unchanged.
  [[nodiscard]] ErrorCode assign(const std::vector<RecordIndexEntry>& entries);
  // Drops every entry and the memory that held them.
  void clear();

  // Rank of the entry of the record at position, -1 when there is none.
  std::int32_t rankOf(Position position) const;

  // A walk in chain order; it yields entries as values.
  class const_iterator {
   public:
    struct Arrow {
      RecordIndexEntry entry;
      const RecordIndexEntry* operator->() const { return &entry; }
    };
    using iterator_category = std::forward_iterator_tag;
    using value_type = RecordIndexEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = Arrow;
    using reference = RecordIndexEntry;

    const_iterator() = default;
    reference operator*() const { return index_->near(leaf_, offset_); }
    pointer operator->() const { return Arrow{**this}; }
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

  // Key samples: the values of the key item of some entries, held beside
  // them, so that a search by key narrows its binary search in memory and
  // reads a few keys of the file instead of log2(n). A sample goes with its
  // entry as entries come and go, and is dropped when the entry changes
  // (set, setKeyPosition even to the same position: the value there may
  // have been rewritten); assign and clear drop them all. Samples are
  // learnt only while no change is under way (between keepUndo and
  // dropUndo nothing is learnt), so that a change that fails leaves none
  // of its values behind.
  //
  // Keeps key, the value of item at the entry of rank, when its leaf has
  // room and no sample within keySampleStride entries of it; values that
  // order nothing (a NaN) or too long to hold are not kept. A key of
  // another item than the samples held drops them first.
  void learnKey(std::uint32_t rank, std::int32_t item, const FieldValue& key);
  // Drops every sample.
  void forgetKeys();
  static constexpr std::uint32_t keySampleStride = 64;
  // Narrows [low, high) by the samples of item's keys, the entry of rank
  // skip left out (the bounds then count without it, as skipping it would),
  // for a search whose answer is the first entry whose key is not below:
  // below(value) says whether a key goes before the answer, and must hold
  // for a first run of keys in order and for no key after it.
  template <typename Below>
  void narrowByKeys(std::int32_t item, std::int32_t skip, Below below, std::uint32_t& low, std::uint32_t& high) const;

  // Starts remembering how to put the index back as it is now.
  void keepUndo();
  // Puts the index back as it was at keepUndo() and stops remembering.
  // 27 when memory to do so could not be had.
  [[nodiscard]] ErrorCode undo();
  // Forgets what keepUndo() remembered.
  void dropUndo();

 private:
  // A key sample: the entry's offset in its leaf and the first size bytes
  // of the value's payload, as a FieldValue holds it.
  struct KeySample {
    std::uint16_t offset;
    std::uint8_t valueType;
    std::uint8_t size;
    std::uint8_t bytes[44];
  };
  static constexpr std::uint32_t keySamplesPerLeaf = leafEntries / keySampleStride;
  // Entries packed (packed != null) or plain (plain != null; the leaf
  // loading appends to). Packed, field f of entry k is at bit k * width(f)
  // of that field's region, a region holding leafEntries values: positions
  // (position - base), key codes (0: none, else 1 + the zigzag of
  // keyPosition - position), the included flags, the keyReadable flags.
  struct Leaf {
    std::uint32_t count = 0;
    std::uint32_t included = 0;  // entries with the included flag
    Position base = 0;
    std::uint8_t positionBits = 0;
    std::uint8_t keyBits = 0;
    std::uint32_t words = 0;  // 64-bit words packed holds
    std::uint64_t* packed = nullptr;
    RecordIndexEntry* plain = nullptr;
    // Key samples in order of their offsets; room for keySamplesPerLeaf
    // once the first is learnt.
    KeySample* samples = nullptr;
    std::uint32_t sampleCount = 0;
    ~Leaf();
  };
  struct Place {
    std::size_t leaf;
    std::uint32_t offset;
  };
  // Entry offset of a leaf. A walk in order (the third entry in a row,
  // each after the one asked before) has the leaf's entries decoded whole,
  // once, into a window. Two in a row are no walk: a binary search ends
  // on neighbours, and a key search then looks at the entry after its
  // answer; decoding a whole leaf for them costs more than the search.
  RecordIndexEntry near(std::size_t leaf, std::uint32_t offset) const {
    const Leaf& held = *leaves_[leaf];
    if (held.plain != nullptr) return held.plain[offset];
    if (windowLeaf_ == &held) return window_[offset];
    const bool following = lastLeaf_ == &held && offset == lastOffset_ + 1;
    if (following && lastFollowed_ && fillWindow(held)) return window_[offset];
    lastFollowed_ = following;
    lastLeaf_ = &held;
    lastOffset_ = offset;
    return entryOf(held, offset);
  }
  bool fillWindow(const Leaf& leaf) const;
  // Every change of the entries: what the window holds is gone.
  void touched() {
    windowLeaf_ = nullptr;
    lastLeaf_ = nullptr;
  }
  static void sampleValue(const KeySample& sample, FieldValue& value);
  std::uint32_t leafStart(std::size_t leaf) const {
    std::uint32_t sum = 0;
    for (std::size_t i = leaf; i > 0; i -= i & (~i + 1)) sum += counts_[i];
    return sum;
  }
  // Sample upkeep as entries move within and between leaves.
  static void samplesInserted(Leaf& leaf, std::uint32_t offset);
  static void samplesErased(Leaf& leaf, std::uint32_t offset);
  static void sampleDropped(Leaf& leaf, std::uint32_t offset);
  static void samplesSplit(Leaf& from, Leaf& to, std::uint32_t kept);
  static void samplesJoined(Leaf& into, const Leaf& from, std::uint32_t shift);
  struct UndoStep {
    enum class Kind : std::uint8_t { Inserted, Erased, Changed } kind;
    std::uint32_t rank;
    RecordIndexEntry entry;  // what an erase took out, or what a change replaced
  };

  // A field of at most 56 bits at a bit of the words, read as the 8 bytes
  // from its first one (the words are little-endian, and a packed leaf
  // keeps a word to spare after its last region).
  static std::uint64_t field(const std::uint64_t* words, std::uint64_t bit, unsigned width) {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(words) + (bit >> 3), sizeof value);
    return (value >> (bit & 7)) & ((std::uint64_t{1} << width) - 1);
  }
  static std::uint32_t flag(const std::uint64_t* words, std::uint64_t bit) {
    return static_cast<std::uint32_t>(words[bit >> 6] >> (bit & 63)) & 1;
  }
  static Position keyFrom(Position position, std::uint64_t code) {
    if (code == 0) return noPosition;
    const std::uint64_t zigzag = code - 1;
    const std::uint64_t distance = (zigzag >> 1) ^ (~(zigzag & 1) + 1);
    return static_cast<Position>(position + distance);
  }
  static RecordIndexEntry entryOf(const Leaf& leaf, std::uint32_t k) {
    if (leaf.plain != nullptr) return leaf.plain[k];
    const std::uint64_t* words = leaf.packed;
    const unsigned p = leaf.positionBits;
    const unsigned q = leaf.keyBits;
    const auto position = static_cast<Position>(leaf.base + field(words, std::uint64_t{k} * p, p));
    const std::uint64_t flagsAt = std::uint64_t{leafEntries} * (p + q);
    const std::uint32_t flags = flag(words, flagsAt + k) | flag(words, flagsAt + leafEntries + k) << 1;
    return RecordIndexEntry{position, flags, keyFrom(position, field(words, std::uint64_t{leafEntries} * p + std::uint64_t{k} * q, q))};
  }

  Place locate(std::uint32_t rank) const;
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
  static void decode(const Leaf& leaf, RecordIndexEntry* out);
  static bool fits(const Leaf& leaf, const RecordIndexEntry& entry);
  static void put(Leaf& leaf, std::uint32_t k, const RecordIndexEntry& entry);
  static void encodeSame(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count);
  [[nodiscard]] static bool encodeFresh(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count);
  [[nodiscard]] static bool store(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count);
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
  mutable const Leaf* windowLeaf_ = nullptr;  // the leaf window_ holds decoded
  mutable const Leaf* lastLeaf_ = nullptr;    // the packed entry asked last
  mutable std::uint32_t lastOffset_ = 0;
  mutable bool lastFollowed_ = false;          // ... and it followed the one before
  mutable std::unique_ptr<RecordIndexEntry[]> window_;

  bool recording_ = false;
  bool wholeKept_ = false;
  bool undoLost_ = false;
  bool changeFailed_ = false;
  std::int32_t sampleItem_ = -1;  // the item the key samples are values of
  std::vector<UndoStep> undo_;
  std::vector<RecordIndexEntry> whole_;
};

template <typename Below>
void RecordIndex::narrowByKeys(std::int32_t item, std::int32_t skip, Below below, std::uint32_t& low,
                               std::uint32_t& high) const {
  if (item < 0 || item != sampleItem_ || leaves_.empty()) return;
  // Bounds as ranks of the whole index; only samples compared move them,
  // so any leaves left unvisited cost reads, never a wrong answer.
  std::uint32_t lowRank = 0;
  std::uint32_t highRank = size_;
  const auto view = [&](std::uint32_t rank) {
    return skip >= 0 && rank > static_cast<std::uint32_t>(skip) ? rank - 1 : rank;
  };
  FieldValue value;
  // Returns whether the sample went before the answer; false for a
  // sample of the skipped entry, which bounds nothing.
  const auto visit = [&](std::size_t leaf, const KeySample& sample, bool& usable) {
    const std::uint32_t rank = leafStart(leaf) + sample.offset;
    usable = !(skip >= 0 && rank == static_cast<std::uint32_t>(skip));
    if (!usable) return false;
    sampleValue(sample, value);
    if (below(value)) {
      lowRank = std::max(lowRank, rank + 1);
      return true;
    }
    highRank = std::min(highRank, rank);
    return false;
  };
  // The leaves by their first samples, then the samples of the last leaf
  // whose first one went before the answer.
  std::size_t lo = 0;
  std::size_t hi = leaves_.size();
  std::size_t lastBelow = leaves_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::size_t j = mid;
    while (j < hi && leaves_[j]->sampleCount == 0) ++j;
    bool usable = false;
    if (j < hi && visit(j, leaves_[j]->samples[0], usable)) {
      lastBelow = j;
      lo = j + 1;
    } else {
      hi = mid;
    }
  }
  if (lastBelow < leaves_.size()) {
    const Leaf& leaf = *leaves_[lastBelow];
    for (std::uint32_t k = 1; k < leaf.sampleCount; ++k) {
      bool usable = false;
      if (!visit(lastBelow, leaf.samples[k], usable) && usable) break;
    }
  }
  if (lowRank > highRank) return;  // keys out of order: the search finds what it finds
  low = std::max(low, view(lowRank));
  high = std::min(high, view(highRank));
}

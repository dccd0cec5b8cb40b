#include "records/record_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "storage/checks.h"

namespace {

// Undo steps room is kept for without allocating during a change: an edit
// makes at most a handful.
constexpr std::size_t undoRoom = 16;

std::uint32_t included(const RecordIndexEntry& entry) { return (entry.flags & includedFlag) != 0 ? 1 : 0; }

}  // namespace

RecordIndex::~RecordIndex() {
  for (Leaf* leaf : leaves_) delete leaf;
}

RecordIndex::Leaf::~Leaf() {
  delete[] packed;
  delete[] plain;
  delete[] samples;
}

// ---- Packed leaves -----------------------------------------------------------

namespace {

unsigned bitsFor(std::uint64_t value) { return static_cast<unsigned>(std::bit_width(value)); }

std::uint64_t keyCode(Position position, Position keyPosition) {
  if (keyPosition == noPosition) return 0;
  const std::int64_t distance = static_cast<std::int64_t>(keyPosition) - static_cast<std::int64_t>(position);
  const std::uint64_t zigzag = (static_cast<std::uint64_t>(distance) << 1) ^ static_cast<std::uint64_t>(distance >> 63);
  return zigzag + 1;
}

// Writes fields one after another from a word on; the words start zeroed.
struct BitWriter {
  std::uint64_t* out;
  std::uint64_t held = 0;
  unsigned used = 0;
  void put(std::uint64_t value, unsigned width) {
    held |= value << used;
    used += width;
    if (used >= 64) {
      *out++ = held;
      used -= 64;
      held = used != 0 ? value >> (width - used) : 0;
    }
  }
  void finish() {
    if (used != 0) *out = held;
  }
};

void setField(std::uint64_t* words, std::uint64_t bit, unsigned width, std::uint64_t value) {
  if (width == 0) return;
  const std::uint64_t word = bit >> 6;
  const unsigned shift = static_cast<unsigned>(bit & 63);
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  words[word] = (words[word] & ~(mask << shift)) | (value << shift);
  if (shift + width > 64) {
    const unsigned done = 64 - shift;
    words[word + 1] = (words[word + 1] & ~(mask >> done)) | (value >> done);
  }
}

// Words a packed leaf of these widths takes: a region of leafEntries values
// per field, the two flags one bit each.
std::uint32_t wordsFor(unsigned positionBits, unsigned keyBits) {
  return (RecordIndex::leafEntries * (positionBits + keyBits + 2) + 63) / 64;
}

}  // namespace

void RecordIndex::decode(const Leaf& leaf, RecordIndexEntry* out) {
  if (leaf.plain != nullptr) {
    std::copy_n(leaf.plain, leaf.count, out);
    return;
  }
  // Field by field, each region read in order.
  const std::uint64_t* words = leaf.packed;
  const unsigned p = leaf.positionBits;
  const unsigned q = leaf.keyBits;
  std::uint64_t bit = 0;
  for (std::uint32_t k = 0; k < leaf.count; ++k, bit += p)
    out[k].position = static_cast<Position>(leaf.base + field(words, bit, p));
  bit = std::uint64_t{leafEntries} * p;
  for (std::uint32_t k = 0; k < leaf.count; ++k, bit += q) out[k].keyPosition = keyFrom(out[k].position, field(words, bit, q));
  const std::uint64_t flagsAt = std::uint64_t{leafEntries} * (p + q);
  for (std::uint32_t k = 0; k < leaf.count; ++k)
    out[k].flags = flag(words, flagsAt + k) | flag(words, flagsAt + leafEntries + k) << 1;
}

bool RecordIndex::fillWindow(const Leaf& leaf) const {
  if (!window_) window_.reset(new (std::nothrow) RecordIndexEntry[leafEntries]);
  if (!window_) return false;
  decode(leaf, window_.get());
  windowLeaf_ = &leaf;
  return true;
}

bool RecordIndex::fits(const Leaf& leaf, const RecordIndexEntry& entry) {
  if (leaf.plain != nullptr) return true;
  return entry.position >= leaf.base && bitsFor(entry.position - leaf.base) <= leaf.positionBits &&
         bitsFor(keyCode(entry.position, entry.keyPosition)) <= leaf.keyBits;
}

// Writes entry k of a leaf the entry fits.
void RecordIndex::put(Leaf& leaf, std::uint32_t k, const RecordIndexEntry& entry) {
  TESSRA_ASSERT((entry.flags & ~(includedFlag | keyReadableFlag)) == 0);
  if (leaf.plain != nullptr) {
    leaf.plain[k] = entry;
    return;
  }
  const unsigned p = leaf.positionBits;
  const unsigned q = leaf.keyBits;
  setField(leaf.packed, std::uint64_t{k} * p, p, entry.position - leaf.base);
  setField(leaf.packed, std::uint64_t{leafEntries} * p + std::uint64_t{k} * q, q, keyCode(entry.position, entry.keyPosition));
  const std::uint64_t flagsAt = std::uint64_t{leafEntries} * (p + q);
  setField(leaf.packed, flagsAt + k, 1, (entry.flags & includedFlag) != 0 ? 1 : 0);
  setField(leaf.packed, flagsAt + leafEntries + k, 1, (entry.flags & keyReadableFlag) != 0 ? 1 : 0);
}

// Rewrites a leaf with entries that all fit its fields as they are.
void RecordIndex::encodeSame(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count) {
  TESSRA_ASSERT(count <= leafEntries);
  leaf.count = count;
  leaf.included = 0;
  if (leaf.plain != nullptr) {
    for (std::uint32_t k = 0; k < count; ++k) {
      leaf.plain[k] = entries[k];
      leaf.included += included(entries[k]);
    }
    return;
  }
  // Every bit written afresh, region by region in order.
  std::uint64_t* words = leaf.packed;
  std::fill_n(words, leaf.words + 1, std::uint64_t{0});
  const unsigned p = leaf.positionBits;
  const unsigned q = leaf.keyBits;
  BitWriter positions{words};
  BitWriter keys{words + std::size_t{leafEntries} / 64 * p};
  std::uint64_t* flags = words + std::size_t{leafEntries} / 64 * (p + q);
  for (std::uint32_t k = 0; k < count; ++k) {
    const RecordIndexEntry& entry = entries[k];
    TESSRA_ASSERT(fits(leaf, entry));
    TESSRA_ASSERT((entry.flags & ~(includedFlag | keyReadableFlag)) == 0);
    positions.put(entry.position - leaf.base, p);
    keys.put(keyCode(entry.position, entry.keyPosition), q);
    const std::uint32_t in = included(entry);
    leaf.included += in;
    flags[k >> 6] |= std::uint64_t{in} << (k & 63);
    flags[(leafEntries + k) >> 6] |= std::uint64_t{(entry.flags & keyReadableFlag) != 0 ? 1u : 0u} << (k & 63);
  }
  positions.finish();
  keys.finish();
}

// Packs entries into a leaf with fields as wide as they need; false, the
// leaf as it was, when the memory for them cannot be had.
bool RecordIndex::encodeFresh(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count) {
  TESSRA_ASSERT(count <= leafEntries);
  Position low = count > 0 ? entries[0].position : 0;
  Position high = low;
  std::uint64_t widestKey = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    low = std::min(low, entries[k].position);
    high = std::max(high, entries[k].position);
    widestKey |= keyCode(entries[k].position, entries[k].keyPosition);
  }
  const unsigned p = bitsFor(high - low);
  const unsigned q = bitsFor(widestKey);
  const std::uint32_t words = wordsFor(p, q);
  std::uint64_t* packed = leaf.packed;
  if (packed == nullptr || leaf.words != words) {
    packed = new (std::nothrow) std::uint64_t[words + 1];
    if (packed == nullptr) return false;
  }
  if (packed != leaf.packed) delete[] leaf.packed;
  // entries may be the plain entries themselves: they go once packed.
  RecordIndexEntry* plain = leaf.plain;
  leaf.plain = nullptr;
  leaf.packed = packed;
  leaf.words = words;
  leaf.base = low;
  leaf.positionBits = static_cast<std::uint8_t>(p);
  leaf.keyBits = static_cast<std::uint8_t>(q);
  encodeSame(leaf, entries, count);
  delete[] plain;
  return true;
}

// Rewrites a leaf with entries: in its fields as they are when they fit,
// else packed anew; false, the leaf as it was, when that needs memory that
// cannot be had.
bool RecordIndex::store(Leaf& leaf, const RecordIndexEntry* entries, std::uint32_t count) {
  bool same = true;
  for (std::uint32_t k = 0; k < count && same; ++k) same = fits(leaf, entries[k]);
  if (same) {
    encodeSame(leaf, entries, count);
    return true;
  }
  return encodeFresh(leaf, entries, count);
}

// ---- Counts ----------------------------------------------------------------

void RecordIndex::add(std::size_t leaf, std::int32_t delta) {
  for (std::size_t i = leaf + 1; i < counts_.size(); i += i & (~i + 1))
    counts_[i] += static_cast<std::uint32_t>(delta);
}

void RecordIndex::addIncluded(std::size_t leaf, std::int32_t delta) {
  if (delta == 0) return;
  leaves_[leaf]->included += static_cast<std::uint32_t>(delta);
  for (std::size_t i = leaf + 1; i < includedCounts_.size(); i += i & (~i + 1))
    includedCounts_[i] += static_cast<std::uint32_t>(delta);
}

// The count of a leaf just put at the end, from the counts below it, so
// that loading, which appends leaf after leaf, does not sum every leaf
// again for each. counts_ has room for it.
void RecordIndex::countLastLeaf() {
  const std::size_t i = leaves_.size();
  std::uint32_t sum = leaves_[i - 1]->count;
  std::uint32_t includedSum = leaves_[i - 1]->included;
  const std::size_t low = i & (~i + 1);
  for (std::size_t j = i - 1; j > i - low; j -= j & (~j + 1)) {
    sum += counts_[j];
    includedSum += includedCounts_[j];
  }
  counts_.push_back(sum);
  includedCounts_.push_back(includedSum);
  cached_ = false;
}

// counts_ and includedCounts_ already have room for leaves_.size() + 1
// counts; each leaf's own counts are right.
void RecordIndex::rebuildCounts() {
  counts_.assign(leaves_.size() + 1, 0);
  includedCounts_.assign(leaves_.size() + 1, 0);
  for (std::size_t i = 1; i < counts_.size(); ++i) {
    counts_[i] += leaves_[i - 1]->count;
    includedCounts_[i] += leaves_[i - 1]->included;
    const std::size_t up = i + (i & (~i + 1));
    if (up < counts_.size()) {
      counts_[up] += counts_[i];
      includedCounts_[up] += includedCounts_[i];
    }
  }
  cached_ = false;
}

std::uint32_t RecordIndex::includedBefore(std::uint32_t rank) const {
  if (rank >= size_) return includedCount();
  const Place place = locate(rank);
  std::uint32_t sum = 0;
  for (std::size_t i = place.leaf; i > 0; i -= i & (~i + 1)) sum += includedCounts_[i];
  const Leaf& leaf = *leaves_[place.leaf];
  for (std::uint32_t k = 0; k < place.offset; ++k) sum += included(entryOf(leaf, k));
  return sum;
}

std::uint32_t RecordIndex::includedAt(std::uint32_t row) const {
  if (row >= includedCount()) return size_;
  // The leaf that holds it, down the counted level, then its place there.
  const std::size_t n = leaves_.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t leaf = 0;
  std::uint32_t left = row;
  std::uint32_t rank = 0;
  for (; step > 0; step /= 2) {
    if (leaf + step <= n && includedCounts_[leaf + step] <= left) {
      leaf += step;
      left -= includedCounts_[leaf];
      rank += counts_[leaf];
    }
  }
  const Leaf& here = *leaves_[leaf];
  for (std::uint32_t k = 0; k < here.count; ++k) {
    if (included(entryOf(here, k)) == 0) continue;
    if (left == 0) return rank + k;
    --left;
  }
  return size_;
}

RecordIndex::Place RecordIndex::locate(std::uint32_t rank) const {
  if (cached_) {
    if (rank >= cachedStart_ && rank - cachedStart_ < leaves_[cachedLeaf_]->count)
      return {cachedLeaf_, rank - cachedStart_};
    // The next leaf, for walks by rank.
    const std::uint32_t next = cachedStart_ + leaves_[cachedLeaf_]->count;
    if (rank >= next && cachedLeaf_ + 1 < leaves_.size() && rank - next < leaves_[cachedLeaf_ + 1]->count) {
      cachedLeaf_ += 1;
      cachedStart_ = next;
      return {cachedLeaf_, rank - next};
    }
  }
  const std::size_t n = leaves_.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t leaf = 0;
  std::uint32_t left = rank;
  for (; step > 0; step /= 2) {
    if (leaf + step <= n && counts_[leaf + step] <= left) {
      leaf += step;
      left -= counts_[leaf];
    }
  }
  cachedLeaf_ = leaf;
  cachedStart_ = rank - left;
  cached_ = true;
  return {leaf, left};
}

// ---- Changing entries ------------------------------------------------------

void RecordIndex::change(std::uint32_t rank, const RecordIndexEntry& entry) {
  touched();
  const Place place = locate(rank);
  Leaf& leaf = *leaves_[place.leaf];
  const RecordIndexEntry held = entryOf(leaf, place.offset);
  if (held == entry) return;
  remember(UndoStep::Kind::Changed, rank, held);
  if (entry.position != held.position || entry.keyPosition != held.keyPosition) sampleDropped(leaf, place.offset);
  const auto delta = static_cast<std::int32_t>(included(entry)) - static_cast<std::int32_t>(included(held));
  if (fits(leaf, entry)) {
    put(leaf, place.offset, entry);
  } else {
    RecordIndexEntry entries[leafEntries];
    decode(leaf, entries);
    entries[place.offset] = entry;
    if (!encodeFresh(leaf, entries, leaf.count)) {
      changeFailed_ = true;
      return;
    }
    leaf.included -= static_cast<std::uint32_t>(delta);  // encodeFresh counted it; addIncluded counts it again
  }
  addIncluded(place.leaf, delta);
}

void RecordIndex::set(std::uint32_t rank, const RecordIndexEntry& entry) { change(rank, entry); }

void RecordIndex::setFlags(std::uint32_t rank, std::uint32_t flags) {
  RecordIndexEntry entry = (*this)[rank];
  entry.flags = flags;
  change(rank, entry);
}

void RecordIndex::setKeyPosition(std::uint32_t rank, Position keyPosition) {
  RecordIndexEntry entry = (*this)[rank];
  entry.keyPosition = keyPosition;
  // What was seen at the old key position says nothing of the new one.
  entry.flags &= ~keyReadableFlag;
  // The value at the same position may have been written anew.
  const Place place = locate(rank);
  sampleDropped(*leaves_[place.leaf], place.offset);
  change(rank, entry);
}

void RecordIndex::setIncludedAll(const bool* included) {
  if (recording_ && !wholeKept_) {
    // Each change is a step to undo: one at a time.
    for (std::uint32_t rank = 0; rank < size_; ++rank) {
      const std::uint32_t flags = (*this)[rank].flags;
      setFlags(rank, included[rank] ? flags | includedFlag : flags & ~includedFlag);
    }
    return;
  }
  touched();
  std::uint32_t rank = 0;
  for (Leaf* leaf : leaves_) {
    std::uint32_t count = 0;
    if (leaf->plain != nullptr) {
      for (std::uint32_t k = 0; k < leaf->count; ++k) {
        std::uint32_t& flags = leaf->plain[k].flags;
        flags = included[rank + k] ? flags | includedFlag : flags & ~includedFlag;
        count += included[rank + k] ? 1 : 0;
      }
    } else {
      const std::uint64_t flagsAt = std::uint64_t{leafEntries} * (leaf->positionBits + leaf->keyBits);
      for (std::uint32_t k = 0; k < leaf->count; ++k) {
        const std::uint64_t bit = flagsAt + k;
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
        if (included[rank + k]) {
          leaf->packed[bit >> 6] |= mask;
          count += 1;
        } else {
          leaf->packed[bit >> 6] &= ~mask;
        }
      }
    }
    leaf->included = count;
    rank += leaf->count;
  }
  TESSRA_ASSERT(rank == size_);
  rebuildCounts();
}

ErrorCode RecordIndex::insert(std::uint32_t rank, const RecordIndexEntry& entry) {
  touched();
  if (rank > size_) return internalError();
  if (rank == size_ && !recording_ && !leaves_.empty() && leaves_.back()->count < leafEntries &&
      counts_.size() == leaves_.size() + 1 && fits(*leaves_.back(), entry)) {
    // Appending, as loading does for every record: no entry moves, and the
    // leaf found last still starts where it did.
    Leaf& last = *leaves_.back();
    put(last, last.count, entry);
    last.count += 1;
    add(leaves_.size() - 1, 1);
    addIncluded(leaves_.size() - 1, static_cast<std::int32_t>(included(entry)));
    size_ += 1;
    return err::ok;
  }
  if (recording_ && !wholeKept_ && undo_.size() == undo_.capacity()) {
    // Past the room kept, the step is had before the index changes; the
    // room doubles, so that a change of many inserts (an import) copies
    // its steps a few times, not once every few inserts.
    try {
      undo_.reserve(std::max(undo_.size() * 2, undo_.size() + undoRoom));
    } catch (const std::bad_alloc&) {
      return err::memory;
    }
  }
  // Where the entry goes: the leaf that holds the rank, or the end of the
  // last leaf.
  Place place{0, 0};
  if (!leaves_.empty()) place = rank == size_ ? Place{leaves_.size() - 1, leaves_.back()->count} : locate(rank);
  const bool atEnd = leaves_.empty() || (place.leaf + 1 == leaves_.size() && place.offset == leafEntries);
  if (atEnd || leaves_[place.leaf]->count == leafEntries) {
    // A new leaf: at the end it starts plain with the one entry (as
    // loading fills leaves, packing the one before it), elsewhere it takes
    // the upper half of the full one.
    try {
      // Room by doubling: loading adds leaf after leaf.
      if (leaves_.size() == leaves_.capacity()) leaves_.reserve(std::max<std::size_t>(8, leaves_.size() * 2));
      if (counts_.capacity() < leaves_.size() + 2)
        counts_.reserve(std::max<std::size_t>(leaves_.size() + 2, counts_.capacity() * 2));
      if (includedCounts_.capacity() < leaves_.size() + 2)
        includedCounts_.reserve(std::max<std::size_t>(leaves_.size() + 2, includedCounts_.capacity() * 2));
    } catch (const std::bad_alloc&) {
      return err::memory;
    }
    Leaf* fresh = new (std::nothrow) Leaf;
    if (fresh == nullptr) return err::memory;
    if (atEnd) {
      fresh->plain = new (std::nothrow) RecordIndexEntry[leafEntries];
      if (fresh->plain == nullptr) {
        delete fresh;
        return err::memory;
      }
      fresh->plain[0] = entry;
      fresh->count = 1;
      fresh->included = included(entry);
      // The full leaf before it is packed; kept plain should memory lack.
      if (!leaves_.empty() && leaves_.back()->plain != nullptr)
        static_cast<void>(encodeFresh(*leaves_.back(), leaves_.back()->plain, leaves_.back()->count));
      const bool counted = !leaves_.empty() && counts_.size() == leaves_.size() + 1;
      leaves_.push_back(fresh);
      if (counted) {
        countLastLeaf();
      } else {
        rebuildCounts();
      }
    } else {
      Leaf& here = *leaves_[place.leaf];
      RecordIndexEntry entries[leafEntries + 1];
      decode(here, entries);
      std::copy_backward(entries + place.offset, entries + leafEntries, entries + leafEntries + 1);
      entries[place.offset] = entry;
      const std::uint32_t kept = leafEntries / 2;
      // The upper half packed apart first: should the lower half then lack
      // memory, nothing has changed.
      if (!encodeFresh(*fresh, entries + kept, leafEntries + 1 - kept) || !store(here, entries, kept)) {
        delete fresh;
        return err::memory;
      }
      samplesInserted(here, place.offset);
      samplesSplit(here, *fresh, kept);
      leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(place.leaf + 1), fresh);
      rebuildCounts();
    }
  } else {
    Leaf& target = *leaves_[place.leaf];
    if (target.plain != nullptr) {
      std::copy_backward(target.plain + place.offset, target.plain + target.count, target.plain + target.count + 1);
      target.plain[place.offset] = entry;
      target.count += 1;
      target.included += included(entry);
    } else {
      RecordIndexEntry entries[leafEntries];
      decode(target, entries);
      std::copy_backward(entries + place.offset, entries + target.count, entries + target.count + 1);
      entries[place.offset] = entry;
      if (!store(target, entries, target.count + 1)) return err::memory;
    }
    samplesInserted(target, place.offset);
    add(place.leaf, 1);
    for (std::size_t i = place.leaf + 1; i < includedCounts_.size(); i += i & (~i + 1))
      includedCounts_[i] += included(entry);
  }
  size_ += 1;
  cached_ = false;
  remember(UndoStep::Kind::Inserted, rank, entry);
  return err::ok;
}

void RecordIndex::removeLeaf(std::size_t leaf) {
  delete leaves_[leaf];
  leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(leaf));
}

void RecordIndex::erase(std::uint32_t rank) {
  touched();
  if (rank >= size_) return;
  const Place place = locate(rank);
  Leaf& here = *leaves_[place.leaf];
  RecordIndexEntry entries[2 * leafEntries];
  decode(here, entries);
  remember(UndoStep::Kind::Erased, rank, entries[place.offset]);
  const std::uint32_t gone = included(entries[place.offset]);
  samplesErased(here, place.offset);
  std::copy(entries + place.offset + 1, entries + here.count, entries + place.offset);
  size_ -= 1;
  cached_ = false;
  if (here.count == 1) {
    removeLeaf(place.leaf);
    if (leaves_.empty()) {
      std::vector<Leaf*>().swap(leaves_);
      std::vector<std::uint32_t>().swap(counts_);
      std::vector<std::uint32_t>().swap(includedCounts_);
      return;
    }
    rebuildCounts();
    return;
  }
  // The rest fit the fields they were in.
  const std::uint32_t count = here.count - 1;
  if (here.plain != nullptr) {
    std::copy(here.plain + place.offset + 1, here.plain + here.count, here.plain + place.offset);
    here.count = count;
    here.included -= gone;
  } else {
    encodeSame(here, entries, count);
  }
  add(place.leaf, -1);
  for (std::size_t i = place.leaf + 1; i < includedCounts_.size(); i += i & (~i + 1))
    includedCounts_[i] -= gone;
  // A leaf a quarter full joins a neighbour it fits into, so that erasing
  // many entries gives their room back; when the joined entries need
  // memory that cannot be had, the leaves stay apart.
  if (count >= leafEntries / 4) return;
  const auto join = [&](std::size_t first) {
    Leaf& a = *leaves_[first];
    Leaf& b = *leaves_[first + 1];
    if (a.count + b.count > leafEntries) return false;
    decode(a, entries);
    decode(b, entries + a.count);
    const std::uint32_t shift = a.count;
    if (!store(a, entries, a.count + b.count)) return false;
    samplesJoined(a, b, shift);
    removeLeaf(first + 1);
    rebuildCounts();
    return true;
  };
  if (place.leaf + 1 < leaves_.size() && join(place.leaf)) return;
  if (place.leaf > 0) static_cast<void>(join(place.leaf - 1));
}

ErrorCode RecordIndex::assign(const std::vector<RecordIndexEntry>& entries) {
  touched();
  if (entries.size() > 0xFFFFFFFFu) return err::memory;
  if (!rememberWhole()) return err::memory;
  const auto count = static_cast<std::uint32_t>(entries.size());
  // Full leaves are built apart and take the place of the old.
  const std::size_t leafCount = (entries.size() + leafEntries - 1) / leafEntries;
  std::vector<Leaf*> built;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> includedCounts;
  try {
    built.reserve(leafCount);
    counts.reserve(leafCount + 1);
    includedCounts.reserve(leafCount + 1);
  } catch (const std::bad_alloc&) {
    return err::memory;
  }
  for (std::size_t k = 0; k < entries.size(); k += leafEntries) {
    Leaf* leaf = new (std::nothrow) Leaf;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(leafEntries, entries.size() - k));
    if (leaf == nullptr || !encodeFresh(*leaf, entries.data() + k, n)) {
      delete leaf;
      for (Leaf* made : built) delete made;
      return err::memory;
    }
    built.push_back(leaf);
  }
  for (Leaf* leaf : leaves_) delete leaf;
  leaves_.swap(built);
  counts_.swap(counts);
  includedCounts_.swap(includedCounts);
  size_ = count;
  rebuildCounts();
  return err::ok;
}

void RecordIndex::clear() {
  touched();
  if (size_ > 0 && !rememberWhole()) undoLost_ = true;
  for (Leaf* leaf : leaves_) delete leaf;
  std::vector<Leaf*>().swap(leaves_);
  std::vector<std::uint32_t>().swap(counts_);
  std::vector<std::uint32_t>().swap(includedCounts_);
  size_ = 0;
  cached_ = false;
}

std::int32_t RecordIndex::rankOf(Position position) const {
  std::int32_t rank = 0;
  for (const RecordIndexEntry& entry : *this) {
    if (entry.position == position) return rank;
    ++rank;
  }
  return -1;
}

// ---- Walks -----------------------------------------------------------------

RecordIndex::const_iterator RecordIndex::from(std::uint32_t rank) const {
  if (rank >= size_) return end();
  const Place place = locate(rank);
  return const_iterator(this, place.leaf, place.offset);
}

std::vector<RecordIndexEntry> RecordIndex::toVector() const {
  std::vector<RecordIndexEntry> entries(size_);
  std::size_t k = 0;
  for (const Leaf* leaf : leaves_) {
    decode(*leaf, entries.data() + k);
    k += leaf->count;
  }
  return entries;
}

// ---- Key samples -----------------------------------------------------------

namespace {

// The bytes of a FieldValue's payload its value takes, 0 for a value that
// orders nothing or of no known type.
std::uint32_t payloadBytes(const FieldValue& value) {
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  if (row == nullptr) return 0;
  switch (row->shape) {
    case ValueShape::Integer: return sizeof(value.payload.integer);
    case ValueShape::Real: return std::isnan(value.payload.number) ? 0 : sizeof(value.payload.number);
    case ValueShape::Calendar: return sizeof(value.payload.calendar);
    case ValueShape::Text: {
      const std::uint32_t count = value.payload.text.count;
      if (count == 0 || count > room::valueText || value.payload.text.chars[count - 1] != 0) return 0;
      return static_cast<std::uint32_t>(offsetof(TextValue, chars) + count * sizeof(char16_t));
    }
    case ValueShape::YesNo: return sizeof(value.payload.yesNo);
  }
  return 0;
}

}  // namespace

void RecordIndex::sampleValue(const KeySample& sample, FieldValue& value) {
  value.valueType = sample.valueType;
  std::memcpy(value.payload.bytes, sample.bytes, sample.size);
}

void RecordIndex::learnKey(std::uint32_t rank, std::int32_t item, const FieldValue& key) {
  if (recording_ || rank >= size_ || item < 0) return;
  const std::uint32_t size = payloadBytes(key);
  if (size == 0 || size > sizeof(KeySample::bytes)) return;
  if (item != sampleItem_) {
    forgetKeys();
    sampleItem_ = item;
  }
  const Place place = locate(rank);
  Leaf& leaf = *leaves_[place.leaf];
  if (leaf.sampleCount == keySamplesPerLeaf) return;
  std::uint32_t at = 0;
  for (; at < leaf.sampleCount; ++at) {
    const std::uint32_t offset = leaf.samples[at].offset;
    const std::uint32_t apart = offset > place.offset ? offset - place.offset : place.offset - offset;
    if (apart < keySampleStride) return;
    if (offset > place.offset) break;
  }
  for (std::uint32_t k = at; k < leaf.sampleCount; ++k) {
    const std::uint32_t offset = leaf.samples[k].offset;
    if (offset - place.offset < keySampleStride) return;
  }
  if (leaf.samples == nullptr) leaf.samples = new (std::nothrow) KeySample[keySamplesPerLeaf];
  if (leaf.samples == nullptr) return;
  std::copy_backward(leaf.samples + at, leaf.samples + leaf.sampleCount, leaf.samples + leaf.sampleCount + 1);
  KeySample& sample = leaf.samples[at];
  sample.offset = static_cast<std::uint16_t>(place.offset);
  sample.valueType = key.valueType;
  sample.size = static_cast<std::uint8_t>(size);
  std::memcpy(sample.bytes, key.payload.bytes, size);
  leaf.sampleCount += 1;
}

void RecordIndex::forgetKeys() {
  for (Leaf* leaf : leaves_) {
    delete[] leaf->samples;
    leaf->samples = nullptr;
    leaf->sampleCount = 0;
  }
  sampleItem_ = -1;
}

void RecordIndex::samplesInserted(Leaf& leaf, std::uint32_t offset) {
  for (std::uint32_t k = 0; k < leaf.sampleCount; ++k)
    if (leaf.samples[k].offset >= offset) leaf.samples[k].offset += 1;
}

void RecordIndex::sampleDropped(Leaf& leaf, std::uint32_t offset) {
  for (std::uint32_t k = 0; k < leaf.sampleCount; ++k) {
    if (leaf.samples[k].offset != offset) continue;
    std::copy(leaf.samples + k + 1, leaf.samples + leaf.sampleCount, leaf.samples + k);
    leaf.sampleCount -= 1;
    return;
  }
}

void RecordIndex::samplesErased(Leaf& leaf, std::uint32_t offset) {
  sampleDropped(leaf, offset);
  for (std::uint32_t k = 0; k < leaf.sampleCount; ++k)
    if (leaf.samples[k].offset > offset) leaf.samples[k].offset -= 1;
}

// The samples of entries from kept on go with them to the leaf after;
// dropped should that leaf lack the memory for them.
void RecordIndex::samplesSplit(Leaf& from, Leaf& to, std::uint32_t kept) {
  std::uint32_t first = 0;
  while (first < from.sampleCount && from.samples[first].offset < kept) ++first;
  if (first == from.sampleCount) return;
  to.samples = new (std::nothrow) KeySample[keySamplesPerLeaf];
  if (to.samples != nullptr) {
    for (std::uint32_t k = first; k < from.sampleCount; ++k) {
      to.samples[to.sampleCount] = from.samples[k];
      to.samples[to.sampleCount].offset = static_cast<std::uint16_t>(from.samples[k].offset - kept);
      to.sampleCount += 1;
    }
  }
  from.sampleCount = first;
}

// The samples of a leaf joined after into's entries, shift of them.
void RecordIndex::samplesJoined(Leaf& into, const Leaf& from, std::uint32_t shift) {
  if (from.sampleCount == 0) return;
  if (into.samples == nullptr) into.samples = new (std::nothrow) KeySample[keySamplesPerLeaf];
  if (into.samples == nullptr) return;
  for (std::uint32_t k = 0; k < from.sampleCount && into.sampleCount < keySamplesPerLeaf; ++k) {
    into.samples[into.sampleCount] = from.samples[k];
    into.samples[into.sampleCount].offset = static_cast<std::uint16_t>(from.samples[k].offset + shift);
    into.sampleCount += 1;
  }
}

// ---- Undo ------------------------------------------------------------------

void RecordIndex::keepUndo() {
  undo_.clear();
  whole_.clear();
  wholeKept_ = false;
  undoLost_ = false;
  changeFailed_ = false;
  recording_ = true;
  try {
    undo_.reserve(undoRoom);
  } catch (const std::bad_alloc&) {
    // Each step then tries for its room as it comes.
  }
}

void RecordIndex::remember(UndoStep::Kind kind, std::uint32_t rank, const RecordIndexEntry& entry) {
  if (!recording_ || wholeKept_) return;
  try {
    undo_.push_back(UndoStep{kind, rank, entry});
  } catch (const std::bad_alloc&) {
    undoLost_ = true;
  }
}

// Before an operation that replaces every entry: one copy of the whole is
// cheaper than a step per entry.
bool RecordIndex::rememberWhole() {
  if (!recording_ || wholeKept_) return true;
  try {
    whole_ = toVector();
  } catch (const std::bad_alloc&) {
    return false;
  }
  wholeKept_ = true;
  return true;
}

ErrorCode RecordIndex::undo() {
  if (!recording_) return err::ok;
  recording_ = false;
  ErrorCode result = undoLost_ ? err::memory : err::ok;
  if (wholeKept_) {
    const ErrorCode code = assign(whole_);
    if (code != err::ok) result = code;
  }
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    switch (step->kind) {
      case UndoStep::Kind::Inserted:
        erase(step->rank);
        break;
      case UndoStep::Kind::Erased:
        if (const ErrorCode code = insert(step->rank, step->entry); code != err::ok) result = code;
        break;
      case UndoStep::Kind::Changed:
        if (step->rank < size_) change(step->rank, step->entry);
        break;
    }
  }
  dropUndo();
  return result;
}

void RecordIndex::dropUndo() {
  recording_ = false;
  changeFailed_ = false;
  wholeKept_ = false;
  undoLost_ = false;
  undo_.clear();
  std::vector<RecordIndexEntry>().swap(whole_);
}

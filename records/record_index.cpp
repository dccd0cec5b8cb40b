#include "records/record_index.h"

#include <algorithm>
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
  for (std::uint32_t k = 0; k < place.offset; ++k) sum += included(leaf.entries[k]);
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
    if (included(here.entries[k]) == 0) continue;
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

RecordIndexEntry& RecordIndex::at(std::uint32_t rank) {
  const Place place = locate(rank);
  return leaves_[place.leaf]->entries[place.offset];
}

// ---- Changing entries ------------------------------------------------------

void RecordIndex::change(std::uint32_t rank, const RecordIndexEntry& entry) {
  const Place place = locate(rank);
  RecordIndexEntry& held = leaves_[place.leaf]->entries[place.offset];
  if (held == entry) return;
  remember(UndoStep::Kind::Changed, rank, held);
  const auto delta = static_cast<std::int32_t>(included(entry)) - static_cast<std::int32_t>(included(held));
  held = entry;
  addIncluded(place.leaf, delta);
}

void RecordIndex::set(std::uint32_t rank, const RecordIndexEntry& entry) { change(rank, entry); }

void RecordIndex::setFlags(std::uint32_t rank, std::uint32_t flags) {
  RecordIndexEntry entry = at(rank);
  entry.flags = flags;
  change(rank, entry);
}

void RecordIndex::setKeyPosition(std::uint32_t rank, Position keyPosition) {
  RecordIndexEntry entry = at(rank);
  entry.keyPosition = keyPosition;
  // What was seen at the old key position says nothing of the new one.
  entry.flags &= ~keyReadableFlag;
  change(rank, entry);
}

ErrorCode RecordIndex::insert(std::uint32_t rank, const RecordIndexEntry& entry) {
  if (rank > size_) return internalError();
  if (rank == size_ && !recording_ && !leaves_.empty() && leaves_.back()->count < leafEntries &&
      counts_.size() == leaves_.size() + 1) {
    // Appending, as loading does for every record: no leaf moves, and the
    // leaf found last still starts where it did.
    Leaf& last = *leaves_.back();
    last.entries[last.count] = entry;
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
  if (!leaves_.empty()) {
    if (rank == size_) {
      place = {leaves_.size() - 1, leaves_.back()->count};
    } else {
      place = locate(rank);
    }
  }
  const bool full = leaves_.empty() || leaves_[place.leaf]->count == leafEntries;
  if (full) {
    // A full leaf first gives an entry to a neighbour with room.
    if (!leaves_.empty() && place.leaf + 1 < leaves_.size() && leaves_[place.leaf + 1]->count < leafEntries &&
        place.offset < leafEntries) {
      Leaf& here = *leaves_[place.leaf];
      Leaf& next = *leaves_[place.leaf + 1];
      const auto moved = static_cast<std::int32_t>(included(here.entries[leafEntries - 1]));
      std::memmove(next.entries + 1, next.entries, sizeof(RecordIndexEntry) * next.count);
      next.entries[0] = here.entries[leafEntries - 1];
      next.count += 1;
      std::memmove(here.entries + place.offset + 1, here.entries + place.offset,
                   sizeof(RecordIndexEntry) * (leafEntries - 1 - place.offset));
      here.entries[place.offset] = entry;
      add(place.leaf + 1, 1);
      addIncluded(place.leaf + 1, moved);
      addIncluded(place.leaf, static_cast<std::int32_t>(included(entry)) - moved);
    } else if (!leaves_.empty() && place.leaf > 0 && leaves_[place.leaf - 1]->count < leafEntries) {
      Leaf& here = *leaves_[place.leaf];
      Leaf& previous = *leaves_[place.leaf - 1];
      if (place.offset == 0) {
        previous.entries[previous.count] = entry;
        addIncluded(place.leaf - 1, static_cast<std::int32_t>(included(entry)));
      } else {
        const auto moved = static_cast<std::int32_t>(included(here.entries[0]));
        previous.entries[previous.count] = here.entries[0];
        std::memmove(here.entries, here.entries + 1, sizeof(RecordIndexEntry) * (place.offset - 1));
        here.entries[place.offset - 1] = entry;
        addIncluded(place.leaf - 1, moved);
        addIncluded(place.leaf, static_cast<std::int32_t>(included(entry)) - moved);
      }
      previous.count += 1;
      add(place.leaf - 1, 1);
    } else {
      // A new leaf: at the end it starts empty (as loading fills leaves),
      // elsewhere it takes the upper half of the full one.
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
      // Only a leaf put empty after the last leaves the counts below it as
      // they were.
      const bool appended = !leaves_.empty() && place.offset == leafEntries && place.leaf + 1 == leaves_.size();
      if (leaves_.empty()) {
        leaves_.push_back(fresh);
        place = {0, 0};
      } else if (place.offset == leafEntries) {
        leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(place.leaf + 1), fresh);
        place = {place.leaf + 1, 0};
      } else {
        Leaf& here = *leaves_[place.leaf];
        const std::uint32_t kept = leafEntries / 2;
        fresh->count = leafEntries - kept;
        std::memcpy(fresh->entries, here.entries + kept, sizeof(RecordIndexEntry) * fresh->count);
        for (std::uint32_t k = 0; k < fresh->count; ++k) fresh->included += included(fresh->entries[k]);
        here.included -= fresh->included;
        here.count = kept;
        leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(place.leaf + 1), fresh);
        if (place.offset > kept) place = {place.leaf + 1, place.offset - kept};
      }
      Leaf& target = *leaves_[place.leaf];
      std::memmove(target.entries + place.offset + 1, target.entries + place.offset,
                   sizeof(RecordIndexEntry) * (target.count - place.offset));
      target.entries[place.offset] = entry;
      target.count += 1;
      target.included += included(entry);
      if (appended && counts_.size() == leaves_.size()) {
        countLastLeaf();
      } else {
        rebuildCounts();
      }
    }
  } else {
    Leaf& target = *leaves_[place.leaf];
    if (place.offset < target.count)
      std::memmove(target.entries + place.offset + 1, target.entries + place.offset,
                   sizeof(RecordIndexEntry) * (target.count - place.offset));
    target.entries[place.offset] = entry;
    target.count += 1;
    add(place.leaf, 1);
    addIncluded(place.leaf, static_cast<std::int32_t>(included(entry)));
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
  if (rank >= size_) return;
  const Place place = locate(rank);
  Leaf& here = *leaves_[place.leaf];
  remember(UndoStep::Kind::Erased, rank, here.entries[place.offset]);
  const std::uint32_t gone = included(here.entries[place.offset]);
  std::memmove(here.entries + place.offset, here.entries + place.offset + 1,
               sizeof(RecordIndexEntry) * (here.count - 1 - place.offset));
  here.count -= 1;
  size_ -= 1;
  cached_ = false;
  if (here.count == 0) {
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
  add(place.leaf, -1);
  addIncluded(place.leaf, -static_cast<std::int32_t>(gone));
  // A leaf a quarter full joins a neighbour it fits into, so that erasing
  // many entries gives their room back.
  if (here.count >= leafEntries / 4) return;
  if (place.leaf + 1 < leaves_.size() && here.count + leaves_[place.leaf + 1]->count <= leafEntries) {
    Leaf& next = *leaves_[place.leaf + 1];
    std::memcpy(here.entries + here.count, next.entries, sizeof(RecordIndexEntry) * next.count);
    here.count += next.count;
    here.included += next.included;
    removeLeaf(place.leaf + 1);
    rebuildCounts();
  } else if (place.leaf > 0 && here.count + leaves_[place.leaf - 1]->count <= leafEntries) {
    Leaf& previous = *leaves_[place.leaf - 1];
    std::memcpy(previous.entries + previous.count, here.entries, sizeof(RecordIndexEntry) * here.count);
    previous.count += here.count;
    previous.included += here.included;
    removeLeaf(place.leaf);
    rebuildCounts();
  }
}

ErrorCode RecordIndex::assign(const std::vector<RecordIndexEntry>& entries) {
  if (entries.size() > 0xFFFFFFFFu) return err::memory;
  if (!rememberWhole()) return err::memory;
  const auto count = static_cast<std::uint32_t>(entries.size());
  if (count == size_) {
    // The same number of entries: they are written over the ones held.
    std::size_t k = 0;
    for (Leaf* leaf : leaves_) {
      std::copy(entries.begin() + static_cast<std::ptrdiff_t>(k),
                entries.begin() + static_cast<std::ptrdiff_t>(k + leaf->count), leaf->entries);
      leaf->included = 0;
      for (std::uint32_t e = 0; e < leaf->count; ++e) leaf->included += included(leaf->entries[e]);
      k += leaf->count;
    }
    rebuildCounts();
    return err::ok;
  }
  // Otherwise full leaves are built apart and take the place of the old.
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
    if (leaf == nullptr) {
      for (Leaf* made : built) delete made;
      return err::memory;
    }
    leaf->count = static_cast<std::uint32_t>(std::min<std::size_t>(leafEntries, entries.size() - k));
    std::copy(entries.begin() + static_cast<std::ptrdiff_t>(k),
              entries.begin() + static_cast<std::ptrdiff_t>(k + leaf->count), leaf->entries);
    for (std::uint32_t e = 0; e < leaf->count; ++e) leaf->included += included(leaf->entries[e]);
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
  std::vector<RecordIndexEntry> entries;
  entries.reserve(size_);
  for (const Leaf* leaf : leaves_) entries.insert(entries.end(), leaf->entries, leaf->entries + leaf->count);
  return entries;
}

// ---- Undo ------------------------------------------------------------------

void RecordIndex::keepUndo() {
  undo_.clear();
  whole_.clear();
  wholeKept_ = false;
  undoLost_ = false;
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
  wholeKept_ = false;
  undoLost_ = false;
  undo_.clear();
  std::vector<RecordIndexEntry>().swap(whole_);
}

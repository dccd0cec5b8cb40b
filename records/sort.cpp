#include "records/sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "records/change.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "records/relink.h"
#include "storage/checks.h"
#include "storage/codec.h"
#include "records/open.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "records/store.h"
#include "storage/record_bytes.h"

namespace {

// ---- The quicksort replayed on ranks ---------------------------------------
//
// A partition pass scans up from the left for the first element not below
// the pivot and down from the right for the last one not above it. On
// ranks those are "the first place at or after p whose rank is at least x"
// and "the last place at or before p whose rank is at most x": a tree of
// the minimum and maximum rank over ranges of places answers each in
// O(log n), and an exchange updates two leaves.
//
// An unordered key (a NaN) is neither below nor above anything: it stops
// both scans whatever the pivot, and as the pivot it stops both scans at
// every element. As a leaf it is the widest range (0 up to the largest
// rank), and as a pivot the scans look for a rank of at least 0 and at most
// the largest: one tree answers for both kinds of keys.
struct RankRange {
  std::uint32_t low;
  std::uint32_t high;
};

RankRange rangeOf(std::uint32_t rank) {
  return rank == unorderedRank ? RankRange{0, UINT32_MAX} : RankRange{rank, rank};
}

class RankTree {
 public:
  explicit RankTree(const std::vector<std::uint32_t>& ranks) : n_(ranks.size()), size_(1) {
    while (size_ < n_) size_ *= 2;
    min_.assign(2 * size_, UINT32_MAX);
    max_.assign(2 * size_, 0);
    rank_ = ranks;
    for (std::size_t i = 0; i < n_; ++i) {
      min_[size_ + i] = rangeOf(ranks[i]).low;
      max_[size_ + i] = rangeOf(ranks[i]).high;
    }
    for (std::size_t v = size_ - 1; v >= 1; --v) pull(v);
  }

  std::uint32_t rank(std::size_t place) const { return rank_[place]; }

  void set(std::size_t place, std::uint32_t rank) {
    rank_[place] = rank;
    std::size_t v = size_ + place;
    min_[v] = rangeOf(rank).low;
    max_[v] = rangeOf(rank).high;
    for (v /= 2; v >= 1; v /= 2) pull(v);
  }

  // The first place >= from whose range reaches x or above; n when none.
  std::size_t firstAtLeast(std::size_t from, std::uint32_t x) const {
    if (from >= n_) return n_;
    return descendFirst(1, 0, size_, from, x);
  }

  // The last place <= upTo whose range reaches x or below; SIZE_MAX when none.
  std::size_t lastAtMost(std::size_t upTo, std::uint32_t x) const {
    return descendLast(1, 0, size_, std::min(upTo, n_ - 1), x);
  }

 private:
  void pull(std::size_t v) {
    min_[v] = std::min(min_[2 * v], min_[2 * v + 1]);
    max_[v] = std::max(max_[2 * v], max_[2 * v + 1]);
  }
  // Within node v covering [lo, hi): the first place >= from with max >= x.
  std::size_t descendFirst(std::size_t v, std::size_t lo, std::size_t hi, std::size_t from, std::uint32_t x) const {
    if (hi <= from || lo >= n_ || max_[v] < x) return n_;
    if (hi - lo == 1) return lo;
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t left = descendFirst(2 * v, lo, mid, from, x);
    return left != n_ ? left : descendFirst(2 * v + 1, mid, hi, from, x);
  }
  std::size_t descendLast(std::size_t v, std::size_t lo, std::size_t hi, std::size_t upTo, std::uint32_t x) const {
    if (lo > upTo || lo >= n_ || min_[v] > x) return SIZE_MAX;
    if (hi - lo == 1) return lo;
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t right = descendLast(2 * v + 1, mid, hi, upTo, x);
    return right != SIZE_MAX ? right : descendLast(2 * v, lo, mid, upTo, x);
  }

  std::size_t n_;
  std::size_t size_;
  std::vector<std::uint32_t> rank_;
  std::vector<std::uint32_t> min_;
  std::vector<std::uint32_t> max_;
};

// ---- The quicksort's steps, once ----------------------------------------------
//
// The quicksort with the first element of each range as its pivot, over
// places low..high of count places: the one algorithm behind the order of
// a Sort, whatever holds the keys. Places hold keys that scans compares:
// - pivot(low): the range low.. starts; its first element is the pivot;
// - up(i): from i + 1 on, to the first place whose key is not below the
//   pivot, or count (the scan is bounded by the end of all places only:
//   every element above a range is at least as large as its pivot);
// - down(j): from j - 1 down, to the last place whose key is not above the
//   pivot (the pivot itself stops it);
// - exchange(a, b).
// A scan answers false to stop the sort (a failure, or a budget spent),
// and the sort then answers false. The range pushed last is sorted first.
template <class Scans>
bool quicksortPlaces(Scans& scans, std::size_t count, std::size_t low, std::size_t high,
                     std::vector<std::pair<std::size_t, std::size_t>>& stack) {
  stack.clear();
  if (high <= low) return true;
  stack.emplace_back(low, high);
  while (!stack.empty()) {
    const auto [lo, hi] = stack.back();
    stack.pop_back();
    scans.pivot(lo);
    std::size_t i = lo;
    std::size_t j = hi + 1;
    for (;;) {
      if (!scans.up(i) || !scans.down(j)) return false;
      if (j > i && i < count) {
        scans.exchange(i, j);
        continue;
      }
      scans.exchange(lo, j);
      if (j > lo + 1) stack.emplace_back(lo, j - 1);
      if (hi > j + 1) stack.emplace_back(j + 1, hi);
      break;
    }
  }
  return true;
}

}  // namespace

namespace {

// The keys the quicksort moves about, each carrying the index of its rank,
// so that an exchange moves one element: a plain rank in the high half of
// a number and its index in the low half, or a range of ranks (an
// unordered key's spreads over every rank) with its index.
struct RangedKey {
  RankRange range;
  std::uint32_t index;
};
std::uint32_t lowOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t highOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t indexOf(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
std::uint32_t lowOf(const RangedKey& key) { return key.range.low; }
std::uint32_t highOf(const RangedKey& key) { return key.range.high; }
std::uint32_t indexOf(const RangedKey& key) { return key.index; }

// The quicksort itself, run on the keys, as long as it keeps to steps
// (comparisons) steps: on most columns it finishes in a small part of the
// replay's time. False when it runs out (a column in order or close to it,
// where a first-element pivot turns quadratic). taken counts the
// comparisons made.
template <class Key>
bool quicksortKeys(std::vector<Key>& keys, std::uint64_t steps, std::vector<std::uint32_t>& order,
                   std::uint64_t& taken) {
  const std::size_t n = keys.size();
  // The keys read as the scans of comparisons would.
  struct Scans {
    std::vector<Key>& key;
    std::uint64_t& steps;
    std::uint64_t& taken;
    std::size_t n;
    std::uint32_t pivotLow = 0;
    std::uint32_t pivotHigh = 0;
    std::size_t upScanned = 0;
    void pivot(std::size_t low) {
      pivotLow = lowOf(key[low]);
      pivotHigh = highOf(key[low]);
    }
    bool up(std::size_t& i) {
      const std::size_t from = i;
      do ++i;
      while (i != n && highOf(key[i]) < pivotLow);
      upScanned = i - from;
      return true;
    }
    bool down(std::size_t& j) {
      const std::size_t to = j;
      do --j;
      while (pivotHigh < lowOf(key[j]));
      const std::uint64_t scanned = upScanned + (to - j);
      taken += scanned;
      if (scanned > steps) return false;
      steps -= scanned;
      return true;
    }
    void exchange(std::size_t a, std::size_t b) { std::swap(key[a], key[b]); }
  } scans{keys, steps, taken, n};
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  if (n > 1 && !quicksortPlaces(scans, n, 0, n - 1, stack)) return false;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = indexOf(keys[i]);
  return true;
}

bool directQuicksort(const std::vector<std::uint32_t>& ranks, std::uint64_t steps, std::vector<std::uint32_t>& order,
                     std::uint64_t& taken) {
  const std::size_t n = ranks.size();
  if (std::find(ranks.begin(), ranks.end(), unorderedRank) == ranks.end()) {
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = std::uint64_t{ranks[i]} << 32 | i;
    return quicksortKeys(keys, steps, order, taken);
  }
  std::vector<RangedKey> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = RangedKey{rangeOf(ranks[i]), static_cast<std::uint32_t>(i)};
  return quicksortKeys(keys, steps, order, taken);
}

}  // namespace

std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks, std::uint64_t* steps) {
  // A quicksort of random keys compares about 1.4 n log2 n times; a few
  // times that and the replay, whose cost never grows faster, takes over.
  const std::size_t n = ranks.size();
  std::uint64_t log2n = 1;
  while ((std::size_t{1} << log2n) < n) ++log2n;
  std::vector<std::uint32_t> order;
  std::uint64_t taken = 0;
  const bool done = directQuicksort(ranks, 8 * static_cast<std::uint64_t>(n) * log2n + 64, order, taken);
  if (steps != nullptr) *steps += taken;
  if (done) return order;
  return replayQuicksortOrder(ranks, steps);
}

std::vector<std::uint32_t> replayQuicksortOrder(const std::vector<std::uint32_t>& ranks, std::uint64_t* steps) {
  const std::size_t n = ranks.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n < 2) return order;
  // Each scan is one descent of the tree, each exchange two updates.
  struct Scans {
    RankTree tree;
    std::vector<std::uint32_t>& order;
    std::uint64_t taken = 0;
    RankRange pivotRange{};
    std::size_t low = 0;
    void pivot(std::size_t at) {
      low = at;
      pivotRange = rangeOf(tree.rank(at));
    }
    bool up(std::size_t& i) {
      taken += 4;
      i = tree.firstAtLeast(i + 1, pivotRange.low);
      return true;
    }
    bool down(std::size_t& j) {
      j = tree.lastAtMost(j - 1, pivotRange.high);
      TESSRA_ASSERT(j != SIZE_MAX && j >= low);
      return true;
    }
    void exchange(std::size_t a, std::size_t b) {
      std::swap(order[a], order[b]);
      const std::uint32_t ra = tree.rank(a);
      tree.set(a, tree.rank(b));
      tree.set(b, ra);
    }
  } scans{RankTree(ranks), order};
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  quicksortPlaces(scans, n, 0, n - 1, stack);
  if (steps != nullptr) *steps += scans.taken;
  return order;
}

ErrorCode compareStored(Store& store, SortCache& cache, std::int32_t itemIndex, Position a, Position b,
                        int& result) {
  result = 0;
  if (a == noPosition && b == noPosition) return err::ok;
  if (a != noPosition && a == cache.position) return compareValue(store.file, cache.value, b, result);
  if (b == noPosition) {
    cache.value = store.current.value[itemIndex];
    cache.value.next = noPosition;
    resetValue(cache.value);
    cache.position = noPosition;
  } else if (b != cache.position) {
    ErrorCode code = readFieldValue(store.file, b, cache.value);
    if (code != err::ok) {
      cache.position = noPosition;
      return code;
    }
    cache.position = b;
  }
  ErrorCode code = compareValue(store.file, cache.value, a, result);
  result = -result;
  return code;
}

ErrorCode sortIndex(Store& store, std::int32_t itemIndex, RecordIndexEntry* entries, std::uint32_t count,
                    std::uint32_t low, std::uint32_t high, std::uint64_t& steps) {
  if (high <= low) return err::ok;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  try {
    stack.reserve(static_cast<std::size_t>(high - low));
  } catch (const std::bad_alloc&) {
    return err::memory;
  }
  // The values stored at the entries' key positions, compared through
  // compareStored's one-value cache: the pivot is the second operand of
  // every upward comparison and the first of every downward one, so it is
  // read once per pass.
  struct Scans {
    Store& store;
    std::int32_t itemIndex;
    RecordIndexEntry* entries;
    std::size_t count;
    std::uint64_t& steps;
    SortCache cache;
    ErrorCode code = err::ok;
    std::size_t low = 0;
    void pivot(std::size_t at) { low = at; }
    bool up(std::size_t& i) {
      int result = 0;
      do {
        ++i;
        if (i == count) break;
        ++steps;
        code = compareStored(store, cache, itemIndex, entries[i].keyPosition, entries[low].keyPosition, result);
      } while (code == err::ok && result < 0);
      return code == err::ok;
    }
    bool down(std::size_t& j) {
      int result = 0;
      do {
        --j;
        ++steps;
        code = compareStored(store, cache, itemIndex, entries[low].keyPosition, entries[j].keyPosition, result);
      } while (code == err::ok && result < 0);
      return code == err::ok;
    }
    void exchange(std::size_t a, std::size_t b) { std::swap(entries[a], entries[b]); }
  } scans{store, itemIndex, entries, count, steps, SortCache{}};
  quicksortPlaces(scans, count, low, high, stack);
  return scans.code;
}

std::vector<std::uint32_t> byPosition(const std::vector<RecordIndexEntry>& entries) {
  return inFileOrder(static_cast<std::uint32_t>(entries.size()),
                     [&](std::uint32_t k) { return entries[k].position; });
}

namespace {

// The key of every record read record by record in index order, each
// header, key entry and value where readRecordHeader, findKeyField and
// readFieldValue find it: the first failure is that of the first damaged
// record in index order.
ErrorCode collectKeys(Store& store, std::int32_t itemIndex, SortPlan& plan, KeyRanks& keys, StepBudget& budget) {
  FieldValue value = store.current.value[itemIndex];
  const auto n = static_cast<std::uint32_t>(plan.index.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    RecordIndexEntry& entry = plan.index[i];
    RecordHeader header;
    ErrorCode code = budget.take() ? readRecordHeader(store.file, entry.position, header) : err::readData;
    if (code == err::ok) code = findKeyField(store, header.firstField, itemIndex, entry.keyPosition, &budget);
    if (code == err::ok && entry.keyPosition != noPosition) code = readFieldValue(store.file, entry.keyPosition, value);
    if (code != err::ok) return code;
    if (entry.keyPosition == noPosition) resetValue(value);
    keys.set(i, value);
  }
  return err::ok;
}

// collectKeys visiting the records in the order of their places in the
// file (byFile), a run of it at a time (ReadWindow): headers, entry headers
// and key values the window holds are decoded where they stand, anything
// else is read as collectKeys reads it. done stays false when the walk
// cannot be made this way or meets anything that is not sound (collectKeys
// then answers); 15 when the file cannot be read.
ErrorCode collectKeysInFileOrder(Store& store, std::int32_t itemIndex, SortPlan& plan,
                                 const std::vector<std::uint32_t>& byFile, KeyRanks& keys, StepBudget& budget,
                                 bool& done) {
  done = false;
  if (!windowWalkUsable(store.file)) return err::ok;
  ReadWindow window;
  if (!reserveWindow(window)) return err::ok;
  const LayoutItem& item = store.layout.items[itemIndex];
  FieldValue value = store.current.value[itemIndex];
  for (std::uint32_t i : byFile) {
    RecordIndexEntry& entry = plan.index[i];
    if (!budget.take()) return err::ok;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t available = 0;
    if (ErrorCode code = windowAtRecord(store.file, window, entry.position, bytes, available)) return code;
    if (bytes == nullptr || available < recordHeaderSize) return err::ok;
    const RecordHeader header = decodeRecordHeader(bytes);
    // The record's bytes in the window: its entries usually follow it there.
    const std::uint8_t* const record = bytes;
    const std::uint32_t recordBytes = available;
    // The key entry: the first whose type and fieldId are the item's.
    entry.keyPosition = noPosition;
    const std::uint8_t* key = nullptr;
    ChainWalk walk(store.file);
    for (Position at = header.firstField; at != noPosition;) {
      if (!walk.step(at) || !budget.take()) return err::ok;
      std::uint8_t copied[fieldHeaderSize];
      const std::uint8_t* entryHeader = nullptr;
      if (at >= entry.position && at - entry.position < recordBytes) {
        entryHeader = record + (at - entry.position);
        available = recordBytes - (at - entry.position);
      } else {
        entryHeader = windowBytesAt(store.file, window, at, available);
      }
      if (entryHeader == nullptr || available < fieldHeaderSize) {
        if (readAt(store.file, at, fieldHeaderSize, copied) != err::ok) return err::ok;
        entryHeader = copied;
        available = 0;
      }
      if (decodeEntryValueType(entryHeader) == item.valueType && decodeEntryFieldId(entryHeader) == item.fieldId) {
        entry.keyPosition = at;
        if (entryHeader != copied) key = entryHeader;
        break;
      }
      at = decodeEntryNext(entryHeader);
    }
    if (entry.keyPosition == noPosition) {
      resetValue(value);
    } else if (key != nullptr && wholeEntrySize(key, available) != 0) {
      decodeWholeEntry(key, value);
    } else if (readFieldValue(store.file, entry.keyPosition, value) != err::ok) {
      return err::ok;
    }
    keys.set(i, value);
  }
  done = true;
  return err::ok;
}

}  // namespace

ErrorCode planSort(Store& store, std::int32_t itemIndex, SortPlan& plan) {
  if (itemIndex < 0 || itemIndex >= store.layout.itemCount) return internalError();
  const std::uint32_t n = store.file.header.recordCount;
  if (store.records.index.size() != n) return internalError();
  plan = SortPlan{};
  plan.index = store.records.index.toVector();
  const std::vector<std::uint32_t> byFile = byPosition(plan.index);
  if (byFile.size() != n) return err::memory;

  KeyRanks keys(static_cast<ValueType>(store.layout.items[itemIndex].valueType));
  keys.resize(n);
  // One budget for every record's walk, as opening and the SearchButtons
  // have: chains that share their entries must not multiply the cost.
  const std::uint32_t budgetSteps = dataAreaSize(store.file) / freeBlockSize;
  StepBudget budget{budgetSteps};
  bool done = false;
  if (ErrorCode code = collectKeysInFileOrder(store, itemIndex, plan, byFile, keys, budget, done)) return code;
  if (!done) {
    budget = StepBudget{budgetSteps};
    keys.clear();
    keys.resize(n);
    if (ErrorCode code = collectKeys(store, itemIndex, plan, keys, budget)) return code;
  }
  plan.steps += budgetSteps - budget.left;

  std::vector<std::uint32_t> order;
  if (n < 2) {
    order.assign(n, 0);
  } else {
    std::vector<std::uint32_t> ranks = keys.ranks();
    keys = KeyRanks(keys.type);  // its memory back before the ordering's
    order = quicksortOrder(ranks, &plan.steps);
  }
  // Where each record stands in the file, for the relink.
  std::vector<std::uint32_t> fileRankOf(n);
  plan.filePositions.resize(n);
  for (std::uint32_t f = 0; f < n; ++f) {
    fileRankOf[byFile[f]] = f;
    plan.filePositions[f] = plan.index[byFile[f]].position;
  }
  std::vector<RecordIndexEntry> index(n);
  plan.fileRank.resize(n);
  for (std::uint32_t p = 0; p < n; ++p) {
    index[p] = plan.index[order[p]];
    plan.fileRank[p] = fileRankOf[order[p]];
  }
  plan.index = std::move(index);
  return err::ok;
}

ErrorCode applySort(Store& store, std::int32_t itemIndex, SortPlan& plan) {
  const auto n = static_cast<std::uint32_t>(plan.index.size());
  if (n != store.file.header.recordCount || plan.filePositions.size() != n || plan.fileRank.size() != n)
    return internalError();
  const Position current = store.current.currentRecord;
  std::int32_t currentEntry = -1;
  for (std::uint32_t i = 0; i < n; ++i)
    if (plan.index[i].position == current) currentEntry = static_cast<std::int32_t>(i);
  if (current != noPosition && currentEntry < 0) return internalError();

  if (store.layout.readOnly) {
    // A read-only database is never written: the order orders what is
    // shown, and the sort item in memory lets the key search follow it.
    if (ErrorCode code = store.records.index.assign(plan.index)) return code;
    store.current.currentEntry = currentEntry;
    store.file.header.sortItem = static_cast<std::uint32_t>(itemIndex);
    return err::ok;
  }

  // Every record's new successor, by its place in the file.
  std::vector<Position> next(n);
  for (std::uint32_t p = 0; p < n; ++p) next[plan.fileRank[p]] = p + 1 < n ? plan.index[p + 1].position : noPosition;

  beginChange(store);
  ErrorCode code = writeLinks(store.file, plan.filePositions, next);
  // Their memory back before the index keeps its copy for undoing.
  std::vector<Position>().swap(next);
  std::vector<Position>().swap(plan.filePositions);
  std::vector<std::uint32_t>().swap(plan.fileRank);
  if (code == err::ok) {
    store.file.header.firstRecord = n > 0 ? plan.index[0].position : noPosition;
    store.file.header.sortItem = static_cast<std::uint32_t>(itemIndex);
    code = writeDataHeader(store.file);
  }
  if (code == err::ok) code = store.records.index.assign(plan.index);
  if (code == err::ok && currentEntry >= 0) {
    // The relink rewrote the current record's header too. The next commit
    // or Delete of it writes the header memory holds: with the old
    // successor it would cut the new chain there (or loop it back).
    RecordHeader header;
    code = readRecordHeader(store.file, current, header);
    RecordHeader& held = store.current.header;
    held.nextRecord = header.nextRecord;
    held.firstField = header.firstField;
    held.flags = header.flags & ~modifiedFlag;
  }
  if (code == err::ok) store.current.currentEntry = currentEntry;
  // A failure anywhere leaves the file and memory as they were.
  code = endChange(store, code);
  if (code != err::ok) return code;
  TESSRA_ASSERT(currentHeaderFollowsIndex(store));
  checkStoreInvariants(store);
  return err::ok;
}

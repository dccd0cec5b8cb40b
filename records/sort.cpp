#include "records/sort.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "records/compare.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "records/relink.h"
#include "storage/checks.h"
#include "storage/open.h"
#include "storage/primitives.h"
#include "storage/space.h"
#include "storage/store.h"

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

// ---- Keys read once ----------------------------------------------------------
//
// Every value of the sort column reduced to something that orders exactly
// as compareValue does: integers (Integer, YesNo, and Date and Time as no
// value below every (year, month, day) or (hour, minute, second)), doubles
// (Number, Currency) and texts folded as the case-insensitive comparison
// folds them. A NaN compares equal to everything, which no ranking can
// follow: it is ranked unordered, which the quicksort's scans treat as the
// comparison does.
struct Keys {
  ValueType type{};
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
  std::vector<std::u16string> texts;
};

std::int64_t calendarKey(const CalendarValue& value, bool timeOfDay) {
  if (value.noValue == 1) return -1;
  const SYSTEMTIME& t = value.time;
  const std::int64_t a = timeOfDay ? t.wHour : t.wYear;
  const std::int64_t b = timeOfDay ? t.wMinute : t.wMonth;
  const std::int64_t c = timeOfDay ? t.wSecond : t.wDay;
  return (a << 32) | (b << 16) | c;
}

void addKey(Keys& keys, const FieldValue& value) {
  switch (keys.type) {
    case ValueType::Integer:
      keys.integers.push_back(value.payload.integer);
      break;
    case ValueType::YesNo:
      keys.integers.push_back(value.payload.yesNo != 0 ? 1 : 0);
      break;
    case ValueType::Date:
    case ValueType::Time:
      keys.integers.push_back(calendarKey(value.payload.calendar, keys.type == ValueType::Time));
      break;
    case ValueType::Number:
    case ValueType::Currency:
      keys.reals.push_back(value.payload.number);
      break;
    case ValueType::Text: {
      std::u16string folded;
      const TextValue& text = value.payload.text;
      for (std::uint16_t i = 0; i < text.count && text.chars[i] != 0; ++i) {
        // The comparison folds unit by unit; the same fold orders the keys.
        folded.push_back(foldedUnit(text.chars[i]));
      }
      keys.texts.push_back(std::move(folded));
      break;
    }
  }
}

std::vector<std::uint32_t> rankKeys(const Keys& keys, std::size_t n) {
  std::vector<std::uint32_t> ranks(n, unorderedRank);
  auto unordered = [&](std::uint32_t i) {
    return (keys.type == ValueType::Number || keys.type == ValueType::Currency) && std::isnan(keys.reals[i]);
  };
  std::vector<std::uint32_t> byValue;
  byValue.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!unordered(static_cast<std::uint32_t>(i))) byValue.push_back(static_cast<std::uint32_t>(i));
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    switch (keys.type) {
      case ValueType::Number:
      case ValueType::Currency:
        return keys.reals[a] < keys.reals[b];
      case ValueType::Text:
        return keys.texts[a] < keys.texts[b];
      default:
        return keys.integers[a] < keys.integers[b];
    }
  };
  std::sort(byValue.begin(), byValue.end(), less);
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < byValue.size(); ++k) {
    if (k > 0 && less(byValue[k - 1], byValue[k])) ++rank;
    ranks[byValue[k]] = rank;
  }
  return ranks;
}

}  // namespace

namespace {

// The quicksort itself, run on a copy of the ranks, as long as it keeps to
// steps (comparisons) steps: on most columns it finishes in a small part
// of the replay's time. False when it runs out (a column in order or close
// to it, where a first-element pivot turns quadratic). taken counts the
// comparisons made.
bool directQuicksort(const std::vector<std::uint32_t>& ranks, std::uint64_t steps, std::vector<std::uint32_t>& order,
                     std::uint64_t& taken) {
  const std::size_t n = ranks.size();
  std::vector<RankRange> range(n);
  for (std::size_t i = 0; i < n; ++i) range[i] = rangeOf(ranks[i]);
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n < 2) return true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [low, high] = stack.back();
    stack.pop_back();
    const RankRange pivot = range[low];
    std::size_t i = low;
    std::size_t j = high + 1;
    for (;;) {
      const std::size_t from = i;
      do ++i;
      while (i != n && range[i].high < pivot.low);
      const std::size_t to = j;
      do --j;
      while (pivot.high < range[j].low);
      const std::uint64_t scanned = (i - from) + (to - j);
      taken += scanned;
      if (scanned > steps) return false;
      steps -= scanned;
      if (j > i && i < n) {
        std::swap(range[i], range[j]);
        std::swap(order[i], order[j]);
        continue;
      }
      std::swap(range[low], range[j]);
      std::swap(order[low], order[j]);
      if (j > low + 1) stack.emplace_back(low, j - 1);
      if (high > j + 1) stack.emplace_back(j + 1, high);
      break;
    }
  }
  return true;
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
  RankTree tree(ranks);
  std::uint64_t taken = 0;
  auto exchange = [&](std::size_t a, std::size_t b) {
    std::swap(order[a], order[b]);
    const std::uint32_t ra = tree.rank(a);
    tree.set(a, tree.rank(b));
    tree.set(b, ra);
  };
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [low, high] = stack.back();
    stack.pop_back();
    const RankRange pivot = rangeOf(tree.rank(low));
    std::size_t i = low;
    std::size_t j = high + 1;
    for (;;) {
      // Each scan is one descent of the tree, each exchange two updates.
      taken += 4;
      // The upward scan is bounded by the end of the whole index only.
      i = tree.firstAtLeast(i + 1, pivot.low);
      // The pivot itself stops the downward scan at low at the latest.
      j = tree.lastAtMost(j - 1, pivot.high);
      TESSRA_ASSERT(j != SIZE_MAX && j >= low);
      if (j > i && i < n) {
        exchange(i, j);
        continue;
      }
      exchange(low, j);
      if (j > low + 1) stack.emplace_back(low, j - 1);
      if (high > j + 1) stack.emplace_back(j + 1, high);
      break;
    }
  }
  if (steps != nullptr) *steps += taken;
  return order;
}

ErrorCode compareStored(Store& store, SortCache& cache, std::int32_t itemIndex, Position a, Position b,
                        int& result) {
  result = 0;
  if (a == noPosition && b == noPosition) return err::ok;
  if (a != noPosition && a == cache.position) return compareValue(store.file, cache.value, b, result);
  if (b == noPosition) {
    cache.value = store.layout.items[itemIndex].value;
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
  auto* stack = new (std::nothrow) std::uint32_t[2 * static_cast<std::size_t>(high - low)];
  if (stack == nullptr) return err::memory;
  SortCache cache;
  std::size_t top = 0;
  stack[top++] = low;
  stack[top++] = high;
  ErrorCode code = err::ok;
  auto key = [&](std::uint32_t k) { return entries[k].keyPosition; };
  while (top > 0 && code == err::ok) {
    const std::uint32_t hi = stack[--top];
    const std::uint32_t lo = stack[--top];
    std::uint32_t i = lo;
    std::uint32_t j = hi + 1;
    for (;;) {
      int result = 0;
      do {
        ++i;
        if (i == count) break;
        ++steps;
        code = compareStored(store, cache, itemIndex, key(i), key(lo), result);
      } while (code == err::ok && result < 0);
      if (code != err::ok) break;
      do {
        --j;
        ++steps;
        code = compareStored(store, cache, itemIndex, key(lo), key(j), result);
      } while (code == err::ok && result < 0);
      if (code != err::ok) break;
      if (j > i) {
        std::swap(entries[i], entries[j]);
        continue;
      }
      std::swap(entries[lo], entries[j]);
      if (j > lo + 1) {
        stack[top++] = lo;
        stack[top++] = j - 1;
      }
      if (hi > j + 1) {
        stack[top++] = j + 1;
        stack[top++] = hi;
      }
      break;
    }
  }
  delete[] stack;
  return code;
}

ErrorCode planSort(Store& store, std::int32_t itemIndex, SortPlan& plan) {
  if (itemIndex < 0 || itemIndex >= store.layout.itemCount) return internalError();
  const std::uint32_t n = store.file.header.recordCount;
  plan.index.assign(store.records.index, store.records.index + n);
  plan.headers.assign(n, RecordHeader{});
  plan.steps = 0;

  Keys keys;
  keys.type = static_cast<ValueType>(store.layout.items[itemIndex].valueType);
  FieldValue value = store.layout.items[itemIndex].value;
  // One budget for every record's walk, as opening and the SearchButtons
  // have: chains that share their entries must not multiply the cost.
  const std::uint32_t budgetSteps = dataAreaSize(store.file) / freeBlockSize;
  StepBudget budget{budgetSteps};
  for (std::uint32_t i = 0; i < n; ++i) {
    RecordIndexEntry& entry = plan.index[i];
    ErrorCode code = budget.take() ? readRecordHeader(store.file, entry.position, plan.headers[i]) : err::readData;
    if (code == err::ok)
      code = findKeyField(store, plan.headers[i].firstField, itemIndex, entry.keyPosition, &budget);
    if (code == err::ok && entry.keyPosition != noPosition) code = readFieldValue(store.file, entry.keyPosition, value);
    if (code != err::ok) return code;
    if (entry.keyPosition == noPosition) resetValue(value);
    entry.listRow = -1;
    addKey(keys, value);
  }
  plan.steps += budgetSteps - budget.left;
  if (n < 2) return err::ok;

  const std::vector<std::uint32_t> order = quicksortOrder(rankKeys(keys, n), &plan.steps);
  std::vector<RecordIndexEntry> index(n);
  std::vector<RecordHeader> headers(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    index[i] = plan.index[order[i]];
    headers[i] = plan.headers[order[i]];
  }
  plan.index = std::move(index);
  plan.headers = std::move(headers);
  return err::ok;
}

ErrorCode applySort(Store& store, std::int32_t itemIndex, SortPlan& plan) {
  const auto n = static_cast<std::uint32_t>(plan.index.size());
  if (n != store.file.header.recordCount || plan.headers.size() != n) return internalError();
  const Position current = store.records.currentRecord;
  std::int32_t currentEntry = -1;
  for (std::uint32_t i = 0; i < n; ++i)
    if (plan.index[i].position == current) currentEntry = static_cast<std::int32_t>(i);
  if (current != noPosition && currentEntry < 0) return internalError();

  if (store.layout.readOnly) {
    // A read-only database is never written: the order orders what is
    // shown, and the sort item in memory lets the key search follow it.
    std::copy(plan.index.begin(), plan.index.end(), store.records.index);
    store.records.currentEntry = currentEntry;
    store.file.header.sortItem = static_cast<std::uint32_t>(itemIndex);
    return err::ok;
  }

  const ChainOrder chain{plan.index, plan.headers};
  RelinkLog log;
  ErrorCode code = writeChain(store.file, chain, log);
  const DataHeader before = store.file.header;
  if (code == err::ok) {
    store.file.header.firstRecord = n > 0 ? plan.index[0].position : noPosition;
    store.file.header.sortItem = static_cast<std::uint32_t>(itemIndex);
    code = writeDataHeader(store.file);
  }
  if (code != err::ok) {
    store.file.header = before;
    // Should putting the old links back fail too, the index follows what
    // the file now holds.
    if (unwriteChain(store.file, chain, log) != err::ok) ignoreError(loadIndex(store), "the sort's failure is reported");
    return code;
  }
  std::copy(plan.index.begin(), plan.index.end(), store.records.index);
  store.records.currentEntry = currentEntry;
  if (currentEntry >= 0) {
    // The relink rewrote the current record's header too. The next commit
    // or Delete of it writes the header memory holds: with the old
    // successor it would cut the new chain there (or loop it back).
    const auto k = static_cast<std::uint32_t>(currentEntry);
    RecordHeader& held = store.records.currentRecordHeader;
    held.nextRecord = k + 1 < n ? plan.index[k + 1].position : noPosition;
    // A header whose last write failed keeps its own entries and flags for
    // the next commit to write; any other is what the file now holds.
    if (!store.records.recordHeaderUnsaved) {
      held.firstField = plan.headers[k].firstField;
      held.flags = (plan.headers[k].flags & ~modifiedFlag) | (held.flags & modifiedFlag);
    }
  }
  TESSRA_ASSERT(currentHeaderFollowsIndex(store));
  store.file.headerUnsaved = false;
  checkStoreInvariants(store);
  return err::ok;
}

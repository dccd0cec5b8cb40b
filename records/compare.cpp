/*
 * Orders field values by type and binary-searches the RecordIndex for a key. compareValues picks
 * the comparison from the value type's shape. compareValue and locateKey first read the stored key
 * from the file, and take a missing position as the empty value of the probe's type. locateKey
 * narrows its range with the index's key samples, then bisects over ranks, teaching the index
 * every key it reads, and on a tie walks to the last equal entry (insert) or the first (search).
 */
#include "records/compare.h"

#include <algorithm>
#include <cmath>

#include "records/encoding.h"
#include "records/record_index.h"
#include "storage/checks.h"
#include "storage/data_cache.h"
#include "records/store.h"

namespace {

int sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A missing value decides first: none against none is 0, and none sorts before any value.
// Otherwise three fields compare in turn: hour, minute, second for a time of day, and year, month,
// day for a date, so neither ever looks at the other half.
int compareCalendar(const CalendarValue& a, const CalendarValue& b, bool timeOfDay) {
  if (b.noValue == 1) return a.noValue == 1 ? 0 : 1;
  if (a.noValue == 1) return -1;
  const WORD fa[3] = {timeOfDay ? a.time.wHour : a.time.wYear, timeOfDay ? a.time.wMinute : a.time.wMonth,
                      timeOfDay ? a.time.wSecond : a.time.wDay};
  const WORD fb[3] = {timeOfDay ? b.time.wHour : b.time.wYear, timeOfDay ? b.time.wMinute : b.time.wMonth,
                      timeOfDay ? b.time.wSecond : b.time.wDay};
  for (int i = 0; i < 3; ++i)
    if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
  return 0;
}

}  // namespace

ErrorCode compareValues(const FieldValue& a, const FieldValue& b, int& result) {
  result = 0;
  const ValueTypeTraits* row = valueTypeTraits(a.valueType);
  if (row == nullptr) return internalError();
  switch (row->shape) {
    case ValueShape::Integer:
      result = sign(static_cast<long long>(a.payload.integer) - b.payload.integer);
      return err::ok;
    case ValueShape::Real:
      // With a NaN neither test holds, so it compares equal to anything, which is what
      // equalsEverything reports.
      result = a.payload.number > b.payload.number ? 1 : (a.payload.number < b.payload.number ? -1 : 0);
      return err::ok;
    case ValueShape::Calendar:
      result = compareCalendar(a.payload.calendar, b.payload.calendar, row->timeOfDay);
      return err::ok;
    case ValueShape::Text:
      result = _wcsicmp(a.payload.text.chars, b.payload.text.chars);
      return err::ok;
    case ValueShape::YesNo:
      // Any nonzero counts as yes, and yes sorts after no.
      result = (a.payload.yesNo != 0) - (b.payload.yesNo != 0);
      return err::ok;
  }
  return internalError();
}

bool equalsEverything(const FieldValue& value) {
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  return row != nullptr && row->shape == ValueShape::Real && std::isnan(value.payload.number);
}

ErrorCode compareValue(DataFile& file, const FieldValue& probe, Position position, int& result) {
  result = 0;
  FieldValue stored{};
  if (position != noPosition) {
    ErrorCode code = readFieldValue(file, position, stored);
    if (code != err::ok) return code;
    if (stored.valueType != probe.valueType) return internalError();
  } else {
    stored = probe;
    resetValue(stored);
  }
  return compareValues(probe, stored, result);
}

ErrorCode locateKey(Store& store, const FieldValue& probe, bool insertMode, std::int32_t& index, std::int32_t skip) {
  // Without a sort item, low starts at count and the loop never runs. With 5 records, insert mode
  // then answers 4 (after the last) and search mode answers recordNotFound.
  const auto count = static_cast<std::int32_t>(store.file.header.recordCount) - (skip >= 0 ? 1 : 0);
  std::int32_t high = count;
  std::int32_t low = store.file.header.sortItem != noItem ? 0 : count;
  RecordIndex& records = store.records.index;
  const std::int32_t item = keyItem(store);
  // The key samples the index holds narrow the search first: the keys of
  // about keySampleStride entries are left to read from the file.
  if (low < high && item >= 0 && store.layout.items[item].valueType == probe.valueType) {
    auto lowRank = static_cast<std::uint32_t>(low);
    auto highRank = static_cast<std::uint32_t>(high);
    // True means the probe lies beyond that sample. An equal key counts as beyond only in insert
    // mode, which matches the two answers.
    records.narrowByKeys(item, skip, [&](const FieldValue& key) {
      int order = 0;
      if (compareValues(probe, key, order) != err::ok) return false;
      return insertMode ? order >= 0 : order > 0;
    }, lowRank, highRank);
    low = static_cast<std::int32_t>(lowRank);
    // max keeps high from falling below low.
    high = static_cast<std::int32_t>(std::max(lowRank, highRank));
  }
  const bool narrowed = low > 0 || high < count;
  auto compareAt = [&](std::int32_t i, int& result) {
    // Ranks at or past the skipped entry shift up one: with skip 2, search position 2 reads rank
    // 3.
    const auto rank = static_cast<std::uint32_t>(skip >= 0 && i >= skip ? i + 1 : i);
    result = 0;
    FieldValue stored;
    const Position position = records[rank].keyPosition;
    if (position != noPosition) {
      if (ErrorCode code = readFieldValue(store.file, position, stored)) return code;
      if (stored.valueType != probe.valueType) return internalError();
    } else {
      stored = probe;
      resetValue(stored);
    }
    // What was read is the file's as it stands: a sample of it shortens
    // the next search (the index keeps none while a change is under way).
    records.learnKey(rank, item, stored);
    return compareValues(probe, stored, result);
  };
  // Every search without samples probes the same keys first: the pages of
  // its first levels are kept, so that the deeper probes of one search do
  // not evict what the next one reads again.
  constexpr int keptLevels = 8;
  // When the samples narrowed the range, depth starts at keptLevels, so none of these probes is
  // kept; otherwise only the first eight are.
  int depth = narrowed ? keptLevels : 0;
  while (low < high) {
    const std::int32_t mid = low + (high - low) / 2;
    int result = 0;
    ErrorCode code = err::ok;
    {
      const ProbeScope scope(store.file.cache, depth++ < keptLevels);
      code = compareAt(mid, result);
    }
    if (code != err::ok) return code;
    // Ties walk one entry at a time, outside any ProbeScope. For keys 10, 20, 20, 30 and probe 20,
    // insert mode ends at 2 and search mode ends at 1.
    if (result == 0) {
      std::int32_t at = mid;
      if (insertMode) {
        while (at + 1 < count) {
          code = compareAt(at + 1, result);
          if (code != err::ok) return code;
          if (result != 0) break;
          ++at;
        }
      } else {
        while (at > 0) {
          code = compareAt(at - 1, result);
          if (code != err::ok) return code;
          if (result != 0) break;
          --at;
        }
      }
      index = at;
      return err::ok;
    }
    if (result < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  // high is now the first entry greater than the probe (insert) or not less than it (search).
  // Probe 25 over 10, 20, 20, 30 leaves high at 3, so insert mode answers 2.
  if (insertMode) {
    index = high - 1;
    return err::ok;
  }
  if (high == count) return err::recordNotFound;
  index = high;
  return err::ok;
}

// The bytes of a stored record: its RecordHeader and FieldEntries read and
// written at their positions, the stored size of a value, and the empty
// value of each type. Everything here works on the open file alone; what a
// record means to the program (its place in the order, the current record)
// is records/'s.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "storage/codec.h"
#include "storage/format.h"

struct DataFile;

// Reads the FieldEntry at position into value. err::internal for none or an unknown
// ValueType, err::readData for a failed read or a Text count of 0, above 259 or
// without its terminator.
ErrorCode readFieldValue(DataFile& file, Position position, FieldValue& value);
// The value of the FieldEntry at position when a page the cache holds
// holds it whole and sound, decoded where it stands: nothing is read. False,
// with value untouched, for anything else (an entry across pages or not
// cached, or one that is not sound): readFieldValue then reads it.
bool decodeCached(DataFile& file, Position position, FieldValue& value);

// The stored size of the FieldEntry whose bytes start at p, when every one
// of them lies within the available bytes and readFieldValue would accept
// it; 0 otherwise (too few bytes, an unknown ValueType, a Text count of 0,
// above 259 or without its terminator), when the careful reading decides.
inline std::uint32_t wholeEntrySize(const std::uint8_t* p, std::uint32_t available) {
  if (available < fieldHeaderSize) return 0;
  const std::uint8_t type = decodeEntryValueType(p);
  const std::uint32_t fixed = fixedPayloadSize(type);
  if (fixed == 0 || available - fieldHeaderSize < fixed) return 0;
  if (static_cast<ValueType>(type) != ValueType::Text) return fieldHeaderSize + fixed;
  const std::uint8_t* payload = p + fieldHeaderSize;
  const std::uint16_t count = decodeTextCount(payload);
  if (count == 0 || count > room::valueText || available - fieldHeaderSize - textOffset::units < count * encoded::unit)
    return 0;
  // The terminator, both bytes of it.
  const std::uint8_t* last = payload + textOffset::units + (count - 1) * encoded::unit;
  if (last[0] != 0 || last[1] != 0) return 0;
  return fieldHeaderSize + textOffset::units + count * encoded::unit;
}

// Decodes an entry wholeEntrySize accepted into value, as readFieldValue
// would: only the bytes it holds are written (a Text's units, not its room).
void decodeWholeEntry(const std::uint8_t* p, FieldValue& value);

// Writes the empty value of value's type into its payload; the header stays.
void resetValue(FieldValue& value);

// The stored size of the FieldEntry value would occupy (header included).
std::uint32_t storedSize(const FieldValue& value);

// True when value holds its type's empty value.
bool isEmptyValue(const FieldValue& value);

// The 12-byte RecordHeader at position, as stored (bit 31 included).
ErrorCode readRecordHeader(DataFile& file, Position position, RecordHeader& header);
ErrorCode writeRecordHeader(DataFile& file, Position position, const RecordHeader& header);

// Text helpers for FieldValues.
void setText(FieldValue& value, const char16_t* text);

// The calendar conventions of the two calendar types: a Date carries no
// time of day, a Time the date 1899-12-30.
void clearTimePart(SYSTEMTIME& time);
void setTimeOnlyDate(SYSTEMTIME& time);

// The numbers 0..count-1 in the order of positionOf(k), ascending, equal
// positions in the order of their numbers: the order in which a walk over
// records reads the file forward (ReadWindow). Already ascending, as in a
// file written in its order, it costs no sort. Empty when memory runs out.
template <class PositionOf>
std::vector<std::uint32_t> inFileOrder(std::uint32_t count, PositionOf positionOf) {
  std::vector<std::uint32_t> order;
  try {
    order.resize(count);
    bool ascending = true;
    for (std::uint32_t k = 0; k < count; ++k) {
      order[k] = k;
      if (k > 0 && positionOf(k - 1) > positionOf(k)) ascending = false;
    }
    if (ascending) return order;
    // A radix sort of (position, number) pairs by the position, 11 bits a
    // pass, skipping the passes whose digit every position shares (the top
    // ones of a file far below 4 GB): a chain in the order of another
    // column costs a few sequential passes, not n log n scattered
    // comparisons. Each pass is stable, so equal positions keep their
    // numbers' order.
    constexpr unsigned digitBits = 11;
    constexpr std::size_t buckets = std::size_t{1} << digitBits;
    constexpr unsigned passes = (32 + digitBits - 1) / digitBits;
    std::vector<std::uint64_t> pairs(count);
    std::vector<std::uint64_t> sorted(count);
    std::vector<std::uint32_t> counts(passes * buckets, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t position = positionOf(k);
      pairs[k] = std::uint64_t{position} << 32 | k;
      for (unsigned pass = 0; pass < passes; ++pass) ++counts[pass * buckets + ((position >> (pass * digitBits)) & (buckets - 1))];
    }
    for (unsigned pass = 0; pass < passes; ++pass) {
      std::uint32_t* counted = counts.data() + pass * buckets;
      if (std::find(counted, counted + buckets, count) != counted + buckets) continue;  // one digit for all
      std::uint32_t sum = 0;
      for (std::size_t b = 0; b < buckets; ++b) sum += std::exchange(counted[b], sum);
      const unsigned shift = 32 + pass * digitBits;
      for (const std::uint64_t pair : pairs) sorted[counted[(pair >> shift) & (buckets - 1)]++] = pair;
      pairs.swap(sorted);
    }
    for (std::uint32_t k = 0; k < count; ++k) order[k] = static_cast<std::uint32_t>(pairs[k]);
  } catch (const std::bad_alloc&) {
    return {};
  }
  return order;
}

// The values of one column reduced to numbers that order exactly as
// compareValues orders them, and ranked: equal values get equal ranks,
// lesser values lesser ones. Integers (Integer, YesNo, and Date and Time
// as no value below every (year, month, day) or (hour, minute, second))
// and doubles (Number, Currency) are kept as numbers, texts folded as the
// case-insensitive comparison folds them, one buffer for all. A value that
// compares equal to everything (a NaN) no ranking can follow: it gets
// unorderedRank. Sort ranks its column with it, and a batch of added
// records finds its places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/format.h"

// The rank of a key that is neither below nor above any other (a NaN's).
constexpr std::uint32_t unorderedRank = UINT32_MAX;

struct KeyRanks {
  explicit KeyRanks(ValueType keyType) : type(keyType) {}

  // Forgets every key.
  void clear();
  // Room for keys 0..n-1; keys past the old size hold their type's least
  // value until set.
  void resize(std::size_t n);
  // Key k (below the size) from value, a value of the type; a text's units
  // are appended to the buffer, so each key is set once.
  void set(std::size_t k, const FieldValue& value);
  // The rank of every key, by its index.
  std::vector<std::uint32_t> ranks() const;

  ValueType type;
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
  // Texts, folded, one after another in chars: key k's from textStart[k],
  // textLength[k] units. One buffer for all of them: a million short
  // strings would each be an allocation of their own.
  std::vector<char16_t> chars;
  std::vector<std::uint32_t> textStart;
  std::vector<std::uint16_t> textLength;
};

#include "records/key_ranks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/win_base.h"
#include "storage/codec.h"

namespace {

using Keys = KeyRanks;

// Units of a text in one of its ordering numbers (17 bits each).
constexpr std::size_t textChunk = 3;

std::int64_t calendarKey(const CalendarValue& value, bool timeOfDay) {
  if (value.noValue == 1) return -1;
  const SYSTEMTIME& t = value.time;
  const std::int64_t a = timeOfDay ? t.wHour : t.wYear;
  const std::int64_t b = timeOfDay ? t.wMinute : t.wMonth;
  const std::int64_t c = timeOfDay ? t.wSecond : t.wDay;
  return (a << 32) | (b << 16) | c;
}

}  // namespace

void KeyRanks::clear() {
  integers.clear();
  reals.clear();
  chars.clear();
  textStart.clear();
  textLength.clear();
}

void KeyRanks::resize(std::size_t n) {
  switch (traitsOf(type).shape) {
    case ValueShape::Real:
      reals.resize(n, 0.0);
      break;
    case ValueShape::Text:
      textStart.resize(n, 0);
      textLength.resize(n, 0);
      break;
    case ValueShape::Integer:
    case ValueShape::Calendar:
    case ValueShape::YesNo:
      integers.resize(n, 0);
      break;
  }
}

void KeyRanks::set(std::size_t k, const FieldValue& value) {
  KeyRanks& keys = *this;
  const ValueTypeTraits& row = traitsOf(keys.type);
  switch (row.shape) {
    case ValueShape::Integer:
      keys.integers[k] = value.payload.integer;
      break;
    case ValueShape::YesNo:
      keys.integers[k] = value.payload.yesNo != 0 ? 1 : 0;
      break;
    case ValueShape::Calendar:
      keys.integers[k] = calendarKey(value.payload.calendar, row.timeOfDay);
      break;
    case ValueShape::Real:
      keys.reals[k] = value.payload.number;
      break;
    case ValueShape::Text: {
      keys.textStart[k] = static_cast<std::uint32_t>(keys.chars.size());
      const TextValue& text = value.payload.text;
      std::uint16_t i = 0;
      for (; i < text.count && text.chars[i] != 0; ++i) {
        // The comparison folds unit by unit; the same fold orders the keys.
        // ASCII folds to lower case alone, without the tables.
        const char16_t unit = text.chars[i];
        keys.chars.push_back(unit < 0x80 ? (unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit)
                                         : foldedUnit(unit));
      }
      keys.textLength[k] = i;
      break;
    }
  }
}

namespace {

// A key as a number that orders as the value does: the value itself for
// the integers, the bits of a double turned so that they order as it does
// (-0 as 0, which it equals). A text gives one such number for each three
// of its units from the unit at, each unit one more than itself in 17
// bits, zero past the end: the numbers of two texts, taken in turn, order
// as the texts do, the shorter of two that agree as far as it goes first.
std::uint64_t orderedBits(const Keys& keys, std::size_t k, std::size_t at = 0) {
  switch (traitsOf(keys.type).shape) {
    case ValueShape::Real: {
      const double value = keys.reals[k] == 0.0 ? 0.0 : keys.reals[k];
      const auto bits = std::bit_cast<std::uint64_t>(value);
      return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    }
    case ValueShape::Text: {
      std::uint64_t bits = 0;
      const char16_t* text = keys.chars.data() + keys.textStart[k];
      for (std::size_t i = at; i < at + textChunk; ++i)
        bits = bits << 17 | (i < keys.textLength[k] ? std::uint64_t{text[i]} + 1 : 0u);
      return bits;
    }
    case ValueShape::Integer:
    case ValueShape::Calendar:
    case ValueShape::YesNo:
      break;
  }
  return static_cast<std::uint64_t>(keys.integers[k]) ^ (std::uint64_t{1} << 63);
}

struct Ordered {
  std::uint64_t bits;
  std::uint32_t index;
};

// Sorts texts that agree in their first `at` units by the units from at on,
// three at a time: a column of few distinct values never compares them
// whole. Each text ends in a run of texts equal to it, which the sort
// leaves together: startsRun[k] is 1 where such a run starts (k counted
// from first), 0 inside one.
void sortTexts(const Keys& keys, Ordered* first, Ordered* last, std::size_t at, std::uint8_t* startsRun) {
  std::vector<std::pair<Ordered*, Ordered*>> ranges{{first, last}};
  std::vector<std::size_t> depths{at};
  while (!ranges.empty()) {
    auto [begin, end] = ranges.back();
    const std::size_t from = depths.back();
    ranges.pop_back();
    depths.pop_back();
    for (Ordered* o = begin; o != end; ++o) o->bits = orderedBits(keys, o->index, from);
    std::sort(begin, end, [](const Ordered& a, const Ordered& b) { return a.bits < b.bits; });
    for (Ordered* run = begin; run != end;) {
      Ordered* next = run + 1;
      while (next != end && next->bits == run->bits) ++next;
      if (next - run > 1 && (run->bits & ((std::uint64_t{1} << 17) - 1)) != 0) {
        // Texts that agree so far and go on past these units.
        ranges.emplace_back(run, next);
        depths.push_back(from + textChunk);
      } else {
        // One text, or texts that end within these units: equal.
        startsRun[run - first] = 1;
        std::fill(startsRun + (run - first) + 1, startsRun + (next - first), std::uint8_t{0});
      }
      run = next;
    }
  }
}

}  // namespace

namespace {

bool sameValue(const Keys& keys, bool text, std::size_t a, std::size_t b) {
  if (!text) return orderedBits(keys, a) == orderedBits(keys, b);
  const char16_t* at = keys.chars.data() + keys.textStart[a];
  const char16_t* bt = keys.chars.data() + keys.textStart[b];
  return std::equal(at, at + keys.textLength[a], bt, bt + keys.textLength[b]);
}

std::uint64_t hashOf(const Keys& keys, bool text, std::size_t k) {
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  if (!text) {
    h ^= orderedBits(keys, k);
  } else {
    const char16_t* units = keys.chars.data() + keys.textStart[k];
    for (std::uint16_t i = 0; i < keys.textLength[k]; ++i) h = (h ^ units[i]) * 0x100000001B3u;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 33);
}

// A column of few distinct values (a city, a day of birth, among many
// records) is ranked by its distinct values: each key gets the number of
// its value through a hash table, and only one key of each value is
// sorted. ids[k] is key k's number (unorderedRank for an unordered key),
// firsts[d] the first key of value d. False, having looked at a small part
// of the column, when its values are more than a quarter of its keys.
template <class Unordered>
bool distinctValues(const Keys& keys, bool text, std::size_t n, Unordered unordered, std::vector<std::uint32_t>& ids,
                    std::vector<std::uint32_t>& firsts) {
  const std::size_t limit = std::max<std::size_t>(n / 4, 64);
  std::size_t slots = 1;
  while (slots < 2 * limit) slots *= 2;
  std::vector<std::uint32_t> table(slots, unorderedRank);  // a value's number, by its hash
  firsts.clear();
  for (std::size_t k = 0; k < n; ++k) {
    if (unordered(k)) {
      ids[k] = unorderedRank;
      continue;
    }
    std::size_t slot = hashOf(keys, text, k) & (slots - 1);
    while (table[slot] != unorderedRank && !sameValue(keys, text, firsts[table[slot]], k)) slot = (slot + 1) & (slots - 1);
    if (table[slot] == unorderedRank) {
      if (firsts.size() == limit) return false;
      table[slot] = static_cast<std::uint32_t>(firsts.size());
      firsts.push_back(static_cast<std::uint32_t>(k));
    }
    ids[k] = table[slot];
  }
  return true;
}

}  // namespace

std::vector<std::uint32_t> KeyRanks::ranks() const {
  const KeyRanks& keys = *this;
  const ValueShape shape = traitsOf(type).shape;
  const bool real = shape == ValueShape::Real;
  const bool text = shape == ValueShape::Text;
  const std::size_t n = real ? reals.size() : (text ? textStart.size() : integers.size());
  std::vector<std::uint32_t> ranks(n, unorderedRank);
  auto unordered = [&](std::size_t i) { return real && std::isnan(keys.reals[i]); };
  // The keys to sort: one of each value when the values are few (ranks
  // holding each key's number meanwhile), otherwise all of them.
  std::vector<std::uint32_t> firsts;
  const bool few = distinctValues(keys, text, n, unordered, ranks, firsts);
  std::vector<Ordered> byValue;
  if (few) {
    byValue.reserve(firsts.size());
    for (std::uint32_t k : firsts) byValue.push_back(Ordered{orderedBits(keys, k), k});
  } else {
    byValue.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      if (!unordered(i)) byValue.push_back(Ordered{orderedBits(keys, i), static_cast<std::uint32_t>(i)});
  }
  std::vector<std::uint8_t> startsRun(byValue.size(), 1);
  if (text) {
    sortTexts(keys, byValue.data(), byValue.data() + byValue.size(), 0, startsRun.data());
  } else {
    std::sort(byValue.begin(), byValue.end(), [](const Ordered& a, const Ordered& b) { return a.bits < b.bits; });
    for (std::size_t k = 1; k < byValue.size(); ++k) startsRun[k] = byValue[k - 1].bits != byValue[k].bits ? 1 : 0;
  }
  if (few) {
    std::vector<std::uint32_t> rankOf(firsts.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < byValue.size(); ++k) {
      if (k > 0 && startsRun[k] != 0) ++rank;
      rankOf[ranks[byValue[k].index]] = rank;
    }
    for (std::uint32_t& r : ranks)
      if (r != unorderedRank) r = rankOf[r];
    return ranks;
  }
  std::fill(ranks.begin(), ranks.end(), unorderedRank);
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < byValue.size(); ++k) {
    if (k > 0 && startsRun[k] != 0) ++rank;
    ranks[byValue[k].index] = rank;
  }
  return ranks;
}

// The order the Sort command gives: the quicksort's own steps, equal keys
// included, reached by ranking and replay as by comparing stored values;
// and relinking the chain in the file into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "records/current_record.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "records/key_ranks.h"
#include "storage/bytes.h"
#include "records/change.h"
#include "storage/codec.h"
#include "storage/data_cache.h"
#include "storage/primitives.h"
#include "records/relink.h"
#include "records/sort.h"
#include "records/open.h"
#include "storage/writer.h"
#include "tests/support/tsq_fixture.h"

using namespace tsqtest;

namespace {

// The quicksort as the algorithm reads, over ranks: the reference the
// replay must agree with.
std::vector<std::uint32_t> directOrder(const std::vector<std::uint32_t>& ranks) {
  const std::size_t n = ranks.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n < 2) return order;
  auto rank = [&](std::size_t place) { return ranks[order[place]]; };
  // An unordered rank (a NaN's) is below and above nothing.
  auto less = [](std::uint32_t a, std::uint32_t b) { return a != unorderedRank && b != unorderedRank && a < b; };
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    auto [low, high] = stack.back();
    stack.pop_back();
    std::size_t i = low;
    std::size_t j = high + 1;
    for (;;) {
      do ++i;
      while (i != n && less(rank(i), rank(low)));
      do --j;
      while (less(rank(low), rank(j)));
      if (j > i) {
        std::swap(order[i], order[j]);
        continue;
      }
      std::swap(order[low], order[j]);
      if (j > low + 1) stack.emplace_back(low, j - 1);
      if (high > j + 1) stack.emplace_back(j + 1, high);
      break;
    }
  }
  return order;
}

// Worked out by hand from the algorithm's steps.
TEST(Quicksort, EqualKeysEndWhereItsStepsLeaveThem) {
  struct Case {
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {{}, {}},
      {{5}, {0}},
      {{0, 1, 2}, {0, 1, 2}},
      {{2, 1, 0}, {2, 1, 0}},
      {{0, 0, 0}, {2, 0, 1}},
      {{1, 1, 0}, {2, 0, 1}},
      {{1, 0, 1, 0}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quicksortOrder(c.ranks), c.order);
    EXPECT_EQ(directOrder(c.ranks), c.order);
  }
}

TEST(Quicksort, TheReplayGivesTheDirectOrderOnEveryInput) {
  std::mt19937 random(20261210);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = random() % 120;
    const std::uint32_t distinct = 1 + random() % 12;
    std::vector<std::uint32_t> ranks(n);
    for (auto& r : ranks) r = static_cast<std::uint32_t>(random() % distinct);
    if (round % 10 == 1) std::sort(ranks.begin(), ranks.end());
    if (round % 10 == 2) std::sort(ranks.rbegin(), ranks.rend());
    // Every third round a few NaNs among them, in order or not.
    if (round % 3 == 0 && n > 0)
      for (std::uint32_t k = 0, nans = 1 + static_cast<std::uint32_t>(random() % 4); k < nans; ++k)
        ranks[random() % n] = unorderedRank;
    const std::vector<std::uint32_t> direct = directOrder(ranks);
    ASSERT_EQ(quicksortOrder(ranks), direct) << "round " << round;
    ASSERT_EQ(replayQuicksortOrder(ranks), direct) << "round " << round;
  }
}

// Where the quicksort would turn quadratic it gives up part of the way and
// the replay starts over: the order is still the quicksort's own.
TEST(Quicksort, AQuicksortThatGivesUpHandsOverToTheReplay) {
  std::mt19937 random(20261211);
  const std::vector<std::uint32_t> sorted = [] {
    std::vector<std::uint32_t> ranks(3000);
    for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<std::uint32_t>(i / 2);
    return ranks;
  }();
  const std::vector<std::uint32_t> reversed(sorted.rbegin(), sorted.rend());
  // In order but for a few exchanged pairs, and random keys behind an ordered run.
  std::vector<std::uint32_t> nearly = sorted;
  for (int k = 0; k < 10; ++k) std::swap(nearly[random() % nearly.size()], nearly[random() % nearly.size()]);
  std::vector<std::uint32_t> mixed = sorted;
  for (std::size_t i = mixed.size() / 2; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint32_t>(random() % 100);
  for (const std::vector<std::uint32_t>& ranks : {sorted, reversed, nearly, mixed}) {
    EXPECT_EQ(quicksortOrder(ranks), directOrder(ranks));
  }
}

// The steps a sort of n keys may take: a few times n log2 n.
std::uint64_t nLogNBound(std::size_t n) {
  std::uint64_t log2n = 1;
  while ((std::size_t{1} << log2n) < n) ++log2n;
  return 12 * static_cast<std::uint64_t>(n) * log2n + 64;
}

TEST(Quicksort, AColumnAlreadyInOrderIsNoWorstCase) {
  // A first-element pivot would compare about n * n / 6 times here (a
  // column sorted again by itself); the quicksort gives up long before and
  // the replay finds each scan's stop in logarithmic time.
  std::vector<std::uint32_t> ranks(200000);
  for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<std::uint32_t>(i / 3);
  // In order, and in order with one NaN in its middle.
  std::vector<std::uint32_t> withNaN = ranks;
  withNaN[withNaN.size() / 2] = unorderedRank;
  for (const auto& column : {ranks, withNaN}) {
    std::uint64_t steps = 0;
    const std::vector<std::uint32_t> order = quicksortOrder(column, &steps);
    EXPECT_LE(steps, nLogNBound(column.size()));
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (column[order[i - 1]] != unorderedRank && column[order[i]] != unorderedRank) {
        ASSERT_LE(column[order[i - 1]], column[order[i]]);
      }
    }
  }
}

// The order of the file a walk and the relink take: records by position,
// equal positions (a damaged index) in their own order.
TEST(FileOrder, RecordsComeInTheOrderOfTheirPositions) {
  auto model = [](const std::vector<RecordIndexEntry>& entries) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return entries[a].position < entries[b].position; });
    return order;
  };
  auto entriesAt = [](const std::vector<Position>& positions) {
    std::vector<RecordIndexEntry> entries;
    for (Position p : positions) entries.push_back(RecordIndexEntry{p, 0, noPosition});
    return entries;
  };
  std::mt19937 random(20261214);
  std::vector<std::vector<Position>> columns = {
      {}, {7}, {12, 24, 36}, {36, 24, 12}, {24, 12, 24, 12}, {0x7FFFFFF0u, 0, 0x40000000u, 0x7FF}};
  // Positions that differ in every digit of the sort, or only in the low ones.
  for (const std::uint32_t span : {0x7FFFFFFFu, 0xFFFFFu, 0x7FFu}) {
    std::vector<Position> positions(5000);
    for (Position& p : positions) p = static_cast<Position>(random() % span);
    columns.push_back(positions);
  }
  for (const std::vector<Position>& positions : columns) {
    const std::vector<RecordIndexEntry> entries = entriesAt(positions);
    EXPECT_EQ(byPosition(entries), model(entries)) << positions.size() << " records";
  }
}

// ---- Over stored values ---------------------------------------------------------

DatabaseImage oneColumn(ValueType type, const std::vector<std::function<void(RecordImage&)>>& records) {
  DatabaseImage image;
  image.items.push_back(valueItem(type == ValueType::YesNo ? ItemKind::CheckBox : ItemKind::Field, type, 1, u"Key"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Integer, 2, u"Id"));
  image.items[1].row = 1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    RecordImage record;
    records[i](record);
    record.values.push_back(integerValue(2, static_cast<std::int32_t>(i + 1)));
    image.records.push_back(record);
  }
  return image;
}

// The records' Ids in the order the index lists them.
std::vector<std::int32_t> ids(Store& store, const std::vector<RecordIndexEntry>& index) {
  std::vector<std::int32_t> out;
  for (const RecordIndexEntry& entry : index) {
    reselect(store, -1, entry.position);
    EXPECT_EQ(loadRecordValues(store), err::ok);
    out.push_back(store.current.value[1].payload.integer);
  }
  return out;
}

SYSTEMTIME day(WORD d, WORD hour = 0) { return SYSTEMTIME{2024, 3, 0, d, hour, 0, 0, 0}; }
SYSTEMTIME clock(WORD h, WORD m, WORD s, WORD day = 30) { return SYSTEMTIME{1899, 12, 0, day, h, m, s, 0}; }

// Ranks against the comparison they stand for, in columns of few values
// (ranked by their distinct values) and of many (every key sorted): equal
// values equal ranks, lesser values lesser ones, an unordered key none.
TEST(KeyRanksModel, RanksOrderAsTheValuesCompare) {
  auto reference = [](const std::vector<FieldValue>& values) {
    std::vector<std::uint32_t> ranks(values.size(), unorderedRank);
    std::vector<std::size_t> ordered;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!equalsEverything(values[i])) ordered.push_back(i);
    auto compare = [&](std::size_t a, std::size_t b) {
      int result = 0;
      EXPECT_EQ(compareValues(values[a], values[b], result), err::ok);
      return result;
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < ordered.size(); ++k) {
      if (k > 0 && compare(ordered[k - 1], ordered[k]) != 0) ++rank;
      ranks[ordered[k]] = rank;
    }
    return ranks;
  };
  const std::u16string texts[] = {u"",      u"e",     u"E",       u"\u00e9", u"\u00c9t\u00e9", u"\u00e9t\u00e9",
                                  u"ab",    u"abc",   u"ABCD",    u"abcd",    u"abcdefg",         u"abcdefG",
                                  u"b",     u"Zz",    u"zz ",     u"\u00df"};
  auto valueOf = [&](ValueType type, std::uint32_t v) -> FieldValue {
    switch (type) {
      case ValueType::Integer: return integerValue(1, static_cast<std::int32_t>(v * 7919 % 20011) - 10000);
      case ValueType::Number:
      case ValueType::Currency:
        return numberValue(1, v % 97 == 5 ? std::nan("") : (v % 3 == 0 ? -0.0 : v * 0.25 - 100.0), type);
      case ValueType::Date:
        return v % 11 == 0 ? calendarValue(1, type, day(1), 1)
                           : calendarValue(1, type, SYSTEMTIME{static_cast<WORD>(1990 + v % 40), static_cast<WORD>(1 + v % 12), 0,
                                                               static_cast<WORD>(1 + v % 28), static_cast<WORD>(v % 24), 0, 0, 0});
      case ValueType::Time:
        return calendarValue(1, type, clock(static_cast<WORD>(v % 24), static_cast<WORD>(v % 60), static_cast<WORD>(v % 7)));
      case ValueType::Text: {
        if (v < std::size(texts)) return textValue(1, texts[v]);
        // Texts of one length and first unit, pairs of them differing in
        // case only: the ranking by distinct values must tell them apart
        // by more than their hash's place.
        std::u16string text = u"k";
        for (std::uint32_t w = v / 2, i = 0; i < 3; ++i, w /= 26) text += static_cast<char16_t>(u'a' + w % 26);
        if (v % 2 == 1)
          for (char16_t& unit : text) unit = static_cast<char16_t>(unit - 32);
        return textValue(1, text);
      }
      default: return yesNoValue(1, v % 2 == 1);
    }
  };
  std::mt19937 random(20261215);
  for (const ValueType type : {ValueType::Integer, ValueType::Number, ValueType::Currency, ValueType::Date,
                               ValueType::Time, ValueType::Text, ValueType::YesNo}) {
    // Few values; as many as the ranking by distinct values takes, which
    // fills its table; about as many values as keys.
    for (const std::uint32_t pool : {6u, 700u, 3000u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + ", values from " + std::to_string(pool));
      std::vector<FieldValue> values;
      KeyRanks keys(type);
      keys.resize(3000);
      for (std::size_t k = 0; k < 3000; ++k) {
        values.push_back(valueOf(type, static_cast<std::uint32_t>(random() % pool)));
        keys.set(k, values.back());
      }
      EXPECT_EQ(keys.ranks(), reference(values));
    }
  }
}

class StoredSort : public ::testing::Test {
 protected:
  void SetUp() override { platform::setFixedLocalTime(SYSTEMTIME{2026, 1, 4, 15, 10, 30, 0, 0}); }
  void TearDown() override { platform::setFixedLocalTime(std::nullopt); }

  Store& open(const DatabaseImage& image) {
    tsq = std::make_unique<OpenTsq>(image);
    EXPECT_EQ(tsq->open(), err::ok);
    EXPECT_EQ(loadIndex(tsq->store()), err::ok);
    return tsq->store();
  }
  // The plan's order, checked against sorting the chain's entries by
  // comparing stored values.
  std::vector<std::int32_t> sortedIds(Store& store) {
    SortPlan plan;
    EXPECT_EQ(planSort(store, 0, plan), err::ok);
    std::vector<RecordIndexEntry> chainOrder = store.records.index.toVector();
    for (auto& entry : chainOrder)
      for (const auto& planned : plan.index)
        if (planned.position == entry.position) entry.keyPosition = planned.keyPosition;
    const auto n = static_cast<std::uint32_t>(chainOrder.size());
    if (n > 1) {
      std::uint64_t steps = 0;
      EXPECT_EQ(sortIndex(store, 0, chainOrder.data(), n, 0, n - 1, steps), err::ok);
    }
    const std::vector<std::int32_t> planned = ids(store, plan.index);
    EXPECT_EQ(planned, ids(store, chainOrder)) << "the plan differs from comparing stored values";
    return planned;
  }
  std::unique_ptr<OpenTsq> tsq;
};

TEST_F(StoredSort, EveryTypeOrdersAsItsValuesCompare) {
  using Make = std::function<void(RecordImage&)>;
  auto text = [](std::u16string t) -> Make { return [t](RecordImage& r) { r.values.push_back(textValue(1, t)); }; };
  auto none = [](RecordImage&) {};
  struct Case {
    const char* name;
    ValueType type;
    std::vector<Make> records;
    std::vector<std::int32_t> order;
  };
  const Case cases[] = {
      // Case is ignored, no text sorts first, and "b" and "B" are equal:
      // the pivot b first goes behind B.
      {"Text", ValueType::Text, {text(u"b"), text(u"a"), none, text(u"B"), text(u"Apple")}, {3, 2, 5, 1, 4}},
      {"Integer",
       ValueType::Integer,
       {[](RecordImage& r) { r.values.push_back(integerValue(1, 7)); },
        [](RecordImage& r) { r.values.push_back(integerValue(1, -3)); }, none},
       {2, 3, 1}},
      {"Currency",
       ValueType::Currency,
       {[](RecordImage& r) { r.values.push_back(numberValue(1, 2.5, ValueType::Currency)); },
        [](RecordImage& r) { r.values.push_back(numberValue(1, -0.5, ValueType::Currency)); }, none},
       {2, 3, 1}},
      // No date first; two times of one day are equal (and trade places).
      {"Date",
       ValueType::Date,
       {[](RecordImage& r) { r.values.push_back(calendarValue(1, ValueType::Date, day(9, 8))); },
        [](RecordImage& r) { r.values.push_back(calendarValue(1, ValueType::Date, day(2))); }, none,
        [](RecordImage& r) { r.values.push_back(calendarValue(1, ValueType::Date, day(9, 17))); }},
       {3, 2, 4, 1}},
      {"Time",
       ValueType::Time,
       {[](RecordImage& r) { r.values.push_back(calendarValue(1, ValueType::Time, clock(9, 0, 0, 1))); },
        [](RecordImage& r) { r.values.push_back(calendarValue(1, ValueType::Time, clock(8, 59, 59))); }},
       {2, 1}},
      {"YesNo",
       ValueType::YesNo,
       {[](RecordImage& r) { r.values.push_back(yesNoValue(1, true)); }, none,
        [](RecordImage& r) { r.values.push_back(yesNoValue(1, true)); }},
       {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store& store = open(oneColumn(c.type, c.records));
    EXPECT_EQ(sortedIds(store), c.order);
  }
}

// The values are ranked by numbers made of their bits (a text three
// units at a time, a double's bits turned to order as it does): columns
// where the first such number alone would rank them wrongly order exactly as the
// stored values compare.
TEST_F(StoredSort, ValuesWhoseLeadingBitsDoNotDecideOrderAsTheyCompare) {
  using Make = std::function<void(RecordImage&)>;
  struct Case {
    const char* name;
    ValueType type;
    std::vector<Make> records;
  };
  auto texts = [](std::vector<std::u16string> values) {
    std::vector<Make> made;
    for (const auto& t : values) made.push_back([t](RecordImage& r) { r.values.push_back(textValue(1, t)); });
    return made;
  };
  auto numbers = [](std::vector<double> values) {
    std::vector<Make> made;
    for (double v : values) made.push_back([v](RecordImage& r) { r.values.push_back(numberValue(1, v)); });
    return made;
  };
  const Case cases[] = {
      // Equal in their first units, apart after them; shorter, longer.
      {"texts sharing their first units", ValueType::Text,
       texts({u"abcdz", u"ABCDa", u"abcd", u"abcdZ", u"abc", u"ab", u"abcdzz", u"ABCDZ", u"a", u"abcda", u"abcdefgz",
              u"ABCDEFGA", u"abcdefg", u"abcdef"})},
      // Zero and minus zero are equal: they trade places as equal values do.
      {"zeros", ValueType::Number, numbers({0.0, -0.0, 0.0, -0.0, -0.0, 0.0})},
      {"signs", ValueType::Number,
       numbers({1.5, -0.0, -1.5, 1e-310, -1e-310, -HUGE_VAL, HUGE_VAL, 0.0, -2.0, 2.0, -1e308})},
      {"integers at their limits", ValueType::Integer,
       {[](RecordImage& r) { r.values.push_back(integerValue(1, INT32_MAX)); },
        [](RecordImage& r) { r.values.push_back(integerValue(1, INT32_MIN)); },
        [](RecordImage& r) { r.values.push_back(integerValue(1, -1)); },
        [](RecordImage& r) { r.values.push_back(integerValue(1, 0)); }, [](RecordImage&) {},
        [](RecordImage& r) { r.values.push_back(integerValue(1, 1)); }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store& store = open(oneColumn(c.type, c.records));
    sortedIds(store);
  }
}

// Texts ranked a few units at a time: two texts that differ early but whose
// last units agree must not share a rank because those last units do. The
// order of the input decides which of them meet as neighbours, so every
// order of the four is tried.
TEST_F(StoredSort, TextsWhoseLastUnitsAgreeKeepTheirOrderInEveryInputOrder) {
  std::vector<std::u16string> names{u"abcaaa", u"abcxyz", u"abdxyz", u"abdzzz"};
  int orders = 0;
  do {
    SCOPED_TRACE(std::to_string(orders));
    std::vector<std::function<void(RecordImage&)>> records;
    for (const std::u16string& name : names)
      records.push_back([name](RecordImage& r) { r.values.push_back(textValue(1, name)); });
    Store& store = open(oneColumn(ValueType::Text, records));
    std::vector<std::u16string> texts;
    for (std::int32_t id : sortedIds(store)) texts.push_back(names[static_cast<std::size_t>(id - 1)]);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"abcaaa", u"abcxyz", u"abdxyz", u"abdzzz"}));
    ++orders;
  } while (std::next_permutation(names.begin(), names.end()));
}

TEST_F(StoredSort, RandomColumnsOfManyEqualValuesOfEveryType) {
  std::mt19937 random(7);
  const ValueType types[] = {ValueType::Integer, ValueType::Number, ValueType::Currency, ValueType::Date,
                             ValueType::Time,    ValueType::Text,   ValueType::YesNo};
  for (ValueType type : types) {
    for (int round = 0; round < 6; ++round) {
      std::vector<std::function<void(RecordImage&)>> records;
      const int n = 1 + static_cast<int>(random() % 60);
      for (int i = 0; i < n; ++i) {
        const int v = static_cast<int>(random() % 5);
        records.push_back([type, v](RecordImage& r) {
          if (v == 0) return;  // no value: the empty value of the type
          switch (type) {
            case ValueType::Integer: r.values.push_back(integerValue(1, v * 10 - 25)); break;
            case ValueType::Number:
            case ValueType::Currency: r.values.push_back(numberValue(1, v * 0.5 - 1.0, type)); break;
            case ValueType::Date: r.values.push_back(calendarValue(1, type, day(static_cast<WORD>(v), static_cast<WORD>(v)))); break;
            case ValueType::Time: r.values.push_back(calendarValue(1, type, clock(static_cast<WORD>(v), 0, 0, static_cast<WORD>(v)))); break;
            case ValueType::Text: r.values.push_back(textValue(1, v % 2 ? u"m" : (v == 2 ? u"M" : u"Ab"))); break;
            default: r.values.push_back(yesNoValue(1, true)); break;
          }
        });
      }
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " round " + std::to_string(round));
      Store& store = open(oneColumn(type, records));
      sortedIds(store);
    }
  }
}

TEST_F(StoredSort, ANotANumberInTheColumnSortsAsTheStoredComparisonsDo) {
  std::vector<std::function<void(RecordImage&)>> records;
  for (double v : {3.0, std::nan(""), 1.0, 2.0, std::nan(""), 0.5})
    records.push_back([v](RecordImage& r) { r.values.push_back(numberValue(1, v)); });
  Store& store = open(oneColumn(ValueType::Number, records));
  sortedIds(store);  // the plan equals the direct comparisons, NaN and all
  // Columns of few values with NaNs (and no values) among them.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    records.clear();
    const int n = 2 + static_cast<int>(random() % 50);
    for (int i = 0; i < n; ++i) {
      const int v = static_cast<int>(random() % 6);
      records.push_back([v](RecordImage& r) {
        if (v == 0) return;
        r.values.push_back(numberValue(1, v == 5 ? std::nan("") : v * 0.5 - 1.0, ValueType::Currency));
      });
    }
    sortedIds(open(oneColumn(ValueType::Currency, records)));
  }
}

// A column in order with one NaN, sorted again by itself: the NaN must not
// bring back the quadratic quicksort.
TEST_F(StoredSort, OneNaNInAColumnInOrderKeepsTheSortWithinNLogN) {
  constexpr int n = 20001;
  std::vector<std::function<void(RecordImage&)>> records;
  for (int i = 0; i < n; ++i) {
    const double v = i == n / 2 ? std::nan("") : static_cast<double>(i);
    records.push_back([v](RecordImage& r) { r.values.push_back(numberValue(1, v)); });
  }
  Store& store = open(oneColumn(ValueType::Number, records));
  SortPlan plan;
  ASSERT_EQ(planSort(store, 0, plan), err::ok);
  EXPECT_LE(plan.steps, nLogNBound(n));
  // Every record once, the numbers in order around the NaN.
  std::vector<double> values;
  for (const RecordIndexEntry& entry : plan.index) {
    FieldValue value;
    ASSERT_EQ(readFieldValue(store.file, entry.keyPosition, value), err::ok);
    values.push_back(value.payload.number);
  }
  ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
  std::vector<double> numbers;
  for (double v : values)
    if (!std::isnan(v)) numbers.push_back(v);
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(n - 1));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
}

// N records whose chains all start at one shared chain of N entries, the
// first of them the Key the records open by and none of them an Id: a Sort
// by Id walks the whole chain for every record. Its walks share one budget,
// as opening's do, and refuse the file instead of walking N * N entries.
// The index in memory stays as it was.
TEST_F(StoredSort, RecordsSharingOneLongChainAreRefusedWithinTheBudget) {
  constexpr std::uint32_t n = 3000;
  DatabaseImage layout = oneColumn(ValueType::Integer, {});
  layout.sortItem = noItem;
  std::vector<std::uint8_t> bytes = encodeDatabase(layout);
  const std::uint32_t dataBase = static_cast<std::uint32_t>(bytes.size()) - dataHeaderSize;
  const Position entries = dataHeaderSize;
  const Position records = entries + n * 12;
  bytes.resize(dataBase + records + n * recordHeaderSize);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* entry = bytes.data() + dataBase + entries + i * 12;
    storeU32(entry, i + 1 < n ? entries + (i + 1) * 12 : noPosition);
    storeU16(entry + 4, i == 0 ? 1 : 99);
    entry[6] = static_cast<std::uint8_t>(ValueType::Integer);
    entry[7] = 0;
    storeU32(entry + 8, i + 1);
    std::uint8_t* record = bytes.data() + dataBase + records + i * recordHeaderSize;
    storeU32(record, entries);
    storeU32(record + 4, i + 1 < n ? records + (i + 1) * recordHeaderSize : noPosition);
    storeU32(record + 8, 0);
  }
  storeU32(bytes.data() + dataBase, n);
  storeU32(bytes.data() + dataBase + 8, records);
  tsq = std::make_unique<OpenTsq>(bytes);
  ASSERT_EQ(tsq->open(), err::ok);
  Store& store = tsq->store();
  ASSERT_EQ(loadIndex(store), err::ok);  // each key is the chain's first entry
  ASSERT_EQ(store.file.header.recordCount, n);
  const std::vector<RecordIndexEntry> before = store.records.index.toVector();

  SortPlan plan;
  EXPECT_EQ(planSort(store, 1, plan), err::readData);
  for (std::uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(store.records.index[i].position, before[i].position) << i;
    ASSERT_EQ(store.records.index[i].keyPosition, before[i].keyPosition) << i;
    ASSERT_EQ(store.records.index[i].flags, before[i].flags) << i;
  }
}

// ---- Keys collected over many runs of the file ----------------------------------

enum WideItem { WideKey, WideId, WideFiller, WideDay, WideAmount };

// A file of several runs of the window that collects the keys: keys of
// few values (long runs of equal ones, in any case), every fourth record
// with 150 long entries before its keys (several times the margin a run
// keeps after a record's header), so that records and key entries stand
// across the edges of the runs.
DatabaseImage wideRecords(int count) {
  DatabaseImage image;
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 1, u"Key"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Integer, 2, u"Id"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 3, u"Filler"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Date, 4, u"Day"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Number, 5, u"Amount"));
  for (std::size_t i = 0; i < image.items.size(); ++i) image.items[i].row = static_cast<std::int32_t>(i);
  const char16_t* keys[] = {u"pear", u"Apple", u"apple", u"fig", u"", u"Fig", u"kiwi"};
  for (int i = 0; i < count; ++i) {
    RecordImage record;
    const int fillers = i % 4 == 2 ? 150 : i % 2;
    for (int f = 0; f < fillers; ++f)
      record.values.push_back(textValue(3, std::u16string(static_cast<std::size_t>(200 + (i + f) % 50), u'x')));
    if (i % 7 != 4) record.values.push_back(textValue(1, keys[(i * 5) % 7]));
    record.values.push_back(integerValue(2, count - i));
    if (i % 3 != 0) record.values.push_back(calendarValue(4, ValueType::Date, day(static_cast<WORD>(1 + i % 5))));
    record.values.push_back(numberValue(5, i == 77 ? std::nan("") : 0.5 * ((i * 13) % 11)));
    image.records.push_back(record);
  }
  return image;
}

struct Planned {
  ErrorCode code;
  std::vector<Position> positions;
  std::vector<Position> keys;
  std::vector<Position> filePositions;
  std::vector<std::uint32_t> fileRanks;
  std::uint64_t steps;
  bool operator==(const Planned&) const = default;
};
Planned planned(Store& store, std::int32_t item, bool recordByRecord) {
  clearCache(store.file.cache);
  store.file.cache.bypass = recordByRecord;
  SortPlan plan;
  Planned out{planSort(store, item, plan), {}, {}, {}, {}, plan.steps};
  store.file.cache.bypass = false;
  for (std::size_t i = 0; i < plan.index.size() && out.code == err::ok; ++i) {
    out.positions.push_back(plan.index[i].position);
    out.keys.push_back(plan.index[i].keyPosition);
  }
  if (out.code == err::ok) {
    out.filePositions = plan.filePositions;
    out.fileRanks = plan.fileRank;
  }
  return out;
}

TEST_F(StoredSort, KeysCollectedOverManyRunsGiveTheOrderOfReadingRecordByRecord) {
  constexpr int count = 400;
  Store& store = open(wideRecords(count));
  ASSERT_GT(dataAreaSize(store.file), 3 * ReadWindow::runSize);
  // In the order of the file, then with the index in the order of another
  // column (the file order reversed).
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order == 0 ? "file order" : "by Id");
    if (order == 1) {
      SortPlan plan;
      ASSERT_EQ(planSort(store, WideId, plan), err::ok);
      ASSERT_EQ(applySort(store, WideId, plan), err::ok);
      ASSERT_GT(store.records.index[0].position, store.records.index[count - 1].position);
    }
    for (std::int32_t item : {WideKey, WideDay, WideAmount, WideId}) {
      SCOPED_TRACE(item);
      const Planned careful = planned(store, item, true);
      platform::clearFileFaults();
      const Planned walked = planned(store, item, false);
      // A run at a time, not a read per record.
      EXPECT_LT(platform::fileOperationCount(platform::FileOp::Read), count / 5);
      EXPECT_EQ(walked.code, err::ok);
      EXPECT_TRUE(walked == careful);
    }
  }
}

// A damaged key or chain met on the walk in file order is refused as the
// record-by-record walk refuses it, and nothing changes.
TEST_F(StoredSort, DamageMetOnTheWalkIsRefusedAsRecordByRecord) {
  enum class Damage { EmptyKeyText, LoopBeforeTheKey, HeaderPastTheEnd };
  for (Damage how : {Damage::EmptyKeyText, Damage::LoopBeforeTheKey, Damage::HeaderPastTheEnd}) {
    SCOPED_TRACE(static_cast<int>(how));
    Store& store = open(wideRecords(120));
    const std::uint32_t n = store.file.header.recordCount;
    // Record 13 holds one filler, then its key.
    RecordHeader header;
    ASSERT_EQ(readRecordHeader(store.file, store.records.index[13].position, header), err::ok);
    std::uint8_t bytes[4] = {};
    std::uint32_t offset = header.firstField;
    std::uint32_t length = 4;
    if (how == Damage::EmptyKeyText) {
      FieldValue filler;
      ASSERT_EQ(readFieldValue(store.file, header.firstField, filler), err::ok);
      offset = filler.next + fieldHeaderSize + textOffset::count;
      length = 2;
    } else if (how == Damage::LoopBeforeTheKey) {
      storeU32(bytes, header.firstField);
    } else {
      offset = store.records.index[13].position + recordHeaderOffset::firstField;
      storeU32(bytes, dataAreaSize(store.file) - 2);
    }
    ASSERT_NE(SetFilePointer(store.file.handle, static_cast<LONG>(store.file.dataBase + offset), nullptr, FILE_BEGIN),
              INVALID_SET_FILE_POINTER);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(store.file.handle, bytes, length, &written, nullptr));
    const std::vector<RecordIndexEntry> before = store.records.index.toVector();
    const Planned careful = planned(store, WideKey, true);
    EXPECT_EQ(careful.code, err::readData);
    EXPECT_TRUE(planned(store, WideKey, false) == careful);
    for (std::uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(store.records.index[i].position, before[i].position) << i;
      ASSERT_EQ(store.records.index[i].keyPosition, before[i].keyPosition) << i;
    }
  }
}

// ---- Relinking ------------------------------------------------------------------

TEST_F(StoredSort, ApplyingRelinksEveryRecordAndStoresTheSortItem) {
  Store& store = open(oneColumn(ValueType::Text, {[](RecordImage& r) { r.values.push_back(textValue(1, u"c")); },
                                                  [](RecordImage& r) { r.values.push_back(textValue(1, u"a")); },
                                                  [](RecordImage& r) { r.values.push_back(textValue(1, u"b")); }}));
  selectEntry(store, 1);  // "a"
  SortPlan plan;
  ASSERT_EQ(planSort(store, 0, plan), err::ok);
  ASSERT_EQ(applySort(store, 0, plan), err::ok);
  EXPECT_EQ(store.current.currentEntry, 0);
  EXPECT_EQ(store.file.header.sortItem, 0u);
  // Read back from the file as opening reads it.
  OpenTsq reread(tsq->file().bytes());
  ASSERT_EQ(reread.open(), err::ok);
  ASSERT_EQ(loadIndex(reread.store()), err::ok);
  EXPECT_EQ(reread.store().file.header.sortItem, 0u);
  std::vector<RecordIndexEntry> chain = reread.store().records.index.toVector();
  EXPECT_EQ(ids(reread.store(), chain), (std::vector<std::int32_t>{2, 3, 1}));
}

// Headers the program wrote carry bit 31 in the file. The relink rewrites
// the current record's header too, and memory takes its links and flags
// from what was read: the mark must not come with them (the checked build
// stops in the sort's own check of the current record), and bits 0 to 30
// must.
TEST_F(StoredSort, TheCurrentRecordTakesItsFlagsFromTheFileWithoutTheModifiedMark) {
  std::vector<std::function<void(RecordImage&)>> records;
  for (const char16_t* name : {u"c", u"a", u"b"})
    records.push_back([name](RecordImage& r) {
      r.values.push_back(textValue(1, name));
      r.flags = modifiedFlag | 0x15;
    });
  Store& store = open(oneColumn(ValueType::Text, records));
  selectEntry(store, 0);  // "c"
  ASSERT_EQ(loadRecordValues(store), err::ok);
  markShown(store);
  ASSERT_EQ(store.current.header.flags, 0x15u);
  SortPlan plan;
  ASSERT_EQ(planSort(store, 0, plan), err::ok);
  ASSERT_EQ(applySort(store, 0, plan), err::ok);
  EXPECT_EQ(store.current.currentEntry, 2);
  EXPECT_EQ(store.current.header.flags, 0x15u);
  EXPECT_EQ(store.current.header.nextRecord, noPosition);
}

// Every write of a relink failing in turn: the chain in the file always
// walks, every record in it once; and the sort either happened or left
// the old order in memory and in the file.
TEST_F(StoredSort, AFailedWriteAnywhereInTheRelinkKeepsAWalkableChainAndTheOldOrder) {
  std::vector<std::function<void(RecordImage&)>> records;
  for (const char16_t* name : {u"e", u"d", u"a", u"c", u"b"})
    records.push_back([name](RecordImage& r) { r.values.push_back(textValue(1, name)); });
  const DatabaseImage image = oneColumn(ValueType::Text, records);
  int failAt = 0;
  for (;; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt));
    Store& store = open(image);
    std::vector<RecordIndexEntry> before = store.records.index.toVector();
    SortPlan plan;
    ASSERT_EQ(planSort(store, 0, plan), err::ok);
    platform::clearFileFaults();
    platform::failFileOperation(platform::FileOp::Write, failAt);
    ErrorCode code = applySort(store, 0, plan);
    const bool fired = platform::fileFaultsFired() > 0;
    platform::clearFileFaults();
    if (!fired) {
      EXPECT_EQ(code, err::ok);
      break;
    }
    // Once the file is written and flushed the sort is done, whatever
    // becomes of its journal.
    if (code == err::ok) {
      EXPECT_TRUE(store.file.retireFailed);
      continue;
    }
    EXPECT_EQ(code, err::writeData);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(store.records.index[i].position, before[i].position);
    EXPECT_EQ(store.file.header.sortItem, noItem);
    OpenTsq reread(tsq->file().bytes());
    ASSERT_EQ(reread.open(), err::ok);
    ASSERT_EQ(loadIndex(reread.store()), err::ok);
    ASSERT_EQ(reread.store().file.header.recordCount, 5u);
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(reread.store().records.index[i].position, before[i].position);
  }
  // The relink of five records is one run of the file, then the DataHeader.
  EXPECT_GE(failAt, 2);
}

// A sort of a file of over a megabyte: its journal is written in several
// runs, and a failed change is played back from the journal on the disk.
// Whichever write or flush fails before the file is written and flushed,
// the file is left byte for byte as it was and the sort given again orders
// it; one that fails while the journal is retired leaves the sort done.
TEST_F(StoredSort, ASortWhoseJournalTakesSeveralRunsIsUndoneByteForByteWhateverFails) {
  std::vector<std::function<void(RecordImage&)>> records;
  for (int i = 0; i < 5000; ++i) {
    std::u16string key(1, static_cast<char16_t>(u'a' + (i * 7) % 26));
    key += std::u16string(120, u'x') + std::u16string(1, static_cast<char16_t>(u'a' + (i * 11) % 26));
    records.push_back([key](RecordImage& r) { r.values.push_back(textValue(1, key)); });
  }
  const DatabaseImage image = oneColumn(ValueType::Text, records);
  auto sort = [](Store& store) {
    SortPlan plan;
    ErrorCode code = planSort(store, 0, plan);
    if (code != err::ok) return code;
    beginChange(store);
    return endChange(store, applySort(store, 0, plan));
  };
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> sorted;
  {
    Store& store = open(image);
    before = tsq->file().bytes();
    ASSERT_GT(before.size(), 1300u * 1024u);
    ASSERT_EQ(sort(store), err::ok);
    sorted = tsq->file().bytes();
    ASSERT_NE(sorted, before);
  }
  for (const platform::FileOp op : {platform::FileOp::Write, platform::FileOp::Flush}) {
    int failAt = 0;
    int undone = 0;
    for (;; ++failAt) {
      SCOPED_TRACE(std::string(op == platform::FileOp::Write ? "write " : "flush ") + std::to_string(failAt));
      Store& store = open(image);
      platform::clearFileFaults();
      platform::failFileOperation(op, failAt);
      const ErrorCode code = sort(store);
      const bool fired = platform::fileFaultsFired() > 0;
      platform::clearFileFaults();
      if (code == err::ok) {
        EXPECT_EQ(tsq->file().bytes(), sorted);
        if (!fired) break;
        continue;
      }
      ++undone;
      EXPECT_EQ(code, err::writeData);
      EXPECT_EQ(tsq->file().bytes(), before);
      EXPECT_FALSE(damaged(store.file));
      ASSERT_EQ(sort(store), err::ok);
      EXPECT_EQ(tsq->file().bytes(), sorted);
    }
    // Several journal writes and database writes; two flushes before the
    // file is written (a failed flush of the retired journal leaves the
    // sort done).
    EXPECT_GE(undone, op == platform::FileOp::Write ? 4 : 2);
  }
}

// Record headers closer together than a header's size overlap: no sound
// file has them, and the relink refuses before it writes anything.
TEST_F(StoredSort, HeadersThatOverlapAreRefusedBeforeAnyWrite) {
  Store& store = open(oneColumn(ValueType::Integer, {[](RecordImage& r) { r.values.push_back(integerValue(1, 2)); },
                                                     [](RecordImage& r) { r.values.push_back(integerValue(1, 1)); }}));
  const std::vector<std::uint8_t> before = tsq->file().bytes();
  const Position first = store.records.index[0].position;
  for (const Position second : {first, first + recordHeaderSize - 1}) {
    EXPECT_EQ(writeLinks(store.file, {first, second}, {second, noPosition}), err::readData);
    EXPECT_EQ(tsq->file().bytes(), before);
  }
}

// A chain that jumps about the file, relinked into file order: many runs of
// the file to write. Whichever write fails, the file is left byte for byte
// as it was and memory keeps the old order; done whole, the chain is in the
// new order.
TEST_F(StoredSort, AFailedRelinkOfAChainThatJumpsAboutTheFileLeavesEveryByte) {
  std::mt19937 random(20261212);
  std::vector<std::function<void(RecordImage&)>> records;
  for (int i = 0; i < 4000; ++i) {
    std::u16string key;
    for (int k = 0; k < 8; ++k) key += static_cast<char16_t>(u'a' + random() % 26);
    records.push_back([key](RecordImage& r) { r.values.push_back(textValue(1, key)); });
  }
  Store& first = open(oneColumn(ValueType::Text, records));
  SortPlan byKey;
  ASSERT_EQ(planSort(first, 0, byKey), err::ok);
  ASSERT_EQ(applySort(first, 0, byKey), err::ok);
  const std::vector<std::uint8_t> scrambled = tsq->file().bytes();

  auto reopen = [&]() -> Store& {
    tsq = std::make_unique<OpenTsq>(scrambled);
    EXPECT_EQ(tsq->open(), err::ok);
    EXPECT_EQ(loadIndex(tsq->store()), err::ok);
    return tsq->store();
  };
  int failAt = 0;
  int undone = 0;
  for (;; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt));
    Store& store = reopen();
    const std::vector<RecordIndexEntry> before = store.records.index.toVector();
    SortPlan byId;
    ASSERT_EQ(planSort(store, 1, byId), err::ok);
    platform::clearFileFaults();
    platform::failFileOperation(platform::FileOp::Write, failAt);
    const ErrorCode code = applySort(store, 1, byId);
    const bool fired = platform::fileFaultsFired() > 0;
    platform::clearFileFaults();
    if (!fired) {
      EXPECT_EQ(code, err::ok);
      break;
    }
    // A write that failed while retiring the journal left the sort done.
    if (code == err::ok) {
      EXPECT_TRUE(store.file.retireFailed);
      continue;
    }
    ++undone;
    EXPECT_EQ(code, err::writeData);
    EXPECT_EQ(tsq->file().bytes(), scrambled);
    EXPECT_EQ(store.records.index.toVector(), before);
    EXPECT_EQ(store.file.header.sortItem, 0u);
  }
  EXPECT_GE(undone, 2);

  // And done whole, the chain is in the new order.
  Store& store = reopen();
  SortPlan byId;
  ASSERT_EQ(planSort(store, 1, byId), err::ok);
  ASSERT_EQ(applySort(store, 1, byId), err::ok);
  OpenTsq reread(tsq->file().bytes());
  ASSERT_EQ(reread.open(), err::ok);
  ASSERT_EQ(loadIndex(reread.store()), err::ok);
  ASSERT_EQ(reread.store().file.header.recordCount, 4000u);
  std::vector<RecordIndexEntry> chain = reread.store().records.index.toVector();
  const std::vector<std::int32_t> order = ids(reread.store(), chain);
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], static_cast<std::int32_t>(i + 1));
}

}  // namespace

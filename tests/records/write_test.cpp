// The record-writing operation as callers other than the form use it:
// records added at their places, values stored into a record that is not
// the current one, and what is left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "records/change.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/open.h"
#include "records/record_store.h"
#include "storage/soundness.h"
#include "tests/support/tsq_fixture.h"

using tsqtest::integerValue;
using tsqtest::numberValue;

namespace {

enum Item { Key, Tag, Amount, ItemCount };

// Records of a Key (sorted), a Tag that names them and an Amount.
DatabaseImage tagged(const std::vector<std::int32_t>& keys, std::uint32_t sortItem = Key) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 1, u"Key"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Tag"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Number, 3, u"Amount"));
  for (int i = 0; i < ItemCount; ++i) image.items[static_cast<std::size_t>(i)].row = i;
  image.sortItem = sortItem;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    RecordImage record;
    if (keys[i] != 0) record.values.push_back(integerValue(1, keys[i]));
    record.values.push_back(integerValue(2, static_cast<std::int32_t>(i)));
    image.records.push_back(record);
  }
  return image;
}

std::vector<FieldValue> valuesOf(std::int32_t key, std::int32_t tag, double amount = 0.0) {
  return {integerValue(1, key), integerValue(2, tag), numberValue(3, amount)};
}

class Write : public ::testing::Test {
 protected:
  Store& open(const DatabaseImage& made) {
    tsq = std::make_unique<tsqtest::OpenTsq>(made);
    EXPECT_EQ(tsq->open(), err::ok);
    EXPECT_EQ(loadIndex(tsq->store()), err::ok);
    return tsq->store();
  }
  // The Tags of the records in chain order, read back as opening reads them.
  std::vector<std::int32_t> tagsOnDisk() {
    tsqtest::OpenTsq reread(tsq->file().bytes());
    EXPECT_EQ(reread.open(), err::ok);
    Store& store = reread.store();
    EXPECT_EQ(loadIndex(store), err::ok);
    std::vector<std::int32_t> tags;
    for (std::uint32_t i = 0; i < store.file.header.recordCount; ++i) {
      selectEntry(store, static_cast<std::int32_t>(i));
      EXPECT_EQ(loadRecordValues(store), err::ok);
      tags.push_back(store.current.value[Tag].payload.integer);
    }
    const std::vector<std::uint8_t> bytes = tsq->file().bytes();
    EXPECT_TRUE(isSound(std::span<const std::uint8_t>(bytes).subspan(tsqtest::dataBaseOf(image))));
    return tags;
  }

  std::unique_ptr<tsqtest::OpenTsq> tsq;
  DatabaseImage image;
};

// Each added record goes after every record whose key is not greater, so
// that added records with equal keys keep the order they were added in;
// alike whether its room is found by space management or at the end, and
// a batch lays out and links the very bytes of adding its records in turn.
TEST_F(Write, AddedRecordsFollowEqualKeysAndKeepTheirOrder) {
  struct Case {
    std::vector<std::int32_t> existing;  // Tags 0.. in this order
    std::vector<std::int32_t> added;     // Tags after them
    std::vector<std::int32_t> order;     // the Tags in chain order
  };
  const Case cases[] = {
      {{1, 3, 3, 5}, {3, 0, 5, 3, 9}, {5, 0, 1, 2, 4, 7, 3, 6, 8}},
      {{1, 3}, {}, {0, 1}},
      {{}, {1, 3, 3, 5}, {0, 1, 2, 3}},
      {{1, 3, 3}, {3}, {0, 1, 2, 3}},
      {{1, 3}, {3}, {0, 1, 2}},
      // Many added among few: a batch merges them.
      {{4, 8}, {9, 1, 8, 4, 0, 4, 6, 8, 2}, {6, 3, 10, 0, 5, 7, 8, 1, 4, 9, 2}},
  };
  enum class Mode { FreeSpace, AtTheEnd, Batch };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> atTheEnd;
    for (Mode mode : {Mode::FreeSpace, Mode::AtTheEnd, Mode::Batch}) {
      SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << ", " << c.added.size() << " added");
      image = tagged(c.existing);
      Store& store = open(image);
      std::int32_t tag = static_cast<std::int32_t>(c.existing.size());
      if (mode == Mode::Batch) {
        RecordBatch batch(store);
        for (std::int32_t key : c.added) ASSERT_EQ(batch.add(valuesOf(key, tag++), 0), err::ok);
        ASSERT_EQ(batch.finish(), err::ok);
        EXPECT_EQ(tsq->file().bytes(), atTheEnd);
      } else {
        for (std::int32_t key : c.added) {
          std::uint32_t rank = 0;
          ASSERT_EQ(addRecord(store, valuesOf(key, tag++), 0,
                              mode == Mode::FreeSpace ? NewRoom::FreeSpace : NewRoom::AtTheEnd, rank),
                    err::ok);
          ASSERT_LT(rank, store.file.header.recordCount);
        }
        if (mode == Mode::AtTheEnd) atTheEnd = tsq->file().bytes();
      }
      EXPECT_EQ(tagsOnDisk(), c.order);
    }
  }
}

// Where a merge would not give the order a search does, a batch places its
// records one by one: a key equal to every other, records out of order.
TEST_F(Write, ABatchPlacesItsRecordsAsASearchWouldWhereAMergeCannot) {
  struct Case {
    const char* name;
    std::function<void(DatabaseImage&)> make;
  };
  const Case cases[] = {
      {"a NaN among the existing keys",
       [](DatabaseImage& made) {
         made.items[Key].valueType = static_cast<std::uint8_t>(ValueType::Number);
         for (RecordImage& record : made.records) record.values[0] = numberValue(1, record.values[0].payload.integer);
         made.records[1].values[0] = numberValue(1, std::nan(""));
       }},
      {"existing records out of order", [](DatabaseImage& made) { std::swap(made.records[0], made.records[2]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> eachInTurn;
    for (bool batched : {false, true}) {
      image = tagged({10, 20, 30});
      c.make(image);
      Store& store = open(image);
      const ValueType keyType = static_cast<ValueType>(image.items[Key].valueType);
      auto values = [&](std::int32_t key, std::int32_t tag) {
        std::vector<FieldValue> made = valuesOf(key, tag);
        if (keyType == ValueType::Number) made[Key] = numberValue(1, key);
        return made;
      };
      RecordBatch batch(store);
      for (std::int32_t k = 0; k < 8; ++k) {
        const std::int32_t key = (k * 7) % 40;
        if (batched) {
          ASSERT_EQ(batch.add(values(key, 3 + k), 0), err::ok);
        } else {
          std::uint32_t rank = 0;
          ASSERT_EQ(addRecord(store, values(key, 3 + k), 0, NewRoom::AtTheEnd, rank), err::ok);
        }
      }
      ASSERT_EQ(batch.finish(), err::ok);
      if (batched) EXPECT_EQ(tsq->file().bytes(), eachInTurn);
      else eachInTurn = tsq->file().bytes();
    }
  }
}

// Stored into a record that is not the current one: the record moves to
// its new place, and the current record keeps its entry and its successor
// in memory as the file now has them.
TEST_F(Write, StoringIntoAnotherRecordKeepsTheCurrentOneInStep) {
  struct Case {
    std::int32_t stored;   // the record stored into, by its rank
    std::int32_t key;      // its new key
    std::int32_t current;  // the current record, by its rank before
  };
  // Keys 10 20 30 40 50; the current record before or after the moved
  // one, its old predecessor or its new one.
  const Case cases[] = {{0, 45, 2}, {4, 15, 2}, {1, 35, 2}, {3, 25, 2}, {1, 35, 0}, {2, 5, 1}, {2, 55, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << " to " << c.key << ", current " << c.current);
    image = tagged({10, 20, 30, 40, 50});
    Store& store = open(image);
    selectEntry(store, c.current);
    ASSERT_EQ(loadRecordValues(store), err::ok);
    markShown(store);
    const Position current = store.current.currentRecord;
    ASSERT_EQ(storeRecordValues(store, static_cast<std::uint32_t>(c.stored), valuesOf(c.key, c.stored), 0,
                                Placement::MayMove),
              err::ok);
    ASSERT_GE(store.current.currentEntry, 0);
    const auto entry = static_cast<std::uint32_t>(store.current.currentEntry);
    EXPECT_EQ(store.records.index[entry].position, current);
    EXPECT_EQ(store.current.header.nextRecord,
              entry + 1 < store.file.header.recordCount ? store.records.index[entry + 1].position : noPosition);
    checkStoreInvariants(store);
    // The current record can be written after it without cutting the chain.
    markModified(store);
    std::vector<FieldValue> values(store.current.value, store.current.value + ItemCount);
    values[Amount] = numberValue(3, 1.5);
    ASSERT_EQ(saveCurrentRecord(store, values, Placement::MayMove), err::ok);
    EXPECT_EQ(tagsOnDisk().size(), 5u);
  }
}

// What a caller hands back as the record holds it is left alone, a value
// that is not a number too; flags that differ only in bit 31 write nothing,
// and flags that differ below it write the header.
TEST_F(Write, WhatTheRecordHoldsIsLeftAloneAndFlagsBelowBit31AreWritten) {
  image = tagged({10, 20});
  image.records[0].values.push_back(numberValue(3, std::nan("")));
  image.records[0].flags = 7;
  Store& store = open(image);
  const std::vector<std::uint8_t> before = tsq->file().bytes();
  std::vector<FieldValue> stored = valuesOf(10, 0, std::nan(""));
  ASSERT_EQ(storeRecordValues(store, 0, stored, 7 | modifiedFlag, Placement::MayMove), err::ok);
  EXPECT_EQ(tsq->file().bytes(), before);
  ASSERT_EQ(storeRecordValues(store, 0, stored, 0x15, Placement::MayMove), err::ok);
  const std::vector<std::uint8_t> after = tsq->file().bytes();
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  // One byte of the first record's flags: 7 became 0x15.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(after[changed[0]], 0x15);
}

}  // namespace

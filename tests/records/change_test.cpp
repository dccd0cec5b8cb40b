// Changes that nest (Delete commits the emptied record inside its own
// change): the outermost one decides for all of them, and a failure puts
// memory back as it was when the outermost began.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "records/current_record.h"
#include "records/change.h"
#include "storage/codec.h"
#include "records/open.h"
#include "storage/primitives.h"
#include "records/store.h"
#include "storage/writer.h"
#include "tests/support/tsq_fixture.h"

namespace {

DatabaseImage threeNames() {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.sortItem = 0;
  for (const char16_t* name : {u"abc", u"mno", u"xyz"}) {
    RecordImage record;
    record.values = {tsqtest::textValue(1, name)};
    image.records.push_back(record);
  }
  return image;
}

struct Held {
  std::array<std::uint8_t, dataHeaderSize> header;
  std::vector<RecordIndexEntry> index;
  std::uint32_t included;
  std::int32_t currentEntry;
  Position currentRecord;
  bool modified;
  bool operator==(const Held&) const = default;
};

Held held(const Store& store) {
  Held h{{}, store.records.index.toVector(), store.records.includedCount(), store.current.currentEntry,
         store.current.currentRecord, store.current.modified};
  encodeDataHeader(store.file.header, h.header.data());
  return h;
}

// What an operation does before and after the change nested in it: takes a
// record out of memory and writes a byte of the file.
void changeSomething(Store& store, Position at) {
  store.records.index.erase(0);
  store.file.header.recordCount -= 1;
  store.current.modified = true;
  const std::uint8_t byte = 0x5A;
  ASSERT_EQ(writeAt(store.file, at, 1, &byte), err::ok);
}

class NestedChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tsq.open(), err::ok);
    ASSERT_EQ(loadIndex(tsq.store()), err::ok);
    selectEntry(tsq.store(), 1);
    bytes = tsq.file().bytes();
    before = held(tsq.store());
  }
  Store& store() { return tsq.store(); }

  tsqtest::OpenTsq tsq{threeNames()};
  std::vector<std::uint8_t> bytes;
  Held before;
};

// What the outer operation changed before the inner change began is put
// back too: the snapshot is the outermost change's, not the last one's.
TEST_F(NestedChanges, AFailedOuterChangePutsBackWhatItChangedBeforeTheInnerOne) {
  beginChange(store());
  changeSomething(store(), dataHeaderSize + 1);
  beginChange(store());
  const std::uint8_t byte = 0x6B;
  ASSERT_EQ(writeAt(store().file, dataHeaderSize + 2, 1, &byte), err::ok);
  ASSERT_EQ(endChange(store(), err::ok), err::ok);
  EXPECT_EQ(endChange(store(), err::writeData), err::writeData);
  EXPECT_TRUE(held(store()) == before);
  EXPECT_EQ(tsq.file().bytes(), bytes);
}

// An inner change that failed may have written half of what it meant to:
// whatever its caller goes on to return, none of it reaches the file.
TEST_F(NestedChanges, AnInnerFailureFailsTheOuterChangeWhateverItsCallerReturns) {
  beginChange(store());
  beginChange(store());
  changeSomething(store(), dataHeaderSize + 1);
  EXPECT_EQ(endChange(store(), err::conversion), err::conversion);
  EXPECT_EQ(endChange(store(), err::ok), err::conversion);
  EXPECT_TRUE(held(store()) == before);
  EXPECT_EQ(tsq.file().bytes(), bytes);
  // The next change starts afresh.
  beginChange(store());
  changeSomething(store(), dataHeaderSize + 1);
  EXPECT_EQ(endChange(store(), err::ok), err::ok);
  EXPECT_EQ(store().file.header.recordCount, 2u);
  EXPECT_NE(tsq.file().bytes(), bytes);
}

}  // namespace

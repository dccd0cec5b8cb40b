// The store's invariants are checked where an operation on it ends well: a
// state that breaks them stops the checked build there.
#include <gtest/gtest.h>

#include "records/record_store.h"
#include "records/search.h"
#include "storage/checks.h"
#include "records/open.h"
#include "records/store.h"
#include "tests/support/tsq_fixture.h"

namespace {

DatabaseImage threeRecords() {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  for (const char16_t* name : {u"abc", u"mno", u"xyz"}) {
    RecordImage record;
    record.values = {tsqtest::textValue(1, name)};
    image.records.push_back(record);
  }
  return image;
}

TEST(StoreInvariants, HoldOnOpeningAndStopTheCheckedBuildAfterASearchOnABrokenIndex) {
  tsqtest::OpenTsq tsq(threeRecords());
  ASSERT_EQ(tsq.open(), err::ok);
  Store& store = tsq.store();
  ASSERT_EQ(loadIndex(store), err::ok);  // checks them on the way out
  ASSERT_EQ(store.file.header.recordCount, 3u);
  checkStoreInvariants(store);
  ASSERT_EQ(markRecords(store, SearchData{}), err::ok);

#if TESSRA_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two index entries naming one record: the search ends with the check.
    {
    RecordIndexEntry twice = store.records.index[2];
    twice.position = store.records.index[1].position;
    store.records.index.set(2, twice);
  }
  EXPECT_DEATH((void)markRecords(store, SearchData{}), "index\\[i - 1\\]");
#else
  GTEST_SKIP() << "only the checked build checks the invariants";
#endif
}

}  // namespace

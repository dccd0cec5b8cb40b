// The ListView's rows: which RecordIndex entry a row of the list box shows,
// found from the entries' listRow alone (the list box keeps no item data).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "views/database.h"
#include "views/list_view.h"

namespace {

// Entries listed ('x') or left out by a search ('.'), rows numbered as the
// fill numbers them; every row, and a row past each end, is looked up.
TEST(ListRowEntry, FindsTheEntryOfEveryRowAcrossTheGapsOfASearch) {
  const char* const patterns[] = {
      "",  "x", ".", "xxxxxxxx", "........", ".xxxxxxx", "xxxxxxx.", "x.......", ".......x",
      "x......x", "xx..xx..x.x", "...x...x...x...", "x.x.x.x.x.x.x", "..xxxx....xxxx..",
  };
  for (const std::string pattern : patterns) {
    auto db = std::make_unique<Database>();
    std::vector<RecordIndexEntry> index(pattern.size());
    std::vector<std::int32_t> entryOfRow;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == 'x') {
        index[i].listRow = static_cast<std::int32_t>(entryOfRow.size());
        entryOfRow.push_back(static_cast<std::int32_t>(i));
      } else {
        index[i].listRow = -1;
      }
    }
    ASSERT_EQ(db->store.records.index.assign(index), err::ok);
    db->store.file.header.recordCount = static_cast<std::uint32_t>(pattern.size());
    const auto rows = static_cast<std::int32_t>(entryOfRow.size());
    for (std::int32_t row = -1; row <= rows; ++row) {
      const std::int32_t expected = row >= 0 && row < rows ? entryOfRow[static_cast<std::size_t>(row)] : -1;
      EXPECT_EQ(listRowEntry(*db, row), expected) << "\"" << pattern << "\" row " << row;
    }
  }
}

}  // namespace

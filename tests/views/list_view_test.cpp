// The ListView's rows: the included entries in the order the list shows
// them, counted by the RecordIndex (the list box keeps no item data), and
// each row's entry and each entry's row found from those counts alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "views/database.h"
#include "views/list_view.h"

namespace {

// Entries listed ('x') or left out by a search ('.'); every row, and a row
// past each end, is looked up, and every entry's row.
TEST(ListRows, EveryRowFindsItsEntryAcrossTheGapsOfASearch) {
  const char* const patterns[] = {
      "",  "x", ".", "xxxxxxxx", "........", ".xxxxxxx", "xxxxxxx.", "x.......", ".......x",
      "x......x", "xx..xx..x.x", "...x...x...x...", "x.x.x.x.x.x.x", "..xxxx....xxxx..",
  };
  for (const std::string pattern : patterns) {
    auto db = std::make_unique<Database>();
    std::vector<RecordIndexEntry> index(pattern.size());
    std::vector<std::int32_t> entryOfRows;
    std::vector<std::int32_t> rowOfEntries;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == 'x') {
        index[i].flags = includedFlag;
        rowOfEntries.push_back(static_cast<std::int32_t>(entryOfRows.size()));
        entryOfRows.push_back(static_cast<std::int32_t>(i));
      } else {
        rowOfEntries.push_back(-1);
      }
    }
    ASSERT_EQ(db->store.records.index.assign(index), err::ok);
    db->store.file.header.recordCount = static_cast<std::uint32_t>(pattern.size());
    const auto rows = static_cast<std::int32_t>(entryOfRows.size());
    for (std::int32_t row = -1; row <= rows; ++row) {
      const std::int32_t expected = row >= 0 && row < rows ? entryOfRows[static_cast<std::size_t>(row)] : -1;
      EXPECT_EQ(entryOfRow(*db, row), expected) << "\"" << pattern << "\" row " << row;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i)
      EXPECT_EQ(rowOf(*db, static_cast<std::int32_t>(i)), rowOfEntries[i]) << "\"" << pattern << "\" entry " << i;
  }
}

}  // namespace

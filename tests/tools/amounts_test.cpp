// One amount reads the same in Tessra's form, in tsq dump and in tsq export.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/emulator.h"
#include "platform/text.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/dump.h"
#include "tools/tsq/export.h"
#include "views/values.h"

namespace {

using tsq::Json;

TEST(Amounts, TheFormTheDumpAndTheExportRoundAlike) {
  platform::setDecimalSeparatorOverride(u".");
  struct Case {
    double amount;
    const char* shown;  // in the form, the list and the dump
    const char* cell;   // in the export: the shown text, or the exact one when it has two decimals at most
  };
  const Case cases[] = {
      // Stored just below the half cent, shown above it: half a cent away from zero.
      {1.005, "1.01", "1.01"},
      {0.125, "0.13", "0.13"},
      {2.675, "2.68", "2.68"},
      {0.285, "0.29", "0.29"},
      {-1.005, "-1.01", "-1.01"},
      {-0.125, "-0.13", "-0.13"},
      {-2.675, "-2.68", "-2.68"},
      {-0.004, "-0.00", "-0.00"},
      {1234567.895, "1234567.90", "1234567.90"},
      {98765432.105, "98765432.11", "98765432.11"},
      {-98765432.105, "-98765432.11", "-98765432.11"},
      {2.5, "2.50", "2.5"},
      {-7, "-7.00", "-7"},
      // Where a cent is finer than the double, the exact text is exported.
      {1e15 + 0.125, "1000000000000000.12", "1000000000000000.1"},
      {1e20, "100000000000000000000.00", "100000000000000000000"},
  };
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Cost", "valueType": "Currency"}]})");
  for (const Case& c : cases) definition["records"].push_back({{"Cost", c.amount}});
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "db.tsq", definition);
  const DatabaseImage image = tsq_test::imageOfFile(folder / "db.tsq");
  ASSERT_EQ(image.records.size(), std::size(cases));

  std::ostringstream dump;
  tsq::printDatabase(image, dump);
  tsq::TsqFile file;
  ASSERT_EQ(tsq::openTsqFile((folder / "db.tsq").string(), file), err::ok);
  std::string csv;
  std::vector<std::string> warnings;
  ASSERT_EQ(tsq::csvFromFile(file, csv, warnings), err::ok);

  std::string expectedCsv = "Cost\r\n";
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    ASSERT_EQ(image.records[r].values.size(), 1u);
    char16_t shown[formatBufferSize];
    ASSERT_TRUE(formatValue(shown, image.records[r].values[0]));
    EXPECT_EQ(platform::toUtf8(shown), c.shown) << c.amount;
    const std::string number = std::to_string(r + 1);  // create numbers the records 1, 2, 3...
    const std::string line = "  " + number + ": Cost=" + c.shown + "  [id " + number + "]\n";
    EXPECT_NE(dump.str().find(line), std::string::npos) << c.amount << "\n" << line;
    expectedCsv += std::string(c.cell) + "\r\n";
  }
  EXPECT_EQ(csv, expectedCsv);
  platform::setDecimalSeparatorOverride(std::nullopt);
}

}  // namespace

// tsq export: records as CSV in the forms import reads back.
#include "tools/tsq/export.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/windows.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/check.h"
#include "tools/tsq/import.h"
#include "tools/tsq/references.h"

namespace {

using tsq::Json;
using tsq_test::Outcome;

// Opens the file at path and returns the CSV text csvFromFile builds from it. The warning lines
// reach the caller only when a vector is passed. The checks are EXPECT rather than ASSERT, so a
// failed open still goes on to csvFromFile and returns whatever text it gives.
std::string csvOf(const std::filesystem::path& path, std::vector<std::string>* warnings = nullptr) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
  std::string text;
  std::vector<std::string> lines;
  EXPECT_EQ(tsq::csvFromFile(file, text, lines), err::ok);
  if (warnings != nullptr) *warnings = lines;
  return text;
}

// Each record as its value items' values, compared as the store compares.
void expectSameRecords(const DatabaseImage& a, const DatabaseImage& b, const std::string& name) {
  // ASSERT ends the helper when the counts differ, so the loop below can index b.records with a's
  // indexes.
  ASSERT_EQ(a.records.size(), b.records.size()) << name;
  for (std::size_t r = 0; r < a.records.size(); ++r) {
    // Items are walked by their index in a's layout, and ownerOf is matched against that index for
    // both images, so a and b must share one layout.
    for (std::uint32_t i = 0; i < a.items.size(); ++i) {
      if (!isValueKind(a.items[i].kind)) continue;
      // Returns the first value in the record that ownerOf assigns to item i, or nullopt when the
      // record stores nothing for that item.
      auto valueOf = [&](const RecordImage& record) -> std::optional<FieldValue> {
        for (const FieldValue& value : record.values)
          if (tsq::ownerOf(value, a.items) == i) return value;
        return std::nullopt;
      };
      auto x = valueOf(a.records[r]);
      auto y = valueOf(b.records[r]);
      // Presence must agree: an item stored in one record and absent from the other fails here,
      // before any comparison.
      ASSERT_EQ(x.has_value(), y.has_value()) << name << " record " << r << " item " << i;
      if (!x) continue;
      // order starts at 1, so a compareValues that returns ok without setting order still fails
      // the check for 0.
      int order = 1;
      EXPECT_EQ(compareValues(*x, *y, order), err::ok);
      EXPECT_EQ(order, 0) << name << " record " << r << " item " << i;
      // For Number and Currency the two doubles must also be equal under ==, which asks more than
      // an order of 0 from compareValues.
      if (x->valueType == static_cast<std::uint8_t>(ValueType::Number) ||
          x->valueType == static_cast<std::uint8_t>(ValueType::Currency)) {
        EXPECT_EQ(x->payload.number, y->payload.number) << name << " record " << r << " item " << i;
      }
    }
  }
}

// Every sample exported and imported into an empty copy of itself gives the
// same records in the same order, and the same CSV once more.
TEST(Export, EverySampleComesBackThroughImport) {
  auto folder = tsq_test::scratchFolder();
  // The password stays set for all four samples and is cleared after the loop.
  tsq::setPassword(u"secret");
  for (const char* sample : {"contacts", "expenses", "elements", "notebook"}) {
    Json definition = Json::parse(tsq_test::readText(std::string(SAMPLES_DIR) + "/" + sample + ".json"));
    auto original = folder / (std::string(sample) + ".tsq");
    tsq_test::createFile(original, definition);
    std::vector<std::string> warnings;
    // The CSV of the original file must come out with no warnings, since any warning means a cell
    // import would read back differently.
    const std::string csv = csvOf(original, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{}) << sample;
    // The same data.csv is overwritten for each sample.
    tsq_test::writeBytes(folder / "data.csv", std::vector<std::uint8_t>(csv.begin(), csv.end()));

    // The copy keeps the sample's layout and settings but starts with no records, so after import
    // it holds exactly the CSV's rows.
    definition["records"] = Json::array();
    auto copy = folder / (std::string(sample) + "-copy.tsq");
    tsq_test::createFile(copy, definition);
    Outcome run = tsq_test::runCommand([&](tsq::Console& console) {
      return tsq::importCommand(copy.string(), (folder / "data.csv").string(), console);
    });
    ASSERT_EQ(run.status, tsq::exitDone) << sample << "\n" << run.err;
    expectSameRecords(tsq_test::imageOfFile(original), tsq_test::imageOfFile(copy), sample);
    // Exporting the copy must give the identical text, so one round trip changes nothing in the
    // CSV.
    EXPECT_EQ(csvOf(copy), csv) << sample;
    tsq::TsqFile file;
    ASSERT_EQ(tsq::openTsqFile(copy.string(), file), err::ok);
    // checkFile returning no lines is what marks the imported copy as sound.
    EXPECT_EQ(tsq::checkFile(file), std::vector<std::string>{}) << sample;
  }
  tsq::setPassword(std::nullopt);
}

TEST(Export, CellsInTheFormsImportReads) {
  auto folder = tsq_test::scratchFolder();
  // The two fields share the caption "Same", so the header names them by item index as #0 and #1.
  // The Label holds no values and gets no column. The second record sets only Price and Cost; the
  // third record sets nothing.
  tsq_test::createFile(folder / "db.tsq", Json::parse(R"({"items": [
      {"kind": "Field", "caption": "Same"}, {"kind": "Field", "caption": "Same", "valueType": "Integer"},
      {"kind": "Field", "caption": "Price", "valueType": "Number"}, {"kind": "Field", "caption": "Cost", "valueType": "Currency"},
      {"kind": "Field", "caption": "Day", "valueType": "Date"}, {"kind": "Field", "caption": "At", "valueType": "Time"},
      {"kind": "CheckBox", "caption": "Paid"}, {"kind": "PickList", "caption": "Group", "choices": ["A"]},
      {"kind": "Label", "caption": "Not a column"}],
    "records": [
      {"#0": "Text, with \"quotes\"\nand a line break", "#1": -12, "Price": 0.1, "Cost": 2.5, "Day": "2024-02-29",
       "At": "07:05:09", "Paid": true, "Group": "A"},
      {"Price": 1e-7, "Cost": -1234567.89},
      {}]})"));
  std::vector<std::string> warnings;
  // A cell holding a comma, quote or line break is quoted, with inner quotes doubled, and the line
  // break stays inside the quotes. Every row ends in CRLF. 1e-7 is written as 0.0000001 because
  // import refuses exponents. The unticked check box of records 2 and 3 is written as 0, and every
  // other missing value is an empty cell.
  EXPECT_EQ(csvOf(folder / "db.tsq", &warnings),
            "#0,#1,Price,Cost,Day,At,Paid,Group\r\n"
            "\"Text, with \"\"quotes\"\"\nand a line break\",-12,0.1,2.5,2024-02-29,07:05:09,1,A\r\n"
            ",,0.0000001,-1234567.89,,,0,\r\n"
            ",,,,,,0,\r\n");
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// A check box holds yes or no, never nothing: one that is not ticked
// exports as 0 (so that a query for 0 finds it), and import takes 0 and an
// empty cell alike, storing no entry for either.
TEST(Export, AnUntickedCheckBoxIsNoBothWays) {
  auto folder = tsq_test::scratchFolder();
  const Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "CheckBox", "caption": "Paid"}],
    "records": [{"Name": "ticked", "Paid": true}, {"Name": "unticked", "Paid": false}, {"Name": "never set"}]})");
  tsq_test::createFile(folder / "db.tsq", definition);
  // A check box never set exports as 0, the same as one stored as false.
  EXPECT_EQ(csvOf(folder / "db.tsq"), "Name,Paid\r\nticked,1\r\nunticked,0\r\nnever set,0\r\n");

  Json empty = definition;
  empty["records"] = Json::array();
  tsq_test::createFile(folder / "copy.tsq", empty);
  // The three rows give 0, an empty cell and 1 for Paid.
  const std::string csv = "Name,Paid\r\nzero,0\r\nempty,\r\none,1\r\n";
  tsq_test::writeBytes(folder / "data.csv", std::vector<std::uint8_t>(csv.begin(), csv.end()));
  Outcome run = tsq_test::runCommand([&](tsq::Console& console) {
    return tsq::importCommand((folder / "copy.tsq").string(), (folder / "data.csv").string(), console);
  });
  ASSERT_EQ(run.status, tsq::exitDone) << run.err;
  const DatabaseImage imported = tsq_test::imageOfFile(folder / "copy.tsq");
  ASSERT_EQ(imported.records.size(), 3u);
  // One value means the record stores only Name.
  EXPECT_EQ(imported.records[0].values.size(), 1u) << "0 is stored as no entry";
  EXPECT_EQ(imported.records[1].values.size(), 1u) << "an empty cell is stored as no entry";
  // Only the ticked row stores a Paid entry next to Name.
  EXPECT_EQ(imported.records[2].values.size(), 2u);
  // Once re-exported, the row imported from an empty cell shows 0, the same as the row imported
  // from 0.
  EXPECT_EQ(csvOf(folder / "copy.tsq"), "Name,Paid\r\nzero,0\r\nempty,0\r\none,1\r\n");
}

// What no cell holds exactly is written as near as it can be, and said.
TEST(Export, ValuesNoCellHoldsAreReported) {
  auto folder = tsq_test::scratchFolder();
  // Each record value is built to fit one of the expected warnings below: Cost has three decimals,
  // N is a Number with no numeric text, Note holds a zero character, and _extra adds a value whose
  // fieldId matches no item.
  tsq_test::createFile(folder / "db.tsq", Json::parse(R"({"items": [
      {"kind": "Field", "caption": "Cost", "valueType": "Currency"},
      {"kind": "Field", "caption": "N", "valueType": "Number"},
      {"kind": "Field", "caption": "Note"}],
    "records": [
      {"Cost": 1.005, "N": {"payload": "00 00 00 00 00 00 f8 7f"}, "Note": {"payload": "04 00 61 00 00 00 62 00 00 00"},
       "_extra": [{"fieldId": 99, "valueType": "Integer", "value": 1}]}]})"));
  std::vector<std::string> warnings;
  // Cost is rounded to 1.01, N is written as an empty cell, and Note is cut before its zero
  // character.
  EXPECT_EQ(csvOf(folder / "db.tsq", &warnings), "Cost,N,Note\r\n1.01,,a\r\n");
  // Record numbers in the warnings count from 1. The value that belongs to no column is reported
  // as a count on a final line, not under a record.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "record 1, \"Cost\": the amount 1.005 has more than two decimals; written as 1.01",
                          "record 1, \"N\": a Number that is no number has no text",
                          "record 1, \"Note\": the text holds a zero character; written up to it",
                          "1 value belongs to no column and is not exported"}));
}

// Half of a surrogate pair has no UTF-8 form: the cell says U+FFFD, and
// the warning says so, since import would read back another text.
TEST(Export, HalfASurrogatePairIsReported) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "db.tsq", Json::parse(R"({"items": [{"kind": "Field", "caption": "Note"}],
    "records": [{"Note": {"payload": "03 00 61 00 00 d8 00 00"}}, {"Note": {"payload": "03 00 3d d8 00 de 00 00"}}]})"));
  std::vector<std::string> warnings;
  // The second record holds a complete pair, which is written as its UTF-8 form, so only record 1
  // draws a warning.
  EXPECT_EQ(csvOf(folder / "db.tsq", &warnings), "Note\r\na\xEF\xBF\xBD\r\n\xF0\x9F\x98\x80\r\n");
  EXPECT_EQ(warnings, (std::vector<std::string>{"record 1, \"Note\": the text holds half of a UTF-16 surrogate pair, "
                                                "which UTF-8 cannot hold; written as U+FFFD"}));
}

// A date's flag word means no date only when it is 1, as the program reads
// it: a date stored with another nonzero flag (made elsewhere) is a date,
// and its cell keeps it through export and import.
TEST(Export, ADateWhoseFlagIsNeither0Nor1ComesBack) {
  auto folder = tsq_test::scratchFolder();
  const std::filesystem::path fixture = std::string(HOSTILE_FIXTURES) + "/export-date-flag-two.tsq";
  // The fixture comes from a prepared file rather than JSON, so it can hold a flag value that
  // createFile would not produce.
  const DatabaseImage original = tsq_test::imageOfFile(fixture);
  std::size_t flagged = 0;
  for (const RecordImage& record : original.records)
    for (const FieldValue& value : record.values)
      if (value.valueType == static_cast<std::uint8_t>(ValueType::Date) && value.payload.calendar.noValue > 1) ++flagged;
  // At least one date must carry a flag above 1, or the test would pass without checking anything.
  ASSERT_GT(flagged, 0u) << "the fixture holds a date with a flag other than 0 and 1";

  std::vector<std::string> warnings;
  const std::string csv = csvOf(fixture, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  tsq_test::writeBytes(folder / "data.csv", std::vector<std::uint8_t>(csv.begin(), csv.end()));
  // The empty copy is encoded from the fixture's own image with its records cleared, so its layout
  // matches the fixture's exactly.
  DatabaseImage empty = original;
  empty.records.clear();
  tsq_test::writeBytes(folder / "copy.tsq", encodeDatabase(empty));
  Outcome run = tsq_test::runCommand([&](tsq::Console& console) {
    return tsq::importCommand((folder / "copy.tsq").string(), (folder / "data.csv").string(), console);
  });
  ASSERT_EQ(run.status, tsq::exitDone) << run.err;
  // The flagged dates come back as the same dates, neither dropped nor turned into no date.
  expectSameRecords(original, tsq_test::imageOfFile(folder / "copy.tsq"), "export-date-flag-two");
}

TEST(Export, AnOutputFileIsReplacedOnlyWithForce) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "db.tsq", Json::parse(R"({"items": [{"kind": "Field", "caption": "A"}],
      "records": [{"A": "x"}]})"));
  auto out = folder / "out.csv";
  auto run = [&](bool force) {
    return tsq_test::runCommand([&](tsq::Console& console) {
      return tsq::exportCommand((folder / "db.tsq").string(), out.string(), force, console);
    });
  };
  // The first export goes to an output path that does not exist yet, so it needs no force.
  EXPECT_EQ(run(false).status, tsq::exitDone);
  EXPECT_EQ(tsq_test::readText(out), "A\r\nx\r\n");
  // Without force, an existing output is refused with the message below and its bytes ("keep")
  // stay as they were.
  tsq_test::writeBytes(out, {'k', 'e', 'e', 'p'});
  Outcome refused = run(false);
  EXPECT_EQ(refused.status, tsq::exitFailure);
  EXPECT_EQ(refused.err, "tsq: " + out.string() + ": exists already (--force replaces it)\n");
  EXPECT_EQ(tsq_test::readText(out), "keep");
  // With force, the same output is replaced by the export.
  EXPECT_EQ(run(true).status, tsq::exitDone);
  EXPECT_EQ(tsq_test::readText(out), "A\r\nx\r\n");

  Outcome toStdout = tsq_test::runCommand(
      [&](tsq::Console& console) { return tsq::exportCommand((folder / "db.tsq").string(), "", false, console); });
  EXPECT_EQ(toStdout.out, "A\r\nx\r\n");

  std::u16string path = platform::fromUtf8((folder / "db.tsq").string());
  // A share mode of 0 holds the database exclusively. The export then fails even with force, and
  // the handle is closed before the outcome is checked.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Outcome inUse = run(true);
  CloseHandle(held);
  EXPECT_EQ(inUse.status, tsq::exitFailure);
  EXPECT_NE(inUse.err.find("is in use (open in Tessra?)"), std::string::npos) << inUse.err;
}

}  // namespace

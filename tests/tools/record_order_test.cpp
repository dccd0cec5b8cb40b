// tsq create stores the records in the program's order of the sort item.
#include "tools/tsq/record_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "records/encoding.h"
#include "tests/support/error_code_print.h"
#include "tests/tools/scratch.h"
#include "tools/tsq/check.h"
#include "tools/tsq/definition.h"
#include "tools/tsq/tsq_file.h"

namespace {

using tsq::Json;

// Builds the image with tsq::imageFromDefinition and fails the test with its error text when the
// definition is refused; the image is returned either way, so later checks still run on whatever
// it holds.
DatabaseImage imageOf(const Json& definition) {
  DatabaseImage image;
  std::string error;
  EXPECT_TRUE(tsq::imageFromDefinition(definition, image, error)) << error;
  return image;
}

// Round-trips the image through disk: encodes it, writes the scratch file made.tsq, reopens it and
// runs checkFile. An empty result means a sound file; a file that opens without a layout yields
// the single problem "unreadable".
std::vector<std::string> problemsOf(const DatabaseImage& image) {
  auto path = tsq_test::scratchFolder() / "made.tsq";
  tsq_test::writeBytes(path, encodeDatabase(image));
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
  return file.layout ? tsq::checkFile(file) : std::vector<std::string>{"unreadable"};
}

// The stored Tag of each record, in file order.
std::vector<int> tagsOf(const DatabaseImage& image) {
  std::vector<int> tags;
  for (const RecordImage& record : image.records) {
    // Tags in the definitions start at 1, so a 0 here marks a record with no entry of fieldId 2.
    int tag = 0;
    for (const FieldValue& value : record.values)
      if (value.fieldId == 2) tag = value.payload.integer;
    tags.push_back(tag);
  }
  return tags;
}

// The definition lists "bolts" before "Anchors"; create must put Anchors first, and checkFile must
// still find nothing wrong.
TEST(CreateOrder, TheReportedDefinitionIsSound) {
  DatabaseImage image = imageOf(Json::parse(
      R"({"items":[{"kind":"Field","caption":"Item"}],"sortItem":"Item","records":[{"Item":"bolts"},{"Item":"Anchors"}]})"));
  EXPECT_EQ(problemsOf(image), std::vector<std::string>{});
  ASSERT_EQ(image.records.size(), 2u);
  EXPECT_EQ(std::u16string(image.records[0].values[0].payload.text.chars), u"Anchors");
}

// One sort-key type to test: the item kind, its value type, and sample values that are copied,
// shuffled and turned into records.
struct KeyCase {
  const char* kind;
  const char* valueType;
  std::vector<Json> values;  // with repeats and nulls (no entry)
};

// For every key type: values shuffled, repeated and missing. The file is
// sound, and records with equal keys keep the definition's order.
TEST(CreateOrder, ShuffledDefinitionsOfEveryKeyTypeComeOutSorted) {
  const KeyCase cases[] = {
      {"Field", "Integer", {5, -3, 0, nullptr, 2147483647, -2147483648, 5, 12, -3}},
      {"Field", "Number", {2.5, -0.5, 0.0, nullptr, 1e300, -1e-300, 2.5, 3, -7.25}},
      {"Field", "Currency", {12.5, -1.25, nullptr, 0.01, 12.5, 100, -100}},
      {"Field", "Date", {"2024-02-29", "1999-12-31", nullptr, "2024-02-29", "0001-01-01", "9999-12-31"}},
      {"Field", "Time", {"23:59:59", "00:00:00", nullptr, "12:30:00", "12:30:00", "00:00:01"}},
      {"Field", "Text", {"bolts", "Anchors", "anchors", "", "Zebra", "zeta", "äpfel", "Bolts", "b"}},
      {"CheckBox", "YesNo", {true, false, nullptr, true, false, true}},
      {"PickList", "Text", {"B", "a", "A", nullptr, "c", "b"}},
  };
  // A fixed seed keeps the shuffles, and so any failure, reproducible.
  std::mt19937 random(20240529);
  for (const KeyCase& c : cases) {
    for (int round = 0; round < 4; ++round) {
      std::vector<Json> values;
      // Three copies of each list make sure every value repeats, so each key type has runs of
      // equal keys; nine values give 27 records.
      for (int copy = 0; copy < 3; ++copy) values.insert(values.end(), c.values.begin(), c.values.end());
      std::shuffle(values.begin(), values.end(), random);
      Json definition = {{"items", Json::array({{{"kind", c.kind}, {"caption", "Key"}, {"valueType", c.valueType}},
                                                {{"kind", "Field"}, {"caption", "Tag"}, {"valueType", "Integer"}}})},
                         {"sortItem", "Key"},
                         {"records", Json::array()}};
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Tags rise with the position in the definition, which lets the check below see whether
        // equal keys kept their order; a null leaves the record without a Key entry.
        Json record = {{"Tag", i + 1}};
        if (!values[i].is_null()) record["Key"] = values[i];
        definition["records"].push_back(record);
      }
      DatabaseImage image = imageOf(definition);
      ASSERT_EQ(image.records.size(), values.size());
      // The whole definition is printed on failure so the shuffled case can be rerun.
      EXPECT_EQ(problemsOf(image), std::vector<std::string>{}) << c.valueType << "\n" << definition.dump();
      // Equal keys keep the definition's order (the tags rise among them).
      std::vector<int> tags = tagsOf(image);
      for (std::size_t i = 1; i < image.records.size(); ++i) {
        // Adjacent records are compared with the store's own key extraction and comparison, so
        // only pairs it calls equal are checked for stability; the sort order itself is left to
        // checkFile above.
        FieldValue a = tsq::sortKey(image.records[i - 1], image.items[0]);
        FieldValue b = tsq::sortKey(image.records[i], image.items[0]);
        if (tsq::orderKeys(a, b) == 0) {
          EXPECT_LT(tags[i - 1], tags[i]) << c.valueType << " at " << i;
        }
      }
    }
  }
}

// A Number that is no number equals everything in the store's comparison;
// the numbers around it still come out in order.
TEST(CreateOrder, ANotANumberLeavesTheOtherNumbersInOrder) {
  // Two records carry this raw payload as their Number instead of a JSON number.
  const char* nan = R"({"payload": "00 00 00 00 00 00 f8 7f"})";
  Json definition = Json::parse(std::string(R"({"items": [{"kind": "Field", "caption": "N", "valueType": "Number"}],
      "sortItem": "N", "records": [{"N": 3}, {"N": )") + nan + R"(}, {"N": 1}, {"N": 2}, {"N": )" + nan + "}]}");
  DatabaseImage image = imageOf(definition);
  EXPECT_EQ(problemsOf(image), std::vector<std::string>{});
  std::vector<double> numbers;
  for (const RecordImage& record : image.records)
    if (!std::isnan(record.values[0].payload.number)) numbers.push_back(record.values[0].payload.number);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 3}));
}

// Without a sort item, or with one outside the layout, the definition's order stands.
TEST(CreateOrder, WithoutASortItemTheDefinitionsOrderStands) {
  // "null" gives no sort item and 7 names no item of the two-item layout; in both cases "c" must
  // stay ahead of "a", so the tags read 1, 2.
  for (const char* sort : {"null", "7"}) {
    DatabaseImage image = imageOf(Json::parse(std::string(R"({"items": [{"kind": "Field", "caption": "Key"},
        {"kind": "Field", "caption": "Tag", "valueType": "Integer"}], "sortItem": )") + sort +
                                              R"(, "records": [{"Key": "c", "Tag": 1}, {"Key": "a", "Tag": 2}]})"));
    EXPECT_EQ(tagsOf(image), (std::vector<int>{1, 2})) << sort;
  }
}

}  // namespace

// tsq recover: every record that can be read whole goes into a new, sound
// database; the damaged file is only read.
#include "tools/tsq/recover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/text.h"
#include "storage/bytes.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/check.h"
#include "tools/tsq/compact.h"

namespace {

using tsq::Json;
using tsq_test::Outcome;

// Four records sorted by Name, each with a Name and a Qty, and the
// remembered SMS texts.
const char* fourRecords = R"({"items": [{"kind": "Field", "caption": "Name"},
    {"kind": "Field", "caption": "Qty", "valueType": "Integer"}], "sortItem": "Name",
  "smsNumber": "+44 7700", "smsMessage": "Hi",
  "records": [{"Name": "Ann", "Qty": 1}, {"Name": "Bob", "Qty": 2}, {"Name": "Cat", "Qty": 3},
              {"Name": "Dan", "Qty": 4}]})";

// Where the blocks of a sound file stand.
struct Places {
  std::uint32_t dataBase = 0;
  std::vector<tsq::WalkedRecord> records;
  std::uint32_t dataHeader() const { return dataBase; }
  std::uint32_t record(std::size_t r) const { return dataBase + records[r].position; }
  std::uint32_t entry(std::size_t r, std::size_t e) const { return dataBase + records[r].entryPositions[e]; }
};

Places placesOf(const std::filesystem::path& path) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
  Places places;
  places.dataBase = file.dataBase;
  EXPECT_EQ(tsq::walkRecords(file, [&](const tsq::WalkedRecord& walked) { places.records.push_back(walked); }),
            err::ok);
  return places;
}

std::vector<std::string> namesIn(const DatabaseImage& image) {
  std::vector<std::string> names;
  for (const RecordImage& record : image.records) {
    std::string name = "-";
    for (const FieldValue& value : record.values)
      if (value.valueType == static_cast<std::uint8_t>(ValueType::Text)) name = platform::toUtf8(value.payload.text.chars);
    names.push_back(name);
  }
  return names;
}

Outcome recover(const std::filesystem::path& damaged, const std::filesystem::path& out, bool replace = false) {
  return tsq_test::runCommand(
      [&](tsq::Console& console) { return tsq::recoverCommand(damaged.string(), out.string(), replace, console); });
}

// Recovers damaged into a fresh file and checks what every recovery must
// give: a sound file with the header and layout byte for byte, the damaged
// file untouched.
DatabaseImage recoverSoundly(const std::filesystem::path& damaged, Outcome& run, const std::string& name) {
  const auto before = tsq_test::readBytes(damaged);
  const auto out = damaged.parent_path() / "out.tsq";
  std::filesystem::remove(out);
  run = recover(damaged, out);
  EXPECT_EQ(tsq_test::readBytes(damaged), before) << name;
  if (run.status == tsq::exitFailure) return {};
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(out.string(), file), err::ok) << name;
  EXPECT_EQ(tsq::checkFile(file), std::vector<std::string>{}) << name;
  const auto bytes = tsq_test::readBytes(out);
  EXPECT_GE(before.size(), file.dataBase) << name;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + file.dataBase, before.begin())) << name;
  return tsq_test::imageOfFile(out);
}

TEST(Recover, EveryRecordThatCanBeReadWholeIsKept) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "good.tsq", Json::parse(fourRecords));
  const auto good = tsq_test::readBytes(folder / "good.tsq");
  const Places at = placesOf(folder / "good.tsq");
  auto setU32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value) {
    storeU32(bytes.data() + offset, value);
  };
  const std::uint32_t dataSize = static_cast<std::uint32_t>(good.size()) - at.dataBase;

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::vector<std::string> kept;
    std::vector<std::string> said;  // the report's lines, without the file name
    bool sms = true;                // the remembered texts survive
  };
  const Case cases[] = {
      {"sound", [](auto&) {}, {"Ann", "Bob", "Cat", "Dan"}, {}},
      // The remembered texts stand last: 28 and 16 bytes.
      {"cut by 20 bytes", [](auto& b) { b.resize(b.size() - 20); }, {"Ann", "Bob", "Cat", "Dan"},
       {"the remembered SMS number at position " + std::to_string(dataSize - 44) + " cannot be read and is left out",
        "the remembered SMS message at position " + std::to_string(dataSize - 16) + " cannot be read and is left out"},
       false},
      {"cut inside the last record", [&](auto& b) { b.resize(at.entry(3, 1) + 4); }, {"Ann", "Bob", "Cat"},
       {"record 4 at position " + std::to_string(at.records[3].position) + " is left out: its field entry at position " +
        std::to_string(at.records[3].entryPositions[1]) + " lies outside the data area"},
       false},
      {"an entry of an unknown type",
       [&](auto& b) { b[at.entry(1, 0) + fieldEntryOffset::valueType] = 7; }, {"Ann", "Cat", "Dan"},
       {"record 2 at position " + std::to_string(at.records[1].position) + " is left out: its field entry at position " +
        std::to_string(at.records[1].entryPositions[0]) + " has the unknown ValueType 7"}},
      {"a text without its terminator",
       [&](auto& b) {
         for (std::size_t e = 0; e < at.records[2].entryPositions.size(); ++e)
           if (b[at.entry(2, e) + fieldEntryOffset::valueType] == 32) b[at.entry(2, e) + fieldHeaderSize + 2 + 6] = 'x';
       },
       {"Ann", "Bob", "Dan"},
       {}},
      {"a field chain that returns on itself",
       [&](auto& b) { setU32(b, at.entry(0, 1), at.records[0].entryPositions[0]); }, {"Bob", "Cat", "Dan"},
       {"record 1 at position " + std::to_string(at.records[0].position) +
        " is left out: its field chain returns to position " + std::to_string(at.records[0].entryPositions[0])}},
      {"a record chain that leaves the data area",
       [&](auto& b) { setU32(b, at.record(1) + recordHeaderOffset::nextRecord, dataSize + 100); }, {"Ann", "Bob"},
       {"record 3 at position " + std::to_string(dataSize + 100) + " lies outside the data area; the record chain ends there"}},
      {"a record chain that returns on itself",
       [&](auto& b) {
         setU32(b, at.dataHeader() + dataHeaderOffset::recordCount, 9);
         setU32(b, at.record(3) + recordHeaderOffset::nextRecord, at.records[1].position);
       },
       {"Ann", "Bob", "Cat", "Dan"},
       {"the record chain returns to position " + std::to_string(at.records[1].position) + " after 4 records; it ends there"}},
      {"a chain shorter than recordCount",
       [&](auto& b) { setU32(b, at.dataHeader() + dataHeaderOffset::recordCount, 6); }, {"Ann", "Bob", "Cat", "Dan"},
       {"the record chain ends after 4 records; recordCount says 6"}},
      {"a chain longer than recordCount",
       [&](auto& b) { setU32(b, at.dataHeader() + dataHeaderOffset::recordCount, 3); }, {"Ann", "Bob", "Cat"},
       {"the record chain goes on after recordCount (3) records, at position " + std::to_string(at.records[3].position) +
        "; what follows is left out"}},
      {"records out of order",
       [&](auto& b) {
         // Ann -> Cat -> Bob -> Dan.
         setU32(b, at.record(0) + recordHeaderOffset::nextRecord, at.records[2].position);
         setU32(b, at.record(2) + recordHeaderOffset::nextRecord, at.records[1].position);
         setU32(b, at.record(1) + recordHeaderOffset::nextRecord, at.records[3].position);
       },
       {"Ann", "Bob", "Cat", "Dan"},
       {"the records were out of the order of the sort item; the new file keeps them in order"}},
      {"a sort item outside the layout",
       [&](auto& b) { setU32(b, at.dataHeader() + dataHeaderOffset::sortItem, 7); }, {"Ann", "Bob", "Cat", "Dan"},
       {"sortItem 7 names no item of the layout; the new file has no sort order"}},
      {"an unreadable SMS number",
       [&](auto& b) { setU32(b, at.dataHeader() + dataHeaderOffset::smsNumberValue, at.records[0].position); },
       {"Ann", "Bob", "Cat", "Dan"},
       {"the remembered SMS number at position " + std::to_string(at.records[0].position) +
        " cannot be read and is left out"},
       false},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    tsq_test::writeBytes(folder / "damaged.tsq", bytes);
    Outcome run;
    const DatabaseImage image = recoverSoundly(folder / "damaged.tsq", run, c.name);
    EXPECT_EQ(namesIn(image), c.kept) << c.name;
    std::string report;
    for (const std::string& line : c.said) report += (folder / "damaged.tsq").string() + ": " + line + "\n";
    if (std::string(c.name) != "a text without its terminator")
      EXPECT_EQ(run.out.substr(0, report.size()), report) << c.name << "\n" << run.out;
    else
      EXPECT_NE(run.out.find("holds a text that is not well formed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": " + std::to_string(c.kept.size()) + " of "), std::string::npos) << c.name << run.out;
    EXPECT_EQ(run.status, run.out.find('\n') + 1 == run.out.size() ? tsq::exitDone : tsq::exitProblems) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    if (c.sms) {
      EXPECT_EQ(image.smsNumber, u"+44 7700") << c.name;
      EXPECT_EQ(image.smsMessage, u"Hi") << c.name;
    }
    // The values come along with their records.
    if (c.kept == std::vector<std::string>{"Ann", "Bob", "Cat", "Dan"}) {
      ASSERT_EQ(image.records.size(), 4u);
      EXPECT_EQ(image.records[3].values.size(), 2u) << c.name;
    }
  }
}

// A sound file recovers into what compact makes of it.
TEST(Recover, ASoundFileComesOutAsCompactMakesIt) {
  auto folder = tsq_test::scratchFolder();
  tsq::setPassword(u"secret");
  for (const char* sample : {"contacts", "expenses", "elements", "notebook"}) {
    auto path = folder / (std::string(sample) + ".tsq");
    tsq_test::createFile(path, Json::parse(tsq_test::readText(std::string(SAMPLES_DIR) + "/" + sample + ".json")));
    Outcome run = recover(path, folder / "out.tsq", true);
    EXPECT_EQ(run.status, tsq::exitDone) << sample << run.out << run.err;
    tsq::TsqFile file;
    ASSERT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
    std::vector<std::uint8_t> compacted;
    ASSERT_EQ(tsq::compactBytes(file, compacted), err::ok);
    EXPECT_EQ(tsq_test::readBytes(folder / "out.tsq"), compacted) << sample;
  }
  tsq::setPassword(std::nullopt);
}

TEST(Recover, NeverWritesTheDamagedFileNorReplacesWithoutForce) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "db.tsq", Json::parse(fourRecords));
  auto bytes = tsq_test::readBytes(folder / "db.tsq");
  bytes.resize(placesOf(folder / "db.tsq").entry(3, 1) + 4);
  tsq_test::writeBytes(folder / "db.tsq", bytes);
  for (bool replace : {false, true}) {
    Outcome self = recover(folder / "db.tsq", folder / "db.tsq", replace);
    EXPECT_EQ(self.status, tsq::exitFailure);
    EXPECT_EQ(self.err, "tsq: " + (folder / "db.tsq").string() + ": is the damaged file itself; it is never written\n");
    EXPECT_EQ(tsq_test::readBytes(folder / "db.tsq"), bytes);
  }
  tsq_test::writeBytes(folder / "out.tsq", {1, 2, 3});
  Outcome refused = recover(folder / "db.tsq", folder / "out.tsq");
  EXPECT_EQ(refused.status, tsq::exitFailure);
  EXPECT_EQ(refused.err, "tsq: " + (folder / "out.tsq").string() + ": exists already (--force replaces it)\n");
  EXPECT_EQ(tsq_test::readBytes(folder / "out.tsq"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(recover(folder / "db.tsq", folder / "out.tsq", true).status, tsq::exitProblems);
  EXPECT_EQ(tsq_test::imageOfFile(folder / "out.tsq").records.size(), 3u);

  tsq_test::writeBytes(folder / "junk.tsq", {'{', '}', 0, 0, 0});
  Outcome junk = recover(folder / "junk.tsq", folder / "new.tsq");
  EXPECT_EQ(junk.status, tsq::exitFailure);
  EXPECT_EQ(junk.err, "tsq: " + (folder / "junk.tsq").string() + ": is not a Tessra database; nothing recovered\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "new.tsq"));
}

// N records sharing one field chain of N entries: every walk is bounded by
// the size of the data area, so the file is refused quickly, not in N^2.
TEST(Recover, AHostileFileIsWalkedWithinABudget) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "N", "valueType": "Integer"}], "records": []})");
  const int n = 20000;
  for (int i = 0; i < n; ++i) definition["records"].push_back({{"N", i + 1}});
  tsq_test::createFile(folder / "db.tsq", definition);
  auto bytes = tsq_test::readBytes(folder / "db.tsq");
  const Places at = placesOf(folder / "db.tsq");
  // Each entry points to the next record's entry: one chain of n entries,
  // entered by every record.
  for (int r = 0; r + 1 < n; ++r) storeU32(bytes.data() + at.entry(r, 0), at.records[r + 1].entryPositions[0]);
  tsq_test::writeBytes(folder / "db.tsq", bytes);
  const auto start = std::chrono::steady_clock::now();
  Outcome run;
  recoverSoundly(folder / "db.tsq", run, "shared chain");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.status, tsq::exitProblems);
  EXPECT_NE(run.out.find("the records claim more blocks than the data area can hold"), std::string::npos) << run.out.substr(0, 400);
}

}  // namespace

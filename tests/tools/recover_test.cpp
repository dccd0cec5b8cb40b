// tsq recover: every record that can be read whole goes into a new, sound
// database; the damaged file is only read.
#include "tools/tsq/recover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <sstream>

#include "platform/text.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/check.h"
#include "tools/tsq/compact.h"
#include "tools/tsq/export.h"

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

Outcome recover(const std::filesystem::path& damaged, const std::filesystem::path& out, bool replace = false,
                std::size_t sortMemory = tsq::defaultSortMemory) {
  return tsq_test::runCommand([&](tsq::Console& console) {
    return tsq::recoverCommand(damaged.string(), out.string(), replace, console, sortMemory);
  });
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
       [&](auto& b) { setU32(b, at.record(1) + recordHeaderOffset::nextRecord, dataSize + 100); },
       {"Ann", "Bob", "Cat", "Dan"},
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

std::vector<std::string> problemsIn(const std::filesystem::path& path) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok) << path;
  return file.layout ? tsq::checkFile(file) : std::vector<std::string>{"unreadable"};
}

// The records of the file at path as its CSV rows, sorted: the same
// records whatever their order.
std::vector<std::string> rowsOf(const std::filesystem::path& path) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok) << path;
  std::string csv;
  std::vector<std::string> warnings;
  EXPECT_EQ(tsq::csvFromFile(file, csv, warnings), err::ok) << path;
  std::vector<std::string> rows;
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  if (!rows.empty()) rows.erase(rows.begin());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Patches a u32 of the data area.
void setData(std::vector<std::uint8_t>& bytes, const Places& at, Position position, std::uint32_t value) {
  storeU32(bytes.data() + at.dataBase + position, value);
}

// Moves record r's first entry to the end of the data area, as an edit
// that changes its length does, and gives its old place to the free list.
void moveFirstEntry(std::vector<std::uint8_t>& bytes, const Places& at, std::size_t r) {
  const Position old = at.records[r].entryPositions[0];
  const std::uint32_t size = static_cast<std::uint32_t>(
      (at.records[r].entryPositions.size() > 1 ? at.records[r].entryPositions[1] : at.records[r + 1].position) - old);
  const auto moved = static_cast<Position>(bytes.size() - at.dataBase);
  bytes.insert(bytes.end(), bytes.begin() + at.dataBase + old, bytes.begin() + at.dataBase + old + size);
  setData(bytes, at, at.records[r].position + recordHeaderOffset::firstField, moved);
  const std::uint32_t freeList = loadU32(bytes.data() + at.dataBase + dataHeaderOffset::freeList);
  setData(bytes, at, old + freeBlockOffset::next, freeList);
  setData(bytes, at, old + freeBlockOffset::size, size);
  setData(bytes, at, dataHeaderOffset::freeList, old);
}

// A copy of a database made without its journal in the middle of a Sort
// holds the relinked chain in some sectors and the old one in the others:
// the chain breaks, every record is still whole in the file, and recover
// finds them all, each once, those the chain does not reach by scanning.
// A few records were edited before the Sort, so that an entry of theirs
// lies elsewhere. The records come out in order, the same whether they
// were put in order in memory or in batches merged from temporary files.
TEST(Recover, ACopyMadeInTheMiddleOfASortGivesBackEveryRecord) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Qty", "valueType": "Integer"}, {"kind": "Field", "caption": "Note"},
      {"kind": "CheckBox", "caption": "Paid"}], "sortItem": "Name", "records": []})");
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "r%02d", i);
    // Three records to each Qty: the merge keeps equal keys in their order.
    Json record = {{"Name", name}, {"Qty", (i * 37) % n / 3 + 1}, {"Note", std::string(static_cast<std::size_t>(i % 7), 'x')}};
    if (i % 4 == 0) record["Paid"] = true;
    definition["records"].push_back(record);
  }
  tsq_test::createFile(folder / "made.tsq", definition);
  const Places at = placesOf(folder / "made.tsq");
  std::vector<std::uint8_t> before = tsq_test::readBytes(folder / "made.tsq");
  // Free room of 128 KB: a place in the area is then a number that a
  // FieldEntry's fieldId and type make, and an Integer entry with its next
  // reads as a RecordHeader laid out as written.
  const auto room = static_cast<Position>(before.size() - at.dataBase);
  before.resize(before.size() + 0x20000);
  setData(before, at, room + freeBlockOffset::next, noPosition);
  setData(before, at, room + freeBlockOffset::size, 0x20000);
  setData(before, at, dataHeaderOffset::freeList, room);
  for (std::size_t r : {5u, 17u, 33u}) moveFirstEntry(before, at, r);
  tsq_test::writeBytes(folder / "before.tsq", before);
  ASSERT_EQ(problemsIn(folder / "before.tsq"), std::vector<std::string>{});

  // The Sort by Qty: the records stay where they are, relinked.
  std::vector<std::size_t> byQty(n);
  for (int i = 0; i < n; ++i) byQty[static_cast<std::size_t>((i * 37) % n)] = static_cast<std::size_t>(i);
  std::vector<std::uint8_t> after = before;
  setData(after, at, dataHeaderOffset::sortItem, 1);
  setData(after, at, dataHeaderOffset::firstRecord, at.records[byQty[0]].position);
  for (int k = 0; k < n; ++k)
    setData(after, at, at.records[byQty[k]].position + recordHeaderOffset::nextRecord,
            k + 1 < n ? at.records[byQty[k + 1]].position : noPosition);
  tsq_test::writeBytes(folder / "after.tsq", after);
  ASSERT_EQ(problemsIn(folder / "after.tsq"), std::vector<std::string>{});
  const std::vector<std::string> expected = rowsOf(folder / "before.tsq");

  // Cut after each sector the Sort changes, and sectors of either state at random.
  constexpr std::size_t sector = 512;
  std::vector<std::vector<bool>> copies;
  const std::size_t sectors = (before.size() + sector - 1) / sector;
  for (std::size_t cut = 1; cut < sectors; ++cut) {
    if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>((cut - 1) * sector),
                    before.begin() + static_cast<std::ptrdiff_t>(cut * sector),
                    after.begin() + static_cast<std::ptrdiff_t>((cut - 1) * sector))) {
      std::vector<bool> relinked(sectors, false);
      std::fill(relinked.begin(), relinked.begin() + static_cast<std::ptrdiff_t>(cut), true);
      copies.push_back(relinked);
    }
  }
  std::mt19937 random(3);
  for (int copy = 0; copy < 20; ++copy) {
    std::vector<bool> relinked(sectors);
    for (std::size_t s = 0; s < sectors; ++s) relinked[s] = random() % 2 == 0;
    copies.push_back(relinked);
  }
  std::size_t scanned = 0;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    SCOPED_TRACE("copy " + std::to_string(c));
    std::vector<std::uint8_t> bytes = before;
    for (std::size_t s = 0; s < sectors; ++s)
      if (copies[c][s])
        std::copy(after.begin() + static_cast<std::ptrdiff_t>(s * sector),
                  after.begin() + static_cast<std::ptrdiff_t>(std::min(after.size(), (s + 1) * sector)),
                  bytes.begin() + static_cast<std::ptrdiff_t>(s * sector));
    tsq_test::writeBytes(folder / "copy.tsq", bytes);
    Outcome run;
    recoverSoundly(folder / "copy.tsq", run, "copy " + std::to_string(c));
    ASSERT_NE(run.status, tsq::exitFailure) << run.err;
    EXPECT_EQ(rowsOf(folder / "out.tsq"), expected) << run.out;
    const std::size_t said = run.out.find("60 of 60 records recovered into");
    EXPECT_NE(said, std::string::npos) << run.out;
    if (run.out.find("found by scanning the data area)") != std::string::npos) ++scanned;
    const auto sorted = tsq_test::readBytes(folder / "out.tsq");
    recover(folder / "copy.tsq", folder / "out.tsq", true, 256);
    EXPECT_EQ(tsq_test::readBytes(folder / "out.tsq"), sorted) << "merged from batches of 256 bytes";
  }
  EXPECT_GT(scanned, copies.size() / 2) << "most copies break the chain";
}

// The free list's blocks hold no record: the bytes of records deleted
// together stand in one free block, and are not brought back. A free list
// that runs into a record the chain gave is not trusted, and what lies
// under it is scanned.
TEST(Recover, WhatTheFreeListHoldsIsNoRecord) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"}], "records": []})");
  const std::vector<std::string> names = {"a0", "a1", "a2", "gone3", "gone4", "a5", "a6", "a7"};
  for (const std::string& name : names) definition["records"].push_back({{"Name", name}});
  tsq_test::createFile(folder / "made.tsq", definition);
  const Places at = placesOf(folder / "made.tsq");
  std::vector<std::uint8_t> bytes = tsq_test::readBytes(folder / "made.tsq");
  // Records 3 and 4 deleted: unlinked, their stretch one free block.
  setData(bytes, at, at.records[2].position + recordHeaderOffset::nextRecord, at.records[5].position);
  setData(bytes, at, dataHeaderOffset::recordCount, 6);
  setData(bytes, at, at.records[3].position + freeBlockOffset::next, noPosition);
  setData(bytes, at, dataHeaderOffset::freeList, at.records[3].position);
  // The chain broken: a0, then a5, and no more.
  setData(bytes, at, at.records[0].position + recordHeaderOffset::nextRecord, at.records[5].position);
  setData(bytes, at, at.records[5].position + recordHeaderOffset::nextRecord, noPosition);

  struct Case {
    const char* name;
    std::size_t freeUpTo;  // the record the free block ends at
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"a sound free list", 5, {"a0", "a1", "a2", "a5", "a6", "a7"}},
      // gone3's header is the free block's now; gone4 is whole under it.
      {"a free block over a5", 6, {"a0", "a1", "a2", "a5", "a6", "a7", "gone4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> damaged = bytes;
    setData(damaged, at, at.records[3].position + freeBlockOffset::size,
            at.records[c.freeUpTo].position - at.records[3].position);
    tsq_test::writeBytes(folder / "damaged.tsq", damaged);
    Outcome run;
    const DatabaseImage image = recoverSoundly(folder / "damaged.tsq", run, c.name);
    std::vector<std::string> kept = namesIn(image);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept) << c.name << "\n" << run.out;
  }
}

// A RecordHeader whose entries lie apart from it is weaker evidence than
// one laid out as written: the scan takes it only when its entries are
// values of the layout's items. Behind the data, apart from everything the
// chain reaches: an entry, then a header that names it.
TEST(Recover, ARecordWhoseEntriesLieElsewhereHoldsTheLayoutsColumns) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "made.tsq", Json::parse(fourRecords));
  const Places at = placesOf(folder / "made.tsq");
  const std::vector<std::uint8_t> made = tsq_test::readBytes(folder / "made.tsq");
  struct Case {
    const char* name;
    std::uint16_t fieldId;
    Position next;  // the entry's next
    std::size_t records;
  };
  const Case cases[] = {{"a column of the layout", 2, noPosition, 5},
                        {"a column of no item", 77, noPosition, 4},
                        {"an entry whose next lies far outside", 2, 0x7FFFFFF0, 4}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = made;
    const auto entry = static_cast<Position>(bytes.size() - at.dataBase);
    FieldValue value;
    value.next = c.next;
    value.fieldId = c.fieldId;
    value.valueType = static_cast<std::uint8_t>(ValueType::Integer);
    value.payload.integer = 5;
    const std::vector<std::uint8_t> stored = encodeFieldEntry(value);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    std::uint8_t header[recordHeaderSize];
    encodeRecordHeader(RecordHeader{entry, noPosition, 0}, header);
    bytes.insert(bytes.end(), header, header + recordHeaderSize);
    // One record more than the chain holds: the scan looks for it.
    setData(bytes, at, dataHeaderOffset::recordCount, 5);
    tsq_test::writeBytes(folder / "damaged.tsq", bytes);
    Outcome run;
    EXPECT_EQ(recoverSoundly(folder / "damaged.tsq", run, c.name).records.size(), c.records) << c.name << "\n" << run.out;
  }
}

// Records out of order come out in the order of the sort item, those of
// equal keys in the order the chain gave them, whether they were ordered
// in memory or merged from batches put aside.
TEST(Recover, RecordsOfEqualKeysKeepTheirOrder) {
  auto folder = tsq_test::scratchFolder();
  tsq_test::createFile(folder / "made.tsq", Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Qty", "valueType": "Integer"}], "sortItem": "Name",
    "records": [{"Name": "Ann", "Qty": 1}, {"Name": "Ann", "Qty": 2}, {"Name": "Bob", "Qty": 3},
                {"Name": "Bob", "Qty": 4}, {"Name": "Cat", "Qty": 5}, {"Name": "Cat", "Qty": 6}]})"));
  const Places at = placesOf(folder / "made.tsq");
  std::vector<std::uint8_t> bytes = tsq_test::readBytes(folder / "made.tsq");
  // The chain: Cat 6, Bob 4, Ann 2, Cat 5, Bob 3, Ann 1.
  const std::size_t chain[] = {5, 3, 1, 4, 2, 0};
  setData(bytes, at, dataHeaderOffset::firstRecord, at.records[chain[0]].position);
  for (std::size_t k = 0; k < 6; ++k)
    setData(bytes, at, at.records[chain[k]].position + recordHeaderOffset::nextRecord,
            k + 1 < 6 ? at.records[chain[k + 1]].position : noPosition);
  tsq_test::writeBytes(folder / "damaged.tsq", bytes);
  for (std::size_t memory : {tsq::defaultSortMemory, std::size_t{40}}) {
    ASSERT_EQ(recover(folder / "damaged.tsq", folder / "out.tsq", true, memory).status, tsq::exitProblems);
    std::vector<std::int32_t> quantities;
    for (const RecordImage& record : tsq_test::imageOfFile(folder / "out.tsq").records)
      for (const FieldValue& value : record.values)
        if (value.valueType == static_cast<std::uint8_t>(ValueType::Integer)) quantities.push_back(value.payload.integer);
    EXPECT_EQ(quantities, (std::vector<std::int32_t>{2, 1, 4, 3, 6, 5})) << memory;
  }
}

}  // namespace

// The commands that read a database once (dump, export, check, recover)
// stream it: what they read must be what the file read whole gives, on
// sound files in either order of their chain and on damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "platform/emulator.h"
#include "storage/bytes.h"
#include "tests/tools/streamed.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/recover.h"

namespace {

using tsq::Json;

// Positions of the records of a sound file, in chain order, and where its
// data area starts.
struct Chain {
  std::uint32_t dataBase = 0;
  std::vector<Position> records;
  std::vector<std::vector<Position>> entries;
};

Chain chainOf(const std::filesystem::path& path) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
  Chain chain;
  chain.dataBase = file.dataBase;
  EXPECT_EQ(tsq::walkRecords(file,
                             [&](const tsq::WalkedRecord& walked) {
                               chain.records.push_back(walked.position);
                               chain.entries.push_back(walked.entryPositions);
                             }),
            err::ok);
  return chain;
}

// Relinks the chain of bytes (records at chain.records) into order: the
// records stay where they are, as a Sort by another column leaves them.
void relink(std::vector<std::uint8_t>& bytes, const Chain& chain, const std::vector<std::size_t>& order) {
  storeU32(bytes.data() + chain.dataBase + dataHeaderOffset::firstRecord, chain.records[order.front()]);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Position next = k + 1 < order.size() ? chain.records[order[k + 1]] : noPosition;
    storeU32(bytes.data() + chain.dataBase + chain.records[order[k]] + recordHeaderOffset::nextRecord, next);
  }
}

TEST(Streamed, TheSamplesAndTheHostileFixturesReadAsWhole) {
  auto folder = tsq_test::scratchFolder();
  tsq::setPassword(u"secret");
  for (const char* sample : {"contacts", "expenses", "elements", "notebook"}) {
    auto path = folder / (std::string(sample) + ".tsq");
    tsq_test::createFile(path, Json::parse(tsq_test::readText(std::string(SAMPLES_DIR) + "/" + sample + ".json")));
    tsq_test::expectStreamedReadsAsWhole(path);
  }
  tsq::setPassword(u"a");
  for (const auto& entry : std::filesystem::directory_iterator(HOSTILE_FIXTURES))
    tsq_test::expectStreamedReadsAsWhole(entry.path());
  tsq::setPassword(std::nullopt);
}

// The definition printed a record at a time is the whole object dumped.
TEST(Streamed, TheDefinitionIsPrintedAsTheWholeObjectDumps) {
  std::vector<Json> definitions;
  for (const char* sample : {"contacts", "expenses", "elements", "notebook"})
    definitions.push_back(Json::parse(tsq_test::readText(std::string(SAMPLES_DIR) + "/" + sample + ".json")));
  definitions.push_back(Json::parse(R"({"items": [{"kind": "Field", "caption": "A"}], "records": []})"));
  definitions.push_back(Json::parse(R"({"items": [{"kind": "Field", "caption": "A"}],
    "records": [{}, {"_flags": 5, "A": "line\nbreak", "_extra": [{"fieldId": 9, "valueType": "Integer", "value": 1}]}]})"));
  for (const Json& definition : definitions) {
    DatabaseImage image;
    std::string error;
    ASSERT_TRUE(tsq::imageFromDefinition(definition, image, error)) << error;
    std::ostringstream printed;
    tsq::printDefinition(image, printed);
    EXPECT_EQ(printed.str(), tsq::definitionFromImage(image).dump(2) + "\n");
  }
}

// Enough records that a chain jumping about the file is told from one pass
// over the area, and damage that leaves the chain to the record-by-record
// walk: a cycle back into the chain, a record outside, an entry cut off.
TEST(Streamed, AChainThatJumpsAboutTheFileReadsAsWhole) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Qty", "valueType": "Integer"}, {"kind": "CheckBox", "caption": "Paid"}],
    "sortItem": "Qty", "records": []})");
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    Json record = {{"Name", "name " + std::to_string(i)}, {"Qty", (i * 7919) % n}};
    if (i % 3 == 0) record["Paid"] = true;
    definition["records"].push_back(record);
  }
  const auto sound = folder / "sound.tsq";
  tsq_test::createFile(sound, definition);
  const Chain chain = chainOf(sound);
  ASSERT_EQ(chain.records.size(), static_cast<std::size_t>(n));
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  std::vector<std::uint8_t> jumping = tsq_test::readBytes(sound);
  relink(jumping, chain, order);
  const Chain jumped = [&] {
    tsq_test::writeBytes(folder / "jumping.tsq", jumping);
    return chainOf(folder / "jumping.tsq");
  }();
  ASSERT_EQ(jumped.records.size(), static_cast<std::size_t>(n));

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  auto at = [&](std::size_t k) { return chain.dataBase + jumped.records[k]; };
  const Case cases[] = {
      {"in order", [&](auto& b) { b = tsq_test::readBytes(sound); }},
      {"jumping", [](auto&) {}},
      {"a cycle back to an earlier record",
       [&](auto& b) { storeU32(b.data() + at(2000) + recordHeaderOffset::nextRecord, jumped.records[1000]); }},
      {"a cycle in a chain that goes forward",
       [&](auto& b) {
         b = tsq_test::readBytes(sound);
         storeU32(b.data() + chain.dataBase + chain.records[2500] + recordHeaderOffset::nextRecord, chain.records[10]);
       }},
      {"a record outside the area",
       [&](auto& b) { storeU32(b.data() + at(1500) + recordHeaderOffset::nextRecord, 0x7FFFFFF0); }},
      {"an entry of an unknown type",
       [&](auto& b) { b[chain.dataBase + jumped.entries[2999][0] + fieldEntryOffset::valueType] = 7; }},
      {"a chain shorter than recordCount",
       [&](auto& b) { storeU32(b.data() + chain.dataBase + dataHeaderOffset::recordCount, n + 5); }},
      {"a chain longer than recordCount",
       [&](auto& b) { storeU32(b.data() + chain.dataBase + dataHeaderOffset::recordCount, n - 5); }},
      {"cut short", [&](auto& b) { b.resize(b.size() - 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = jumping;
    c.damage(bytes);
    tsq_test::writeBytes(folder / "case.tsq", bytes);
    tsq_test::expectStreamedReadsAsWhole(folder / "case.tsq");
  }
}

// Records with no values are 12 bytes each: a chain of them outgrows the
// list of positions kept while it goes forward, and a cycle is still found.
TEST(Streamed, ACycleAmongEmptyRecordsIsFound) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"}], "records": []})");
  for (int i = 0; i < 200; ++i) definition["records"].push_back(Json::object());
  tsq_test::createFile(folder / "db.tsq", definition);
  const Chain chain = chainOf(folder / "db.tsq");
  ASSERT_EQ(chain.records.size(), 200u);
  for (std::size_t back : {0u, 150u, 198u}) {
    std::vector<std::uint8_t> bytes = tsq_test::readBytes(folder / "db.tsq");
    storeU32(bytes.data() + chain.dataBase + chain.records[199] + recordHeaderOffset::nextRecord, chain.records[back]);
    storeU32(bytes.data() + chain.dataBase + dataHeaderOffset::recordCount, 400);
    tsq_test::writeBytes(folder / "cycle.tsq", bytes);
    tsq::TsqFile file;
    ASSERT_EQ(tsq::openTsqFile((folder / "cycle.tsq").string(), file, nullptr, tsq::Reading::Streamed), err::ok);
    std::size_t visited = 0;
    EXPECT_EQ(tsq::walkRecords(file, [&](const tsq::WalkedRecord&) { ++visited; }), err::readData) << back;
    EXPECT_EQ(visited, 0u) << "nothing is visited of a chain that breaks";
    tsq_test::expectStreamedReadsAsWhole(folder / "cycle.tsq");
  }
}

// A read or a seek of the database failing anywhere: each command that
// streams it says so once and leaves no file of its own, and what it has
// printed is the start of what it prints without the failure; or, where a
// failed read of the pass over the area is taken the other way, it does
// what it does without one. The file: a chain jumping about it, shorter
// than recordCount, so that recover scans.
TEST(Streamed, AFailingReadIsSaidOnceAndLeavesNoFile) {
  auto folder = tsq_test::scratchFolder();
  Json definition = Json::parse(R"({"items": [{"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Qty", "valueType": "Integer"}], "sortItem": "Qty", "records": []})");
  const int n = 2000;
  for (int i = 0; i < n; ++i) definition["records"].push_back({{"Name", "n" + std::to_string(i)}, {"Qty", i}});
  tsq_test::createFile(folder / "made.tsq", definition);
  const Chain chain = chainOf(folder / "made.tsq");
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  std::vector<std::uint8_t> bytes = tsq_test::readBytes(folder / "made.tsq");
  relink(bytes, chain, order);
  storeU32(bytes.data() + chain.dataBase + dataHeaderOffset::recordCount, n + 1);
  const auto database = folder / "db.tsq";
  tsq_test::writeBytes(database, bytes);
  const auto made = folder / "made.out";

  struct Case {
    const char* name;
    std::function<int(tsq::Console&)> run;
  };
  const std::string path = database.string();
  const Case cases[] = {
      {"dump", [&](tsq::Console& c) { return tsq::dumpCommand(path, false, c); }},
      {"dump --json", [&](tsq::Console& c) { return tsq::dumpCommand(path, true, c); }},
      {"check", [&](tsq::Console& c) { return tsq::checkCommand(path, c); }},
      {"export", [&](tsq::Console& c) { return tsq::exportCommand(path, "", false, c); }},
      {"export to a file", [&](tsq::Console& c) { return tsq::exportCommand(path, made.string(), false, c); }},
      {"recover", [&](tsq::Console& c) { return tsq::recoverCommand(path, made.string(), false, c, 4096); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(made);
    const tsq_test::Outcome clean = tsq_test::runCommand(c.run);
    const std::vector<std::uint8_t> cleanMade =
        std::filesystem::exists(made) ? tsq_test::readBytes(made) : std::vector<std::uint8_t>{};
    for (platform::FileOp op : {platform::FileOp::Read, platform::FileOp::Seek}) {
      int fired = 0;
      for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(std::string(c.name) + (op == platform::FileOp::Read ? ", read " : ", seek ") +
                     std::to_string(failAt) + " failing");
        std::filesystem::remove(made);
        platform::clearFileFaults();
        platform::failFileOperation(op, failAt);
        const tsq_test::Outcome run = tsq_test::runCommand(c.run);
        const bool faulted = platform::fileFaultsFired() > 0;
        platform::clearFileFaults();
        const std::vector<std::uint8_t> madeNow =
            std::filesystem::exists(made) ? tsq_test::readBytes(made) : std::vector<std::uint8_t>{};
        if (!faulted || run.status != tsq::exitFailure) {
          EXPECT_EQ(run.status, clean.status) << run.err;
          EXPECT_EQ(run.out, clean.out);
          EXPECT_EQ(madeNow, cleanMade);
          if (!faulted) break;
          continue;
        }
        ++fired;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(clean.out.rfind(run.out, 0), 0u) << "printed what it would not have";
        EXPECT_FALSE(std::filesystem::exists(made));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2)
            << "a copy was left behind";
      }
      EXPECT_GT(fired, 0) << c.name;
    }
  }
  EXPECT_EQ(tsq_test::readBytes(database), bytes);
}

}  // namespace

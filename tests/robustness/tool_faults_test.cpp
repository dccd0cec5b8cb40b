// tsq import, compact, export and recover with each open, read, write and seek of
// the file layer failing in turn, then given again; and the power going
// after any of their writes. They write the new file as a copy beside the
// old one and rename it into place: a failure is reported once and leaves
// the file as it was with no copy behind, the command given again does it,
// and no cut touches the file before the rename gives all of it at once.
// The runs add to the fault and power-loss tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/robustness/report.h"
#include "tests/robustness/scenarios.h"
#include "tests/support/tsq_fixture.h"
#include "tools/tsq/compact.h"
#include "tools/tsq/console.h"
#include "tools/tsq/export.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/ids.h"
#include "tools/tsq/import.h"
#include "tools/tsq/merge.h"
#include "tools/tsq/recover.h"

namespace fs = std::filesystem;

namespace robust {
namespace {

DatabaseImage sortedPeople() {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Name"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 2, u"Score"));
  image.items[1].row = 1;
  image.sortItem = 0;
  for (auto [name, score] : {std::pair{u"a", 1}, std::pair{u"m", 2}, std::pair{u"x", 3}}) {
    RecordImage record;
    record.values.push_back(tsqtest::textValue(1, name));
    record.values.push_back(tsqtest::integerValue(2, score));
    image.records.push_back(record);
  }
  return image;
}

// The same with record ids, as tsq create gives them.
DatabaseImage identifiedPeople() {
  DatabaseImage image = sortedPeople();
  for (std::size_t r = 0; r < image.records.size(); ++r) image.records[r].flags = static_cast<std::uint32_t>(r + 1);
  return image;
}

// A database with free room in its data area: the file a delete left.
std::vector<std::uint8_t> withFreeRoom() {
  for (const Scenario& scenario : deleteScenarios())
    if (scenario.name == "DeleteAMiddle") return runClean(scenario).after;
  ADD_FAILURE() << "no DeleteAMiddle scenario";
  return {};
}

struct ToolCase {
  std::string name;
  std::function<std::vector<std::uint8_t>()> database;
  std::string result;  // the file the command makes or changes, in the folder
  std::function<int(const std::string& folder, tsq::Console&)> run;
  std::uint32_t budget = 0;  // the change's memory budget (0: the program's own)
};

// Sixty rows of names and scores, as a CSV file: enough for several sectors.
std::vector<std::uint8_t> manyRows() {
  std::string rows = "Name,Score\n";
  for (int i = 0; i < 60; ++i) rows += "person " + std::to_string(i * 7 % 60) + "," + std::to_string(i) + "\n";
  return {rows.begin(), rows.end()};
}

// The Contacts sample with a record deleted: free room in a data area of many sectors.
std::vector<std::uint8_t> sampleWithFreeRoom() {
  for (const Scenario& scenario : sampleScenarios())
    if (scenario.name == "DeleteOnTheContactsSample") return runClean(scenario).after;
  ADD_FAILURE() << "no DeleteOnTheContactsSample scenario";
  return {};
}

const std::vector<ToolCase>& toolCases() {
  static const std::vector<ToolCase> all = {
      {"ImportTwoRows", [] { return encodeDatabase(sortedPeople()); }, "db.tsq",
       [](const std::string& folder, tsq::Console& console) {
         tsqtest::writeFileBytes(folder + "/rows.csv", {'N', 'a', 'm', 'e', ',', 'S', 'c', 'o', 'r', 'e', '\n',
                                                        'n', ',', '5', '\n', 'b', ',', '7', '\n'});
         return tsq::importCommand(folder + "/db.tsq", folder + "/rows.csv", console);
       }},
      {"CompactAfterADelete", withFreeRoom, "db.tsq",
       [](const std::string& folder, tsq::Console& console) { return tsq::compactCommand(folder + "/db.tsq", console); }},
      {"ExportToAFile", [] { return encodeDatabase(sortedPeople()); }, "out.csv",
       [](const std::string& folder, tsq::Console& console) {
         return tsq::exportCommand(folder + "/db.tsq", folder + "/out.csv", false, console);
       }},
      {"RecoverToAFile", [] { return encodeDatabase(sortedPeople()); }, "out.tsq",
       [](const std::string& folder, tsq::Console& console) {
         return tsq::recoverCommand(folder + "/db.tsq", folder + "/out.tsq", false, console);
       }},
      {"IdsInPlace", [] { return encodeDatabase(sortedPeople()); }, "db.tsq",
       [](const std::string& folder, tsq::Console& console) { return tsq::idsCommand(folder + "/db.tsq", console); }},
      {"ImportUpdate", [] { return encodeDatabase(identifiedPeople()); }, "db.tsq",
       [](const std::string& folder, tsq::Console& console) {
         const std::string rows = "_id,Name,Score\n2,z,9\n,b,7\n";
         tsqtest::writeFileBytes(folder + "/rows.csv", {rows.begin(), rows.end()});
         return tsq::importCommand(folder + "/db.tsq", folder + "/rows.csv", console, {true, false, 0});
       }},
      {"MergeToAFile", [] { return encodeDatabase(identifiedPeople()); }, "out.tsq",
       [](const std::string& folder, tsq::Console& console) {
         DatabaseImage theirs = identifiedPeople();
         theirs.records[1].values[1] = tsqtest::integerValue(2, 8);
         tsqtest::writeFileBytes(folder + "/theirs.tsq", encodeDatabase(theirs));
         return tsq::mergeCommand({folder + "/db.tsq", folder + "/db.tsq", folder + "/theirs.tsq"}, folder + "/out.tsq",
                                  std::nullopt, false, console);
       }},
      // With a budget of two sectors the change spills its sectors many times.
      {"ImportManyRowsSpilling", [] { return encodeDatabase(sortedPeople()); }, "db.tsq",
       [](const std::string& folder, tsq::Console& console) {
         tsqtest::writeFileBytes(folder + "/rows.csv", manyRows());
         return tsq::importCommand(folder + "/db.tsq", folder + "/rows.csv", console);
       },
       spillingBudget},
      {"CompactTheSampleSpilling", sampleWithFreeRoom, "db.tsq",
       [](const std::string& folder, tsq::Console& console) { return tsq::compactCommand(folder + "/db.tsq", console); },
       spillingBudget},
  };
  return all;
}

// One run of a command in a fresh folder.
struct ToolRun {
  int status = -1;
  std::vector<std::string> errorLines;
  std::vector<std::uint8_t> database;  // db.tsq afterwards
  std::vector<std::uint8_t> result;    // the command's file afterwards (empty: none)
  bool resultExists = false;
  std::vector<std::string> leftovers;  // hidden copies left in the folder
  int faults = 0;
  std::vector<platform::RecordedWrite> writes;
  std::string folder;  // where it ran (gone now): the recorded writes name it
};

class Folder {
 public:
  Folder() : path_(tsqtest::uniqueTempPath("")) { fs::create_directories(path_); }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ToolRun runTool(const ToolCase& c, const std::vector<std::uint8_t>& database, std::optional<platform::FileOp> op,
                int failAt, bool record = false) {
  const BudgetOf budget(c.budget);
  ToolRun run;
  Folder folder;
  run.folder = folder.path();
  tsqtest::writeFileBytes(folder.path() + "/db.tsq", database);
  std::ostringstream out;
  std::ostringstream err;
  tsq::Console console{out, err, false};
  platform::clearFileFaults();
  if (op) platform::failFileOperation(*op, failAt);
  if (record) platform::startRecordingWrites();
  run.status = c.run(folder.path(), console);
  if (record) run.writes = platform::stopRecordingWrites();
  run.faults = platform::fileFaultsFired();
  platform::clearFileFaults();

  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) {
    // What import --update and merge say of what they did is no report of a fault.
    if (line.ends_with(" unchanged") || line.ends_with(" records merged")) continue;
    // The folder is a fresh one each run: the tables name the file alone.
    for (std::size_t at; (at = line.find(folder.path() + "/")) != std::string::npos;)
      line.erase(at, folder.path().size() + 1);
    run.errorLines.push_back(line);
  }
  run.database = tsqtest::readFileBytes(folder.path() + "/db.tsq");
  const std::string result = folder.path() + "/" + c.result;
  run.resultExists = fs::exists(result);
  if (run.resultExists) run.result = tsqtest::readFileBytes(result);
  for (const auto& entry : fs::directory_iterator(folder.path()))
    if (entry.path().filename().string().front() == '.') run.leftovers.push_back(entry.path().filename().string());
  return run;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " + ") + line;
  return text.empty() ? "nothing" : text;
}

class ToolFaults : public ::testing::TestWithParam<std::tuple<std::size_t, platform::FileOp>> {};

TEST_P(ToolFaults, EachFailureIsReportedOnceLeavesTheFileAsItWasAndTheCommandAgainDoesIt) {
  const ToolCase& c = toolCases()[std::get<0>(GetParam())];
  const platform::FileOp op = std::get<1>(GetParam());
  const std::vector<std::uint8_t> database = c.database();
  ASSERT_FALSE(database.empty());
  const ToolRun clean = runTool(c, database, std::nullopt, 0);
  ASSERT_EQ(clean.status, tsq::exitDone) << joined(clean.errorLines);
  ASSERT_TRUE(clean.resultExists);
  if (c.result == "db.tsq") {
    ASSERT_TRUE(stateOf(clean.result).sound());
  }

  std::vector<std::string> rows;
  int fired = 0, reported = 0, untouched = 0, again = 0;
  for (int failAt = 0;; ++failAt) {
    SCOPED_TRACE(std::string(opName(op)) + " " + std::to_string(failAt) + " failing");
    const ToolRun failed = runTool(c, database, op, failAt);
    if (failed.faults == 0) {
      EXPECT_EQ(failed.status, tsq::exitDone);
      EXPECT_EQ(failed.result, clean.result);
      break;
    }
    ++fired;
    // A fault that hits the journal once the database is written and
    // flushed leaves the change done: said once, as a warning.
    const bool doneWarned = failed.status == tsq::exitDone && failed.errorLines.size() == 1 &&
                            failed.errorLines[0].find(tsq::retireWarning) != std::string::npos;
    // Otherwise reported once, and nothing changed: the database as it was,
    // the command's file as it was (none for a new export), no copy left.
    const bool once = doneWarned || (failed.status == tsq::exitFailure && failed.errorLines.size() == 1);
    EXPECT_TRUE(once) << "status " << failed.status << ", said " << joined(failed.errorLines);
    reported += once;
    const bool asItWas = failed.database == (doneWarned ? clean.result : database) && failed.leftovers.empty() &&
                         (c.result == "db.tsq" || !failed.resultExists);
    EXPECT_TRUE(asItWas) << "left " << failed.leftovers.size() << " copies; result there: " << failed.resultExists;
    untouched += asItWas;
    // Given again, the command does what it does without a fault (one that
    // was done is not given again: an import would add its rows twice).
    const ToolRun retried = doneWarned ? failed : runTool(c, failed.database, std::nullopt, 0);
    const bool done = retried.result == clean.result && (doneWarned || retried.status == tsq::exitDone);
    EXPECT_TRUE(done) << joined(retried.errorLines);
    again += done;
    rows.push_back(row({c.name, opName(op), std::to_string(failAt), joined(failed.errorLines),
                        asItWas ? "as it was" : "changed", done ? "done" : "not done", "-"}));
  }
  if (op != platform::FileOp::Open || c.name != "ExportToAFile") {
    EXPECT_GT(fired, 0) << "the sweep injected nothing";
  }
  writeFragment("faults-detail", rows);
  writeFragment("faults", {row({c.name, opName(op), std::to_string(fired), std::to_string(reported),
                                std::to_string(untouched), std::to_string(fired - untouched), std::to_string(untouched),
                                std::to_string(again), "-"})});
}

INSTANTIATE_TEST_SUITE_P(
    Tsq, ToolFaults,
    ::testing::Combine(::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                       ::testing::Values(platform::FileOp::Open, platform::FileOp::Read, platform::FileOp::Write,
                                         platform::FileOp::Seek)),
    [](const auto& param) {
      return toolCases()[std::get<0>(param.param)].name + opName(std::get<1>(param.param));
    });

class ToolPowerLoss : public ::testing::TestWithParam<std::size_t> {};

// A database the tool changes is changed in place through its journal, as
// the program changes it: every cut leaves the old or the new database.
// A file the tool makes (export) is written beside and renamed into place.
TEST_P(ToolPowerLoss, EveryCutLeavesTheOldOrTheNewFile) {
  const ToolCase& c = toolCases()[GetParam()];
  const std::vector<std::uint8_t> database = c.database();
  const ToolRun clean = runTool(c, database, std::nullopt, 0, true);
  ASSERT_EQ(clean.status, tsq::exitDone);
  ASSERT_FALSE(clean.writes.empty());
  if (c.result != "db.tsq") {
    for (const platform::RecordedWrite& write : clean.writes) {
      if (write.kind != platform::RecordedWrite::Kind::Write) continue;
      const std::string name = fs::path(write.path).filename().string();
      EXPECT_EQ(name.rfind("." + c.result + ".new-", 0), 0u) << name << " written before it was complete";
    }
    return;
  }
  const std::vector<Event> events = eventsOf(clean.writes, clean.folder + "/db.tsq", clean.folder + "/db.tsq-journal");
  Disk start;
  start.database = FileImage{true, database};
  ASSERT_EQ(applied(start, events, events.size()).database.bytes, clean.database);
  const FileState before = stateOf(database);
  const FileState after = stateOf(clean.database);
  std::vector<std::string> rows;
  CutTally killed;
  CutTally cut;
  const ExactBytes exact{database, clean.database};
  for (const Cut& k : cutsOf(start, events, 3)) {
    SCOPED_TRACE(k.name);
    const Kept kept = judgeCut(k, before, after, c.name, rows, k.powerCut ? cut : killed, &exact);
    EXPECT_TRUE(kept == Kept::Previous || kept == Kept::New);
    // Compact keeps the contents: only a command that changes them can be
    // seen lost by them.
    if (k.at == events.size() && !sameContents(before, after)) {
      EXPECT_EQ(kept, Kept::New) << "a finished command was lost";
    }
    if (k.at == events.size()) {
      EXPECT_EQ(reopenInProgram(k.disk).after.database.bytes, clean.database) << "a finished command was lost";
    }
  }
  std::vector<std::string> summary = {c.name + " (in place, through the journal)", std::to_string(events.size())};
  for (const std::string& cell : killed.cells()) summary.push_back(cell);
  for (const std::string& cell : cut.cells()) summary.push_back(cell);
  writeFragment("power-loss", {row(summary)});
  writeFragment("power-loss-detail", rows);
  const Cost cost = costOf(events);
  writeFragment("journal", {row({c.name, std::to_string(cost.databaseWrites), std::to_string(cost.journalWrites),
                                 std::to_string(cost.journalBytes), std::to_string(cost.flushes)})});
}

INSTANTIATE_TEST_SUITE_P(Tsq, ToolPowerLoss, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                         [](const auto& param) { return toolCases()[param.param].name; });

// The file keeps its inode, its links and its permissions: a link to the
// database still leads to the changed database.
TEST(ToolInPlace, LinksToADatabaseStillLeadToItAfterImportAndCompact) {
  for (std::size_t i : {0u, 1u}) {
    const ToolCase& c = toolCases()[i];
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string real = folder.path() + "/real.tsq";
    tsqtest::writeFileBytes(real, c.database());
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(real, folder.path() + "/hard.tsq");
    fs::create_symlink(real, folder.path() + "/db.tsq");
    const auto inode = fs::status(real).permissions();
    std::ostringstream out;
    std::ostringstream err;
    tsq::Console console{out, err, false};
    ASSERT_EQ(c.run(folder.path(), console), tsq::exitDone) << err.str();
    EXPECT_TRUE(fs::is_symlink(folder.path() + "/db.tsq"));
    EXPECT_EQ(fs::hard_link_count(real), 2u);
    EXPECT_EQ(fs::status(real).permissions(), inode);
    const std::vector<std::uint8_t> changed = tsqtest::readFileBytes(real);
    EXPECT_NE(changed, c.database());
    EXPECT_EQ(tsqtest::readFileBytes(folder.path() + "/hard.tsq"), changed);
    EXPECT_TRUE(stateOf(changed).sound());
    EXPECT_FALSE(fs::exists(folder.path() + "/db.tsq-journal"));
    EXPECT_FALSE(fs::exists(folder.path() + "/real.tsq-journal"));
  }
}


// The device fails as the journal is retired: its flush fails, and every
// write after it. The database was written and flushed, so the change is
// done: said as done, with a warning, and there when the file is opened
// again (an import given again would add its rows twice).
TEST(ToolInPlace, AChangeWhoseDatabaseWasFlushedIsDoneWhateverBecomesOfItsJournal) {
  for (std::size_t i : {0u, 1u}) {
    const ToolCase& c = toolCases()[i];
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> database = c.database();
    const ToolRun clean = runTool(c, database, std::nullopt, 0);
    platform::clearFileFaults();
    Folder folder;
    tsqtest::writeFileBytes(folder.path() + "/db.tsq", database);
    std::ostringstream out;
    std::ostringstream err;
    tsq::Console console{out, err, false};
    // A clean run's counts: the retire's flush is the last one, its write
    // the last write.
    {
      Folder counting;
      tsqtest::writeFileBytes(counting.path() + "/db.tsq", database);
      std::ostringstream ignored;
      tsq::Console quiet{ignored, ignored, false};
      platform::clearFileFaults();
      ASSERT_EQ(c.run(counting.path(), quiet), tsq::exitDone);
    }
    const int flushes = platform::fileOperationCount(platform::FileOp::Flush);
    const int writes = platform::fileOperationCount(platform::FileOp::Write);
    platform::clearFileFaults();
    platform::failFileOperation(platform::FileOp::Flush, flushes - 1);
    for (int k = writes; k < writes + 32; ++k) platform::failFileOperation(platform::FileOp::Write, k);
    const int status = c.run(folder.path(), console);
    const int fired = platform::fileFaultsFired();
    platform::clearFileFaults();
    EXPECT_GE(fired, 1);
    EXPECT_EQ(status, tsq::exitDone) << err.str();
    EXPECT_NE(err.str().find(tsq::retireWarning), std::string::npos) << err.str();
    EXPECT_EQ(tsqtest::readFileBytes(folder.path() + "/db.tsq"), clean.database);
    tsq::TsqFile file;
    EXPECT_EQ(tsq::openTsqFile(folder.path() + "/db.tsq", file), err::ok);
    EXPECT_EQ(tsqtest::readFileBytes(folder.path() + "/db.tsq"), clean.database) << "the change was undone after all";
  }
}


// A disk that is full is said as such, with the room the change needs.
TEST(ToolInPlace, AFullDiskIsSaidWithTheRoomTheChangeNeeds) {
  const ToolCase& c = toolCases()[0];
  const std::vector<std::uint8_t> database = c.database();
  Folder folder;
  tsqtest::writeFileBytes(folder.path() + "/db.tsq", database);
  std::ostringstream out;
  std::ostringstream err;
  tsq::Console console{out, err, false};
  platform::clearFileFaults();
  platform::failFileOperation(platform::FileOp::Write, 0, ERROR_DISK_FULL);
  EXPECT_EQ(c.run(folder.path(), console), tsq::exitFailure);
  platform::clearFileFaults();
  EXPECT_EQ(err.str(), "tsq: " + folder.path() + "/db.tsq: Not enough free space: the change needs 1 MB; nothing imported\n");
  EXPECT_EQ(tsqtest::readFileBytes(folder.path() + "/db.tsq"), database);
}

}  // namespace
}  // namespace robust

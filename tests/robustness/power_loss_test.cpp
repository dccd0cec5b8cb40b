// Crashes and power cuts at every point of every operation that writes,
// under the model of tests/robustness/crash_model.h. Whatever opens the
// database next, the program or the tool, must find exactly the database as
// it was before the operation or exactly as the operation left it, sound,
// and the same again at a later opening; a power cut once the operation
// has returned must keep what it did. Opening never crashes or hangs. The
// cuts make the power-loss table, and the events the journal's cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/open.h"
#include "records/store.h"
#include "storage/writer.h"
#include "tests/robustness/report.h"
#include "tests/robustness/scenarios.h"
#include "tests/support/tsq_fixture.h"
#include "tools/tsq/tsq_file.h"

namespace robust {

namespace {

class PowerLoss : public ::testing::TestWithParam<const Scenario*> {};

TEST_P(PowerLoss, EveryCutLeavesTheOldOrTheNewDatabaseAndAReturnedOperationSurvives) {
  const Scenario& scenario = *GetParam();
  const CleanRun clean = runClean(scenario);
  ASSERT_TRUE(clean.afterState.sound()) << soundness(clean.afterState);
  ASSERT_FALSE(clean.events.empty()) << "nothing was recorded";
  if (scenario.checkClean) scenario.checkClean(clean.after);
  // The recorded events make exactly the file the operation left.
  ASSERT_EQ(applied(clean.start, clean.events, clean.events.size()).database.bytes, clean.after);

  std::vector<std::string> rows;
  CutTally killed;
  CutTally cut;
  const ExactBytes exact{clean.before, clean.after};
  for (const Cut& c : cutsOf(clean.start, clean.events, 3)) {
    SCOPED_TRACE(c.name);
    const Kept kept =
        judgeCut(c, clean.beforeState, clean.afterState, scenario.name, rows, c.powerCut ? cut : killed, &exact);
    EXPECT_TRUE(kept == Kept::Previous || kept == Kept::New) << c.name;
    // Once the operation has returned (every event happened), it stays done.
    if (c.at == clean.events.size()) {
      EXPECT_EQ(kept, Kept::New) << c.name << ": a returned operation was lost";
    }
  }
  EXPECT_GE(killed.previous, 1);
  EXPECT_GE(killed.fresh, 1);

  const Cost cost = costOf(clean.events);
  std::vector<std::string> summary = {scenario.name, std::to_string(clean.events.size())};
  for (const std::string& cell : killed.cells()) summary.push_back(cell);
  for (const std::string& cell : cut.cells()) summary.push_back(cell);
  writeFragment("power-loss", {row(summary)});
  writeFragment("journal", {row({scenario.name, std::to_string(cost.databaseWrites), std::to_string(cost.journalWrites),
                                 std::to_string(cost.journalBytes), std::to_string(cost.flushes)})});
  writeFragment("power-loss-detail", rows);
  // Every operation costs three flushes whatever its size, and two journal
  // writes: its image, and once the database is flushed its header zeroed
  // (these journals are all far below the length that is cut instead).
  EXPECT_EQ(cost.flushes, 3);
  EXPECT_EQ(cost.journalWrites, 2);
}

// The copies a user may put in the database's place after a crash, beside
// the journal the crash left: a database of another design; the same
// design with more records (a larger copy, as the 32-record sample is to a
// database of thousands); and, where the database spans many sectors, the
// file as it was with one letter changed in place (a copy of the same
// length and layout, differing in one byte). A copy that differs only
// inside a piece the operation itself rewrites cannot be told from one the
// crash tore there; the journal's format says so.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> otherCopies(const Scenario& scenario,
                                                                           const CleanRun& clean) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> copies;
  DatabaseImage other;
  other.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 7, u"Count"));
  RecordImage record;
  record.values.push_back(tsqtest::integerValue(7, 42));
  other.records.push_back(record);
  copies.emplace_back("a database of another design", encodeDatabase(other));
  if (!scenario.image.records.empty()) {
    DatabaseImage larger = scenario.image;
    while (larger.records.size() < 64) larger.records.push_back(scenario.image.records.front());
    copies.emplace_back("the same design with more records", encodeDatabase(larger));
  }
  // A letter of a text, in a sector the operation changes but in a piece
  // of 64 bytes it leaves as it is: a copy that differs where the crash
  // cannot have torn anything.
  if (clean.before.size() >= 4096) {
    const std::vector<std::uint8_t>& b = clean.before;
    auto letter = [&](std::size_t at) { return b[at] >= 'a' && b[at] <= 'z' && b[at + 1] == 0; };
    for (std::size_t at = b.size() - 2; at >= 2; at -= 2) {
      const std::size_t piece = at - at % 64;
      const std::size_t sector = at - at % 512;
      if (!letter(at) || !letter(at - 2) || clean.after.size() < sector + 512) continue;
      if (!std::equal(b.begin() + static_cast<std::ptrdiff_t>(piece), b.begin() + static_cast<std::ptrdiff_t>(piece + 64),
                      clean.after.begin() + static_cast<std::ptrdiff_t>(piece)) ||
          std::equal(b.begin() + static_cast<std::ptrdiff_t>(sector), b.begin() + static_cast<std::ptrdiff_t>(sector + 512),
                     clean.after.begin() + static_cast<std::ptrdiff_t>(sector)))
        continue;
      std::vector<std::uint8_t> changed = b;
      changed[at] = b[at] == 'q' ? 'r' : 'q';
      copies.emplace_back("the same file with one letter changed in place", changed);
      break;
    }
  }
  return copies;
}

// Whether a journal's header is not zeros: what the crash left may be hot.
bool journalLeft(const Disk& disk) {
  const std::vector<std::uint8_t>& bytes = disk.journal.bytes;
  return disk.journal.exists && std::any_of(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 48),
                                            [](std::uint8_t b) { return b != 0; });
}

// Another copy put in the database's place after any cut never receives
// the journal: it stays byte for byte, in the program and in the tool.
TEST_P(PowerLoss, ACopyPutInPlaceAfterTheCrashNeverReceivesItsJournal) {
  const Scenario& scenario = *GetParam();
  const CleanRun clean = runClean(scenario);
  int tried = 0;
  for (const auto& [what, copy] : otherCopies(scenario, clean)) {
    for (const Cut& c : cutsOf(clean.start, clean.events, 1)) {
      if (!journalLeft(c.disk)) continue;
      SCOPED_TRACE(what + ", " + c.name);
      Disk replaced = c.disk;
      replaced.database = FileImage{true, copy};
      for (const auto& reopen : {reopenInProgram, reopenWithTool}) {
        const Reopened reopened = reopen(replaced);
        EXPECT_EQ(reopened.after.database.bytes, copy) << "the journal was played onto another copy";
        EXPECT_FALSE(reopened.after.journal.exists) << "the journal stays under its name";
      }
      ++tried;
    }
  }
  EXPECT_GT(tried, 0);
}

// While a change is under way (at each of its writes, flushes and
// unlinks) another program that opens the database, a tsq reader or the
// program itself, is refused as long as the change holds it, and touches
// neither the file nor its journal.
TEST_P(PowerLoss, ASecondProgramOpeningTheFileMidChangeIsRefusedAndChangesNothing) {
  const Scenario& scenario = *GetParam();
  App app;
  scenario.begin(app);
  const std::string database = app.home() + "/" + databaseName;
  const std::string journal = app.home() + "/" + journalName;
  auto bytesOf = [](const std::string& path) {
    return std::filesystem::exists(path) ? tsqtest::readFileBytes(path) : std::vector<std::uint8_t>{};
  };
  int refused = 0;
  platform::setRecordedWriteObserver([&](const platform::RecordedWrite&) {
    const std::vector<std::uint8_t> before = bytesOf(database);
    const std::vector<std::uint8_t> journalBefore = bytesOf(journal);
    tsq::TsqFile file;
    tsq::OpenFailure failure;
    EXPECT_EQ(tsq::openTsqFile(database, file, &failure), err::readData);
    EXPECT_TRUE(failure.inUse);
    auto other = std::make_unique<Store>();
    EXPECT_EQ(openFile(*other, platform::fromUtf8(database).c_str(), nullptr, nullptr), err::inUse);
    EXPECT_EQ(bytesOf(database), before);
    EXPECT_EQ(bytesOf(journal), journalBefore);
    ++refused;
  });
  platform::clearFileFaults();
  platform::startRecordingWrites();
  scenario.act(app);
  platform::stopRecordingWrites();
  platform::setRecordedWriteObserver(nullptr);
  EXPECT_GT(refused, 0);
}

// A crash or a power cut while a journal is played back: the next opening
// plays it back again and finds exactly the database before the operation.
// Cut at every point of the playback of the cuts that leave the most to
// play back (the first one whose database holds every write, and those
// that leave a sector neither old nor new).
TEST_P(PowerLoss, EveryCutOfThePlaybackItselfStillRecovers) {
  const Scenario& scenario = *GetParam();
  const CleanRun clean = runClean(scenario);
  const std::string folder = tsqtest::uniqueTempPath("");
  std::filesystem::create_directories(folder);
  int played = 0;
  bool fullyWritten = false;
  for (const Cut& c : cutsOf(clean.start, clean.events, 1)) {
    const bool torn = c.name.find("middle of write") != std::string::npos || c.name.find("garbage") != std::string::npos;
    if (!journalLeft(c.disk) || c.disk.database.bytes == clean.before) continue;
    const bool whole = c.disk.database.bytes == clean.after;
    if (!(torn || (whole && !fullyWritten))) continue;
    fullyWritten = fullyWritten || whole;
    SCOPED_TRACE(c.name);
    // The playback, as the tool does it, recorded.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    tsqtest::writeFileBytes(folder + "/" + databaseName, c.disk.database.bytes);
    tsqtest::writeFileBytes(folder + "/" + journalName, c.disk.journal.bytes);
    tsq::TsqFile file;
    platform::startRecordingWrites();
    const ErrorCode code = tsq::openTsqFile(folder + "/" + databaseName, file);
    const std::vector<platform::RecordedWrite> recorded = platform::stopRecordingWrites();
    ASSERT_EQ(code, err::ok);
    // Only a playback: a journal retired or of no change is no matter here.
    if (tsqtest::readFileBytes(folder + "/" + databaseName) != clean.before) continue;
    const std::vector<Event> events =
        eventsOf(recorded, folder + "/" + databaseName, folder + "/" + journalName);
    ++played;
    for (const Cut& again : cutsOf(c.disk, events, 1)) {
      SCOPED_TRACE("then " + again.name);
      const Reopened reopened = reopenWithTool(again.disk);
      EXPECT_TRUE(reopened.opened) << reopened.refusal;
      EXPECT_EQ(reopened.after.database.bytes, clean.before);
      EXPECT_EQ(reopened.setAside, 0);
    }
  }
  std::filesystem::remove_all(folder);
  EXPECT_GT(played, 0);
}

INSTANTIATE_TEST_SUITE_P(Replay, PowerLoss, ::testing::ValuesIn(allScenarios()),
                         [](const auto& param) { return param.param->name; });

}  // namespace
}  // namespace robust

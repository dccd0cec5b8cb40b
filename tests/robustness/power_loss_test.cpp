// Crashes and power cuts at every point of every operation that writes,
// under the model of tests/robustness/crash_model.h. Whatever opens the
// database next, the program or the tool, must find exactly the database as
// it was before the operation or exactly as the operation left it, sound,
// and the same again at a later opening; a power cut once the operation
// has returned must keep what it did. Opening never crashes or hangs. The
// cuts make the power-loss table, and the events the journal's cost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/robustness/report.h"
#include "tests/robustness/scenarios.h"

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
  for (const Cut& c : cutsOf(clean.start, clean.events, 3)) {
    SCOPED_TRACE(c.name);
    const Kept kept = judgeCut(c, clean.beforeState, clean.afterState, scenario.name, rows, c.powerCut ? cut : killed);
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

INSTANTIATE_TEST_SUITE_P(Replay, PowerLoss, ::testing::ValuesIn(allScenarios()),
                         [](const auto& param) { return param.param->name; });

}  // namespace
}  // namespace robust

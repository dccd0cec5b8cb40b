/*
 * Runs scenarios inside a test App with the platform's global write recording, fault injection and
 * message-box list, and turns what happened into plain data: bytes before and after, recorded
 * events, counts and error texts. Each run sets up with the scenario's begin, clears faults and
 * starts recording, then calls act and stops recording, so only act's file work is captured. The
 * reopen helpers lay a Disk into a folder, open it in the program or the tool, and pick the folder
 * up again. judgeCut combines both reopenings to classify one cut, and replay rebuilds a file from
 * recorded writes.
 */
#include "tests/robustness/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/text.h"
#include "storage/data_cache.h"
#include "storage/journal.h"
#include "tests/robustness/report.h"
#include "tests/support/tsq_fixture.h"
#include "tools/tsq/tsq_file.h"

namespace robust {

namespace {

// Substrings searched for in each message box's text; the order matters, because a box is reported
// as the first entry here that it contains.
const char* const errorTexts[] = {
    "Error reading data",     "Error writing data", "Data conversion error", "Record not found",
    "Memory allocation error", "Internal error",     "Window creation error", "Newer Tessra required",
    "Incorrect password",     "Unable to",          "Invalid expression",    "Division by zero",
    "its journal could not be retired",
};

bool isDatabaseFile(const std::string& path, const std::string& database) {
  // Both sides are canonicalised so that differently spelled paths to the same file compare equal;
  // errors are ignored.
  std::error_code ignored;
  return std::filesystem::weakly_canonical(path, ignored) == std::filesystem::weakly_canonical(database, ignored);
}

// The texts of the message boxes shown from the first-th on.
std::vector<std::string> boxesSince(std::size_t first) {
  // first is a count of boxes taken earlier, so only the boxes shown since then are returned.
  const std::vector<std::u16string>& shown = platform::messageBoxesShown();
  std::vector<std::string> texts;
  for (std::size_t i = first; i < shown.size(); ++i) texts.push_back(platform::toUtf8(shown[i]));
  return texts;
}

}  // namespace

// Each shown text adds at most one entry, and a text matching none of the table is dropped, so the
// result may be shorter than texts.
std::vector<std::string> errorMessages(const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  for (const std::string& shown : texts)
    for (const char* text : errorTexts)
      if (shown.find(text) != std::string::npos) {
        found.emplace_back(text);
        break;
      }
  return found;
}

bool rightMessage(platform::FileOp op, const std::vector<std::string>& messages) {
  // True only when exactly one error text was shown and it suits the failed operation: a write or
  // flush fault expects the writing error, a read fault the reading error, a seek fault either,
  // and an open fault none.
  if (messages.size() != 1) return false;
  const bool reading = messages[0] == "Error reading data";
  const bool writing = messages[0] == "Error writing data";
  switch (op) {
    case platform::FileOp::Write:
    case platform::FileOp::Flush: return writing;
    case platform::FileOp::Read: return reading;
    case platform::FileOp::Seek: return reading || writing;
    case platform::FileOp::Open: return false;
  }
  return false;
}

const char* opName(platform::FileOp op) {
  switch (op) {
    case platform::FileOp::Write: return "Write";
    case platform::FileOp::Seek: return "Seek";
    case platform::FileOp::Read: return "Read";
    case platform::FileOp::Open: return "Open";
    case platform::FileOp::Flush: return "Flush";
  }
  return "?";
}

// kept_ holds the budget in force beforehand and the destructor restores it, even when an
// assertion leaves the scope early; a zero argument leaves the budget unchanged.
BudgetOf::BudgetOf(std::uint32_t bytes) : kept_(pendingBudget()) {
  if (bytes != 0) setPendingBudget(bytes);
}

BudgetOf::~BudgetOf() { setPendingBudget(kept_); }

CleanRun runClean(const Scenario& scenario) {
  const BudgetOf budget(scenario.pendingBudget);
  CleanRun run;
  App app;
  scenario.begin(app);
  run.before = app.fileBytes("db");
  const std::string journalPath = app.home() + "/" + journalName;
  // The start disk is the database as begin left it, plus any journal already there, so the events
  // can be replayed onto exactly this state.
  run.start.database = FileImage{true, run.before};
  if (std::filesystem::exists(journalPath)) run.start.journal = FileImage{true, tsqtest::readFileBytes(journalPath)};
  // Boxes already shown are counted so that only messages raised by act are kept.
  const std::size_t boxes = platform::messageBoxesShown().size();
  platform::clearFileFaults();
  platform::startRecordingWrites();
  scenario.act(app);
  std::vector<platform::RecordedWrite> writes = platform::stopRecordingWrites();
  run.writes = platform::fileOperationCount(platform::FileOp::Write);
  run.seeks = platform::fileOperationCount(platform::FileOp::Seek);
  run.reads = platform::fileOperationCount(platform::FileOp::Read);
  run.messages = errorMessages(boxesSince(boxes));
  run.after = app.fileBytes("db");
  const std::string database = app.home() + "/db.tsq";
  // The events take every recorded write to the database or its journal; only afterwards are the
  // database writes moved into recorded, since the move leaves the moved-from entries in writes
  // emptied.
  run.events = eventsOf(writes, database, journalPath);
  for (platform::RecordedWrite& write : writes)
    if (isDatabaseFile(write.path, database)) run.recorded.push_back(std::move(write));
  run.beforeState = stateOf(run.before);
  run.afterState = stateOf(run.after);
  return run;
}

FaultRun runWithFault(const Scenario& scenario, platform::FileOp op, int failAt, Retry retry) {
  const BudgetOf budget(scenario.pendingBudget);
  FaultRun run;
  App app;
  scenario.begin(app);
  DataCache& cache = app.db().store.file.cache;
  // With the cache bypassed, reads reach the file and a read fault can fire; the bypass is removed
  // and the cache emptied afterwards, so later reads see the file as it is.
  if (op == platform::FileOp::Read) cache.bypass = true;
  platform::clearFileFaults();
  platform::failFileOperation(op, failAt);
  std::size_t boxes = platform::messageBoxesShown().size();
  scenario.act(app);
  cache.bypass = false;
  clearCache(cache);
  run.faults = platform::fileFaultsFired();
  run.operations = platform::fileOperationCount(op);
  run.fired = run.faults > 0;
  platform::clearFileFaults();
  run.messages = errorMessages(boxesSince(boxes));
  run.failed = app.fileBytes("db");
  // When the fault never fired, nothing is retried and the retry fields keep their defaults.
  if (!run.fired) return run;

  boxes = platform::messageBoxesShown().size();
  if (retry == Retry::Again) {
    run.repeated = scenario.again(app);
  } else {
    // Closing goes through WM_CLOSE and the pending work it queues; closed is true only if the
    // window is really gone.
    SendMessageW(app.mainWindow(), WM_CLOSE, 0, 0);
    platform::runPending();
    run.closed = !IsWindow(app.mainWindow());
  }
  run.retryMessages = errorMessages(boxesSince(boxes));
  run.retried = app.fileBytes("db");
  return run;
}

namespace {
Disk pickUp(const std::string& folder);
}  // namespace

ClosedRun runWithFaultsThenClose(const Scenario& scenario, const std::vector<ArmedFault>& faults) {
  const BudgetOf budget(scenario.pendingBudget);
  ClosedRun run;
  std::string home;
  {
    App app;
    home = app.home();
    scenario.begin(app);
    platform::clearFileFaults();
    for (const ArmedFault& fault : faults) platform::failFileOperation(fault.op, fault.at);
    const std::size_t boxes = platform::messageBoxesShown().size();
    scenario.act(app);
    run.fired = platform::fileFaultsFired();
    for (platform::FileOp op : {platform::FileOp::Open, platform::FileOp::Read, platform::FileOp::Write,
                                platform::FileOp::Seek, platform::FileOp::Flush}) {
      // Both arrays are indexed by the FileOp value and give, for each operation, its count at the
      // first fault and in total.
      run.atFirst[static_cast<std::size_t>(op)] = platform::fileOperationCountAtFirstFault(op);
      run.total[static_cast<std::size_t>(op)] = platform::fileOperationCount(op);
    }
    platform::clearFileFaults();
    run.messages = errorMessages(boxesSince(boxes));
    SendMessageW(app.mainWindow(), WM_CLOSE, 0, 0);
    platform::runPending();
    // The folder is picked up after the window has closed but while the App still exists.
    run.closed = pickUp(home);
  }
  return run;
}

bool opens(const std::vector<std::uint8_t>& bytes, std::string* message) {
  // Clearing the list first lets boxesSince(0) see only the boxes raised by this opening.
  platform::clearMessageBoxesShown();
  App app;
  tsqtest::writeFileBytes(app.home() + "/db.tsq", bytes);
  const bool started = app.open("db");
  const bool open = started && app.db().isOpen != 0;
  if (!open && message != nullptr) {
    const std::vector<std::string> shown = errorMessages(boxesSince(0));
    *message = shown.empty() ? "nothing shown" : shown.front();
  }
  return open;
}

namespace {

void lay(const std::string& folder, const Disk& disk) {
  // Only files marked as existing are written, so an absent journal stays absent in the folder.
  if (disk.database.exists) tsqtest::writeFileBytes(folder + "/" + databaseName, disk.database.bytes);
  if (disk.journal.exists) tsqtest::writeFileBytes(folder + "/" + journalName, disk.journal.bytes);
  if (disk.legacy.exists) tsqtest::writeFileBytes(folder + "/" + legacyJournalName, disk.legacy.bytes);
}

Disk pickUp(const std::string& folder) {
  Disk disk;
  for (auto [name, file] : {std::pair{databaseName, &disk.database}, std::pair{journalName, &disk.journal},
                            std::pair{legacyJournalName, &disk.legacy}}) {
    const std::string path = folder + "/" + name;
    // A missing file leaves exists false and its bytes empty.
    if (!std::filesystem::exists(path)) continue;
    file->exists = true;
    file->bytes = tsqtest::readFileBytes(path);
  }
  return disk;
}

// Journals renamed aside in the folder.
int setAsideIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find(".aside") != std::string::npos) ++count;
  return count;
}

}  // namespace

Reopened reopenInProgram(const Disk& disk) {
  Reopened reopened;
  platform::clearMessageBoxesShown();
  std::string home;
  {
    App app;
    home = app.home();
    lay(home, disk);
    reopened.opened = app.open("db") && app.db().isOpen != 0;
    if (!reopened.opened) {
      const std::vector<std::string> shown = errorMessages(boxesSince(0));
      reopened.refusal = shown.empty() ? "nothing shown" : shown.front();
    }
    reopened.shown = boxesSince(0);
    // The program is closed before the files are read, so whatever it does to them while closing
    // is included in after.
    SendMessageW(app.mainWindow(), WM_CLOSE, 0, 0);
    platform::runPending();
    reopened.after = pickUp(home);
    reopened.setAside = setAsideIn(home);
  }
  return reopened;
}

Reopened reopenWithTool(const Disk& disk) {
  Reopened reopened;
  // Each call uses a new temporary folder and removes it afterwards, so calls share no files.
  const std::string folder = tsqtest::uniqueTempPath("");
  std::filesystem::create_directories(folder);
  lay(folder, disk);
  tsq::TsqFile file;
  tsq::OpenFailure failure;
  reopened.opened = tsq::openTsqFile(folder + "/" + databaseName, file, &failure) == err::ok;
  if (!reopened.opened) reopened.refusal = failure.message.empty() ? "refused" : failure.message;
  reopened.after = pickUp(folder);
  reopened.setAside = setAsideIn(folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return reopened;
}

Kept judgeCut(const Cut& cut, const FileState& before, const FileState& after, const std::string& name,
              std::vector<std::string>& rows, CutTally& tally, const ExactBytes* exact) {
  ++tally.cuts;
  const Reopened program = reopenInProgram(cut.disk);
  const FileState state = stateOf(program.after.database.bytes);
  // Only a sound state is compared; any comparison result other than Previous or New is treated as
  // Lost.
  Kept kept = state.sound() ? compareWith(state, before, after) : Kept::Lost;
  if (kept != Kept::Previous && kept != Kept::New) kept = Kept::Lost;
  std::string problem;
  // The checks run in order and the first failure is the one reported: not opened, neither state,
  // a non-empty journal left (an empty journal file is allowed), bytes matching neither exact
  // image, a second opening changing the file, then the tool failing or disagreeing.
  if (!program.opened) problem = "the program does not open it: " + program.refusal;
  else if (kept == Kept::Lost) problem = "neither state: " + soundness(state);
  else if (program.after.journal.exists && !program.after.journal.bytes.empty()) problem = "a journal is left behind";
  else if (exact != nullptr && program.after.database.bytes != exact->before && program.after.database.bytes != exact->after)
    problem = "the bytes of neither state";
  if (problem.empty()) {
    // Every later opening finds the same.
    const Reopened again = reopenInProgram(program.after);
    if (again.after.database.bytes != program.after.database.bytes) problem = "a second opening changes it";
  }
  if (problem.empty()) {
    // The tool opens the disk as the cut left it, not the program's result, so both readers
    // recover independently and must agree.
    const Reopened tool = reopenWithTool(cut.disk);
    if (!tool.opened) problem = "the tool does not open it: " + tool.refusal;
    else if (tool.after.database.bytes != program.after.database.bytes) problem = "the tool finds another state";
  }
  // refused is counted on top of neither, since a refusal is also a problem.
  if (!program.opened) ++tally.refused;
  if (!problem.empty()) {
    ++tally.neither;
    rows.push_back(row({name, cut.name, problem}));
    return Kept::Lost;
  }
  if (kept == Kept::Previous) ++tally.previous;
  else ++tally.fresh;
  return kept;
}


// Applies the first count writes in order. A Resize sets the length to its offset, filling with
// zeros when it grows; kinds other than Resize and Write are skipped. A write past the end grows
// the file first: onto 10 bytes, 4 bytes written at offset 12 give 16 bytes, with bytes 10 and 11
// zero.
std::vector<std::uint8_t> replay(const std::vector<std::uint8_t>& start,
                                 const std::vector<platform::RecordedWrite>& writes, std::size_t count) {
  std::vector<std::uint8_t> bytes = start;
  for (std::size_t i = 0; i < count && i < writes.size(); ++i) {
    const platform::RecordedWrite& write = writes[i];
    if (write.kind == platform::RecordedWrite::Kind::Resize) {
      bytes.resize(write.offset, 0);
      continue;
    }
    if (write.kind != platform::RecordedWrite::Kind::Write) continue;
    if (bytes.size() < write.offset + write.bytes.size()) bytes.resize(write.offset + write.bytes.size(), 0);
    std::copy(write.bytes.begin(), write.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(write.offset));
  }
  return bytes;
}

}  // namespace robust

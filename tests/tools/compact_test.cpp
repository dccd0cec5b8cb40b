// tsq compact: the data area packed, everything it holds kept.
#include "tools/tsq/compact.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>

#include "platform/emulator.h"
#include "platform/text.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "records/open.h"
#include "records/store.h"
#include "storage/bytes.h"
#include "tests/tools/tsq_commands.h"
#include "tools/tsq/check.h"
#include "tools/tsq/values.h"
#include "tools/tsq/file_update.h"

namespace {

using tsq::Json;
using tsq_test::Outcome;

// Indexes into the layout's items, in the order definition() lists them; editAtRandom indexes
// store->current.value with them, so this order and the JSON's must agree.
enum Item { NameItem, QtyItem, NoteItem, DayItem, PaidItem };

// Builds the database the fixture creates: five items, a sort on Name, two SMS texts and a
// reserved data-header word of 5, all of which compaction must carry over unchanged.
Json definition() {
  Json json = Json::parse(R"({"items": [
      {"kind": "Field", "caption": "Name"},
      {"kind": "Field", "caption": "Qty", "valueType": "Integer"},
      {"kind": "Field", "caption": "Note"},
      {"kind": "Field", "caption": "Day", "valueType": "Date"},
      {"kind": "CheckBox", "caption": "Paid"}],
    "sortItem": "Name", "smsNumber": "+44 20 7946 0000", "smsMessage": "On my way",
    "reserved": {"dataHeader": 5}, "records": []})");
  // Forty records whose Notes run from 0 to 6 'n's (i % 7), so records differ in size; every fifth
  // one (i = 0, 5, …, 35, eight in all) carries flags 3, which recordsOf later compares.
  for (int i = 0; i < 40; ++i) {
    Json record = {{"Name", "name " + std::to_string(i)}, {"Qty", i}, {"Note", std::string(i % 7, 'n')}};
    if (i % 5 == 0) record["_flags"] = 3;
    json["records"].push_back(record);
  }
  return json;
}

// The values one commit stores: item index -> value.
using Edit = std::map<int, FieldValue>;

// Edits as the program makes them, through the record store: texts that
// grow and shrink, re-keyed names, values cleared, new records.
void editAtRandom(const std::filesystem::path& path, int edits) {
  // The file is opened and indexed through the program's own store calls, so the free space the
  // edits leave behind comes from the program's own saving code.
  auto store = std::make_unique<Store>();
  std::u16string widePath = platform::fromUtf8(path.string());
  ASSERT_EQ(openFile(*store, widePath.c_str(), nullptr, nullptr), err::ok);
  ASSERT_EQ(loadIndex(*store), err::ok);
  // A fixed seed makes every run make the same edits, so the edit number in a failure message
  // points at the same edit again.
  std::mt19937 random(7);
  for (int n = 0; n < edits; ++n) {
    // About one edit in six starts a new record. The others pick an existing entry modulo
    // recordCount, which grows as new records are saved and is never zero here because the file
    // starts with forty.
    const bool fresh = random() % 6 == 0;
    if (fresh) {
      beginNewRecord(*store);
    } else {
      selectEntry(*store, static_cast<std::int32_t>(random() % store->file.header.recordCount));
    }
    const CurrentRecord& current = store->current;
    // The message gives the edit number, the entry and the record position, so a failing load can
    // be traced to the edit that made it.
    ASSERT_EQ(loadRecordValues(*store), err::ok) << "edit " << n << " entry " << current.currentEntry << " at " << current.currentRecord;
    markShown(*store);
    markModified(*store);
    Edit edit;
    // Copies an item's current value into the edit map and resets that copy, so store->current
    // stays as loaded until the full set of values is handed to saveCurrentRecord.
    auto value = [&](int item) -> FieldValue& {
      FieldValue& v = edit[item] = store->current.value[item];
      resetValue(v);
      return v;
    };
    // New records always get a name; an existing record is renamed one time in three, a re-key
    // that can change where it stands in the Name order.
    if (fresh || random() % 3 == 0)
      setText(value(NameItem), platform::fromUtf8("name " + std::to_string(random() % 1000)).c_str());
    if (random() % 2 == 0) value(QtyItem).payload.integer = static_cast<std::int32_t>(random() % 5);  // 0 clears
    // A Note of 0 to 29 characters, so a record's stored size grows or shrinks from one save to
    // the next and leaves gaps behind.
    if (random() % 2 == 0) setText(value(NoteItem), std::u16string(random() % 30, u'x').c_str());
    if (random() % 4 == 0) {
      FieldValue& day = value(DayItem);
      // The day is kept between 1 and 28, so the date is valid whatever the month; the noValue
      // flag is set or cleared at random.
      day.payload.calendar.noValue = random() % 2;
      day.payload.calendar.time = SYSTEMTIME{2024, 5, 0, static_cast<WORD>(1 + random() % 28), 0, 0, 0, 0};
    }
    if (random() % 4 == 0) value(PaidItem).payload.yesNo = random() % 2;
    // Every item's value is passed, edited or not: the vector starts as the loaded values, and
    // each edited item then replaces its entry by index.
    std::vector<FieldValue> values(current.value, current.value + store->layout.itemCount);
    for (const auto& [item, edited] : edit) values[static_cast<std::size_t>(item)] = edited;
    ASSERT_EQ(saveCurrentRecord(*store, values, Placement::MayMove), err::ok) << "edit " << n;
  }
  closeFile(*store);
}

// An empty list means tsq check found the file sound. If openTsqFile leaves no layout, a single
// "unreadable" entry makes the comparison with an empty list fail rather than checking a file that
// did not load.
std::vector<std::string> problemsOf(const std::filesystem::path& path) {
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(path.string(), file), err::ok);
  return file.layout ? tsq::checkFile(file) : std::vector<std::string>{"unreadable"};
}

// A record as its stored bytes: flags, then each entry's column and payload.
std::vector<std::string> recordsOf(const DatabaseImage& image) {
  // Comparing these strings rather than raw file bytes lets records move within the data area,
  // while their flags, field ids, value types and payload bytes must still match exactly.
  std::vector<std::string> records;
  for (const RecordImage& record : image.records) {
    std::string text = std::to_string(record.flags);
    for (const FieldValue& value : record.values)
      text += " " + std::to_string(value.fieldId) + ":" + std::to_string(value.valueType) + "=" +
              tsq::hexText(tsq::payloadOf(value));
    records.push_back(text);
  }
  return records;
}

// Each test gets a fresh scratch folder holding db.tsq built from definition(). TearDown clears
// any injected file faults so they cannot reach the next test.
class CompactCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tsq_test::scratchFolder();
    database = folder / "db.tsq";
    tsq_test::createFile(database, definition());
  }
  void TearDown() override { platform::clearFileFaults(); }
  // Runs the command as the tool's command line would, collecting its exit status, standard output
  // and standard error into an Outcome.
  Outcome compact() {
    return tsq_test::runCommand([&](tsq::Console& console) { return tsq::compactCommand(database.string(), console); });
  }
  std::filesystem::path folder;
  std::filesystem::path database;
};

TEST_F(CompactCommand, AfterHundredsOfEditsKeepsEverythingInLessRoom) {
  editAtRandom(database, 300);
  ASSERT_EQ(problemsOf(database), std::vector<std::string>{});
  // The bytes, the decoded image and dataBase are all taken before compacting. Everything before
  // dataBase (header and layout) must come out byte for byte the same.
  const auto before = tsq_test::readBytes(database);
  const DatabaseImage edited = tsq_test::imageOfFile(database);
  tsq::TsqFile file;
  ASSERT_EQ(tsq::openTsqFile(database.string(), file), err::ok);
  const std::uint32_t dataBase = file.dataBase;
  // A non-empty free list is the precondition that gives compaction something to reclaim; without
  // one the size check below would prove nothing.
  ASSERT_NE(tsq::dataHeaderIn(file.data()).freeList, noPosition) << "the edits left no free space";

  Outcome run = compact();
  ASSERT_EQ(run.status, tsq::exitDone) << run.err;
  const auto after = tsq_test::readBytes(database);
  EXPECT_LT(after.size(), before.size());
  // For example, 9000 bytes before and 7000 after must print "PATH: 2000 bytes saved (9000 -> 7000
  // bytes)".
  EXPECT_EQ(run.out, database.string() + ": " + std::to_string(before.size() - after.size()) + " bytes saved (" +
                         std::to_string(before.size()) + " -> " + std::to_string(after.size()) + " bytes)\n");
  EXPECT_EQ(problemsOf(database), std::vector<std::string>{});
  // Header and layout byte for byte; the records, their order, values and
  // flags, the sort item, the reserved word and the SMS texts as they were.
  ASSERT_GE(after.size(), dataBase);
  // The ASSERT_GE just above keeps this std::equal from reading past the end of the shorter,
  // compacted buffer.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + dataBase, after.begin()));
  const DatabaseImage compacted = tsq_test::imageOfFile(database);
  EXPECT_EQ(recordsOf(compacted), recordsOf(edited));
  EXPECT_EQ(compacted.sortItem, edited.sortItem);
  EXPECT_EQ(compacted.dataReserved, 5u);
  EXPECT_EQ(compacted.smsNumber, u"+44 20 7946 0000");
  EXPECT_EQ(compacted.smsMessage, u"On my way");
  // The file is reopened so the free list is read from the compacted bytes; packing must leave it
  // at noPosition.
  ASSERT_EQ(tsq::openTsqFile(database.string(), file), err::ok);
  EXPECT_EQ(tsq::dataHeaderIn(file.data()).freeList, noPosition);

  // The program opens it and loads every record.
  auto store = std::make_unique<Store>();
  std::u16string widePath = platform::fromUtf8(database.string());
  ASSERT_EQ(openFile(*store, widePath.c_str(), nullptr, nullptr), err::ok);
  ASSERT_EQ(loadIndex(*store), err::ok);
  EXPECT_EQ(store->file.header.recordCount, edited.records.size());
  // Each entry is selected by index and its values loaded through the program's own path, so a
  // record the packer misplaced would fail here.
  for (std::uint32_t i = 0; i < store->file.header.recordCount; ++i) {
    selectEntry(*store, static_cast<std::int32_t>(i));
    EXPECT_EQ(loadRecordValues(*store), err::ok) << i;
  }
  closeFile(*store);

  // Once more: nothing left to give back, and the file is not rewritten.
  Outcome again = compact();
  EXPECT_EQ(again.status, tsq::exitDone);
  EXPECT_EQ(again.out, database.string() + ": nothing to give back (" + std::to_string(after.size()) +
                           " bytes); nothing written\n");
  EXPECT_EQ(tsq_test::readBytes(database), after);
}

// A file many times the window its old bytes are compared through, its
// chain jumping about it after edits: the command streams into it exactly
// the bytes the packer makes of it in memory.
TEST_F(CompactCommand, StreamsWhatThePackerMakesOfAFileLargerThanItsReadWindow) {
  // Two thousand more records. Since 7919 shares no factor with 2000, i * 7919 % 2000 hits each of
  // 0 to 1999 once, so names arrive out of sort order; Notes of up to 89 characters add bulk.
  Json json = definition();
  for (int i = 0; i < 2000; ++i)
    json["records"].push_back({{"Name", "many " + std::to_string(i * 7919 % 2000)}, {"Note", std::string(i % 90, 'm')}});
  tsq_test::createFile(database, json);
  editAtRandom(database, 300);
  ASSERT_EQ(problemsOf(database), std::vector<std::string>{});
  std::vector<std::uint8_t> packed;
  {
    tsq::TsqFile file;
    ASSERT_EQ(tsq::openTsqFile(database.string(), file), err::ok);
    // 4 << 16 is 262,144 bytes; the file must be larger than that for the window to be crossed
    // several times.
    ASSERT_GT(file.bytes.size(), std::size_t{4} << 16);
    // The in-memory packing is the reference result. The block ends the TsqFile's lifetime before
    // the command opens the same file.
    ASSERT_EQ(tsq::compactBytes(file, packed), err::ok);
  }
  Outcome run = compact();
  ASSERT_EQ(run.status, tsq::exitDone) << run.err;
  // The command's streamed output must equal the in-memory result byte for byte, not merely hold
  // the same records.
  EXPECT_EQ(tsq_test::readBytes(database), packed);
  EXPECT_EQ(problemsOf(database), std::vector<std::string>{});
}

// A file without free space has nothing to give back, though its records
// do not stand where packing would put them (a chain relinked, in the
// order of no column): it is said, and the file is not written.
TEST_F(CompactCommand, NothingToGiveBackWritesNothing) {
  Json unsorted = definition();
  // With no sort item, any chain order passes tsq check, so the reversed chain below stays a sound
  // file.
  unsorted["sortItem"] = nullptr;
  tsq_test::createFile(database, unsorted);
  tsq::TsqFile file;
  ASSERT_EQ(tsq::openTsqFile(database.string(), file), err::ok);
  std::vector<Position> records;
  // Collects record positions in chain order, starting from the data header's first record.
  ASSERT_EQ(tsq::walkRecords(file, [&](const tsq::WalkedRecord& walked) { records.push_back(walked.position); }),
            err::ok);
  std::vector<std::uint8_t> bytes = file.bytes;
  // The chain backwards.
  storeU32(bytes.data() + file.dataBase + dataHeaderOffset::firstRecord, records.back());
  for (std::size_t k = records.size(); k-- > 0;)
    storeU32(bytes.data() + file.dataBase + records[k] + recordHeaderOffset::nextRecord,
             k > 0 ? records[k - 1] : noPosition);
  tsq_test::writeBytes(database, bytes);
  ASSERT_EQ(problemsOf(database), std::vector<std::string>{});
  // The write time is set back an hour, so an unchanged time after the run shows the file was not
  // rewritten, even if the run ends within the same clock tick.
  const auto written = std::filesystem::last_write_time(database) - std::chrono::hours(1);
  std::filesystem::last_write_time(database, written);

  Outcome run = compact();
  EXPECT_EQ(run.status, tsq::exitDone) << run.err;
  EXPECT_EQ(run.out, database.string() + ": nothing to give back (" + std::to_string(bytes.size()) +
                         " bytes); nothing written\n");
  EXPECT_EQ(tsq_test::readBytes(database), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(database), written);
  // The folder must hold only db.tsq, so no journal or copy was created even briefly and left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
      << "no journal nor copy beside it";
}

TEST_F(CompactCommand, AFailingFileOperationChangesNothing) {
  editAtRandom(database, 40);
  const auto before = tsq_test::readBytes(database);
  for (platform::FileOp op : {platform::FileOp::Open, platform::FileOp::Read, platform::FileOp::Seek,
                              platform::FileOp::Write}) {
    // For each operation, its failAt-th call is made to fail, counting up from 0. The first run in
    // which no fault fired made fewer such calls than failAt, and it ends that operation's loop
    // after restoring the file.
    for (int failAt = 0;; ++failAt) {
      platform::clearFileFaults();
      platform::failFileOperation(op, failAt);
      Outcome run = compact();
      const bool fired = platform::fileFaultsFired() > 0;
      platform::clearFileFaults();
      if (!fired) {
        EXPECT_EQ(run.status, tsq::exitDone) << run.err;
        tsq_test::writeBytes(database, before);
        break;
      }
      // A run that still succeeds despite a fired fault must have changed the file and printed the
      // retire warning; the original bytes are restored before the next failAt.
      if (run.status == tsq::exitDone) {
        // A fault that hits the journal once the file is written and
        // flushed: the command is done, with a warning.
        EXPECT_NE(run.err.find(tsq::retireWarning), std::string::npos) << run.err;
        EXPECT_NE(tsq_test::readBytes(database), before);
        tsq_test::writeBytes(database, before);
        continue;
      }
      // Any other fired fault must give exitFailure, leave the database byte-identical and leave
      // no other file in the folder.
      EXPECT_EQ(run.status, tsq::exitFailure) << static_cast<int>(op) << " at " << failAt;
      EXPECT_EQ(tsq_test::readBytes(database), before) << static_cast<int>(op) << " at " << failAt;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
          << "a copy was left behind";
    }
  }
}

TEST_F(CompactCommand, RefusesAFileTessraHoldsAndAFileThatIsNotSound) {
  editAtRandom(database, 20);
  auto before = tsq_test::readBytes(database);
  {
    std::u16string path = platform::fromUtf8(database.string());
    // Share mode 0 opens the file exclusively, so the command cannot open it while this handle is
    // held; the handle is closed right after the run.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Outcome run = compact();
    CloseHandle(held);
    EXPECT_EQ(run.status, tsq::exitFailure);
    EXPECT_NE(run.err.find("is in use (open in Tessra?)"), std::string::npos) << run.err;
    EXPECT_EQ(tsq_test::readBytes(database), before);
  }
  tsq::TsqFile file;
  ASSERT_EQ(tsq::openTsqFile(database.string(), file), err::ok);
  // This corrupts only the in-memory copy, which writeBytes then puts on disk; the command must
  // answer exitProblems, not exitFailure, and leave the file as written.
  before[file.dataBase] += 1;  // recordCount one more than the chain holds
  tsq_test::writeBytes(database, before);
  Outcome run = compact();
  EXPECT_EQ(run.status, tsq::exitProblems);
  EXPECT_EQ(run.err, "tsq: " + database.string() + ": is not sound (tsq check lists its problems); nothing compacted\n");
  EXPECT_EQ(tsq_test::readBytes(database), before);
}

}  // namespace

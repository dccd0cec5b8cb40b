// The journal belongs to exactly one file. A journal of this file that a
// crash left hot is played back, by the program and the tool alike, to the
// byte; one that describes no change of the file (retired, cut short) is
// deleted without a word; any other (another copy put in the file's place,
// another design, a changed layout, a crafted or foreign file, a newer
// format) is set aside under another name and the file read as it stands;
// what is no file under its name (a folder, a pipe, a link) is never
// followed, and no change is made while it is there. The cuts of the
// power-loss replays show the real journals; these are the ones no cut
// makes, and the names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "storage/bytes.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/journal_io.h"
#include "storage/journal_recovery.h"
#include "storage/writer.h"
#include "tests/robustness/scenarios.h"
#include "resources/ids.h"
#include "tests/support/tsq_fixture.h"
#include "tools/tsq/console.h"
#include "tools/tsq/create.h"
#include "tools/tsq/export.h"
#include "tools/tsq/recover.h"
#include "tools/tsq/tsq_file.h"

namespace fs = std::filesystem;

namespace robust {
namespace {

const Scenario& scenarioNamed(const std::string& name) {
  for (const Scenario* scenario : allScenarios())
    if (scenario->name == name) return *scenario;
  ADD_FAILURE() << "no scenario " << name;
  return *allScenarios().front();
}

// An operation cut after its journal was flushed and its database writes
// began: the first database write done (whole, or half of it), or all of
// them (the database flushed, the journal not yet retired).
enum class CutAt { FirstWrite, HalfOfTheFirstWrite, AllWrites };

struct HotCut {
  Disk disk;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

HotCut hotCut(const std::string& name, CutAt at) {
  const CleanRun clean = runClean(scenarioNamed(name));
  HotCut made;
  made.before = clean.before;
  made.after = clean.after;
  bool journalFlushed = false;
  std::size_t first = clean.events.size();
  std::size_t flushed = clean.events.size();
  for (std::size_t k = 0; k < clean.events.size(); ++k) {
    const Event& e = clean.events[k];
    if (e.journal && e.kind == platform::RecordedWrite::Kind::Flush) journalFlushed = true;
    if (journalFlushed && !e.journal && e.kind == platform::RecordedWrite::Kind::Write && first == clean.events.size())
      first = k;
    if (!e.journal && e.kind == platform::RecordedWrite::Kind::Flush) flushed = k;
  }
  EXPECT_LT(first, clean.events.size()) << name << ": no database write after the journal";
  std::vector<Event> events(clean.events.begin(),
                            clean.events.begin() + static_cast<std::ptrdiff_t>((at == CutAt::AllWrites ? flushed : first) + 1));
  if (at == CutAt::HalfOfTheFirstWrite) events.back().bytes.resize(events.back().bytes.size() / 2);
  made.disk = applied(clean.start, events, events.size());
  return made;
}

// The journal's fields and records as they stand in its bytes.
std::uint32_t field(const std::vector<std::uint8_t>& journal, std::uint32_t at) { return loadU32(journal.data() + at); }
std::uint32_t sectorCountOf(const std::vector<std::uint8_t>& journal) { return field(journal, journal::at::sectorCount); }
std::uint8_t* recordOf(std::vector<std::uint8_t>& journal, std::uint32_t i) {
  return journal.data() + journal::headerSize + i * journal::recordSize;
}
void resumHeader(std::vector<std::uint8_t>& journal) {
  const std::uint32_t nonce = field(journal, journal::at::nonce);
  storeU32(journal.data() + journal::at::headerSum, journalSum(nonce, journal.data(), journal::headerSummed));
}
void resumRecord(std::vector<std::uint8_t>& journal, std::uint32_t i) {
  const std::uint32_t nonce = field(journal, journal::at::nonce);
  std::uint8_t* record = recordOf(journal, i);
  storeU32(record + journal::recordAt::sum, journalSum(nonce, record, journal::recordSummed));
}

// The last byte of the layout: the width of its last item.
std::size_t lastLayoutByte(const std::vector<std::uint8_t>& journal) {
  return field(journal, journal::at::prefixLength) - 4;
}

// A change of one record of a database whose header and layout take
// several sectors, cut once its database is written (not yet retired): the
// header lies far from the sectors the change writes.
HotCut hotCutUnderALongLayout() {
  DatabaseImage image = scenarioNamed("DeleteAMiddle").image;
  image.header.headerText = u"A header text";
  for (int i = 0; i < 24; ++i) {
    ItemImage label = tsqtest::valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, std::u16string(100, u'L'));
    label.row = 10 + i;
    image.items.push_back(label);
  }
  HotCut made;
  made.before = encodeDatabase(image);
  tsqtest::OpenTsq tsq(image);
  EXPECT_EQ(tsq.open(), err::ok);
  DataFile& file = tsq.store().file;
  EXPECT_GE(file.dataBase, 3 * journal::sectorSize);
  const std::uint8_t count[4] = {9, 0, 0, 0};
  platform::startRecordingWrites();
  beginFileChange(file);
  EXPECT_EQ(writePending(file, file.dataBase, sizeof count, count), err::ok);
  EXPECT_EQ(commitFileChange(file), err::ok);
  const std::vector<Event> events =
      eventsOf(platform::stopRecordingWrites(), tsq.file().path(), tsq.file().path() + "-journal");
  std::size_t flushed = 0;
  for (std::size_t k = 0; k < events.size(); ++k)
    if (!events[k].journal && events[k].kind == platform::RecordedWrite::Kind::Flush) flushed = k;
  Disk start;
  start.database = FileImage{true, made.before};
  made.disk = applied(start, events, flushed + 1);
  made.after = made.disk.database.bytes;
  return made;
}

Reopened reopen(const Disk& disk, bool program) { return program ? reopenInProgram(disk) : reopenWithTool(disk); }

bool saidInBox(const Reopened& reopened, const std::string& text) {
  return std::any_of(reopened.shown.begin(), reopened.shown.end(),
                     [&](const std::string& shown) { return shown.find(text) != std::string::npos; });
}

// A hot journal, of a change that grows the file, shortens a chain,
// relinks a whole one or re-keys a record of a sample, is played back by
// the program and by the tool to the byte (the file cut back to its old
// length), the journal deleted; the program says so once.
TEST(Journal, AHotJournalIsPlayedBackToTheByteByTheProgramAndTheTool) {
  const std::pair<const char*, CutAt> cases[] = {
      {"CommitNewAmongOthers", CutAt::AllWrites},
      {"CommitNewAmongOthers", CutAt::HalfOfTheFirstWrite},
      {"DeleteAMiddle", CutAt::FirstWrite},
      {"SortFromNoOrderOnTheList", CutAt::AllWrites},
      {"CommitOnTheContactsSample", CutAt::AllWrites},
  };
  for (const auto& [name, at] : cases) {
    SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(static_cast<int>(at)));
    const HotCut cut = hotCut(name, at);
    ASSERT_TRUE(cut.disk.journal.exists);
    ASSERT_NE(cut.disk.database.bytes, cut.before);
    for (bool program : {true, false}) {
      const Reopened reopened = reopen(cut.disk, program);
      ASSERT_TRUE(reopened.opened) << reopened.refusal;
      EXPECT_EQ(reopened.after.database.bytes, cut.before);
      EXPECT_FALSE(reopened.after.journal.exists) << "a played-back journal stays behind";
      EXPECT_EQ(reopened.setAside, 0);
      if (!program) continue;
      EXPECT_EQ(std::count_if(reopened.shown.begin(), reopened.shown.end(),
                              [](const std::string& s) { return s == "An interrupted change was undone"; }),
                1);
      EXPECT_FALSE(saidInBox(reopenInProgram(reopened.after), "interrupted")) << "said again at the next opening";
    }
  }
}

// Each way a journal can fail to belong to the file beside it: the file is
// read exactly as it stands, and the journal renamed aside, never played
// back or deleted.
TEST(Journal, AJournalThatDoesNotBelongIsSetAsideAndTheFileReadAsItStands) {
  const HotCut grown = hotCut("CommitNewAmongOthers", CutAt::AllWrites);
  const HotCut sample = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const HotCut longLayout = hotCutUnderALongLayout();
  const std::vector<std::uint8_t> otherDesign = encodeDatabase(scenarioNamed("DeleteAMiddle").image);
  DatabaseImage sameDesign = scenarioNamed("CommitNewAmongOthers").image;
  sameDesign.records.push_back(sameDesign.records.front());
  struct Case {
    const char* name;
    const HotCut* cut;
    std::function<void(std::vector<std::uint8_t>& database, std::vector<std::uint8_t>& journal)> make;
  };
  auto zeroRecordsOldLength = [](std::uint32_t oldLength) {
    return [oldLength](std::vector<std::uint8_t>&, std::vector<std::uint8_t>& j) {
      j.resize(journal::headerSize);
      storeU32(j.data() + journal::at::sectorCount, 0);
      storeU32(j.data() + journal::at::oldLength, oldLength);
      resumHeader(j);
    };
  };
  const Case cases[] = {
      // Another copy put in the file's place after the crash.
      {"another database of the same design", &grown, [&](auto& d, auto&) { d = encodeDatabase(sameDesign); }},
      {"a database of another design", &grown, [&](auto& d, auto&) { d = otherDesign; }},
      {"the 32-record sample over a cut of a change that grew it", &grown,
       [&](auto& d, auto&) { d = sample.before; }},
      {"the same records under a layout changed in one byte", &grown,
       [&](auto& d, auto& j) { d[lastLayoutByte(j)] ^= 1; }},
      {"the same records under a layout changed in one byte (a sample)", &sample,
       [&](auto& d, auto& j) { d[lastLayoutByte(j)] ^= 1; }},
      {"the same records under a header text changed in one letter, far from the change", &longLayout,
       [&](auto& d, auto&) { d[12] ^= 1; }},
      // Lengths, counts and sums that do not fit the file.
      {"no records and old length 0", &grown, zeroRecordsOldLength(0)},
      {"no records and old length 2 GB", &grown, zeroRecordsOldLength(0x7FFFFFFF)},
      {"old and new lengths past the file's",
       &grown,
       [](auto&, auto& j) {
         storeU32(j.data() + journal::at::oldLength, field(j, journal::at::oldLength) + 4096);
         storeU32(j.data() + journal::at::newLength, field(j, journal::at::newLength) + 4096);
         resumHeader(j);
       }},
      {"a prefix longer than the old file",
       &grown,
       [](auto&, auto& j) {
         storeU32(j.data() + journal::at::prefixLength, 0x7FFFFFF0);
         resumHeader(j);
       }},
      {"the witnesses of another file",
       &sample,
       [](auto&, auto& j) {
         j[journal::at::witnessSum] ^= 1;
         resumHeader(j);
       }},
      {"two sectors that hold neither their old nor their new bytes",
       &sample,
       [](auto&, auto& j) {
         ASSERT_GE(sectorCountOf(j), 2u);
         for (std::uint32_t i : {0u, 1u}) {
           recordOf(j, i)[journal::recordAt::newSum] ^= 1;
           resumRecord(j, i);
         }
       }},
      // What is no journal of this version at all.
      {"another magic", &grown, [](auto&, auto& j) { j[journal::at::magic] ^= 1; resumHeader(j); }},
      {"a newer version", &grown, [](auto&, auto& j) { storeU32(j.data() + journal::at::version, 3); resumHeader(j); }},
      {"an earlier version's journal under this name",
       &grown,
       [](auto&, auto& j) {
         storeU32(j.data() + journal::at::version, journal::v1::version);
         storeU32(j.data() + journal::v1::at::headerSum,
                  journalSum(field(j, journal::at::nonce), j.data(), journal::v1::headerSummed));
       }},
      {"a header whose sum fails", &grown, [](auto&, auto& j) { j[journal::at::oldLength] ^= 1; }},
      {"text", &grown, [](auto&, auto& j) { j.assign({'n', 'o', 't', 'e', 's', '\n'}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk disk = c.cut->disk;
    c.make(disk.database.bytes, disk.journal.bytes);
    for (bool program : {true, false}) {
      const Reopened reopened = reopen(disk, program);
      EXPECT_EQ(reopened.after.database.bytes, disk.database.bytes) << "a journal of another file was played";
      EXPECT_FALSE(reopened.after.journal.exists) << "a journal of another file stays under its name";
      EXPECT_EQ(reopened.setAside, 1);
      if (program && reopened.opened) {
        EXPECT_TRUE(saidInBox(reopened, "An interrupted change of another copy was found and set aside: db.tsq-journal.aside"));
      }
    }
  }
}

// A journal that describes no change the file received (retired, or cut
// short before its records were all flushed) is deleted without a word.
TEST(Journal, AJournalThatDescribesNoChangeOfTheFileIsDeletedQuietly) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  ASSERT_GE(cut.disk.journal.bytes.size(), journal::headerSize + journal::recordSize);
  const std::pair<const char*, std::function<void(std::vector<std::uint8_t>&)>> cases[] = {
      {"empty", [](auto& j) { j.clear(); }},
      {"retired: its header zeroed, its records whole",
       [](auto& j) { std::fill(j.begin(), j.begin() + journal::headerSize, std::uint8_t{0}); }},
      {"a header cut short after its zeros", [](auto& j) { j.assign(20, 0); }},
      {"a count past the file", [](auto& j) { storeU32(j.data() + journal::at::sectorCount, 0x7FFFFFFF); resumHeader(j); }},
      {"a sector record cut short", [](auto& j) { j.resize(j.size() - 1); }},
      {"a sector whose sum fails", [](auto& j) { j[journal::headerSize + 100] ^= 1; }},
      {"a sector offset past the old end",
       [](auto& j) {
         storeU32(recordOf(j, 0), 0x40000000);
         resumRecord(j, 0);
       }},
  };
  // The database as the change left it untouched: what must stay.
  Disk untouched = cut.disk;
  untouched.database.bytes = cut.before;
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    Disk spoiled = untouched;
    spoil(spoiled.journal.bytes);
    for (bool program : {true, false}) {
      const Reopened reopened = reopen(spoiled, program);
      EXPECT_TRUE(reopened.opened) << reopened.refusal;
      EXPECT_EQ(reopened.after.database.bytes, cut.before);
      EXPECT_FALSE(reopened.after.journal.exists);
      EXPECT_EQ(reopened.setAside, 0);
      if (program) {
        EXPECT_FALSE(saidInBox(reopened, "interrupted"));
      }
    }
  }
}

// A folder, a pipe or a link to another file under the journal's name:
// the database opens and reads without waiting or following anything; a
// change is refused with its reason and writes nothing anywhere.
TEST(Journal, WhatIsNoJournalFileUnderItsNameIsNeverFollowedAndRefusesChanges) {
  const std::vector<std::uint8_t> database = encodeDatabase(scenarioNamed("DeleteAMiddle").image);
  const std::pair<const char*, std::function<void(const std::string& journal, const std::string& folder)>> cases[] = {
      {"a folder", [](const std::string& j, const std::string&) { fs::create_directory(j); }},
      {"a pipe", [](const std::string& j, const std::string&) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }},
      {"a link to another file",
       [](const std::string& j, const std::string& folder) {
         tsqtest::writeFileBytes(folder + "/elsewhere", {1, 2, 3});
         fs::create_symlink(folder + "/elsewhere", j);
       }},
      {"a link to nothing", [](const std::string& j, const std::string& folder) { fs::create_symlink(folder + "/none", j); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    App app;
    tsqtest::writeFileBytes(app.home() + "/" + databaseName, database);
    const std::string journal = app.home() + "/" + journalName;
    make(journal, app.home());
    ASSERT_TRUE(app.open("db"));
    ASSERT_TRUE(app.db().isOpen);
    platform::clearMessageBoxesShown();
    app.command(cmdDeleteRecord);
    const std::vector<std::u16string>& shown = platform::messageBoxesShown();
    EXPECT_FALSE(shown.empty());
    if (!shown.empty()) {
      EXPECT_EQ(platform::toUtf8(shown.back()), "The database cannot be changed: its journal's name is taken");
    }
    EXPECT_EQ(app.fileBytes("db"), database);
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));
    if (fs::exists(app.home() + "/elsewhere")) {
      EXPECT_EQ(tsqtest::readFileBytes(app.home() + "/elsewhere"), (std::vector<std::uint8_t>{1, 2, 3}));
    }
  }
}

// The program started on a link, and the tool given one, find the journal
// beside the file itself, where a change through any name puts it.
TEST(Journal, ADatabaseOpenedThroughALinkFindsTheJournalBesideTheFileItself) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  for (bool program : {true, false}) {
    SCOPED_TRACE(program ? "the program" : "the tool");
    App app;
    const std::string real = tsqtest::uniqueTempPath("");
    fs::create_directories(real);
    tsqtest::writeFileBytes(real + "/People.tsq", cut.disk.database.bytes);
    tsqtest::writeFileBytes(real + "/People.tsq-journal", cut.disk.journal.bytes);
    fs::create_symlink(real + "/People.tsq", app.home() + "/" + databaseName);
    if (program) {
      ASSERT_TRUE(app.open("db"));
    } else {
      tsq::TsqFile file;
      ASSERT_EQ(tsq::openTsqFile(app.home() + "/" + databaseName, file), err::ok);
    }
    EXPECT_EQ(tsqtest::readFileBytes(real + "/People.tsq"), cut.before);
    EXPECT_FALSE(fs::exists(real + "/People.tsq-journal"));
    EXPECT_FALSE(fs::exists(app.home() + "/" + journalName));
    fs::remove_all(real);
  }
}

// A journal an earlier version left (`<name>.tsj`, version 1) is still
// played back onto its `.tsq` file, and only when the file's header and
// layout are the ones it saved; a backup of another name never looks at it.
TEST(Journal, AnEarlierVersionsJournalIsStillPlayedBackOnlyOntoItsFile) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const std::vector<std::uint8_t>& hot = cut.disk.journal.bytes;
  // The same change as version 1 wrote it.
  const std::uint32_t nonce = 0x5EED;
  const std::uint32_t dataBase = field(hot, journal::at::prefixLength);
  const std::uint32_t prefix = dataBase - dataBase % journal::sectorSize;
  std::vector<std::uint8_t> v1(journal::v1::headerSize);
  storeU32(v1.data(), journal::magic);
  storeU32(v1.data() + 4, journal::v1::version);
  storeU32(v1.data() + journal::v1::at::nonce, nonce);
  storeU32(v1.data() + journal::v1::at::oldLength, field(hot, journal::at::oldLength));
  storeU32(v1.data() + journal::v1::at::sectorCount, sectorCountOf(hot));
  storeU32(v1.data() + journal::v1::at::prefixLength, prefix);
  storeU32(v1.data() + journal::v1::at::prefixSum, journalSum(nonce, cut.before.data(), prefix));
  storeU32(v1.data() + journal::v1::at::headerSum, journalSum(nonce, v1.data(), journal::v1::headerSummed));
  for (std::uint32_t i = 0; i < sectorCountOf(hot); ++i) {
    const std::uint8_t* record = hot.data() + journal::headerSize + i * journal::recordSize;
    std::uint8_t old[journal::v1::recordSize];
    std::copy(record, record + 4 + journal::sectorSize, old);
    storeU32(old + journal::v1::recordSummed, journalSum(nonce, old, journal::v1::recordSummed));
    v1.insert(v1.end(), old, old + sizeof old);
  }
  Disk legacy;
  legacy.database = cut.disk.database;
  legacy.legacy = FileImage{true, v1};
  for (bool program : {true, false}) {
    const Reopened reopened = reopen(legacy, program);
    ASSERT_TRUE(reopened.opened) << reopened.refusal;
    EXPECT_EQ(reopened.after.database.bytes, cut.before);
    EXPECT_FALSE(reopened.after.legacy.exists);
  }
  // Beside a file whose layout ends otherwise: set aside.
  Disk changed = legacy;
  changed.database.bytes[dataBase - 4] ^= 1;
  for (bool program : {true, false}) {
    const Reopened reopened = reopen(changed, program);
    EXPECT_EQ(reopened.after.database.bytes, changed.database.bytes);
    EXPECT_FALSE(reopened.after.legacy.exists);
    EXPECT_EQ(reopened.setAside, 1);
  }
  // A backup named otherwise never meets it.
  const std::string folder = tsqtest::uniqueTempPath("");
  fs::create_directories(folder);
  tsqtest::writeFileBytes(folder + "/db.bak", cut.disk.database.bytes);
  tsqtest::writeFileBytes(folder + "/db.tsj", v1);
  tsq::TsqFile file;
  EXPECT_EQ(tsq::openTsqFile(folder + "/db.bak", file), err::ok);
  EXPECT_EQ(tsqtest::readFileBytes(folder + "/db.bak"), cut.disk.database.bytes);
  EXPECT_EQ(tsqtest::readFileBytes(folder + "/db.tsj"), v1);
  fs::remove_all(folder);
}

TEST(Journal, ItsNameIsTheWholeFileNameBesideTheFileItself) {
  const std::string folder = tsqtest::uniqueTempPath("");
  fs::create_directories(folder + "/real");
  tsqtest::writeFileBytes(folder + "/real/People.tsq", {1});
  fs::create_symlink(folder + "/real/People.tsq", folder + "/Link.tsq");
  const std::string root = fs::canonical(folder).string();
  struct Case {
    std::string database;
    std::string journal;
    std::string legacy;
  };
  const Case cases[] = {
      {"/a/contacts.tsq", "/a/contacts.tsq-journal", "/a/contacts.tsj"},
      {"/a/People.TSQ", "/a/People.TSQ-journal", "/a/People.tsj"},
      {"/a/People.bak", "/a/People.bak-journal", ""},
      {"/a/b.c/notes", "/a/b.c/notes-journal", ""},
      {folder + "/Link.tsq", root + "/real/People.tsq-journal", root + "/real/People.tsj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    JournalNames names;
    ASSERT_TRUE(journalNamesOf(platform::fromUtf8(c.database).c_str(), names));
    EXPECT_EQ(platform::toUtf8(names.journal), c.journal);
    EXPECT_EQ(platform::toUtf8(names.legacy), c.legacy);
    char16_t path[room::filePath];
    ASSERT_TRUE(journalPathOf(platform::fromUtf8(c.database).c_str(), path, room::filePath));
    EXPECT_EQ(platform::toUtf8(path), c.journal);
  }
  char16_t small[8];
  EXPECT_FALSE(journalPathOf(u"/long/name.tsq", small, 8));
  fs::remove_all(folder);
}

// The check sum is zlib's CRC-32 started from a seed, and the strong sum
// SipHash-2-4, whatever the length and alignment of the bytes: a journal
// written by one build is played back by another.
TEST(Journal, ItsSumsAreTheCrc32OfZlibAndSipHash24) {
  const char* digits = "123456789";
  EXPECT_EQ(journalSum(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(journalSum(0, digits, 0), 0u);
  auto byByte = [](std::uint32_t seed, const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = ~seed;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::vector<std::uint8_t> bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
  for (std::uint32_t seed : {0u, 1u, 0x12345678u, 0xFFFFFFFFu})
    for (std::size_t from : {0, 1, 3, 7})
      for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 516, 520})
        EXPECT_EQ(journalSum(seed, bytes.data() + from, n), byByte(seed, bytes.data() + from, n))
            << seed << " " << from << " " << n;
  // The reference vectors: key 00..0f, message 00..(n-1).
  std::uint8_t message[64];
  for (std::uint8_t i = 0; i < 64; ++i) message[i] = i;
  const std::uint64_t key0 = 0x0706050403020100ull;
  const std::uint64_t key1 = 0x0F0E0D0C0B0A0908ull;
  EXPECT_EQ(strongSum(key0, key1, message, 0), 0x726FDB47DD0E0E31ull);
  EXPECT_EQ(strongSum(key0, key1, message, 1), 0x74F839C593DC67FDull);
  EXPECT_EQ(strongSum(key0, key1, message, 8), 0x93F5F5799A932462ull);
  EXPECT_EQ(strongSum(key0, key1, message, 15), 0xA129CA6149BE45E5ull);
  EXPECT_EQ(strongSum(key0, key1, message, 63), 0x958A324CEB064572ull);
}

// A retired journal keeps the records of the change before, which the
// next change writes over from the start. A header that counts more
// records than its change wrote reaches those earlier records: they never
// pass for records of this change (each change sums from its own nonce),
// so the journal is one cut short, deleted quietly, the file as it was.
TEST(Journal, ARecordLeftFromAnEarlierChangeNeverPassesForOneOfThisChange) {
  DatabaseImage image = scenarioNamed("DeleteAMiddle").image;
  while (encodeDatabase(image).size() < 16 * journal::sectorSize) image.records.push_back(image.records.front());
  tsqtest::OpenTsq tsq(image);
  ASSERT_EQ(tsq.open(), err::ok);
  DataFile& file = tsq.store().file;
  const std::uint32_t first = file.dataBase - file.dataBase % journal::sectorSize + journal::sectorSize;
  // Sectors of the data area overwritten with a byte: enough for the test,
  // which never reads them as records.
  auto change = [&](std::uint32_t sectors, std::uint8_t fill) {
    beginFileChange(file);
    const std::vector<std::uint8_t> bytes(journal::sectorSize, fill);
    for (std::uint32_t k = 0; k < sectors; ++k)
      ASSERT_EQ(writePending(file, first + k * journal::sectorSize, journal::sectorSize, bytes.data()), err::ok);
    ASSERT_EQ(commitFileChange(file), err::ok);
  };
  change(10, 0xA1);  // a long journal, retired
  Disk start;
  start.database = FileImage{true, tsq.file().bytes()};
  start.journal = FileImage{true, tsqtest::readFileBytes(tsq.file().path() + "-journal")};
  platform::startRecordingWrites();
  change(1, 0xB2);  // a short one over it
  const std::vector<Event> events =
      eventsOf(platform::stopRecordingWrites(), tsq.file().path(), tsq.file().path() + "-journal");
  std::size_t flushed = events.size();
  for (std::size_t k = 0; k < events.size() && flushed == events.size(); ++k)
    if (events[k].journal && events[k].kind == platform::RecordedWrite::Kind::Flush) flushed = k;
  ASSERT_LT(flushed, events.size());
  const Disk journaled = applied(start, events, flushed + 1);
  ASSERT_EQ(sectorCountOf(journaled.journal.bytes), 1u);
  for (std::uint32_t more = 2; more <= 10; ++more) {
    SCOPED_TRACE(std::to_string(more) + " records counted, 1 written");
    Disk disk = journaled;
    storeU32(disk.journal.bytes.data() + journal::at::sectorCount, more);
    resumHeader(disk.journal.bytes);
    const Reopened reopened = reopenWithTool(disk);
    EXPECT_EQ(reopened.after.database.bytes, start.database.bytes);
    EXPECT_EQ(reopened.setAside, 0) << "an earlier change's records passed for this change's";
    EXPECT_FALSE(reopened.after.journal.exists);
  }
}


// ---- The edges: what the program and the tool say, what replaces a file --------------

std::vector<std::string> boxesShown() {
  std::vector<std::string> texts;
  for (const std::u16string& text : platform::messageBoxesShown()) texts.push_back(platform::toUtf8(text));
  return texts;
}

// Why a database cannot be opened or changed, said as the user can act on
// it: deleted while the Catalogue listed it, a full disk (with the room the
// change needs), a folder that cannot hold the journal. Nothing is written.
TEST(Journal, TheProgramSaysWhyADatabaseCannotBeOpenedOrChanged) {
  {
    SCOPED_TRACE("deleted while listed");
    App app;
    app.writeDatabase("db", scenarioNamed("DeleteAMiddle").image);
    ASSERT_TRUE(app.start());
    fs::remove(app.home() + "/" + databaseName);
    platform::clearMessageBoxesShown();
    app.command(cmdOpen);
    EXPECT_EQ(boxesShown(), (std::vector<std::string>{"The database no longer exists"}));
  }
  const std::pair<const char*, std::function<void()>> faults[] = {
      {"Not enough free space: the change needs 1 MB",
       [] { platform::failFileOperation(platform::FileOp::Write, 0, ERROR_DISK_FULL); }},
      {"The database cannot be changed: its folder is read-only",
       [] { platform::failFileOperation(platform::FileOp::Open, 0); }},
  };
  for (const auto& [message, arm] : faults) {
    SCOPED_TRACE(message);
    App app;
    const Scenario& scenario = scenarioNamed("CommitTextGrows");
    scenario.begin(app);
    ASSERT_FALSE(fs::exists(app.home() + "/" + journalName));
    const std::vector<std::uint8_t> before = app.fileBytes("db");
    platform::clearFileFaults();
    platform::clearMessageBoxesShown();
    arm();
    scenario.act(app);
    platform::clearFileFaults();
    EXPECT_EQ(boxesShown(), (std::vector<std::string>{message}));
    EXPECT_EQ(app.fileBytes("db"), before);
    // Given again once the disk has room, it is done.
    ASSERT_TRUE(scenario.again(app));
    EXPECT_NE(app.fileBytes("db"), before);
  }
}

// A database copied in from the command line over one whose change a crash
// interrupted: the old one is made whole first, and stays so when the copy
// fails; nothing of it is deleted before the copy is complete.
TEST(Journal, ACopyOverAnInterruptedDatabaseMakesItWholeFirstAndKeepsItWhenTheCopyFails) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const std::string source = tsqtest::uniqueTempPath("");
  fs::create_directories(source);
  tsqtest::writeFileBytes(source + "/" + databaseName, encodeDatabase(scenarioNamed("DeleteAMiddle").image));
  for (bool copyFails : {false, true}) {
    SCOPED_TRACE(copyFails ? "the copy fails" : "the copy is made");
    App app;
    tsqtest::writeFileBytes(app.home() + "/" + databaseName, cut.disk.database.bytes);
    tsqtest::writeFileBytes(app.home() + "/" + journalName, cut.disk.journal.bytes);
    platform::clearFileFaults();
    // The playback's writes, then the copy's one.
    if (copyFails) platform::failFileOperation(platform::FileOp::Write, 2 + static_cast<int>(sectorCountOf(cut.disk.journal.bytes)));
    app.start(platform::fromUtf8(source + "/" + databaseName));  // Yes to "overwrite?"
    const bool fired = platform::fileFaultsFired() > 0;
    platform::clearFileFaults();
    EXPECT_EQ(fired, copyFails);
    EXPECT_FALSE(fs::exists(app.home() + "/" + journalName));
    EXPECT_EQ(app.fileBytes("db"), copyFails ? cut.before : tsqtest::readFileBytes(source + "/" + databaseName));
  }
  fs::remove_all(source);
}

// tsq create, recover and export replacing a file (--force) deal with the
// journal of what they replace first: played back onto the old file, never
// onto the new one, and gone.
TEST(Journal, ToolCommandsThatReplaceAFileDealWithItsJournalFirst) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const std::string folder = tsqtest::uniqueTempPath("");
  fs::create_directories(folder);
  const std::string out = folder + "/" + databaseName;
  tsqtest::writeFileBytes(folder + "/src.tsq", encodeDatabase(scenarioNamed("DeleteAMiddle").image));
  tsqtest::writeFileBytes(folder + "/def.json", {'{', '"', 'i', 't', 'e', 'm', 's', '"', ':', '[', ']', '}'});
  const std::pair<const char*, std::function<int(tsq::Console&)>> commands[] = {
      {"recover", [&](tsq::Console& c) { return tsq::recoverCommand(folder + "/src.tsq", out, true, c); }},
      {"create", [&](tsq::Console& c) { return tsq::createCommand(out, folder + "/def.json", true, c); }},
      {"export", [&](tsq::Console& c) { return tsq::exportCommand(folder + "/src.tsq", out, true, c); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    tsqtest::writeFileBytes(out, cut.disk.database.bytes);
    tsqtest::writeFileBytes(out + "-journal", cut.disk.journal.bytes);
    std::ostringstream said;
    tsq::Console console{said, said, false};
    EXPECT_LE(run(console), tsq::exitProblems) << said.str();
    const std::vector<std::uint8_t> made = tsqtest::readFileBytes(out);
    EXPECT_NE(made, cut.disk.database.bytes);
    EXPECT_FALSE(fs::exists(out + "-journal"));
    tsq::TsqFile file;
    static_cast<void>(tsq::openTsqFile(out, file));
    EXPECT_EQ(tsqtest::readFileBytes(out), made) << "the new file met the old one's journal";
  }
  fs::remove_all(folder);
}

// No command writes its output over the database it reads, through any
// name, and says so first: before the lock of another program holding the
// file, and before a journal beside it is played back.
TEST(Journal, NoToolCommandWritesOverTheFileItReads) {
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const std::string folder = tsqtest::uniqueTempPath("");
  fs::create_directories(folder);
  const std::string database = folder + "/" + databaseName;
  const std::vector<std::uint8_t>& bytes = cut.disk.database.bytes;
  tsqtest::writeFileBytes(database, bytes);
  tsqtest::writeFileBytes(database + "-journal", cut.disk.journal.bytes);
  fs::create_symlink(database, folder + "/link.tsq");
  fs::create_hard_link(database, folder + "/hard.tsq");
  for (bool held : {false, true}) {
    const HANDLE holder = held ? CreateFileW(platform::fromUtf8(database).c_str(), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE;
    ASSERT_EQ(held, holder != INVALID_HANDLE_VALUE);
    for (const std::string& out : {database, folder + "/link.tsq", folder + "/hard.tsq"}) {
      SCOPED_TRACE(out + (held ? ", held by another program" : ""));
      std::ostringstream said;
      tsq::Console console{said, said, false};
      EXPECT_EQ(tsq::exportCommand(database, out, true, console), tsq::exitFailure);
      EXPECT_EQ(said.str(), "tsq: " + out + ": is the database itself; it is never written\n");
      said.str("");
      EXPECT_EQ(tsq::recoverCommand(database, out, true, console), tsq::exitFailure);
      EXPECT_EQ(said.str(), "tsq: " + out + ": is the damaged file itself; it is never written\n");
      said.str("");
      EXPECT_EQ(tsq::createCommand(out, database, true, console), tsq::exitFailure);
      EXPECT_EQ(said.str(), "tsq: " + out + ": is the definition itself; it is never written\n");
      EXPECT_EQ(tsqtest::readFileBytes(database), bytes);
      EXPECT_EQ(tsqtest::readFileBytes(database + "-journal"), cut.disk.journal.bytes);
    }
    if (held) CloseHandle(holder);
  }
  fs::remove_all(folder);
}

// Another program holding the file (here this test, as the program or a
// reader would) keeps the tool out, before it looks for a journal: a
// reader never reads a file a change is writing, nor plays back a journal
// another program may be writing.
TEST(Journal, TheToolTakesTheLockBeforeLookingForAJournal) {
  const char* bin = std::getenv("TESSRA_BIN");
  ASSERT_NE(bin, nullptr);
  const HotCut cut = hotCut("CommitOnTheContactsSample", CutAt::AllWrites);
  const std::string folder = tsqtest::uniqueTempPath("");
  fs::create_directories(folder);
  const std::string database = folder + "/" + databaseName;
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(share == 0 ? "held as the program holds it" : "held as a reader holds it");
    tsqtest::writeFileBytes(database, cut.disk.database.bytes);
    tsqtest::writeFileBytes(database + "-journal", cut.disk.journal.bytes);
    const HANDLE held = CreateFileW(platform::fromUtf8(database).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string command = std::string(bin) + "/tsq export " + database + " >" + folder + "/out.csv 2>" + folder + "/err.txt";
    const int status = std::system(command.c_str());
    CloseHandle(held);
    EXPECT_EQ(WEXITSTATUS(status), tsq::exitFailure);
    const std::vector<std::uint8_t> said = tsqtest::readFileBytes(folder + "/err.txt");
    EXPECT_NE(std::string(said.begin(), said.end()).find("is in use"), std::string::npos);
    EXPECT_EQ(tsqtest::readFileBytes(database), cut.disk.database.bytes);
    EXPECT_EQ(tsqtest::readFileBytes(database + "-journal"), cut.disk.journal.bytes);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace robust

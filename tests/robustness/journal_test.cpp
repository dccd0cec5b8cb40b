// The journal as a file that may be hostile or stale: only a journal that
// checks out in every part, and belongs to the database beside it, is ever
// played back; any other is discarded and the database read as it stands.
// The cuts of the power-loss replays show the real journals; these are the
// ones no cut makes.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "tests/robustness/scenarios.h"

namespace robust {
namespace {

// A commit of the Contacts sample (several sectors), cut after its journal
// was flushed and half of its database write: a hot journal.
struct HotCut {
  Disk disk;
  FileState before;
  FileState after;
};

const HotCut& hotCut() {
  static const HotCut cut = [] {
    HotCut made;
    for (const Scenario& scenario : sampleScenarios()) {
      if (scenario.name != "CommitOnTheContactsSample") continue;
      const CleanRun clean = runClean(scenario);
      made.before = clean.beforeState;
      made.after = clean.afterState;
      // The first database write after the journal's flush, cut in half.
      std::size_t k = 0;
      bool journalFlushed = false;
      for (; k < clean.events.size(); ++k) {
        const Event& e = clean.events[k];
        if (e.journal && e.kind == platform::RecordedWrite::Kind::Flush) journalFlushed = true;
        if (journalFlushed && !e.journal && e.kind == platform::RecordedWrite::Kind::Write) break;
      }
      std::vector<Event> events(clean.events.begin(), clean.events.begin() + static_cast<std::ptrdiff_t>(k + 1));
      events.back().bytes.resize(events.back().bytes.size() / 2);
      made.disk = applied(clean.start, events, events.size());
    }
    return made;
  }();
  return cut;
}

TEST(Journal, AHotJournalIsPlayedBackByTheProgramAndTheTool) {
  const HotCut& cut = hotCut();
  ASSERT_TRUE(cut.disk.journal.exists);
  ASSERT_NE(cut.disk.database.bytes, applied(Disk{}, {}, 0).database.bytes);
  for (const auto& reopen : {reopenInProgram, reopenWithTool}) {
    const Reopened reopened = reopen(cut.disk);
    ASSERT_TRUE(reopened.opened) << reopened.refusal;
    EXPECT_TRUE(sameContents(stateOf(reopened.after.database.bytes), cut.before));
    EXPECT_FALSE(reopened.after.journal.exists) << "a played-back journal stays behind";
  }
}

// Each way a journal can fail to belong: it is discarded, and the database
// is read exactly as it stands (here, a database the change never reached).
TEST(Journal, AJournalThatDoesNotCheckOutIsDiscardedAndNeverPlayed) {
  const HotCut& cut = hotCut();
  const std::vector<std::uint8_t>& journal = cut.disk.journal.bytes;
  ASSERT_GE(journal.size(), journal::headerSize + journal::recordSize);
  // The database as it was: what a discarded journal must leave alone.
  Disk untouched = cut.disk;
  const Reopened played = reopenInProgram(cut.disk);
  untouched.database = played.after.database;
  const std::uint32_t nonce = loadU32(journal.data() + journal::at::nonce);
  auto resum = [&](std::vector<std::uint8_t>& bytes) {
    storeU32(bytes.data() + journal::at::headerSum, journalSum(nonce, bytes.data(), journal::headerSummed));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"retired: its header zeroed, its records whole",
       [](auto& b) { std::fill(b.begin(), b.begin() + journal::headerSize, std::uint8_t{0}); }},
      {"a header cut short", [](auto& b) { b.resize(journal::headerSize - 1); }},
      {"another magic", [&](auto& b) { b[0] ^= 1; resum(b); }},
      {"another version", [&](auto& b) { storeU32(b.data() + journal::at::version, 2); resum(b); }},
      {"a header whose sum fails", [](auto& b) { b[journal::at::oldLength] ^= 1; }},
      {"a count past the file", [&](auto& b) { storeU32(b.data() + journal::at::sectorCount, 0x7FFFFFFF); resum(b); }},
      {"a sector record cut short", [](auto& b) { b.resize(b.size() - 1); }},
      {"a sector whose sum fails", [](auto& b) { b[journal::headerSize + 100] ^= 1; }},
      {"a sector offset past the old end",
       [&](auto& b) {
         std::uint8_t* record = b.data() + journal::headerSize;
         storeU32(record, 0x40000000);
         storeU32(record + journal::recordSummed, journalSum(nonce, record, journal::recordSummed));
       }},
      {"the prefix of another database", [&](auto& b) { storeU32(b.data() + journal::at::prefixSum, 12345); resum(b); }},
      {"a prefix longer than the old file", [&](auto& b) { storeU32(b.data() + journal::at::prefixLength, 0x7FFFFFF0); resum(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk spoiled = untouched;
    spoiled.journal.exists = true;
    spoiled.journal.bytes = journal;
    c.spoil(spoiled.journal.bytes);
    for (const auto& reopen : {reopenInProgram, reopenWithTool}) {
      const Reopened reopened = reopen(spoiled);
      EXPECT_TRUE(reopened.opened) << reopened.refusal;
      EXPECT_EQ(reopened.after.database.bytes, untouched.database.bytes) << "a journal that does not check out was played";
      EXPECT_FALSE(reopened.after.journal.exists) << "a journal that does not check out stays";
    }
  }
}

// The check sum is zlib's CRC-32 started from a seed, whatever the length
// and alignment of the bytes: a journal written by one build is played back
// by another.
TEST(Journal, ItsCheckSumIsTheCrc32OfZlibFromASeed) {
  const char* digits = "123456789";
  EXPECT_EQ(journalSum(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(journalSum(0, digits, 0), 0u);
  // One byte at a time, as the polynomial defines it.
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
}

TEST(Journal, ItsNameReplacesTheDatabasesExtension) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/a/contacts.tsq", u"/a/contacts.tsj"},
      {u"/a/b.c/notes", u"/a/b.c/notes.tsj"},
      {u"x.TSQ", u"x.tsj"},
      {u"/a/.hidden", u"/a/.tsj"},
  };
  for (const auto& [database, expected] : cases) {
    char16_t path[room::filePath];
    ASSERT_TRUE(journalPathOf(database.c_str(), path, room::filePath));
    EXPECT_EQ(std::u16string(path), expected);
  }
  char16_t small[8];
  EXPECT_FALSE(journalPathOf(u"/long/name.tsq", small, 8));
}

}  // namespace
}  // namespace robust

// Opening walks the record chain either record by record or, when the chain
// jumps about the file, from one pass over the whole data area that guesses
// where records start. The guesses must never change what opening gives:
// each layout below opens with the pass forced on and forced off to the same
// index and the same error, and every place the pass claims to know is
// checked against what the file holds there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/emulator.h"
#include "platform/text.h"
#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/journal.h"
#include "records/open.h"
#include "storage/primitives.h"
#include "storage/record_scan.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tsq_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t nameId = 1;
constexpr std::uint16_t visitsId = 2;

// Name (Text, the key: the first Field) and Visits (Integer).
DatabaseImage contactsLayout() {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Text, nameId, u"Name"));
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, visitsId, u"Visits"));
  return image;
}

// A data area written by hand: blocks appended one after another, links set
// afterwards.
struct Area {
  Bytes bytes = Bytes(dataHeaderSize, 0);
  std::vector<Position> records;  // RecordHeaders in the order they were put

  Area() {
    storeU32(bytes.data() + dataHeaderOffset::freeList, noPosition);
    storeU32(bytes.data() + dataHeaderOffset::firstRecord, noPosition);
    storeU32(bytes.data() + dataHeaderOffset::sortItem, noItem);
    storeU32(bytes.data() + dataHeaderOffset::smsNumberValue, noPosition);
    storeU32(bytes.data() + dataHeaderOffset::smsMessageValue, noPosition);
  }
  Position here() const { return static_cast<Position>(bytes.size()); }
  void u32(Position at, std::uint32_t v) { storeU32(bytes.data() + at, v); }
  std::uint32_t u32(Position at) const { return loadU32(bytes.data() + at); }

  Position header(Position firstField, Position next = noPosition) {
    const Position at = here();
    bytes.resize(bytes.size() + recordHeaderSize, 0);
    u32(at + recordHeaderOffset::firstField, firstField);
    u32(at + recordHeaderOffset::nextRecord, next);
    return at;
  }
  Position text(std::uint16_t fieldId, const std::u16string& value, Position next = noPosition, bool terminated = true) {
    const Position at = here();
    bytes.resize(bytes.size() + fieldHeaderSize + 2 + 2 * (value.size() + 1), 0);
    u32(at, next);
    storeU16(bytes.data() + at + 4, fieldId);
    bytes[at + 6] = static_cast<std::uint8_t>(ValueType::Text);
    storeU16(bytes.data() + at + 8, static_cast<std::uint16_t>(value.size() + 1));
    for (std::size_t i = 0; i < value.size(); ++i) storeU16(bytes.data() + at + 10 + 2 * i, value[i]);
    if (!terminated) storeU16(bytes.data() + at + 10 + 2 * value.size(), u'!');
    return at;
  }
  Position integer(std::uint16_t fieldId, std::int32_t value, Position next = noPosition) {
    const Position at = here();
    bytes.resize(bytes.size() + fieldHeaderSize + 4, 0);
    u32(at, next);
    storeU16(bytes.data() + at + 4, fieldId);
    bytes[at + 6] = static_cast<std::uint8_t>(ValueType::Integer);
    u32(at + 8, static_cast<std::uint32_t>(value));
    return at;
  }
  // A record as the program writes one: its header, Visits, then Name.
  Position record(const std::u16string& name, std::int32_t visits = 7) {
    const Position at = header(here() + recordHeaderSize);
    const Position visitsAt = integer(visitsId, visits);
    u32(visitsAt, here());
    text(nameId, name);
    records.push_back(at);
    return at;
  }
  // A free stretch of size bytes (8 at least) filled with filler, put on
  // the free list.
  Position freeBlock(std::uint32_t size, std::uint8_t filler = 0xA5) {
    const Position at = here();
    bytes.resize(bytes.size() + size, filler);
    u32(at, u32(dataHeaderOffset::freeList));
    u32(at + 4, size);
    u32(dataHeaderOffset::freeList, at);
    return at;
  }
  // Links the records in the order given, sets the first and the count.
  void chain(const std::vector<Position>& order, std::uint32_t count = 0) {
    for (std::size_t i = 0; i < order.size(); ++i)
      u32(order[i] + recordHeaderOffset::nextRecord, i + 1 < order.size() ? order[i + 1] : noPosition);
    u32(dataHeaderOffset::firstRecord, order.empty() ? noPosition : order.front());
    u32(dataHeaderOffset::recordCount, count != 0 ? count : static_cast<std::uint32_t>(order.size()));
  }
  std::vector<Position> reversed() const { return {records.rbegin(), records.rend()}; }
};

Bytes fileOf(const Area& area) {
  const DatabaseImage image = contactsLayout();
  Bytes bytes = encodeDatabase(image);
  bytes.resize(tsqtest::dataBaseOf(image));
  bytes.insert(bytes.end(), area.bytes.begin(), area.bytes.end());
  return bytes;
}

std::u16string nameOf(int i) { return u"name" + std::u16string(1, static_cast<char16_t>(u'A' + i)); }

Area plain(int count) {
  Area area;
  for (int i = 0; i < count; ++i) area.record(nameOf(i));
  return area;
}

struct LayoutCase {
  const char* name;
  std::function<Area()> make;
  ErrorCode code;           // what opening gives, both ways
  bool scanKnowsEveryRecord;  // the pass finds every record of the chain
};

// The records laid out in order, the chain backwards through them.
Area reversedChain() {
  Area area = plain(6);
  area.chain(area.reversed());
  return area;
}

// A record rewritten at the end of the file: its old place is free.
Area recordMovedToTheEnd() {
  Area area;
  area.record(nameOf(0));
  area.record(nameOf(1));
  area.freeBlock(40);
  area.record(nameOf(3));
  area.record(nameOf(4));
  area.record(nameOf(2));
  const auto& r = area.records;
  area.chain({r[4], r[3], r[0], r[2], r[1]});
  return area;
}

// Free stretches between the records: one holding the bytes of a record
// that was deleted (its first eight bytes now the FreeBlock's), and a run
// of them one after another.
Area freeBlocksBetweenRecords() {
  Area area;
  area.record(nameOf(0));
  area.freeBlock(9);
  area.record(nameOf(1));
  const Position stale = area.here();
  Area gone;
  gone.record(u"deleted");
  area.bytes.insert(area.bytes.end(), gone.bytes.begin() + dataHeaderSize, gone.bytes.end());
  area.u32(stale, area.u32(dataHeaderOffset::freeList));
  area.u32(stale + 4, area.here() - stale);
  area.u32(dataHeaderOffset::freeList, stale);
  area.record(nameOf(2));
  area.freeBlock(64, 0xFF);
  area.record(nameOf(3));
  // A deleted record's header and entries, each a free stretch of its own.
  area.freeBlock(12, 0);
  area.freeBlock(12, 0);
  area.freeBlock(22, 0);
  area.record(nameOf(4));
  area.chain(area.reversed());
  return area;
}

// A record whose entries were written later at the end of the file; right
// behind its header stands an old Name entry of the same column, which is
// not the record's own.
Area entriesNotContiguous() {
  Area area;
  area.record(nameOf(0));
  const Position moved = area.header(noPosition);
  area.records.push_back(moved);
  area.text(nameId, u"stale name");
  area.record(nameOf(2));
  const Position visits = area.integer(visitsId, 3);
  const Position name = area.text(nameId, nameOf(1));
  area.u32(visits, name);
  area.u32(moved + recordHeaderOffset::firstField, visits);
  area.chain(area.reversed());
  return area;
}

// A record whose entry chain runs backwards through the file: Name behind
// the header, Visits before it, the chain starting at Visits.
Area entriesChainedBackwards() {
  Area area;
  area.record(nameOf(0));
  const Position visits = area.integer(visitsId, 1);
  const Position record = area.header(noPosition);
  area.records.push_back(record);
  const Position name = area.text(nameId, nameOf(1));
  area.u32(visits, name);
  area.u32(record + recordHeaderOffset::firstField, visits);
  area.record(nameOf(2));
  area.chain(area.reversed());
  return area;
}

// What looks like a record but is on no chain, with a header that points
// outside the file and back at itself: the pass meets it, the chain never.
Area damagedHeaderOffTheChain() {
  Area area;
  area.record(nameOf(0));
  const Position odd = area.header(0x7FFFFF00);
  area.u32(odd + recordHeaderOffset::nextRecord, odd);
  area.record(nameOf(1));
  area.record(nameOf(2));
  area.chain(area.reversed());
  return area;
}

// Two damaged records on the chain: the first met in chain order decides.
Area damagedRecordsOnTheChain() {
  Area area = plain(5);
  area.u32(area.records[3] + recordHeaderOffset::firstField, 0x7FFFFF00);
  area.u32(area.records[1] + recordHeaderOffset::firstField, area.records[1]);
  area.chain(area.reversed());
  return area;
}

// A chain that comes back to a record it visited.
Area chainCycle() {
  Area area = plain(5);
  area.chain(area.reversed(), 9);
  area.u32(area.records[0] + recordHeaderOffset::nextRecord, area.records[3]);
  return area;
}

Area chainShorterThanItsCount() {
  Area area = plain(5);
  area.chain(area.reversed(), 8);
  return area;
}

// A key whose Text has lost its terminator: the walk finds the entry; the
// value is the list's to refuse.
Area keyValueUnreadable() {
  Area area;
  area.record(nameOf(0));
  const Position record = area.header(area.here() + recordHeaderSize);
  area.records.push_back(record);
  area.text(nameId, u"broken", noPosition, false);
  area.record(nameOf(2));
  area.chain(area.reversed());
  return area;
}

// Records with every column empty, and a remembered SMS text among them.
Area emptyRecordsAndAStandaloneText() {
  Area area;
  area.record(nameOf(0));
  area.records.push_back(area.header(noPosition));
  const Position sms = area.text(0, u"call me");
  area.u32(dataHeaderOffset::smsMessageValue, sms);
  area.records.push_back(area.header(noPosition));
  area.record(nameOf(3));
  area.chain(area.reversed());
  return area;
}

// Records sharing one long entry chain (as a damaged file can), with the
// data area padded so that opening's step budget (an eighth of the area)
// runs out exactly at the last entry, or one step before it.
Area sharedEntries(bool oneStepShort) {
  constexpr int recordCount = 12;
  constexpr int entryCount = 30;
  Area area;
  for (int i = 0; i < recordCount; ++i) area.records.push_back(area.header(noPosition));
  std::vector<Position> entries;
  for (int i = 0; i < entryCount; ++i) entries.push_back(area.integer(visitsId, i));
  for (int i = 0; i + 1 < entryCount; ++i) area.u32(entries[i], entries[i + 1]);
  for (Position record : area.records) area.u32(record + recordHeaderOffset::firstField, entries[0]);
  // Every record costs one step and visits all the entries (none is a Name).
  const std::uint32_t steps = recordCount * (1 + entryCount);
  const std::uint32_t size = steps * freeBlockSize - (oneStepShort ? freeBlockSize : 0);
  EXPECT_GE(size, area.here() + 8);
  area.freeBlock(size - area.here());
  area.chain(area.reversed());
  return area;
}

// Enough records to cross many pages of the cache, every seventh key's
// Text without its terminator; the chain forward through the file, or
// backwards.
Area manyRecordsSomeKeysBroken(bool backwards) {
  Area area;
  for (int i = 0; i < 400; ++i) {
    const Position record = area.record(u"record number " + platform::fromUtf8(std::to_string(i)));
    if (i % 7 == 3) {
      const Position name = area.u32(area.u32(record));
      storeU16(area.bytes.data() + area.here() - 2, u'!');
      EXPECT_EQ(area.here(), name + fieldHeaderSize + 2 + 2 * (14 + std::to_string(i).size() + 1));
    }
  }
  area.chain(backwards ? area.reversed() : area.records);
  return area;
}

const LayoutCase layoutCases[] = {
    {"ManyRecordsForward", [] { return manyRecordsSomeKeysBroken(false); }, err::ok, false},
    {"ManyRecordsBackwards", [] { return manyRecordsSomeKeysBroken(true); }, err::ok, false},
    {"ReversedChain", reversedChain, err::ok, true},
    {"RecordMovedToTheEnd", recordMovedToTheEnd, err::ok, true},
    {"FreeBlocksBetweenRecords", freeBlocksBetweenRecords, err::ok, true},
    {"EntriesNotContiguous", entriesNotContiguous, err::ok, true},
    {"EntriesChainedBackwards", entriesChainedBackwards, err::ok, false},
    {"DamagedHeaderOffTheChain", damagedHeaderOffTheChain, err::ok, true},
    {"DamagedRecordsOnTheChain", damagedRecordsOnTheChain, err::readData, false},
    {"ChainCycle", chainCycle, err::readData, true},
    {"ChainShorterThanItsCount", chainShorterThanItsCount, err::ok, true},
    {"KeyValueUnreadable", keyValueUnreadable, err::ok, true},
    {"EmptyRecordsAndAStandaloneText", emptyRecordsAndAStandaloneText, err::ok, false},
    {"StepBudgetJustEnough", [] { return sharedEntries(false); }, err::ok, true},
    {"StepBudgetOneShort", [] { return sharedEntries(true); }, err::readData, true},
};

struct Opened {
  ErrorCode code;
  std::uint32_t recordCount;
  std::vector<RecordIndexEntry> index;
};

// The index as opening leaves it, without the memory-only bit that says a
// key was seen whole (which way saw it may differ); every key it claims was
// seen whole does read.
Opened openWith(const Bytes& bytes, ChainRead read) {
  tsqtest::OpenTsq tsq(bytes);
  EXPECT_EQ(tsq.open(), err::ok);
  Opened opened{loadIndex(tsq.store(), read), tsq.store().file.header.recordCount, {}};
  opened.index = tsq.store().records.index.toVector();
  for (RecordIndexEntry& entry : opened.index) {
    if ((entry.flags & keyReadableFlag) != 0) {
      FieldValue value{};
      EXPECT_EQ(readFieldValue(tsq.store().file, entry.keyPosition, value), err::ok) << "key at " << entry.keyPosition;
    }
    entry.flags &= ~keyReadableFlag;
  }
  return opened;
}

class ChainLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChainLayouts, OpenTheSameWithAndWithoutThePass) {
  const Area area = GetParam().make();
  const Bytes bytes = fileOf(area);
  const Opened scanned = openWith(bytes, ChainRead::Scan);
  const Opened walked = openWith(bytes, ChainRead::RecordByRecord);
  EXPECT_EQ(walked.code, GetParam().code);
  EXPECT_EQ(scanned.code, walked.code);
  EXPECT_EQ(scanned.recordCount, walked.recordCount);
  EXPECT_EQ(scanned.index, walked.index);
  if (walked.code == err::ok) {
    EXPECT_FALSE(walked.index.empty());
  }
}

// Every place the pass answers for, including guesses no chain visits,
// against the careful reads: the header there, findKeyField's entry and
// steps from it, and a key called readable that readFieldValue reads.
TEST_P(ChainLayouts, ThePassKnowsOnlyWhatTheFileHoldsThere) {
  const Area area = GetParam().make();
  tsqtest::OpenTsq tsq(fileOf(area));
  ASSERT_EQ(tsq.open(), err::ok);
  Store& store = tsq.store();
  const std::int32_t key = keyItem(store);
  ASSERT_EQ(key, 0);
  const LayoutItem& item = store.layout.items[key];
  RecordScan scan;
  ASSERT_TRUE(scan.build(store.file, ScanKey{false, item.valueType, item.fieldId}, 1000));
  const std::uint32_t size = dataAreaSize(store.file);
  std::uint32_t known = 0;
  for (Position at = 0; at < size; ++at) {
    ScannedRecord record;
    bool again = false;
    if (!scan.find(at, record, again)) continue;
    ++known;
    SCOPED_TRACE("place " + std::to_string(at));
    EXPECT_FALSE(again);
    RecordHeader header;
    ASSERT_EQ(readRecordHeader(store.file, at, header), err::ok);
    EXPECT_EQ(record.nextRecord, header.nextRecord);
    StepBudget budget{1000000};
    Position keyPosition = noPosition;
    ASSERT_EQ(findKeyField(store, header.firstField, key, keyPosition, &budget), err::ok);
    EXPECT_EQ(record.keyPosition, keyPosition);
    EXPECT_EQ(record.steps, 1000000 - budget.left);
    if (record.keyReadable) {
      FieldValue value{};
      EXPECT_EQ(readFieldValue(store.file, keyPosition, value), err::ok);
      EXPECT_TRUE(isKnownValueType(value.valueType));
    }
  }
  EXPECT_EQ(known, scan.size());
  if (GetParam().scanKnowsEveryRecord) {
    for (Position record : area.records) {
      ScannedRecord found;
      bool again = false;
      EXPECT_TRUE(scan.find(record, found, again)) << "record at " << record;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Open, ChainLayouts, ::testing::ValuesIn(layoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The same records, the chain forward through the file or backwards: long
// enough that opening takes the pass for the backward one. The list is the
// same records in chain order, and a key that cannot be read, or a chain
// that comes back to a record, fails the opening the same way.
struct ListCase {
  const char* name;
  bool backwards;
  bool brokenKey;
  bool cycle = false;  // the last record leads back to the tenth, walked before any pass
};

class ListAfterThePass : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListAfterThePass, ShowsTheChainOrFailsAsRecordByRecord) {
  constexpr int count = 3000;
  Area area;
  std::vector<std::u16string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(u"n" + platform::fromUtf8(std::to_string(100000 + i)));
    area.record(names.back());
  }
  if (GetParam().brokenKey) {
    // The last entry of record 1500: its Name, the terminator overwritten.
    const Position name = area.u32(area.u32(area.records[1500]));
    storeU16(area.bytes.data() + name + 10 + 2 * names[1500].size(), u'!');
  }
  std::vector<Position> order = area.records;
  if (GetParam().backwards) {
    order = area.reversed();
    std::reverse(names.begin(), names.end());
  }
  area.chain(order, GetParam().cycle ? count + 5 : 0);
  if (GetParam().cycle) area.u32(order.back() + recordHeaderOffset::nextRecord, order[9]);

  apptest::App app;
  tsqtest::writeFileBytes(app.home() + "/db.tsq", fileOf(area));
  const bool opened = app.open("db");
  if (GetParam().brokenKey || GetParam().cycle) {
    EXPECT_FALSE(opened && app.db().screen == Screen::ListView);
    EXPECT_NE(app.lastPrompt().find("Error reading data"), std::string::npos) << app.lastPrompt();
    return;
  }
  ASSERT_TRUE(opened) << app.lastPrompt();
  EXPECT_EQ(apptest::listedRows(app), names);
}

INSTANTIATE_TEST_SUITE_P(Open, ListAfterThePass,
                         ::testing::Values(ListCase{"Forward", false, false}, ListCase{"Backwards", true, false},
                                           ListCase{"ForwardBrokenKey", false, true},
                                           ListCase{"BackwardsBrokenKey", true, true},
                                           ListCase{"ForwardCycle", false, false, true},
                                           ListCase{"BackwardsCycle", true, false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The structure check runs at the first write after opening, inside the
// change that write belongs to, with nothing yet pending: a chain that
// jumps about the file is then checked with one pass over the area too,
// not a read per record.
TEST(FirstChange, ChecksAJumpingChainWithOnePassInsideTheChange) {
  constexpr int count = 3000;
  Area area;
  // Names long enough that the area (about 1 MB) is larger than the cache.
  const std::u16string padding(150, u'x');
  for (int i = 0; i < count; ++i) area.record(u"n" + platform::fromUtf8(std::to_string(100000 + i)) + padding);
  area.chain(area.reversed(), 0);
  apptest::App app;
  tsqtest::writeFileBytes(app.home() + "/db.tsq", fileOf(area));
  ASSERT_TRUE(app.open("db")) << app.lastPrompt();
  DataFile& file = app.db().store.file;
  ASSERT_EQ(file.soundness, DataFile::Soundness::Unknown);
  std::uint8_t header[recordHeaderSize];
  ASSERT_EQ(readAt(file, area.records[0], recordHeaderSize, header), err::ok);

  beginFileChange(file);
  platform::clearFileFaults();
  EXPECT_EQ(writeAt(file, area.records[0], recordHeaderSize, header), err::ok);
  // A few runs of 512 KB, where a read per page of the area is about 300.
  EXPECT_LT(platform::fileOperationCount(platform::FileOp::Read), 20);
  EXPECT_EQ(file.soundness, DataFile::Soundness::Sound);
  dropFileChange(file);
}

}  // namespace

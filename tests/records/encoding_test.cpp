/*
 * Tests how field values are sized, emptied, written and read back as chained entries in the data
 * area, and how a record's chain is matched to layout items. The fixture pins local time to `now`
 * for each test, so dates and times without a value read back predictably. `open` builds a file
 * from a `DatabaseImage`. `put` then appends hand-made bytes behind the data area, so malformed or
 * looping entries can be read the same way stored ones are. `entryHeader` and `operator+` assemble
 * those raw entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/emulator.h"
#include "records/current_record.h"
#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/data_cache.h"
#include "records/open.h"
#include "storage/primitives.h"
#include "storage/writer.h"
#include "tests/support/tsq_fixture.h"

using namespace tsqtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

const SYSTEMTIME now{2024, 5, 5, 17, 14, 25, 36, 789};  // a Friday

class Encoding : public ::testing::Test {
 protected:
  // Date and Time values without a value are filled from local time, so each test sees the same
  // `now`; `TearDown` returns to the real clock.
  void SetUp() override { platform::setFixedLocalTime(now); }
  void TearDown() override { platform::setFixedLocalTime(std::nullopt); }

  // Opens image and returns its Database.
  Store& open(const DatabaseImage& image) {
    // The `OpenTsq` is kept in the fixture because the returned `Store` reference lives inside it;
    // opening another image replaces the earlier one.
    tsq = std::make_unique<OpenTsq>(image);
    EXPECT_EQ(tsq->open(), err::ok);
    return tsq->store();
  }
  // Appends raw bytes at the end of the data area; returns their position.
  Position put(const Bytes& bytes) {
    Store& db = tsq->store();
    // Appending starts exactly at the current end of the data area, so successive calls lay their
    // bytes one after another.
    Position at = dataAreaSize(db.file);
    EXPECT_EQ(writeAt(db.file, at, static_cast<std::uint32_t>(bytes.size()), bytes.data()), err::ok);
    return at;
  }

  std::unique_ptr<OpenTsq> tsq;
};

// Builds the 8-byte entry header by hand: the next position in bytes 0 to 3, the field id in bytes
// 4 and 5, the type in byte 6, and byte 7 left zero.
Bytes entryHeader(Position next, std::uint16_t fieldId, std::uint8_t type) {
  Bytes b(8);
  storeU32(b.data(), next);
  storeU16(b.data() + 4, fieldId);
  b[6] = type;
  return b;
}

// Joins byte vectors, so a header and its payload can be written as `entryHeader(...) +
// Bytes{...}`.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(StoredSize, ByType) {
  struct Case {
    FieldValue value;
    std::uint32_t size;
  };
  FieldValue unknown;
  unknown.valueType = 3;
  // Each size is the 8-byte header plus the payload, for example an integer is 8 + 4 = 12 and a
  // yes/no is 8 + 1 = 9. Text is 8 + a 2-byte count + 2 bytes per char including the terminator:
  // "ten chars!" gives 8 + 2 + 11 * 2 = 32 and 258 chars give 8 + 2 + 259 * 2 = 528. An unknown
  // type is sized as the largest text.
  const Case cases[] = {{integerValue(1, 5), 12},
                        {numberValue(1, 1.5), 16},
                        {numberValue(1, 1.5, ValueType::Currency), 16},
                        {calendarValue(1, ValueType::Date, now), 28},
                        {calendarValue(1, ValueType::Time, now), 28},
                        {textValue(1, u""), 12},
                        {textValue(1, u"ten chars!"), 32},
                        {textValue(1, std::u16string(258, u'x')), 528},
                        {yesNoValue(1, true), 9},
                        {unknown, 528}};
  for (const Case& c : cases) {
    EXPECT_EQ(storedSize(c.value), c.size) << int(c.value.valueType);
    // The encoder must produce exactly as many bytes as `storedSize` predicts, since chain
    // positions are computed from that size.
    EXPECT_EQ(encodeFieldEntry(c.value).size(), c.size) << int(c.value.valueType);
  }
}

TEST(EmptyValues, ResetAndRecognise) {
  platform::setFixedLocalTime(now);
  // Each of these type codes must come back empty from `resetValue` whatever payload it had, with
  // its `next` and field id untouched.
  for (std::uint8_t type : {2, 4, 5, 8, 16, 32, 64}) {
    SCOPED_TRACE(int(type));
    FieldValue value = textValue(9, u"something");
    value.valueType = type;
    value.payload.bytes[0] = 0x5A;
    value.next = 40;
    resetValue(value);
    EXPECT_TRUE(isEmptyValue(value));
    EXPECT_EQ(value.next, 40u);  // the header stays
    EXPECT_EQ(value.fieldId, 9);
  }
  // An empty Date is marked as having no value and holds today at midnight: 17 May 2024,
  // 00:00:00.000 from `now`.
  FieldValue date = calendarValue(1, ValueType::Date, SYSTEMTIME{});
  resetValue(date);
  EXPECT_EQ(date.payload.calendar.noValue, 1u);
  EXPECT_EQ(date.payload.calendar.time.wYear, 2024);
  EXPECT_EQ(date.payload.calendar.time.wDay, 17);
  EXPECT_EQ(date.payload.calendar.time.wHour, 0);
  EXPECT_EQ(date.payload.calendar.time.wMilliseconds, 0);
  FieldValue time = calendarValue(1, ValueType::Time, SYSTEMTIME{});
  resetValue(time);
  // An empty Time keeps the fixed date 30 Dec 1899 and takes the current time of day, 14:25:36,
  // with the milliseconds dropped to 0.
  EXPECT_EQ(time.payload.calendar.time.wYear, 1899);
  EXPECT_EQ(time.payload.calendar.time.wMonth, 12);
  EXPECT_EQ(time.payload.calendar.time.wDay, 30);
  EXPECT_EQ(time.payload.calendar.time.wDayOfWeek, now.wDayOfWeek);
  EXPECT_EQ(time.payload.calendar.time.wHour, 14);
  EXPECT_EQ(time.payload.calendar.time.wSecond, 36);
  EXPECT_EQ(time.payload.calendar.time.wMilliseconds, 0);
  platform::setFixedLocalTime(std::nullopt);

  EXPECT_FALSE(isEmptyValue(integerValue(1, -1)));
  // Negative zero counts as empty, so a Number is checked by value rather than by its bits.
  EXPECT_TRUE(isEmptyValue(numberValue(1, -0.0)));
  EXPECT_FALSE(isEmptyValue(textValue(1, u"a")));
  EXPECT_FALSE(isEmptyValue(calendarValue(1, ValueType::Date, now)));
}

TEST_F(Encoding, EveryTypeReadsBackAsWritten) {
  const std::vector<FieldValue> values = {
      integerValue(1, -123456),  numberValue(2, 3.25),      numberValue(3, -7.5, ValueType::Currency),
      calendarValue(4, ValueType::Date, SYSTEMTIME{2023, 12, 0, 31, 0, 0, 0, 0}),
      calendarValue(5, ValueType::Time, SYSTEMTIME{1899, 12, 6, 30, 23, 59, 58, 0}),
      textValue(6, std::u16string(258, u'\u00e9')), yesNoValue(7, true)};
  DatabaseImage image;
  image.records.push_back({values, 0});
  Store& db = open(image);
  // The first entry sits directly behind the record header of the only record, and each later one
  // follows at the previous position plus its stored size.
  Position at = 28 + recordHeaderSize;
  for (const FieldValue& want : values) {
    SCOPED_TRACE(int(want.valueType));
    FieldValue got;
    ASSERT_EQ(readFieldValue(db.file, at, got), err::ok);
    EXPECT_EQ(got.fieldId, want.fieldId);
    EXPECT_EQ(got.valueType, want.valueType);
    // The stored `next` differs from the one in the source value, so it is copied over before the
    // two encodings are compared byte for byte.
    EXPECT_EQ(encodeFieldEntry(got), [&] {
      FieldValue expected = want;
      expected.next = got.next;
      return encodeFieldEntry(expected);
    }());
    at += storedSize(want);
    // The last entry ends the chain, so its `next` is not expected to point at the following
    // position.
    if (&want != &values.back()) {
      EXPECT_EQ(got.next, at);
    }
  }
}

// Entries that cross from one page of the file into the next, at every
// byte of their header and text, read as those that do not.
TEST_F(Encoding, EntriesAcrossPagesReadAsAnyOther) {
  Store& db = open(DatabaseImage{});
  const FieldValue text = textValue(3, u"across the page");
  const Bytes entry = encodeFieldEntry(text);
  // The data-area position that falls on the start of the file's third cache page, since file
  // offsets are data positions plus `dataBase`.
  const Position pageStart = DataCache::pageSize * 2 - db.file.dataBase;
  // Starting `before` bytes ahead of the boundary, from 1 up to the entry's size less one, puts
  // the split at every byte of the entry.
  for (std::uint32_t before = 1; before < entry.size(); ++before) {
    SCOPED_TRACE(before);
    const Position at = pageStart - before;
    const Position end = dataAreaSize(db.file);
    // Pads with zeros when the data area does not yet reach the start of this entry.
    if (end < at) put(Bytes(at - end, 0));
    ASSERT_EQ(writeAt(db.file, at, static_cast<std::uint32_t>(entry.size()), entry.data()), err::ok);
    for (bool cold : {true, false}) {
      // A cleared cache makes the read go to the file; the second pass reads the page that the
      // first one cached.
      if (cold) clearCache(db.file.cache);
      FieldValue got;
      ASSERT_EQ(readFieldValue(db.file, at, got), err::ok);
      EXPECT_EQ(encodeFieldEntry(got), entry);
    }
  }
}

TEST_F(Encoding, DateAndTimeWithoutValueReadAsNow) {
  DatabaseImage image;
  SYSTEMTIME stored{1990, 1, 1, 1, 1, 1, 1, 1};
  // The extra text gives the data area room behind which entries can be appended.
  image.smsNumber = u"x";  // makes room to append behind
  Store& db = open(image);
  // The trailing 1 marks the stored value as absent, so the stored 1990 date must be replaced on
  // reading.
  Position date = put(encodeFieldEntry(calendarValue(1, ValueType::Date, stored, 1)));
  Position time = put(encodeFieldEntry(calendarValue(1, ValueType::Time, stored, 1)));
  FieldValue value;
  ASSERT_EQ(readFieldValue(db.file, date, value), err::ok);
  EXPECT_EQ(value.payload.calendar.noValue, 1u);
  EXPECT_EQ(value.payload.calendar.time.wYear, 2024);
  EXPECT_EQ(value.payload.calendar.time.wDay, 17);
  EXPECT_EQ(value.payload.calendar.time.wHour, 0);
  ASSERT_EQ(readFieldValue(db.file, time, value), err::ok);
  EXPECT_EQ(value.payload.calendar.time.wYear, 1899);
  EXPECT_EQ(value.payload.calendar.time.wHour, 14);
  EXPECT_EQ(value.payload.calendar.time.wMinute, 25);
}

TEST_F(Encoding, BadEntriesAreRefused) {
  Store& db = open(DatabaseImage{});
  // Builds a text entry with the given count: count - 1 letters followed by `last`, where a zero
  // `last` is the terminator.
  auto text = [](std::uint16_t count, std::uint16_t last) {
    Bytes b = entryHeader(noPosition, 1, 32);
    b.push_back(static_cast<std::uint8_t>(count));
    b.push_back(static_cast<std::uint8_t>(count >> 8));
    for (std::uint16_t i = 0; i + 1 < count; ++i) {
      b.push_back('a');
      b.push_back(0);
    }
    b.push_back(static_cast<std::uint8_t>(last));
    b.push_back(0);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"textFits", text(259, 0), err::ok},
      {"textAboveRoom", text(260, 0), err::readData},
      {"textCountZero", entryHeader(noPosition, 1, 32) + Bytes{0, 0, 0, 0}, err::readData},
      {"textUnterminated", text(4, 'z'), err::readData},
      {"unknownType", entryHeader(noPosition, 1, 3) + Bytes(20, 0), err::internal},
      {"typeZero", entryHeader(noPosition, 1, 0) + Bytes(20, 0), err::internal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position at = put(c.bytes);
    // Read part by part from the file, and decoded from the cached page.
    clearCache(db.file.cache);
    FieldValue fromFile;
    EXPECT_EQ(readFieldValue(db.file, at, fromFile), c.expected);
    FieldValue fromCache;
    EXPECT_EQ(readFieldValue(db.file, at, fromCache), c.expected);
    // For good entries, the read that went to the file and the read from the cached page must
    // decode to identical values.
    if (c.expected == err::ok) {
      EXPECT_EQ(encodeFieldEntry(fromCache), encodeFieldEntry(fromFile));
    }
  }
  // Cut short at the end of the file, and positions that are not there.
  Position shortInteger = put(entryHeader(noPosition, 1, 2) + Bytes{1, 2});
  FieldValue value;
  EXPECT_EQ(readFieldValue(db.file, shortInteger, value), err::readData);
  // `noPosition` itself is an internal error, while positions past the data area are read errors.
  EXPECT_EQ(readFieldValue(db.file, noPosition, value), err::internal);
  EXPECT_EQ(readFieldValue(db.file, 0xFFFFFFF9u, value), err::readData);
  EXPECT_EQ(readFieldValue(db.file, 1u << 30, value), err::readData);
}

// A layout whose items share fieldIds in the ways loadRecordValues must sort out.
DatabaseImage sharedIds() {
  DatabaseImage image;
  image.items.push_back(valueItem(ItemKind::Label, ValueType::Integer, 1, u"Label with id 1"));
  image.items.push_back(valueItem(ItemKind::Calculated, ValueType::Number, 2, u"Calculated with id 2"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Integer, 1, u"Integer 1"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Text, 1, u"Text 1"));
  image.items.push_back(valueItem(ItemKind::CheckBox, ValueType::YesNo, 3, u"Check"));
  image.items.push_back(valueItem(ItemKind::PickList, ValueType::Text, 4, u"Pick"));
  image.items.push_back(valueItem(ItemKind::Field, ValueType::Date, 5, u"Date"));
  return image;
}

TEST_F(Encoding, LoadRecordValuesMatchesOnlyValueItems) {
  DatabaseImage image = sharedIds();
  // Record flags carry bit 31 as stored; only the lower bits stay in memory after loading.
  image.records.push_back({{numberValue(2, 9.5),             // only a Calculated item: skipped
                            integerValue(1, 42),             // the Field, not the Label before it
                            textValue(9, u"no such item"),   // skipped
                            textValue(1, u"same id, Text"),  // told apart by type
                            yesNoValue(3, true), textValue(4, u"Work")},
                           0x80000005u});
  image.records.push_back({{}, 0});
  Store& db = open(image);
  // The first record is at position 28, and its chain starts at 40.
  reselect(db, -1, 28);
  markShown(db);
  ASSERT_EQ(loadRecordValues(db), err::ok);
  EXPECT_FALSE(db.current.loaded);
  EXPECT_EQ(db.current.header.flags, 5u);  // bit 31 cleared in memory
  EXPECT_FALSE(db.current.modified);
  EXPECT_EQ(db.current.valuePosition[0], noPosition);
  EXPECT_EQ(db.current.valuePosition[1], noPosition);
  EXPECT_EQ(db.current.value[2].payload.integer, 42);
  // The Integer entry follows the 16-byte Number entry that opens the chain, so it sits at 40 +
  // 16.
  EXPECT_EQ(db.current.valuePosition[2], 40u + 16u);
  EXPECT_EQ(std::u16string(db.current.value[3].payload.text.chars), u"same id, Text");
  EXPECT_EQ(db.current.value[4].payload.yesNo, 1);
  EXPECT_EQ(std::u16string(db.current.value[5].payload.text.chars), u"Work");
  EXPECT_EQ(db.current.value[5].next, noPosition);
  EXPECT_NE(db.current.value[3].next, noPosition);
  EXPECT_EQ(db.current.valuePosition[6], noPosition);
  // The Date item has no entry in this record, so it gets the empty Date, which is marked as
  // having no value.
  EXPECT_EQ(db.current.value[6].payload.calendar.noValue, 1u);

  // The next record has no entries: every item goes back to its empty value.
  reselect(db, -1, db.current.header.nextRecord);
  ASSERT_EQ(loadRecordValues(db), err::ok);
  // Each item gets its own field id and type even when nothing was read for it.
  for (int i = 0; i < db.layout.itemCount; ++i) {
    EXPECT_EQ(db.current.valuePosition[i], noPosition);
    EXPECT_TRUE(isEmptyValue(db.current.value[i])) << i;
    EXPECT_EQ(db.current.value[i].fieldId, db.layout.items[i].fieldId);
    EXPECT_EQ(db.current.value[i].valueType, db.layout.items[i].valueType);
  }
  // No current record: the empty record, without reading anything.
  reselect(db, -1, noPosition);
  EXPECT_EQ(loadRecordValues(db), err::ok);
}

// The current record's modified mark is its own: the header in memory is
// the stored one without bit 31, and the header a commit writes carries
// bit 31 exactly while the record is marked modified.
TEST_F(Encoding, TheModifiedMarkReachesOnlyTheHeaderACommitWrites) {
  DatabaseImage image = sharedIds();
  image.records.push_back({{integerValue(1, 42), textValue(1, u"kept")}, 0x80000005u});
  Store& db = open(image);
  ASSERT_EQ(loadIndex(db), err::ok);
  selectEntry(db, 0);
  ASSERT_EQ(loadRecordValues(db), err::ok);
  markShown(db);
  EXPECT_EQ(db.current.header.flags, 5u);
  struct Case {
    const char* name;
    void (*act)(Store&);
    bool modified;
  };
  const Case cases[] = {
      {"shown", [](Store&) {}, false},
      {"marked", markModified, true},
      {"marked, then dropped", [](Store& s) { markModified(s); discardEdit(s); }, false},
      {"a new record", [](Store& s) { beginNewRecord(s); markModified(s); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selectEntry(db, 0);
    ASSERT_EQ(loadRecordValues(db), err::ok);
    markShown(db);
    c.act(db);
    EXPECT_EQ(isModified(db), c.modified);
    EXPECT_EQ(db.current.header.flags & modifiedFlag, 0u);
    // The header that a commit writes gets bit 31 only while the record is marked modified; all
    // other bits equal those in memory.
    EXPECT_EQ(headerToWrite(db.current).flags & modifiedFlag, c.modified ? modifiedFlag : 0u);
    EXPECT_EQ(headerToWrite(db.current).flags & ~modifiedFlag, db.current.header.flags);
  }
  // A new record starts from the empty record: no entry, no position, every
  // value empty with its item's header.
  EXPECT_EQ(db.current.currentEntry, -1);
  EXPECT_EQ(db.current.currentRecord, noPosition);
  EXPECT_EQ(db.current.header.firstField, noPosition);
  for (int i = 0; i < db.layout.itemCount; ++i) {
    EXPECT_EQ(db.current.valuePosition[i], noPosition) << i;
    EXPECT_TRUE(isEmptyValue(db.current.value[i])) << i;
    EXPECT_EQ(db.current.value[i].fieldId, db.layout.items[i].fieldId) << i;
  }
}

TEST_F(Encoding, FindKeyField) {
  DatabaseImage image = sharedIds();
  image.records.push_back({{integerValue(1, 1), textValue(1, u"t"), textValue(4, u"p")}, 0});
  Store& db = open(image);
  // The chain is Integer id 1 at 40 (12 bytes), then Text "t" id 1 at 52 (8 + 2 + 2 * 2 = 14
  // bytes), then Text "p" id 4 at 66.
  const Position first = 40;
  struct Case {
    std::int32_t item;
    Position expected;
  };
  // Items 2, 3 and 5 match their entry by field id and type. The CheckBox (4) and the Date (6)
  // have no entry, and -1 and 99 name no item, so all four give `noPosition`.
  const Case cases[] = {{-1, noPosition}, {2, 40}, {3, 52}, {5, 66}, {4, noPosition}, {6, noPosition}, {99, noPosition}};
  for (const Case& c : cases) {
    // Seeded with 7 so the test sees that a search which finds nothing still overwrites `found`
    // with `noPosition`.
    Position found = 7;
    EXPECT_EQ(findKeyField(db, first, c.item, found), err::ok);
    EXPECT_EQ(found, c.expected) << c.item;
  }
  Position found = 7;
  // An empty chain finds nothing and is still not an error.
  EXPECT_EQ(findKeyField(db, noPosition, 2, found), err::ok);
  EXPECT_EQ(found, noPosition);
}

TEST_F(Encoding, CyclicFieldChainsAreReadErrors) {
  DatabaseImage image = sharedIds();
  image.smsMessage = u"m";
  Store& db = open(image);
  // Entries that match nothing, chained into loops of one, two and three.
  const Position base = dataAreaSize(db.file);
  struct Case {
    const char* name;
    std::vector<Position> nexts;  // next of entry i (entries are 12 bytes apart)
  };
  // Each list gives, for entry i, the index of the entry it links to. "tail" loops 1, 2, 1 without
  // coming back to entry 0.
  const Case cases[] = {{"self", {0}}, {"pair", {1, 0}}, {"tail", {1, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.nexts.size(); ++i) {
      // Field id 9 matches no item, so neither walk can stop early and each must notice the loop
      // itself.
      Bytes entry = entryHeader(base + 12 * c.nexts[i], 9, 2) + Bytes{0, 0, 0, 0};
      ASSERT_EQ(writeAt(db.file, base + 12 * static_cast<Position>(i), 12, entry.data()), err::ok);
    }
    // A 12-byte record whose first word points at the looping chain and whose second is
    // `noPosition`.
    Bytes record(12);
    storeU32(record.data(), base);
    storeU32(record.data() + 4, noPosition);
    Position recordAt = put(record);
    Position found = 0;
    EXPECT_EQ(findKeyField(db, base, 2, found), err::readData);
    reselect(db, -1, recordAt);
    EXPECT_EQ(loadRecordValues(db), err::readData);
  }
}

TEST(KeyItem, FirstFieldOrPickListOrNone) {
  auto db = std::make_unique<Store>();
  // With no items there is no key item.
  EXPECT_EQ(keyItem(*db), -1);
  db->layout.itemCount = 3;
  db->layout.items[0].kind = static_cast<std::uint8_t>(ItemKind::Label);
  db->layout.items[1].kind = static_cast<std::uint8_t>(ItemKind::CheckBox);
  db->layout.items[2].kind = static_cast<std::uint8_t>(ItemKind::Calculated);
  // Labels, check boxes and calculated items never become the key item.
  EXPECT_EQ(keyItem(*db), -1);
  db->layout.items[2].kind = static_cast<std::uint8_t>(ItemKind::PickList);
  EXPECT_EQ(keyItem(*db), 2);
  // Once the header names item 1, that item is the key although it is a CheckBox.
  db->file.header.sortItem = 1;  // as stored, whatever its kind
  EXPECT_EQ(keyItem(*db), 1);
}

}  // namespace

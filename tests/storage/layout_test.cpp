/*
 * Tests the database file format end to end. Each test builds a DatabaseImage, encodes it with
 * encodeDatabase, opens it through the OpenTsq fixture, and compares the resulting Store with what
 * was encoded. The layout part (header text, password, mail fields, colour, items) comes first in
 * the file, and dataBase marks where the data area begins. Positions such as firstRecord, record
 * links and SMS values are counted from dataBase. Some tests patch raw bytes after encoding to
 * reach cases the encoder cannot produce, such as another format version or a negative item count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/encoding.h"
#include "storage/layout.h"
#include "storage/writer.h"
#include "tests/support/tsq_fixture.h"

using tsqtest::OpenTsq;
using tsqtest::criterion;

namespace {

// PasswordCheck callbacks that ignore their arguments: this one confirms any stored password, and
// the next one refuses it.
bool acceptPassword(void*, const char16_t*) { return true; }
bool rejectPassword(void*, const char16_t*) { return false; }

// Copies up to the first zero unit, so a fixed-size char16_t buffer from the layout compares as a
// plain string.
std::u16string text(const char16_t* units) { return std::u16string(units); }

// Each empty text is a count byte of 1 followed by one zero UTF-16 unit, its terminator. The
// layout part therefore ends at byte 42, and the 28-byte data header follows, giving 70 bytes.
TEST(Writer, SmallestDatabaseIsSeventyBytes) {
  const std::vector<std::uint8_t> expected = {
      1, 0, 0, 0,                                      // formatVersion
      0, 0, 0, 0,                                      // reserved
      1, 0, 0,                                         // headerText ""
      0, 0, 0, 0,                                      // reserved
      1, 0xFF, 0xFF,                                   // password "" scrambled
      1, 0, 0,                                         // mailSubject
      1, 0, 0,                                         // mailRecipient
      0,                                               // reserved
      0,                                               // readOnly
      0xFF, 0xFF, 0xFF, 0,                             // backgroundColour white
      0, 0, 0, 0,                                      // reserved
      0, 0, 0, 0,                                      // itemCount
      0, 0, 0, 0,                                      // reserved
      0, 0, 0, 0,                                      // recordCount
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // freeList, firstRecord
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,              // sortItem, reserved
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // smsNumberValue, smsMessageValue
  };
  // A default image has no items and no records, and white is its background colour.
  EXPECT_EQ(encodeDatabase(DatabaseImage{}), expected);

  OpenTsq tsq(expected);
  ASSERT_EQ(tsq.open(), err::ok);
  // The data area starts right after the 42 layout bytes, so dataBase counts them exactly.
  EXPECT_EQ(tsq.store().file.dataBase, 42u);
  EXPECT_EQ(tsq.store().layout.itemCount, 0);
  EXPECT_EQ(tsq.store().file.header.firstRecord, noPosition);
  // An empty password opens without any PasswordCheck, unlike the non-empty ones tested below.
  EXPECT_EQ(tsq.store().layout.password[0], 0);
}

TEST(Writer, RecordsFollowTheDataHeaderInChainOrder) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 1, u"A"));
  image.records.push_back({{tsqtest::integerValue(1, 5), tsqtest::textValue(2, u"hi")}, 0});
  // A record with no values and flags 7; its header must still link into the chain and keep those
  // flags.
  image.records.push_back({{}, 7});
  image.smsNumber = u"555";
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  OpenTsq tsq(bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  const DataHeader& h = tsq.store().file.header;
  EXPECT_EQ(h.recordCount, 2u);
  // The first record starts at 28, right after the data header, because data-area positions count
  // from dataBase.
  EXPECT_EQ(h.firstRecord, 28u);
  // Record 1: header 28..40, Integer entry 40..52, Text "hi" entry 52..68;
  // record 2: header 68..80; the SMS number 80..98.
  EXPECT_EQ(h.smsNumberValue, 80u);
  EXPECT_EQ(h.smsMessageValue, noPosition);
  // The SMS number entry is the last thing written, so the file ends at dataBase + 98.
  EXPECT_EQ(bytes.size(), tsq.store().file.dataBase + 98u);
  RecordHeader first, second;
  ASSERT_EQ(readRecordHeader(tsq.store().file, 28, first), err::ok);
  EXPECT_EQ(first.firstField, 40u);
  EXPECT_EQ(first.nextRecord, 68u);
  ASSERT_EQ(readRecordHeader(tsq.store().file, 68, second), err::ok);
  EXPECT_EQ(second.firstField, noPosition);
  EXPECT_EQ(second.nextRecord, noPosition);
  EXPECT_EQ(second.flags, 7u);
  FieldValue value;
  ASSERT_EQ(readFieldValue(tsq.store().file, 40, value), err::ok);
  EXPECT_EQ(value.next, 52u);
  ASSERT_EQ(readFieldValue(tsq.store().file, 52, value), err::ok);
  EXPECT_EQ(value.next, noPosition);
  EXPECT_EQ(std::u16string(value.payload.text.chars), u"hi");
  // The SMS number is stored as an ordinary field value with fieldId 0, outside any record chain.
  ASSERT_EQ(readFieldValue(tsq.store().file, 80, value), err::ok);
  EXPECT_EQ(value.fieldId, 0);
  EXPECT_EQ(std::u16string(value.payload.text.chars), u"555");
}

TEST(Layout, HeaderFieldsRoundTrip) {
  DatabaseImage image;
  image.header.headerText = u"made elsewhere";
  image.header.password = u"Open Sesame";
  image.header.mailSubject = u"Contacts";
  image.header.mailRecipient = u"someone@example.com";
  image.header.readOnly = 1;
  image.header.backgroundColour = 0x00336699;
  // Reserved values are set in the image to show that opening discards whatever the file holds
  // there.
  image.header.reserved2 = 77;
  image.header.reserved11 = 99;
  OpenTsq tsq(image);
  // A non-empty password needs a callback that confirms it, or opening fails with wrongPassword.
  ASSERT_EQ(tsq.open(acceptPassword), err::ok);
  const Store& db = tsq.store();
  EXPECT_EQ(text(db.layout.headerText), u"made elsewhere");
  EXPECT_EQ(text(db.layout.password), u"Open Sesame");
  EXPECT_EQ(text(db.layout.mailSubject), u"Contacts");
  EXPECT_EQ(text(db.layout.mailRecipient), u"someone@example.com");
  EXPECT_EQ(db.layout.readOnly, 1);
  EXPECT_EQ(db.layout.backgroundColour, 0x00336699u);
  EXPECT_EQ(db.layout.reserved2, 0u);  // kept 0 whatever the file holds
  EXPECT_EQ(db.layout.reserved11, 0u);
}

TEST(Layout, PasswordNeedsConfirmation) {
  DatabaseImage image;
  image.header.password = u"pw";
  struct Case {
    const char* name;
    PasswordCheck check;
    ErrorCode expected;
  };
  // With no callback, and with a callback that refuses, opening fails in the same way. Either way
  // the layout's password stays empty.
  const Case cases[] = {{"noPrompt", nullptr, err::wrongPassword},
                        {"rejected", rejectPassword, err::wrongPassword},
                        {"accepted", acceptPassword, err::ok}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTsq tsq(image);
    EXPECT_EQ(tsq.open(c.check), c.expected);
    EXPECT_EQ(text(tsq.store().layout.password), c.expected == err::ok ? u"pw" : u"");
  }
}

TEST(Layout, FormatVersions) {
  struct Case {
    std::uint32_t version;
    ErrorCode expected;
  };
  // Version 0 is unreadable, 1 is the only accepted version, and anything above 1 is reported as
  // newer, up to the all-ones value.
  const Case cases[] = {{0, err::readData}, {1, err::ok}, {2, err::newerVersion}, {0xFFFFFFFF, err::newerVersion}};
  DatabaseImage image;
  image.header.headerText = u"kept";
  // One item is added, so a wrongly accepted file would leave a non-zero itemCount to catch.
  image.items.push_back(tsqtest::valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, u"L"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<std::uint8_t> bytes = encodeDatabase(image);
    // Overwrites the formatVersion field, the first four bytes of the file, after encoding.
    std::memcpy(bytes.data(), &c.version, 4);
    OpenTsq tsq(bytes);
    Store& db = tsq.store();
    // A failed read leaves the header fields as a closed database has them.
    db.layout.itemCount = 5;
    db.layout.readOnly = 1;
    // Copies 12 bytes, six UTF-16 units: "stale" plus its terminator.
    std::memcpy(db.layout.mailSubject, u"stale", 12);
    ErrorCode code = tsq.open();
    EXPECT_EQ(code, c.expected);
    if (code == err::readData) {
      EXPECT_EQ(db.layout.itemCount, 0);
      EXPECT_EQ(db.layout.readOnly, 0);
      EXPECT_EQ(db.layout.mailSubject[0], 0);
      // White (0xFFFFFF) is the closed-database colour, matching the default encoded in the
      // smallest database.
      EXPECT_EQ(db.layout.backgroundColour, 0xFFFFFFu);
    }
    if (code == err::newerVersion) {
      EXPECT_EQ(db.layout.headerText[0], 0);  // nothing more was read
    }
    if (code == err::ok) {
      EXPECT_EQ(text(db.layout.headerText), u"kept");
    }
  }
}

// One item of every kind, and a SearchButton constant of every type.
DatabaseImage everyKind() {
  DatabaseImage image;
  // Gives each item a distinct colour, 0x00010203 plus its index, so the third item gets
  // 0x00010205 and a mix-up between items shows.
  auto add = [&](ItemImage item, std::int32_t row, std::int32_t left, std::int32_t width) {
    item.row = row;
    item.left = left;
    item.width = width;
    item.colour = 0x00010203u + static_cast<COLORREF>(image.items.size());
    image.items.push_back(item);
  };
  add(tsqtest::valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, u"Name"), 0, 0, 40);
  ItemImage field = tsqtest::valueItem(ItemKind::Field, ValueType::Text, 1, u"Phone");
  field.numericInput = 1;
  // A width of -1 is stored and read back unchanged, like the positive widths.
  add(field, 0, 40, -1);
  add(tsqtest::valueItem(ItemKind::CheckBox, ValueType::YesNo, 2, u"Friend"), 1, 0, -1);
  ItemImage pick = tsqtest::valueItem(ItemKind::PickList, ValueType::Text, 3, u"Kind");
  // The third choice is 31 units long, to check that a long choice reads back in full.
  pick.choices = {u"Home", u"Work", std::u16string(31, u'w')};
  add(pick, 2, 0, 50);
  // A PickList with no choices must read back with choiceCount 0.
  add(tsqtest::valueItem(ItemKind::PickList, ValueType::Text, 4, u"Empty list"), 2, 50, -1);
  ItemImage calc = tsqtest::valueItem(ItemKind::Calculated, ValueType::Number, 0xFFFF, u"Total");
  // 256 expression bytes, each 9; the test checks both the length and the last byte.
  calc.expression.assign(256, 9);
  calc.decimalPlaces = 2;
  add(calc, 3, 0, -1);
  ItemImage go = tsqtest::valueItem(ItemKind::GoToButton, ValueType::Text, 0xFFFF, u"Go");
  go.target = 1;
  add(go, 4, 0, 20);
  ItemImage search = tsqtest::valueItem(ItemKind::SearchButton, ValueType::Text, 0xFFFF, u"Find");
  // Covers an integer, a text and a yes/no constant, and the anyTextItem target in place of a
  // field number.
  search.criteria = {criterion(9, op::less, tsqtest::integerValue(0, -12)),
                     criterion(anyTextItem, op::contains, tsqtest::textValue(0, u"needle")),
                     criterion(2, op::equal, tsqtest::yesNoValue(0, true))};
  search.matchAll = 1;
  add(search, 4, 20, 20);
  ItemImage sms = tsqtest::valueItem(ItemKind::SmsButton, ValueType::Text, 0xFFFF, u"Sms");
  // The SMS button names a phone item but no message item.
  sms.sms = {1, noItem};
  add(sms, 4, 40, 20);
  add(tsqtest::valueItem(ItemKind::Field, ValueType::Integer, 5, u"Count"), 5, 0, -1);
  ItemImage unknown = tsqtest::valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, u"Odd");
  unknown.kind = 3;  // no kind data
  add(unknown, 6, 0, -1);
  // More SearchButtons for the remaining constant types.
  SYSTEMTIME when{2024, 2, 4, 29, 13, 45, 30, 0};
  ItemImage numbers = tsqtest::valueItem(ItemKind::SearchButton, ValueType::Text, 0xFFFF, u"Numbers");
  numbers.criteria = {criterion(9, op::greater, tsqtest::numberValue(0, 2.5)),
                      criterion(9, op::lessOrEqual, tsqtest::numberValue(0, -0.25, ValueType::Currency)),
                      criterion(9, op::notEqual, tsqtest::calendarValue(0, ValueType::Date, when))};
  add(numbers, 7, 0, 30);
  FieldValue untyped;
  untyped.valueType = 1;  // carries no constant
  ItemImage others = tsqtest::valueItem(ItemKind::SearchButton, ValueType::Text, 0xFFFF, u"Others");
  // The trailing 1 sets the calendar constant's noValue flag; its time fields must still
  // round-trip. An empty text constant is also stored with a count of 1.
  others.criteria = {criterion(9, op::greaterOrEqual, tsqtest::calendarValue(0, ValueType::Time, when, 1)),
                     criterion(9, op::equal, untyped), criterion(1, op::contains, tsqtest::textValue(0, u""))};
  add(others, 7, 30, 30);
  return image;
}

TEST(Layout, EveryKindRoundTrips) {
  DatabaseImage image = everyKind();
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  OpenTsq tsq(bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  const Store& db = tsq.store();
  ASSERT_EQ(db.layout.itemCount, static_cast<std::int32_t>(image.items.size()));
  // The image has no records and no SMS values, so the file ends right after the data header.
  EXPECT_EQ(db.file.dataBase, bytes.size() - dataHeaderSize);

  for (std::size_t i = 0; i < image.items.size(); ++i) {
    SCOPED_TRACE(i);
    const ItemImage& want = image.items[i];
    const LayoutItem& got = db.layout.items[i];
    EXPECT_EQ(text(got.caption), want.caption);
    EXPECT_EQ(got.valueType, want.valueType);
    EXPECT_EQ(got.fieldId, want.fieldId);
    EXPECT_EQ(got.colour, want.colour);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.row, want.row);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.width, want.width);
    // Opening leaves every item's value empty, with the item's header.
    EXPECT_EQ(db.current.valuePosition[i], noPosition);
    EXPECT_EQ(db.current.value[i].fieldId, want.fieldId);
    EXPECT_EQ(db.current.value[i].valueType, want.valueType);
  }
  // Item indices follow the order of everyKind: 1 is Phone, 3 Kind, 5 Total, 7 Find, 8 Sms, 10 the
  // unknown kind, 11 Numbers and 12 Others.
  EXPECT_EQ(db.layout.items[1].numericInput, 1);
  ASSERT_EQ(db.layout.items[3].pickList.choiceCount, 3);
  EXPECT_EQ(text(db.layout.items[3].pickList.choices[1]), u"Work");
  EXPECT_EQ(text(db.layout.items[3].pickList.choices[2]), std::u16string(31, u'w'));
  EXPECT_EQ(db.layout.items[4].pickList.choiceCount, 0);
  EXPECT_EQ(db.layout.items[5].calculated.expressionLength, 256);
  EXPECT_EQ(db.layout.items[5].calculated.expression[255], 9);
  EXPECT_EQ(db.layout.items[5].calculated.decimalPlaces, 2);
  EXPECT_EQ(db.layout.items[6].target, 1u);
  const SearchData& find = db.layout.items[7].search;
  ASSERT_EQ(find.criterionCount, 3);
  EXPECT_EQ(find.matchAll, 1);
  EXPECT_EQ(find.criteria[0].item, 9u);
  EXPECT_EQ(find.criteria[0].op, op::less);
  EXPECT_EQ(find.criteria[0].value.payload.integer, -12);
  EXPECT_EQ(find.criteria[1].item, anyTextItem);
  // The count includes the terminator: "needle" is six units plus one, giving 7.
  EXPECT_EQ(find.criteria[1].value.payload.text.count, 7);
  EXPECT_EQ(text(find.criteria[1].value.payload.text.chars), u"needle");
  EXPECT_EQ(find.criteria[2].value.payload.yesNo, 1);
  EXPECT_EQ(db.layout.items[8].sms.phoneItem, 1u);
  EXPECT_EQ(db.layout.items[8].sms.messageItem, noItem);
  EXPECT_EQ(db.layout.items[10].kind, 3);
  const SearchData& numbers = db.layout.items[11].search;
  EXPECT_EQ(numbers.criteria[0].value.payload.number, 2.5);
  EXPECT_EQ(numbers.criteria[1].value.valueType, static_cast<std::uint8_t>(ValueType::Currency));
  EXPECT_EQ(numbers.criteria[1].value.payload.number, -0.25);
  EXPECT_EQ(numbers.criteria[2].value.payload.calendar.noValue, 0u);
  EXPECT_EQ(numbers.criteria[2].value.payload.calendar.time.wDay, 29);
  EXPECT_EQ(numbers.criteria[2].value.payload.calendar.time.wSecond, 30);
  const SearchData& others = db.layout.items[12].search;
  EXPECT_EQ(others.criteria[0].value.payload.calendar.noValue, 1u);
  EXPECT_EQ(others.criteria[0].value.payload.calendar.time.wHour, 13);  // kept as stored
  EXPECT_EQ(others.criteria[1].value.valueType, 1);
  EXPECT_EQ(others.criteria[2].item, 1u);
  EXPECT_EQ(others.criteria[2].value.payload.text.count, 1);
}

TEST(Layout, ItemCountBelowOneMeansNone) {
  DatabaseImage image;
  std::vector<std::uint8_t> bytes = encodeDatabase(image);
  const std::int32_t minusFive = -5;
  // Byte 34 is the itemCount field of the 42-byte layout shown in the smallest-database test.
  std::memcpy(bytes.data() + 34, &minusFive, 4);  // itemCount
  OpenTsq tsq(bytes);
  ASSERT_EQ(tsq.open(), err::ok);
  EXPECT_EQ(tsq.store().layout.itemCount, 0);
  // With no items read, the layout still ends at byte 42.
  EXPECT_EQ(tsq.store().file.dataBase, 42u);
}

TEST(Layout, KeyItemIgnoresASortItemOutsideTheLayout) {
  DatabaseImage image;
  image.items.push_back(tsqtest::valueItem(ItemKind::Label, ValueType::Text, 0xFFFF, u"L"));
  image.items.push_back(tsqtest::valueItem(ItemKind::PickList, ValueType::Text, 1, u"P"));
  struct Case {
    std::uint32_t sortItem;
    std::int32_t key;
  };
  // With two items, only sortItem 0 lies inside the layout and is kept as the key. noItem, 2 and a
  // huge value each give key item 1 in this layout.
  const Case cases[] = {{noItem, 1}, {0, 0}, {2, 1}, {0x7FFFFFFF, 1}};
  for (const Case& c : cases) {
    // The same image is reused and only sortItem changes; OpenTsq encodes it again on each pass.
    image.sortItem = c.sortItem;
    OpenTsq tsq(image);
    ASSERT_EQ(tsq.open(), err::ok);
    EXPECT_EQ(keyItem(tsq.store()), c.key) << c.sortItem;
  }
}

}  // namespace

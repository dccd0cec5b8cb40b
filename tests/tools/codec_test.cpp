// The codecs of the stored structures: each writes the bytes the format's
// tables give (written out here by hand, not by the code under test), reads
// them back to what it wrote, and reads the samples' data areas back to the
// records the writer was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/codec.h"
#include "storage/writer.h"
#include "tests/tools/scratch.h"
#include "tools/tsq/definition.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the stored structures' binary codecs against byte tables written out by hand, and checks
// that decoding those bytes gives back the values that were encoded. entryOf builds a FieldValue
// header. sameEntry compares two entries as they are stored: the header plus only the payload
// bytes the entry's type uses. decodeEntryBytes reads an entry through the same header, count and
// payload decoders the readers use. Each fixed structure is encoded into a buffer sized by its
// codec's size constant and decoded back from the table. The last test encodes each sample's data
// area with the writer, then walks its record and field chains from the DataHeader and compares
// every entry with the record image it came from.
FieldValue entryOf(ValueType type, std::uint16_t fieldId, Position next) {
  FieldValue value;
  value.next = next;
  value.fieldId = fieldId;
  value.valueType = static_cast<std::uint8_t>(type);
  return value;
}

// Equal as stored: header and the payload bytes the type uses.
bool sameEntry(const FieldValue& a, const FieldValue& b) {
  // The header fields are compared first. reserved is not compared, so two entries that differ
  // only in reserved count as equal.
  if (a.next != b.next || a.fieldId != b.fieldId || a.valueType != b.valueType) return false;
  switch (static_cast<ValueType>(a.valueType)) {
    case ValueType::Integer:
      return a.payload.integer == b.payload.integer;
    case ValueType::Number:
    case ValueType::Currency:
      // memcmp compares the double's bits, so a NaN matches itself while 0.0 and -0.0 differ,
      // which == would treat the other way round.
      return std::memcmp(&a.payload.number, &b.payload.number, sizeof(double)) == 0;
    case ValueType::Date:
    case ValueType::Time:
      // noValue and every SYSTEMTIME member are compared at once, as the raw bytes of
      // CalendarValue.
      return std::memcmp(&a.payload.calendar, &b.payload.calendar, sizeof(CalendarValue)) == 0;
    case ValueType::Text:
      // Only the first count 16-bit units are compared, hence 2 bytes per unit. Units past count
      // are ignored.
      return a.payload.text.count == b.payload.text.count &&
             std::memcmp(a.payload.text.chars, b.payload.text.chars, 2u * a.payload.text.count) == 0;
    case ValueType::YesNo:
      return a.payload.yesNo == b.payload.yesNo;
  }
  // A type code outside the enumerated types never compares equal, not even to itself.
  return false;
}

// Decodes a FieldEntry the way the readers do.
FieldValue decodeEntryBytes(const std::uint8_t* p) {
  FieldValue value;
  decodeFieldHeader(p, value);
  // The payload starts right after the fixed header. In the tables below that header is 8 bytes:
  // next (4), fieldId (2) and the type's code (2).
  const std::uint8_t* payload = p + fieldHeaderSize;
  // A text's length is the count stored at the start of its payload, so the count is decoded
  // before the units. Every other type has a fixed payload chosen by its type code.
  if (static_cast<ValueType>(value.valueType) == ValueType::Text)
    decodeTextUnits(payload, decodeTextCount(payload), value.payload.text);
  else
    decodeFixedPayload(payload, value.valueType, value.payload);
  return value;
}

TEST(Codec, FieldEntriesHaveTheDocumentedBytesAndReadBackAsWritten) {
  // All fields are little-endian. next 0x11223344 is stored as 44 33 22 11, fieldId 0x0102 as 02
  // 01, and -2 in two's complement as FE FF FF FF.
  FieldValue integer = entryOf(ValueType::Integer, 0x0102, 0x11223344);
  integer.payload.integer = -2;
  // noPosition is written as FF FF FF FF, as the Currency and Text rows show.
  FieldValue number = entryOf(ValueType::Currency, 7, noPosition);
  number.payload.number = 1.5;  // 0x3FF8000000000000
  // The date payload is 4 bytes of noValue followed by the SYSTEMTIME's eight 16-bit members, with
  // the year 2024 as E8 07. That gives 8 + 4 + 16 = 28 bytes.
  FieldValue date = entryOf(ValueType::Date, 3, 40);
  date.payload.calendar.noValue = 0;
  date.payload.calendar.time = SYSTEMTIME{2024, 5, 5, 17, 0, 0, 0, 0};
  FieldValue text = entryOf(ValueType::Text, 9, noPosition);
  // The count 03 00 is followed by three 16-bit units: 'A', 0xE9 and the terminator. That gives 8
  // + 2 + 6 = 16 bytes.
  text.payload.text.count = 3;
  text.payload.text.chars[0] = u'A';
  text.payload.text.chars[1] = u'\u00e9';
  text.payload.text.chars[2] = 0;
  FieldValue yes = entryOf(ValueType::YesNo, 1, 12);
  yes.payload.yesNo = 1;
  // The YesNo row ends with the single yesNo byte (8 + 1 = 9), so a non-zero reserved must not
  // show up anywhere in the bytes.
  yes.reserved = 0x5A;  // never written

  const struct {
    const char* name;
    FieldValue value;
    Bytes bytes;
  } cases[] = {
      {"Integer", integer, {0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 2, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"Currency", number, {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Date",
       date,
       {40, 0, 0, 0, 3, 0, 8, 0, 0, 0, 0, 0, 0xE8, 0x07, 5, 0, 5, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Text", text, {0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 32, 0, 3, 0, 'A', 0, 0xE9, 0, 0, 0}},
      {"YesNo", yes, {12, 0, 0, 0, 1, 0, 64, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This is an ASSERT because a wrong size would make the byte comparisons below meaningless.
    ASSERT_EQ(fieldEntrySize(c.value), c.bytes.size());
    // The buffer is pre-filled with 0xCC so that any byte the encoder leaves unwritten differs
    // from the table.
    Bytes encoded(fieldEntrySize(c.value), 0xCC);
    encodeFieldEntryTo(c.value, encoded.data());
    EXPECT_EQ(encoded, c.bytes);
    // The writer's allocating path must produce the same bytes as encodeFieldEntryTo.
    EXPECT_EQ(encodeFieldEntry(c.value), c.bytes) << "the writer's entries";
    FieldValue expected = c.value;
    expected.reserved = 0;
    EXPECT_TRUE(sameEntry(decodeEntryBytes(c.bytes.data()), expected));
  }
}

TEST(Codec, ATextIsStoredWithItsCountHeldToItsRoomAndATerminator) {
  FieldValue text = entryOf(ValueType::Text, 1, noPosition);
  // A count of 0 is stored as 1, meaning one zero unit: 8 + 2 + 2 = 12 bytes.
  text.payload.text.count = 0;  // held to 1: the terminator alone
  Bytes empty(fieldEntrySize(text));
  encodeFieldEntryTo(text, empty.data());
  EXPECT_EQ(empty, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0, 1, 0, 0, 0}));

  text.payload.text.count = 2;
  text.payload.text.chars[0] = u'x';
  // The stored count stays 2, but the last unit is overwritten by the terminator, so the stored
  // units are 'x' and 0 and 'y' is lost.
  text.payload.text.chars[1] = u'y';  // no terminator in memory
  Bytes cut(fieldEntrySize(text));
  encodeFieldEntryTo(text, cut.data());
  EXPECT_EQ(cut, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0, 2, 0, 'x', 0, 0, 0}));
}

TEST(Codec, FixedStructuresHaveTheDocumentedBytesAndReadBackAsWritten) {
  {
    // modifiedFlag | 5 comes out as 05 00 00 80, so in this table modifiedFlag is the top bit of
    // the 32-bit flags word.
    const RecordHeader header{0x01020304, noPosition, modifiedFlag | 5};
    const Bytes bytes{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0x80};
    Bytes encoded(recordHeaderSize);
    ASSERT_EQ(bytes.size(), recordHeaderSize);
    encodeRecordHeader(header, encoded.data());
    EXPECT_EQ(encoded, bytes);
    const RecordHeader back = decodeRecordHeader(bytes.data());
    EXPECT_EQ(back.firstField, header.firstField);
    EXPECT_EQ(back.nextRecord, header.nextRecord);
    EXPECT_EQ(back.flags, header.flags);
  }
  {
    const DataHeader header{1, 2, 3, 4, 5, 6, 7};
    Bytes bytes;
    // The header is seven 32-bit fields in declaration order, each value here being one low byte
    // and three zeros: 28 bytes.
    for (std::uint8_t v = 1; v <= 7; ++v) bytes.insert(bytes.end(), {v, 0, 0, 0});
    Bytes encoded(dataHeaderSize);
    ASSERT_EQ(bytes.size(), dataHeaderSize);
    encodeDataHeader(header, encoded.data());
    EXPECT_EQ(encoded, bytes);
    const DataHeader back = decodeDataHeader(bytes.data());
    // The fields are narrowed to bytes for a single comparison. This holds because every value
    // here fits in one byte.
    EXPECT_EQ((Bytes{static_cast<std::uint8_t>(back.recordCount), static_cast<std::uint8_t>(back.freeList),
                     static_cast<std::uint8_t>(back.firstRecord), static_cast<std::uint8_t>(back.sortItem),
                     static_cast<std::uint8_t>(back.reserved), static_cast<std::uint8_t>(back.smsNumberValue),
                     static_cast<std::uint8_t>(back.smsMessageValue)}),
              (Bytes{1, 2, 3, 4, 5, 6, 7}));
  }
  {
    const FreeBlock block{0x40, 0x0100};
    // The block is two 32-bit fields, next then size, with size 0x0100 stored as 00 01 00 00.
    const Bytes bytes{0x40, 0, 0, 0, 0, 1, 0, 0};
    Bytes encoded(freeBlockSize);
    ASSERT_EQ(bytes.size(), freeBlockSize);
    encodeFreeBlock(block, encoded.data());
    EXPECT_EQ(encoded, bytes);
    EXPECT_EQ(decodeFreeBlock(bytes.data()).next, block.next);
    EXPECT_EQ(decodeFreeBlock(bytes.data()).size, block.size);
  }
  {
    const ItemHead head{32, 0x0203, 0x00FF8040, 19};
    // The head is one byte of valueType, fieldId 0x0203 as 03 02, colour in four bytes (40 80 FF
    // 00), and one byte of kind: 8 bytes in all.
    const Bytes bytes{32, 3, 2, 0x40, 0x80, 0xFF, 0, 19};
    Bytes encoded(itemHeadSize);
    ASSERT_EQ(bytes.size(), itemHeadSize);
    encodeItemHead(head, encoded.data());
    EXPECT_EQ(encoded, bytes);
    const ItemHead back = decodeItemHead(bytes.data());
    EXPECT_EQ(back.valueType, head.valueType);
    EXPECT_EQ(back.fieldId, head.fieldId);
    EXPECT_EQ(back.colour, head.colour);
    EXPECT_EQ(back.kind, head.kind);
  }
  {
    const ItemPlace place{2, 40, -1};
    // The place is three 32-bit fields, with width -1 stored as FF FF FF FF.
    const Bytes bytes{2, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes encoded(itemPlaceSize);
    ASSERT_EQ(bytes.size(), itemPlaceSize);
    encodeItemPlace(place, encoded.data());
    EXPECT_EQ(encoded, bytes);
    const ItemPlace back = decodeItemPlace(bytes.data());
    EXPECT_EQ(back.row, place.row);
    EXPECT_EQ(back.left, place.left);
    EXPECT_EQ(back.width, place.width);
  }
  {
    SearchCriterion criterion;
    criterion.item = anyTextItem;
    criterion.op = op::contains;
    criterion.value.valueType = static_cast<std::uint8_t>(ValueType::Text);
    // The head is the item in four bytes, then the op byte, then the value's type code byte: 6
    // bytes. Only these three fields are decoded back.
    const Bytes bytes{0xFE, 0xFF, 0xFF, 0xFF, 16, 32};
    Bytes encoded(criterionHeadSize);
    ASSERT_EQ(bytes.size(), criterionHeadSize);
    encodeCriterionHead(criterion, encoded.data());
    EXPECT_EQ(encoded, bytes);
    SearchCriterion back;
    decodeCriterionHead(bytes.data(), back);
    EXPECT_EQ(back.item, criterion.item);
    EXPECT_EQ(back.op, criterion.op);
    EXPECT_EQ(back.value.valueType, criterion.value.valueType);
  }
}

TEST(Codec, ItemKindTableAnswersWhatTheFormAsks) {
  const struct {
    ItemKind kind;
    bool focusable, holdsValue, passedOver, button;
  } cases[] = {
      {ItemKind::Label, false, false, true, false},       {ItemKind::Field, true, true, false, false},
      {ItemKind::CheckBox, true, true, false, false},     {ItemKind::PickList, true, true, false, false},
      {ItemKind::Calculated, false, false, true, false},  {ItemKind::GoToButton, true, false, false, true},
      {ItemKind::SearchButton, true, false, false, true}, {ItemKind::SmsButton, true, false, false, true},
  };
  // Every listed kind must be recognised, and each of the four predicates must answer as its row
  // says.
  for (const auto& c : cases) {
    const auto code = static_cast<std::uint8_t>(c.kind);
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_TRUE(isKnownItemKind(code));
    EXPECT_EQ(isFocusableKind(code), c.focusable);
    EXPECT_EQ(isValueKind(code), c.holdsValue);
    EXPECT_EQ(isPassedOverKind(code), c.passedOver);
    EXPECT_EQ(isButtonKind(code), c.button);
  }
  // Codes outside the listed kinds must answer false to every predicate, so none of them can be
  // taken as focusable, holding a value, passed over or a button.
  for (std::uint8_t code : {0, 3, 6, 18, 21, 255}) {
    EXPECT_FALSE(isKnownItemKind(code));
    EXPECT_FALSE(isFocusableKind(code) || isValueKind(code) || isPassedOverKind(code) || isButtonKind(code));
  }
}

// The samples' data areas, as the writer makes them, decoded record by
// record through the codecs give the records the writer was given.
TEST(Codec, TheSamplesDataAreasReadBackAsTheWriterWroteThem) {
  for (const char* sample : {"contacts", "elements", "expenses", "notebook"}) {
    SCOPED_TRACE(sample);
    tsq::Json definition = tsq::Json::parse(tsq_test::readText(std::string(SAMPLES_DIR) + "/" + sample + ".json"));
    DatabaseImage image;
    std::string error;
    ASSERT_TRUE(tsq::imageFromDefinition(definition, image, error)) << error;
    // Every position in the decoded headers is an offset from the start of this buffer.
    const Bytes data = encodeDataArea(image);
    ASSERT_GE(data.size(), dataHeaderSize);
    const DataHeader header = decodeDataHeader(data.data());
    EXPECT_EQ(header.recordCount, image.records.size());
    EXPECT_EQ(header.sortItem, image.sortItem);
    // A freshly written data area has an empty free list.
    EXPECT_EQ(header.freeList, noPosition);
    Position at = header.firstRecord;
    for (const RecordImage& record : image.records) {
      // Bounds are checked before each decode, so a wrong position stops this sample instead of
      // reading past the buffer.
      ASSERT_LE(at + recordHeaderSize, data.size());
      const RecordHeader stored = decodeRecordHeader(data.data() + at);
      EXPECT_EQ(stored.flags, record.flags);
      Position field = stored.firstField;
      for (const FieldValue& value : record.values) {
        ASSERT_LE(field + fieldHeaderSize, data.size());
        const FieldValue read = decodeEntryBytes(data.data() + field);
        FieldValue expected = value;
        // The writer chooses the positions, so the image's next is replaced by the one read, and
        // only the rest of the entry is compared.
        expected.next = read.next;
        EXPECT_TRUE(sameEntry(read, expected));
        // Entries follow each other, and the record after its last one.
        const Position end = field + fieldEntrySize(read);
        // An entry at 40 that is 20 bytes long must have next 60. A record's last entry must end
        // where the next record starts. The last record's last entry has nothing after it to check
        // against.
        if (read.next != noPosition) {
          EXPECT_EQ(end, read.next);
        } else if (stored.nextRecord != noPosition) {
          EXPECT_EQ(end, stored.nextRecord);
        }
        field = read.next;
      }
      // After the image's last value the field chain must end. A record with no values must have
      // firstField set to noPosition.
      EXPECT_EQ(field, noPosition);
      at = stored.nextRecord;
    }
    // The record chain must end right after the image's last record, so its length matches
    // recordCount.
    EXPECT_EQ(at, noPosition);
  }
}

}  // namespace

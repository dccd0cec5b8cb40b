// The tsq file format: value types, item kinds, the stored records and their
// in-memory forms. Byte layouts are little-endian and unpadded in the file;
// the structures here are the in-memory forms, converted field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/win_types.h"
#include "storage/error_code.h"

// A position inside the data area, counted from its start; none = 0xFFFFFFFF.
using Position = std::uint32_t;
constexpr Position noPosition = 0xFFFFFFFF;

enum class ValueType : std::uint8_t {
  Integer = 2,
  Number = 4,
  Currency = 5,
  Date = 8,
  Time = 16,
  Text = 32,
  YesNo = 64,
};
// The ValueTypes' table (their traits) follows the payload sizes below.

enum class ItemKind : std::uint8_t {
  Label = 1,
  Field = 2,
  CheckBox = 4,
  PickList = 5,
  Calculated = 8,
  GoToButton = 9,
  SearchButton = 19,
  SmsButton = 20,
};

// What each ItemKind is, in one table: whether its control takes the focus,
// whether it holds a record value (has FieldEntries), whether the keypad
// passes over it on the way to a target (a Label or a Calculated, which show
// but take no input) and whether it is a button.
struct ItemKindTraits {
  ItemKind kind;
  bool focusable;
  bool holdsValue;
  bool passedOver;
  bool button;
};
inline constexpr ItemKindTraits itemKindTable[] = {
    // kind                  focusable holdsValue passedOver button
    {ItemKind::Label,        false,    false,     true,      false},
    {ItemKind::Field,        true,     true,      false,     false},
    {ItemKind::CheckBox,     true,     true,      false,     false},
    {ItemKind::PickList,     true,     true,      false,     false},
    {ItemKind::Calculated,   false,    false,     true,      false},
    {ItemKind::GoToButton,   true,     false,     false,     true},
    {ItemKind::SearchButton, true,     false,     false,     true},
    {ItemKind::SmsButton,    true,     false,     false,     true},
};
// The row of code; nullptr for a code that is no ItemKind (such an item
// is neither focusable nor holds a value, passed over nor a button).
constexpr const ItemKindTraits* itemKindTraits(std::uint8_t code) {
  for (const ItemKindTraits& row : itemKindTable)
    if (static_cast<std::uint8_t>(row.kind) == code) return &row;
  return nullptr;
}
constexpr bool isKnownItemKind(std::uint8_t code) { return itemKindTraits(code) != nullptr; }
constexpr bool isFocusableKind(std::uint8_t code) {
  const ItemKindTraits* row = itemKindTraits(code);
  return row != nullptr && row->focusable;
}
// Field, CheckBox and PickList items hold record values.
constexpr bool isValueKind(std::uint8_t code) {
  const ItemKindTraits* row = itemKindTraits(code);
  return row != nullptr && row->holdsValue;
}
constexpr bool isPassedOverKind(std::uint8_t code) {
  const ItemKindTraits* row = itemKindTraits(code);
  return row != nullptr && row->passedOver;
}
constexpr bool isButtonKind(std::uint8_t code) {
  const ItemKindTraits* row = itemKindTraits(code);
  return row != nullptr && row->button;
}

// ---- Sizes in the file ---------------------------------------------------------
//
// Every size and offset of a stored structure is the sum of its fields, so
// that the reader, the writer and the tool cannot disagree; docs/format.md
// draws the same structures as tables.
namespace encoded {
constexpr std::uint32_t u8 = 1;
constexpr std::uint32_t u16 = 2;
constexpr std::uint32_t u32 = 4;
constexpr std::uint32_t bytes8 = 8;                 // an IEEE-754 double
constexpr std::uint32_t calendarTime = 8 * u16;     // bytes16: the eight u16 fields of a SYSTEMTIME
constexpr std::uint32_t unit = u16;                 // one UTF-16 unit of a text
constexpr std::uint32_t maxText8Characters = 254;   // a text8's count byte holds characters + 1
}  // namespace encoded

// Rooms, in UTF-16 units with the terminator, of the texts the layout holds.
namespace room {
constexpr int headerText = 260;
constexpr int password = 64;
constexpr int mailSubject = 64;
constexpr int mailRecipient = 128;
constexpr int caption = 256;
constexpr int choice = 32;
constexpr int criterionText = 259;
constexpr int filePath = 260;
constexpr int valueText = 259;  // a Text FieldValue: 258 characters and the terminator
}  // namespace room

constexpr int maxItems = 100;
constexpr int maxCriteria = 3;
constexpr int maxChoices = 255;
constexpr int maxExpressionBytes = 256;
constexpr std::uint32_t formatVersion = 1;
constexpr std::uint32_t anyTextItem = 0xFFFFFFFE;  // criterion item: any Text item
constexpr std::uint32_t noItem = 0xFFFFFFFF;

// FieldEntry: next, fieldId, valueType, reserved, then the payload.
namespace fieldEntryOffset {
constexpr std::uint32_t next = 0;
constexpr std::uint32_t fieldId = next + encoded::u32;
constexpr std::uint32_t valueType = fieldId + encoded::u16;
constexpr std::uint32_t reserved = valueType + encoded::u8;
constexpr std::uint32_t payload = reserved + encoded::u8;
}  // namespace fieldEntryOffset
constexpr std::uint32_t fieldHeaderSize = fieldEntryOffset::payload;
// Payloads by type; a Text's is its u16 count and count units.
namespace payloadSize {
constexpr std::uint32_t integer = encoded::u32;
constexpr std::uint32_t number = encoded::bytes8;  // Number and Currency
constexpr std::uint32_t calendar = encoded::u32 + encoded::calendarTime;  // noValue, then the time
constexpr std::uint32_t yesNo = encoded::u8;
constexpr std::uint32_t textCount = encoded::u16;
constexpr std::uint32_t text(std::uint32_t count) { return textCount + count * encoded::unit; }
constexpr std::uint32_t largest = 520;  // what a FieldValue holds; a Text of 259 units takes text(259)
}  // namespace payloadSize

// How a ValueType's payload holds its value: a new type of an existing
// shape is one row of the table below and the text it reads and writes.
enum class ValueShape : std::uint8_t {
  Integer,   // a signed 32-bit integer
  Real,      // an IEEE-754 double
  Calendar,  // noValue and a SYSTEMTIME: a day, or a time of day
  Text,      // a count and that many UTF-16 units, the last the terminator
  YesNo,     // one byte, not 0 for yes
};

// What each ValueType is, in one table: its name (in tsq's definitions and
// listings), its payload's shape and the bytes that payload takes before
// any text units (the whole payload for the fixed types, a Text's count),
// whether it is a number (typed on the keypad as digits, calculated with)
// and, for a Calendar, whether it keeps the time of day rather than the
// day.
struct ValueTypeTraits {
  ValueType type;
  const char* name;
  ValueShape shape;
  std::uint32_t fixedPayload;
  bool numeric;
  bool timeOfDay;
};
inline constexpr ValueTypeTraits valueTypeTable[] = {
    // type              name        shape                 fixedPayload            numeric timeOfDay
    {ValueType::Integer,  "Integer",  ValueShape::Integer,  payloadSize::integer,   true,   false},
    {ValueType::Number,   "Number",   ValueShape::Real,     payloadSize::number,    true,   false},
    {ValueType::Currency, "Currency", ValueShape::Real,     payloadSize::number,    true,   false},
    {ValueType::Date,     "Date",     ValueShape::Calendar, payloadSize::calendar,  false,  false},
    {ValueType::Time,     "Time",     ValueShape::Calendar, payloadSize::calendar,  false,  true},
    {ValueType::Text,     "Text",     ValueShape::Text,     payloadSize::textCount, false,  false},
    {ValueType::YesNo,    "YesNo",    ValueShape::YesNo,    payloadSize::yesNo,     false,  false},
};
// Each byte code's row in valueTypeTable, -1 for none: the codecs ask for
// a row per value, so the answer is one load.
struct ValueTypeRows {
  std::int8_t row[256];
};
constexpr ValueTypeRows makeValueTypeRows() {
  ValueTypeRows rows{};
  for (std::int8_t& row : rows.row) row = -1;
  for (std::size_t i = 0; i < std::size(valueTypeTable); ++i)
    rows.row[static_cast<std::uint8_t>(valueTypeTable[i].type)] = static_cast<std::int8_t>(i);
  return rows;
}
inline constexpr ValueTypeRows valueTypeRows = makeValueTypeRows();
// The row of code; nullptr for a code that is no ValueType. (Constant
// expressions go by the row's number: the address of a row is no constant
// to every compiler's checks.)
constexpr const ValueTypeTraits* valueTypeTraits(std::uint8_t code) {
  const int row = valueTypeRows.row[code];
  return row < 0 ? nullptr : &valueTypeTable[row];
}
constexpr bool isKnownValueType(std::uint8_t code) { return valueTypeRows.row[code] >= 0; }
// Integer, Number or Currency: typed on the keypad as digits.
constexpr bool isNumericType(std::uint8_t code) {
  const int row = valueTypeRows.row[code];
  return row >= 0 && valueTypeTable[row].numeric;
}
constexpr bool isTextType(std::uint8_t code) { return code == static_cast<std::uint8_t>(ValueType::Text); }
// The row of a type a layout holds: opening refuses a layout with any
// other, so that the row is there.
constexpr const ValueTypeTraits& traitsOf(ValueType type) {
  const ValueTypeTraits* row = valueTypeTraits(static_cast<std::uint8_t>(type));
  return row != nullptr ? *row : valueTypeTable[0];
}

// FieldValue: an 8-byte header and the payload of its ValueType; the same
// bytes are a FieldEntry in the file (at most 528 bytes).
struct CalendarValue {
  std::uint32_t noValue;  // 0: set, 1: no date/time
  SYSTEMTIME time;
};
struct TextValue {
  std::uint16_t count;  // units including the terminator, 1..259
  char16_t chars[room::valueText];
};
struct FieldValue {
  std::uint32_t next = noPosition;
  std::uint16_t fieldId = 0;
  std::uint8_t valueType = 0;
  std::uint8_t reserved = 0;
  union Payload {
    std::int32_t integer;
    double number;  // Number and Currency
    CalendarValue calendar;
    TextValue text;
    std::uint8_t yesNo;
    std::uint8_t bytes[payloadSize::largest];
  } payload{};
};
constexpr std::uint32_t maxFieldValueSize = fieldHeaderSize + payloadSize::largest;
static_assert(sizeof(FieldValue) == maxFieldValueSize);
static_assert(payloadSize::text(room::valueText) <= payloadSize::largest);
static_assert(payloadSize::calendar == sizeof(CalendarValue));

struct RecordHeader {
  Position firstField = noPosition;
  Position nextRecord = noPosition;
  std::uint32_t flags = 0;  // bit 31 in memory: the current record has unsaved changes
};
namespace recordHeaderOffset {
constexpr std::uint32_t firstField = 0;
constexpr std::uint32_t nextRecord = firstField + encoded::u32;
constexpr std::uint32_t flags = nextRecord + encoded::u32;
}  // namespace recordHeaderOffset
constexpr std::uint32_t recordHeaderSize = recordHeaderOffset::flags + encoded::u32;
// Bit 31 of a RecordHeader's flags: set in every header a commit writes of a
// record marked modified; nothing reads it from the file.
constexpr std::uint32_t modifiedFlag = 0x80000000u;

struct DataHeader {
  std::uint32_t recordCount = 0;
  Position freeList = noPosition;
  Position firstRecord = noPosition;
  std::uint32_t sortItem = noItem;  // index of the LayoutItem, or none
  std::uint32_t reserved = 0;
  Position smsNumberValue = noPosition;
  Position smsMessageValue = noPosition;
};
namespace dataHeaderOffset {
constexpr std::uint32_t recordCount = 0;
constexpr std::uint32_t freeList = recordCount + encoded::u32;
constexpr std::uint32_t firstRecord = freeList + encoded::u32;
constexpr std::uint32_t sortItem = firstRecord + encoded::u32;
constexpr std::uint32_t reserved = sortItem + encoded::u32;
constexpr std::uint32_t smsNumberValue = reserved + encoded::u32;
constexpr std::uint32_t smsMessageValue = smsNumberValue + encoded::u32;
}  // namespace dataHeaderOffset
constexpr std::uint32_t dataHeaderSize = dataHeaderOffset::smsMessageValue + encoded::u32;

struct FreeBlock {
  Position next = noPosition;
  std::uint32_t size = 0;
};
namespace freeBlockOffset {
constexpr std::uint32_t next = 0;
constexpr std::uint32_t size = next + encoded::u32;
}  // namespace freeBlockOffset
constexpr std::uint32_t freeBlockSize = freeBlockOffset::size + encoded::u32;

// A LayoutItem after its caption: the head, the kind's data, then the place.
namespace itemHeadOffset {
constexpr std::uint32_t valueType = 0;
constexpr std::uint32_t fieldId = valueType + encoded::u8;
constexpr std::uint32_t colour = fieldId + encoded::u16;
constexpr std::uint32_t kind = colour + encoded::u32;
}  // namespace itemHeadOffset
constexpr std::uint32_t itemHeadSize = itemHeadOffset::kind + encoded::u8;
namespace itemPlaceOffset {
constexpr std::uint32_t row = 0;
constexpr std::uint32_t left = row + encoded::u32;
constexpr std::uint32_t width = left + encoded::u32;
}  // namespace itemPlaceOffset
constexpr std::uint32_t itemPlaceSize = itemPlaceOffset::width + encoded::u32;

// SearchCriterion: its head, then the constant as a FieldEntry's payload.
namespace criterionOffset {
constexpr std::uint32_t item = 0;
constexpr std::uint32_t op = item + encoded::u32;
constexpr std::uint32_t valueType = op + encoded::u8;
constexpr std::uint32_t constant = valueType + encoded::u8;
}  // namespace criterionOffset
constexpr std::uint32_t criterionHeadSize = criterionOffset::constant;

struct SearchCriterion {
  std::uint32_t item = 0;  // layout index, or anyTextItem
  std::uint8_t op = 10;    // 10..16
  FieldValue value;        // the constant; valueType as stored (any code)
};
namespace op {
constexpr std::uint8_t equal = 10;
constexpr std::uint8_t notEqual = 11;
constexpr std::uint8_t less = 12;
constexpr std::uint8_t greater = 13;
constexpr std::uint8_t lessOrEqual = 14;
constexpr std::uint8_t greaterOrEqual = 15;
constexpr std::uint8_t contains = 16;
}  // namespace op

struct SearchData {
  std::uint8_t criterionCount = 0;
  SearchCriterion criteria[maxCriteria];
  std::uint8_t matchAll = 0;
};

struct SmsItems {
  std::uint32_t phoneItem = noItem;
  std::uint32_t messageItem = noItem;
};

struct PickListData {
  std::uint8_t choiceCount = 0;
  char16_t choices[maxChoices][room::choice];
};

// Node codes of a Calculated item's stored prefix expression.
namespace expr {
constexpr std::uint8_t add = 1;
constexpr std::uint8_t subtract = 2;
constexpr std::uint8_t multiply = 3;
constexpr std::uint8_t divide = 4;
constexpr std::uint8_t column = 6;
constexpr std::uint8_t constant = 7;
constexpr std::uint8_t negate = 9;
constexpr std::uint8_t invalid = 255;
}  // namespace expr

struct CalculatedData {
  std::uint16_t expressionLength = 0;
  std::uint8_t expression[maxExpressionBytes];
  std::uint8_t decimalPlaces = 0;
};

// One item of a database's form layout, as stored. The layout is read-only
// once read: the current record's values are the store's (CurrentRecord),
// the controls' computed sizes the views'.
struct LayoutItem {
  // Stored
  char16_t caption[room::caption];
  std::uint8_t valueType = 0;
  std::uint16_t fieldId = 0xFFFF;
  COLORREF colour = 0xFFFFFFFF;
  std::uint8_t kind = 0;
  // Kind data
  std::uint8_t numericInput = 0;  // Field
  PickListData pickList;          // PickList
  CalculatedData calculated;      // Calculated
  std::uint32_t target = 0;       // GoToButton
  SearchData search;              // SearchButton
  SmsItems sms;                   // SmsButton
  std::int32_t row = 0;
  std::int32_t left = 0;
  std::int32_t width = 0;  // -1: to the right edge of the form
};

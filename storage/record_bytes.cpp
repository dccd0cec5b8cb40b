/*
 * Reads a record's header and field entries at their file positions and defines the empty value of
 * each value type. It uses bytes the cache already holds when it can and falls back to readAt
 * otherwise. readFieldValue first tries decodeCached, which decodes in place only entries that
 * wholeEntrySize accepts; failing that, it reads the header and then either the fixed payload or
 * the text count and units. Both paths pass calendars through settleCalendar, so a stored calendar
 * without a value comes back holding the current local time, as resetValue sets it.
 */
#include "storage/record_bytes.h"

#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/primitives.h"

namespace {

// position + offset, or none when the sum leaves the 32-bit position range.
Position advance(Position position, std::uint32_t offset) {
  // The bound is compared before adding, so a sum that would reach noPosition or wrap around
  // yields noPosition instead.
  return position > noPosition - 1 - offset ? noPosition : position + offset;
}

ErrorCode readPayloadAt(DataFile& file, Position position, std::uint32_t length, void* destination) {
  Position at = advance(position, fieldHeaderSize);
  // A position pushed out of range by the header offset counts as a read failure (err::readData),
  // not as err::internal.
  return at == noPosition ? err::readData : readAt(file, at, length, destination);
}

ErrorCode readTextPayload(DataFile& file, Position position, TextValue& text) {
  std::uint8_t raw[payloadSize::textCount];
  if (ErrorCode code = readPayloadAt(file, position, payloadSize::textCount, raw)) return code;
  std::uint16_t count = decodeTextCount(raw);
  // The count is checked before the units are read, so the second read never writes past the room
  // of text.chars.
  if (count == 0 || count > room::valueText) return err::readData;
  Position at = advance(position, fieldHeaderSize + textOffset::units);
  if (at == noPosition) return err::readData;
  if (ErrorCode code = readAt(file, at, count * encoded::unit, text.chars)) return code;
  if (text.chars[count - 1] != 0) return err::readData;
  // count is set only after the terminator passes the check.
  text.count = count;
  return err::ok;
}

// Without a value, a calendar's time is what a picker offers: now.
void settleCalendar(FieldValue& value) {
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  // A type without a row, or a calendar that holds a value, keeps what was decoded.
  if (row != nullptr && row->shape == ValueShape::Calendar && value.payload.calendar.noValue == 1) resetValue(value);
}

}  // namespace

void decodeWholeEntry(const std::uint8_t* p, FieldValue& value) {
  const std::uint8_t type = decodeEntryValueType(p);
  const std::uint8_t* payload = p + fieldHeaderSize;
  decodeFieldHeader(p, value);
  if (static_cast<ValueType>(type) == ValueType::Text) {
    // Text is not a calendar, so it skips settleCalendar.
    decodeTextUnits(payload, decodeTextCount(payload), value.payload.text);
    return;
  }
  decodeFixedPayload(payload, type, value.payload);
  settleCalendar(value);
}

bool decodeCached(DataFile& file, Position position, FieldValue& value) {
  std::uint32_t available = 0;
  const std::uint8_t* p = cachedBytesAt(file, position, available);
  // value is written only after the entry is accepted whole, so a false return leaves it
  // untouched.
  if (p == nullptr || wholeEntrySize(p, available) == 0) return false;
  decodeWholeEntry(p, value);
  return true;
}

ErrorCode readFieldValue(DataFile& file, Position position, FieldValue& value) {
  if (decodeCached(file, position, value)) return err::ok;
  std::uint8_t header[fieldHeaderSize];
  if (ErrorCode code = readAt(file, position, fieldHeaderSize, header)) return code;
  decodeFieldHeader(header, value);

  const std::uint8_t type = value.valueType;
  const std::uint32_t fixed = fixedPayloadSize(type);
  // A fixed size of 0 marks an unknown ValueType.
  if (fixed == 0) return internalError();
  if (static_cast<ValueType>(type) == ValueType::Text) return readTextPayload(file, position, value.payload.text);
  std::uint8_t raw[payloadSize::calendar];
  // raw is sized for the largest fixed payload, which the assertion checks.
  static_assert(payloadSize::calendar >= payloadSize::number && payloadSize::calendar >= payloadSize::integer);
  if (ErrorCode code = readPayloadAt(file, position, fixed, raw)) return code;
  decodeFixedPayload(raw, type, value.payload);
  settleCalendar(value);
  return err::ok;
}

void resetValue(FieldValue& value) {
  auto& payload = value.payload;
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  // An unknown type leaves the payload as it was.
  if (row == nullptr) return;
  switch (row->shape) {
    case ValueShape::Integer:
      payload.integer = 0;
      break;
    case ValueShape::Real:
      payload.number = 0.0;
      break;
    case ValueShape::Calendar:
      payload.calendar.noValue = 1;
      GetLocalTime(&payload.calendar.time);
      if (row->timeOfDay) {
        setTimeOnlyDate(payload.calendar.time);
      } else {
        clearTimePart(payload.calendar.time);
      }
      break;
    case ValueShape::Text:
      // Example: the empty text has count 1, which holds only the terminator.
      payload.text.count = 1;
      payload.text.chars[0] = 0;
      break;
    case ValueShape::YesNo:
      payload.yesNo = 0;
      break;
  }
}

std::uint32_t storedSize(const FieldValue& value) { return fieldEntrySize(value); }

bool isEmptyValue(const FieldValue& value) {
  const auto& payload = value.payload;
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  if (row == nullptr) return false;
  switch (row->shape) {
    case ValueShape::Integer:
      return payload.integer == 0;
    case ValueShape::Real:
      return payload.number == 0.0;
    case ValueShape::Calendar:
      return payload.calendar.noValue == 1;
    case ValueShape::Text:
      // A calendar counts as empty by its noValue flag alone, whatever its time.
      return payload.text.count <= 1 || payload.text.chars[0] == 0;
    case ValueShape::YesNo:
      return payload.yesNo == 0;
  }
  return false;
}

ErrorCode readRecordHeader(DataFile& file, Position position, RecordHeader& header) {
  std::uint8_t copied[recordHeaderSize];
  std::uint32_t available = 0;
  const std::uint8_t* raw = cachedBytesAt(file, position, available);
  // The cache is used only when it holds all recordHeaderSize bytes; otherwise they are copied
  // through readAt.
  if (raw == nullptr || available < recordHeaderSize) {
    raw = copied;
    if (ErrorCode code = readAt(file, position, recordHeaderSize, copied)) return code;
  }
  header = decodeRecordHeader(raw);
  return err::ok;
}

ErrorCode writeRecordHeader(DataFile& file, Position position, const RecordHeader& header) {
  std::uint8_t raw[recordHeaderSize];
  encodeRecordHeader(header, raw);
  return writeAt(file, position, recordHeaderSize, raw);
}

void setText(FieldValue& value, const char16_t* text) {
  std::uint16_t length = 0;
  // At most room::valueText - 1 units are copied, and longer text is cut off. Example: "abc" gives
  // chars a, b, c, 0 and count 4.
  while (length < room::valueText - 1 && text[length] != 0) {
    value.payload.text.chars[length] = text[length];
    ++length;
  }
  value.payload.text.chars[length] = 0;
  value.payload.text.count = static_cast<std::uint16_t>(length + 1);
}

void clearTimePart(SYSTEMTIME& time) {
  time.wHour = 0;
  time.wMinute = 0;
  time.wSecond = 0;
  time.wMilliseconds = 0;
}

void setTimeOnlyDate(SYSTEMTIME& time) {
  // The hour, minute and second stay as they are.
  time.wYear = 1899;
  time.wMonth = 12;
  time.wDay = 30;
  time.wMilliseconds = 0;
}

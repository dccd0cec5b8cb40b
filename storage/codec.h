// One codec per stored structure: the functions that turn a structure into
// its bytes and back, beside the offsets of storage/format.h. The program's
// readers (cached and uncached), space management, the writer and the tsq
// tool all go through these, so that each structure's byte layout is
// written down once.
//
// Every function works on bytes the caller has already made sure of: a
// decode reads exactly its structure's size (or, for a payload, the size
// fixedPayloadSize and textPayloadSize give), an encode writes exactly that
// many. Bounds, counts and file reads stay with the callers. The functions
// are inline: the entry decoders lie on the path of opening a large file.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "storage/bytes.h"
#include "storage/format.h"

// ---- FieldEntry ------------------------------------------------------------

inline Position decodeEntryNext(const std::uint8_t* from) { return loadU32(from + fieldEntryOffset::next); }
inline std::uint16_t decodeEntryFieldId(const std::uint8_t* from) {
  return loadU16(from + fieldEntryOffset::fieldId);
}
inline std::uint8_t decodeEntryValueType(const std::uint8_t* from) { return from[fieldEntryOffset::valueType]; }
inline void encodeEntryNext(std::uint8_t* to, Position next) { storeU32(to + fieldEntryOffset::next, next); }

// The fieldHeaderSize bytes of an entry's header into value; the payload
// stays as it was.
inline void decodeFieldHeader(const std::uint8_t* from, FieldValue& value) {
  value.next = decodeEntryNext(from);
  value.fieldId = decodeEntryFieldId(from);
  value.valueType = decodeEntryValueType(from);
  value.reserved = from[fieldEntryOffset::reserved];
}

// The header of value's entry; the reserved byte is always written 0.
inline void encodeFieldHeader(const FieldValue& value, std::uint8_t* to) {
  encodeEntryNext(to, value.next);
  storeU16(to + fieldEntryOffset::fieldId, value.fieldId);
  to[fieldEntryOffset::valueType] = value.valueType;
  to[fieldEntryOffset::reserved] = 0;
}

// The payload bytes an entry of the type holds before any text units: the
// whole payload for the fixed types, the count for a Text; 0 for a code
// that is no ValueType.
constexpr std::uint32_t fixedPayloadSize(std::uint8_t valueType) {
  const int row = valueTypeRows.row[valueType];
  return row >= 0 ? valueTypeTable[row].fixedPayload : 0;
}

// Inside a calendar payload: noValue, then the SYSTEMTIME's eight u16s.
namespace calendarOffset {
constexpr std::uint32_t noValue = 0;
constexpr std::uint32_t time = noValue + encoded::u32;
}  // namespace calendarOffset
static_assert(calendarOffset::time + encoded::calendarTime == payloadSize::calendar);
// Inside a Text payload: the count, then count units.
namespace textOffset {
constexpr std::uint32_t count = 0;
constexpr std::uint32_t units = count + payloadSize::textCount;
}  // namespace textOffset

// A Text payload's count (units with the terminator, as stored).
inline std::uint16_t decodeTextCount(const std::uint8_t* payload) { return loadU16(payload + textOffset::count); }

// Whether a Text payload of count units (1..259) ends in its terminator.
inline bool textTerminated(const std::uint8_t* payload, std::uint16_t count) {
  return loadU16(payload + textOffset::units + (count - 1) * encoded::unit) == 0;
}

// A payload of one of the fixed types (not Text) into out.
inline void decodeFixedPayload(const std::uint8_t* from, std::uint8_t valueType, FieldValue::Payload& out) {
  const ValueTypeTraits* row = valueTypeTraits(valueType);
  if (row == nullptr) return;
  switch (row->shape) {
    case ValueShape::Integer:
      out.integer = static_cast<std::int32_t>(loadU32(from));
      break;
    case ValueShape::Real:
      out.number = loadDouble(from);
      break;
    case ValueShape::Calendar:
      out.calendar.noValue = loadU32(from + calendarOffset::noValue);
      static_assert(sizeof(SYSTEMTIME) == encoded::calendarTime);
      std::memcpy(&out.calendar.time, from + calendarOffset::time, sizeof(SYSTEMTIME));
      break;
    case ValueShape::YesNo:
      out.yesNo = from[0];
      break;
    case ValueShape::Text:
      break;
  }
}

// The units of a Text payload of count units into out (count already
// checked against room::valueText).
inline void decodeTextUnits(const std::uint8_t* payload, std::uint16_t count, TextValue& out) {
  std::memcpy(out.chars, payload + textOffset::units, count * encoded::unit);
  out.count = count;
}

// The count a Text is stored with: the in-memory count held to 1..259.
constexpr std::uint16_t storedTextCount(std::uint16_t count) {
  return count < 1 ? 1 : count > room::valueText ? static_cast<std::uint16_t>(room::valueText) : count;
}

// The payload of value by its type: a Text by storedTextCount, its last
// unit always the terminator. Returns the bytes written, 0 for a code that
// is no ValueType (a caller decides what such an entry carries).
inline std::uint32_t encodePayload(const FieldValue& value, std::uint8_t* to) {
  const auto& payload = value.payload;
  const ValueTypeTraits* row = valueTypeTraits(value.valueType);
  if (row == nullptr) return 0;
  switch (row->shape) {
    case ValueShape::Integer:
      storeU32(to, static_cast<std::uint32_t>(payload.integer));
      return payloadSize::integer;
    case ValueShape::Real:
      storeDouble(to, payload.number);
      return payloadSize::number;
    case ValueShape::Calendar: {
      storeU32(to + calendarOffset::noValue, payload.calendar.noValue);
      const SYSTEMTIME& t = payload.calendar.time;
      std::uint8_t* at = to + calendarOffset::time;
      for (WORD w : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) {
        storeU16(at, w);
        at += encoded::u16;
      }
      return payloadSize::calendar;
    }
    case ValueShape::Text: {
      const std::uint16_t count = storedTextCount(payload.text.count);
      storeU16(to + textOffset::count, count);
      std::uint8_t* at = to + textOffset::units;
      for (std::uint16_t i = 0; i + 1 < count; ++i, at += encoded::unit) storeU16(at, payload.text.chars[i]);
      storeU16(at, 0);
      return payloadSize::text(count);
    }
    case ValueShape::YesNo:
      to[0] = payload.yesNo;
      return payloadSize::yesNo;
  }
  return 0;
}

// The bytes encodePayload writes for value.
inline std::uint32_t encodedPayloadSize(const FieldValue& value) {
  return static_cast<ValueType>(value.valueType) == ValueType::Text
             ? payloadSize::text(storedTextCount(value.payload.text.count))
             : fixedPayloadSize(value.valueType);
}

// The stored size of value's entry, header included; an entry of a code
// that is no ValueType is stored with the whole in-memory payload.
inline std::uint32_t fieldEntrySize(const FieldValue& value) {
  return isKnownValueType(value.valueType) ? fieldHeaderSize + encodedPayloadSize(value) : maxFieldValueSize;
}

// The whole entry (fieldEntrySize(value) bytes).
inline void encodeFieldEntryTo(const FieldValue& value, std::uint8_t* to) {
  encodeFieldHeader(value, to);
  if (isKnownValueType(value.valueType)) encodePayload(value, to + fieldHeaderSize);
  else std::memcpy(to + fieldHeaderSize, value.payload.bytes, sizeof value.payload.bytes);
}

// ---- RecordHeader ----------------------------------------------------------

inline RecordHeader decodeRecordHeader(const std::uint8_t* from) {
  return RecordHeader{loadU32(from + recordHeaderOffset::firstField), loadU32(from + recordHeaderOffset::nextRecord),
                      loadU32(from + recordHeaderOffset::flags)};
}
inline void encodeRecordHeader(const RecordHeader& header, std::uint8_t* to) {
  storeU32(to + recordHeaderOffset::firstField, header.firstField);
  storeU32(to + recordHeaderOffset::nextRecord, header.nextRecord);
  storeU32(to + recordHeaderOffset::flags, header.flags);
}

// ---- DataHeader ------------------------------------------------------------

inline DataHeader decodeDataHeader(const std::uint8_t* from) {
  DataHeader header;
  header.recordCount = loadU32(from + dataHeaderOffset::recordCount);
  header.freeList = loadU32(from + dataHeaderOffset::freeList);
  header.firstRecord = loadU32(from + dataHeaderOffset::firstRecord);
  header.sortItem = loadU32(from + dataHeaderOffset::sortItem);
  header.reserved = loadU32(from + dataHeaderOffset::reserved);
  header.smsNumberValue = loadU32(from + dataHeaderOffset::smsNumberValue);
  header.smsMessageValue = loadU32(from + dataHeaderOffset::smsMessageValue);
  return header;
}
inline void encodeDataHeader(const DataHeader& header, std::uint8_t* to) {
  storeU32(to + dataHeaderOffset::recordCount, header.recordCount);
  storeU32(to + dataHeaderOffset::freeList, header.freeList);
  storeU32(to + dataHeaderOffset::firstRecord, header.firstRecord);
  storeU32(to + dataHeaderOffset::sortItem, header.sortItem);
  storeU32(to + dataHeaderOffset::reserved, header.reserved);
  storeU32(to + dataHeaderOffset::smsNumberValue, header.smsNumberValue);
  storeU32(to + dataHeaderOffset::smsMessageValue, header.smsMessageValue);
}

// ---- FreeBlock -------------------------------------------------------------

inline FreeBlock decodeFreeBlock(const std::uint8_t* from) {
  return FreeBlock{loadU32(from + freeBlockOffset::next), loadU32(from + freeBlockOffset::size)};
}
inline void encodeFreeBlock(const FreeBlock& block, std::uint8_t* to) {
  storeU32(to + freeBlockOffset::next, block.next);
  storeU32(to + freeBlockOffset::size, block.size);
}

// ---- LayoutItem ------------------------------------------------------------
//
// An item is its caption (a text8), a fixed head, its kind's data and a
// fixed place. The texts and the kind data vary in length; the two fixed
// parts are coded here.

struct ItemHead {
  std::uint8_t valueType = 0;
  std::uint16_t fieldId = 0xFFFF;
  COLORREF colour = 0xFFFFFFFF;
  std::uint8_t kind = 0;
};
inline void encodeItemHead(const ItemHead& head, std::uint8_t* to) {
  to[itemHeadOffset::valueType] = head.valueType;
  storeU16(to + itemHeadOffset::fieldId, head.fieldId);
  storeU32(to + itemHeadOffset::colour, head.colour);
  to[itemHeadOffset::kind] = head.kind;
}
inline ItemHead decodeItemHead(const std::uint8_t* from) {
  return ItemHead{from[itemHeadOffset::valueType], loadU16(from + itemHeadOffset::fieldId),
                  loadU32(from + itemHeadOffset::colour), from[itemHeadOffset::kind]};
}

struct ItemPlace {
  std::int32_t row = 0;
  std::int32_t left = 0;
  std::int32_t width = 0;
};
inline void encodeItemPlace(const ItemPlace& place, std::uint8_t* to) {
  storeU32(to + itemPlaceOffset::row, static_cast<std::uint32_t>(place.row));
  storeU32(to + itemPlaceOffset::left, static_cast<std::uint32_t>(place.left));
  storeU32(to + itemPlaceOffset::width, static_cast<std::uint32_t>(place.width));
}
inline ItemPlace decodeItemPlace(const std::uint8_t* from) {
  return ItemPlace{static_cast<std::int32_t>(loadU32(from + itemPlaceOffset::row)),
                   static_cast<std::int32_t>(loadU32(from + itemPlaceOffset::left)),
                   static_cast<std::int32_t>(loadU32(from + itemPlaceOffset::width))};
}

// ---- SearchCriterion -------------------------------------------------------
//
// Its head, then a constant coded as a FieldEntry's payload (nothing for a
// code that is no ValueType).

inline void encodeCriterionHead(const SearchCriterion& criterion, std::uint8_t* to) {
  storeU32(to + criterionOffset::item, criterion.item);
  to[criterionOffset::op] = criterion.op;
  to[criterionOffset::valueType] = criterion.value.valueType;
}
// The head into criterion (its constant's payload stays as it was).
inline void decodeCriterionHead(const std::uint8_t* from, SearchCriterion& criterion) {
  criterion.item = loadU32(from + criterionOffset::item);
  criterion.op = from[criterionOffset::op];
  criterion.value.valueType = from[criterionOffset::valueType];
}

/*
 * Builds a whole database file image in memory: the file header, the layout items, then the data
 * area. Out appends little-endian fields to one growing byte vector; writeHeader and writeItem
 * fill the front, and encodeDataArea lays out the data area through startDataArea,
 * appendPackedRecord for each record in order, and finishDataArea last. Each record is written as
 * its header followed directly by its field entries, every entry's next naming the one behind it.
 * Texts, choices, criteria, expressions and items over the format's limits are cut, not refused.
 */
#include "storage/writer.h"

#include <algorithm>

#include "storage/record_bytes.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/primitives.h"

namespace {

// Appends little-endian fields to a growing file image.
struct Out {
  std::vector<std::uint8_t>& bytes;

  void u8(std::uint8_t v) { bytes.push_back(v); }
  // Each field grows the buffer first and stores into the new tail:
  // inserting from a small local array trips GCC's stringop-overflow
  // analysis at -O3, a false positive inside std::vector.
  std::uint8_t* grow(std::size_t length) {
    const std::size_t at = bytes.size();
    bytes.resize(at + length);
    // The pointer holds only until the next field grows bytes again, since resize may move the
    // storage; every caller stores into it at once.
    return bytes.data() + at;
  }
  void u16(std::uint16_t v) { storeU16(grow(encoded::u16), v); }
  void u32(std::uint32_t v) { storeU32(grow(encoded::u32), v); }
  void raw(const void* data, std::size_t length) {
    auto p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
  }
  void units(const char16_t* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) u16(text[i]);
  }
  // A text8 holds at most 254 characters; longer texts are cut there.
  void text8(const std::u16string& text) {
    std::size_t length = std::min<std::size_t>(text.size(), encoded::maxText8Characters);
    // The length byte counts the terminating zero: "Hi" writes 3, two units, then a zero unit, 7
    // bytes in all.
    u8(static_cast<std::uint8_t>(length + 1));
    units(text.data(), length);
    u16(0);
  }
  void scrambledText8(const std::u16string& text) {
    std::size_t length = std::min<std::size_t>(text.size(), encoded::maxText8Characters);
    // The zero is scrambled with the text, and the length byte again counts it; terminated never
    // exceeds maxText8Characters + 1 units, the size of scrambled.
    std::u16string terminated = text.substr(0, length);
    terminated.push_back(0);
    std::uint16_t scrambled[encoded::maxText8Characters + 1];
    scramble(terminated.data(), scrambled, static_cast<int>(terminated.size()));
    u8(static_cast<std::uint8_t>(terminated.size()));
    for (std::size_t i = 0; i < terminated.size(); ++i) u16(scrambled[i]);
  }
};

void writeCriterion(Out& out, const SearchCriterion& criterion) {
  encodeCriterionHead(criterion, out.grow(criterionHeadSize));
  // A constant of a code that is no ValueType carries nothing.
  encodePayload(criterion.value, out.grow(encodedPayloadSize(criterion.value)));
}

void writeItem(Out& out, const ItemImage& item) {
  out.text8(item.caption);
  encodeItemHead(ItemHead{item.valueType, item.fieldId, item.colour, item.kind}, out.grow(itemHeadSize));
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      out.u8(item.numericInput);
      break;
    case ItemKind::PickList: {
      // Choices past maxChoices are dropped, so the count byte always matches the texts that
      // follow.
      std::size_t count = std::min<std::size_t>(item.choices.size(), maxChoices);
      out.u8(static_cast<std::uint8_t>(count));
      for (std::size_t i = 0; i < count; ++i) out.text8(item.choices[i]);
      break;
    }
    case ItemKind::Calculated: {
      // The expression is cut to maxExpressionBytes and stored as raw bytes behind its 16-bit
      // length.
      std::size_t length = std::min<std::size_t>(item.expression.size(), maxExpressionBytes);
      out.u16(static_cast<std::uint16_t>(length));
      out.raw(item.expression.data(), length);
      out.u8(item.decimalPlaces);
      break;
    }
    case ItemKind::GoToButton:
      out.u32(item.target);
      break;
    case ItemKind::SearchButton: {
      std::size_t count = std::min<std::size_t>(item.criteria.size(), maxCriteria);
      out.u8(static_cast<std::uint8_t>(count));
      for (std::size_t i = 0; i < count; ++i) writeCriterion(out, item.criteria[i]);
      out.u8(item.matchAll);
      break;
    }
    case ItemKind::SmsButton:
      out.u32(item.sms.phoneItem);
      out.u32(item.sms.messageItem);
      break;
    case ItemKind::Label:
    case ItemKind::CheckBox:
      break;
  }
  // The place comes after the kind's own fields, whatever the kind.
  encodeItemPlace(ItemPlace{item.row, item.left, item.width}, out.grow(itemPlaceSize));
}

void writeHeader(Out& out, const HeaderImage& header, std::size_t itemCount) {
  // formatVersion is written whatever the image holds; the reserved fields are carried through as
  // given.
  out.u32(formatVersion);
  out.u32(header.reserved2);
  out.text8(header.headerText);
  out.u32(header.reserved4);
  out.scrambledText8(header.password);
  out.text8(header.mailSubject);
  out.text8(header.mailRecipient);
  out.u8(header.reserved8);
  out.u8(header.readOnly);
  out.u32(header.backgroundColour);
  out.u32(header.reserved11);
  // The capped count, so it matches the items encodeDatabase writes.
  out.u32(static_cast<std::uint32_t>(itemCount));
  out.u32(header.reserved13);
}

// Builds a remembered SMS text as a lone Text entry: no next entry and field id 0.
FieldValue standaloneText(const std::u16string& text) {
  FieldValue value;
  value.next = noPosition;
  value.fieldId = 0;
  value.valueType = static_cast<std::uint8_t>(ValueType::Text);
  setText(value, text.c_str());
  return value;
}

}  // namespace

std::vector<std::uint8_t> encodeFieldEntry(const FieldValue& value) {
  std::vector<std::uint8_t> bytes(fieldEntrySize(value));
  encodeFieldEntryTo(value, bytes.data());
  return bytes;
}

void appendRecord(std::vector<std::uint8_t>& bytes, const RecordImage& record, Position at, Position nextRecord) {
  Out out{bytes};
  // Entries start right behind the record header; positions are offsets in the data area, whose
  // DataHeader sits at 0.
  Position firstField = record.values.empty() ? noPosition : at + recordHeaderSize;
  encodeRecordHeader(RecordHeader{firstField, nextRecord, record.flags}, out.grow(recordHeaderSize));
  Position entryAt = firstField;
  for (std::size_t v = 0; v < record.values.size(); ++v) {
    FieldValue entry = record.values[v];
    const std::uint32_t size = fieldEntrySize(entry);
    // entryAt moves past this entry before next is set, so next names the following entry: with
    // entries of 10 and 14 bytes from p, the first's next is p + 10 and the last's is noPosition.
    entryAt += size;
    entry.next = v + 1 < record.values.size() ? entryAt : noPosition;
    encodeFieldEntryTo(entry, out.grow(size));
  }
}

void startDataArea(PackedData& data, std::uint32_t sortItem, std::uint32_t reserved) {
  data = PackedData{};
  DataHeader header;  // no records, no free blocks, no SMS texts
  header.sortItem = sortItem;
  header.reserved = reserved;
  data.bytes.resize(dataHeaderSize);
  encodeDataHeader(header, data.bytes.data());
}

void appendPackedRecord(PackedData& data, const RecordImage& record) {
  // The record lands at the current end of the area.
  const auto at = static_cast<Position>(data.bytes.size());
  // The previous record, or the DataHeader for the first, leads to it.
  storeU32(data.bytes.data() + (data.lastRecord == noPosition ? dataHeaderOffset::firstRecord
                                                               : data.lastRecord + recordHeaderOffset::nextRecord),
           at);
  // Its own next stays noPosition until a later record is appended and patches it.
  appendRecord(data.bytes, record, at, noPosition);
  data.lastRecord = at;
  // recordCount is stored on each append, so the header matches the chain after every call.
  storeU32(data.bytes.data() + dataHeaderOffset::recordCount, ++data.recordCount);
}

void finishDataArea(PackedData& data, const std::u16string& smsNumber, const std::u16string& smsMessage) {
  for (auto [text, headerField] : {std::pair{&smsNumber, dataHeaderOffset::smsNumberValue},
                                   std::pair{&smsMessage, dataHeaderOffset::smsMessageValue}}) {
    // An empty text leaves its header field as startDataArea set it.
    if (text->empty()) continue;
    // The header field gets the entry's position before the entry is appended there.
    storeU32(data.bytes.data() + headerField, static_cast<Position>(data.bytes.size()));
    std::vector<std::uint8_t> entry = encodeFieldEntry(standaloneText(*text));
    data.bytes.insert(data.bytes.end(), entry.begin(), entry.end());
  }
}

std::vector<std::uint8_t> encodeDataArea(const DatabaseImage& image) {
  PackedData data;
  startDataArea(data, image.sortItem, image.dataReserved);
  for (const RecordImage& record : image.records) appendPackedRecord(data, record);
  finishDataArea(data, image.smsNumber, image.smsMessage);
  // finishDataArea comes after all records, so the remembered texts follow the last record.
  return std::move(data.bytes);
}

std::vector<std::uint8_t> encodeDatabase(const DatabaseImage& image) {
  std::vector<std::uint8_t> bytes;
  Out out{bytes};
  // Items past maxItems are dropped.
  std::size_t itemCount = std::min<std::size_t>(image.items.size(), maxItems);
  writeHeader(out, image.header, itemCount);
  for (std::size_t i = 0; i < itemCount; ++i) writeItem(out, image.items[i]);
  // The data area's positions count from its own start, so it is encoded on its own and copied in
  // directly behind the items.
  std::vector<std::uint8_t> data = encodeDataArea(image);
  out.raw(data.data(), data.size());
  return bytes;
}

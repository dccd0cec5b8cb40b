/*
 * Reads a file's header and form layout into a Layout, in file order: version, reserved words and
 * texts, the scrambled password (confirmed through the caller's callback), mail texts and flags,
 * the item count, then each item. Each item is its caption, a fixed head, data that depends on its
 * kind, and its place on the form. Only after every item is read are the stored cross-item indexes
 * checked, because a button may name an item that comes later. readLayout is the entry point: only
 * a plain read failure resets the header fields, so a caller can tell it apart from a newer
 * version or a refused password.
 */
#include "storage/layout.h"

#include <cstring>

#include "storage/record_bytes.h"
#include "storage/codec.h"
#include "storage/primitives.h"

namespace {

// Reads one search constant of the stored valueType into value's payload.
bool readConstant(HANDLE file, FieldValue& value) {
  auto& payload = value.payload;
  if (static_cast<ValueType>(value.valueType) == ValueType::Text) {
    // readUnits has made sure the text ends in a zero unit within its count, so the scan below
    // stops inside the buffer.
    if (!readText16(file, payload.text.chars, room::criterionText)) return false;
    std::uint16_t count = 0;
    while (payload.text.chars[count] != 0) ++count;
    // The count includes the terminator: a stored "ab" gives 2 from the loop and 3 here.
    payload.text.count = static_cast<std::uint16_t>(count + 1);
    return true;
  }
  const std::uint32_t size = fixedPayloadSize(value.valueType);
  if (size == 0) return true;  // any other type carries no constant
  // One buffer serves every fixed-size payload; the assert keeps it at least as large as the
  // number and integer payloads.
  std::uint8_t raw[payloadSize::calendar];
  static_assert(payloadSize::calendar >= payloadSize::number && payloadSize::calendar >= payloadSize::integer);
  if (!readBytes(file, raw, size)) return false;
  decodeFixedPayload(raw, value.valueType, payload);
  return true;
}

bool readSearchData(HANDLE file, SearchData& search) {
  // The count is refused before any criterion is written, so the loop below stays inside criteria.
  if (!readU8(file, search.criterionCount) || search.criterionCount > maxCriteria) return false;
  for (int i = 0; i < search.criterionCount; ++i) {
    SearchCriterion& criterion = search.criteria[i];
    // Clears what an earlier file left in this slot, since criteria are reused across opens.
    criterion.value = FieldValue{};
    std::uint8_t head[criterionHeadSize];
    if (!readBytes(file, head, criterionHeadSize)) return false;
    decodeCriterionHead(head, criterion);
    // readConstant goes by criterion.value.valueType, so the head must be decoded first.
    if (!readConstant(file, criterion.value)) return false;
  }
  return readU8(file, search.matchAll);
}

bool readKindData(HANDLE file, LayoutItem& item) {
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      return readU8(file, item.numericInput);
    case ItemKind::PickList: {
      if (!readU8(file, item.pickList.choiceCount)) return false;
      for (int i = 0; i < item.pickList.choiceCount; ++i) {
        if (!readText8(file, item.pickList.choices[i], room::choice)) return false;
      }
      return true;
    }
    case ItemKind::Calculated:
      // readBlob16 refuses a stored length above maxExpressionBytes before reading any bytes.
      return readBlob16(file, item.calculated.expressionLength, item.calculated.expression,
                        maxExpressionBytes) &&
             readU8(file, item.calculated.decimalPlaces);
    case ItemKind::GoToButton:
      // The target is only checked against the item count by indexesSound, once all items are
      // read.
      return readU32(file, item.target);
    case ItemKind::SearchButton:
      return readSearchData(file, item.search);
    case ItemKind::SmsButton:
      return readU32(file, item.sms.phoneItem) && readU32(file, item.sms.messageItem);
    case ItemKind::Label:
    case ItemKind::CheckBox:
      return true;
  }
  return true;  // an unknown kind carries no data; the form refuses to show it
}

bool readItem(HANDLE file, LayoutItem& item) {
  std::uint8_t head[itemHeadSize];
  // On disk the caption comes before the fixed head, and the kind data and place follow the head.
  if (!readText8(file, item.caption, room::caption) || !readBytes(file, head, itemHeadSize)) return false;
  const ItemHead decoded = decodeItemHead(head);
  item.valueType = decoded.valueType;
  item.fieldId = decoded.fieldId;
  item.colour = decoded.colour;
  item.kind = decoded.kind;
  // Every kind-specific field is zeroed before readKindData fills only its own kind, so a reused
  // item never keeps another kind's data.
  item.numericInput = 0;
  item.pickList.choiceCount = 0;
  item.calculated.expressionLength = 0;
  item.calculated.decimalPlaces = 0;
  item.target = 0;
  item.search.criterionCount = 0;
  item.search.matchAll = 0;
  item.sms = SmsItems{};
  std::uint8_t place[itemPlaceSize];
  if (!readKindData(file, item) || !readBytes(file, place, itemPlaceSize)) return false;
  const ItemPlace placed = decodeItemPlace(place);
  item.row = placed.row;
  item.left = placed.left;
  item.width = placed.width;
  return true;
}

// Indexes stored in the layout are used as array indexes later: every one
// must name an item of this layout (or be one of its "none" values).
bool indexesSound(const Layout& layout) {
  auto count = static_cast<std::uint32_t>(layout.itemCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    const LayoutItem& item = layout.items[i];
    switch (static_cast<ItemKind>(item.kind)) {
      case ItemKind::GoToButton:
        // A go-to target has no "none" value, so every target must be an item of this layout.
        if (item.target >= count) return false;
        break;
      case ItemKind::SmsButton:
        if (item.sms.phoneItem != noItem && item.sms.phoneItem >= count) return false;
        if (item.sms.messageItem != noItem && item.sms.messageItem >= count) return false;
        break;
      case ItemKind::SearchButton:
        for (int c = 0; c < item.search.criterionCount; ++c) {
          const SearchCriterion& criterion = item.search.criteria[c];
          // The valueType is only looked up for an index inside the layout; otherwise 0 is passed
          // and criterionFault decides on the index alone.
          const std::uint8_t itemType = criterion.item < count ? layout.items[criterion.item].valueType : 0;
          if (criterionFault(criterion.op, criterion.item, count, itemType) != CriterionFault::None) return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

ErrorCode readHeaderAndItems(HANDLE file, Layout& layout, PasswordCheck checkPassword, void* context) {
  std::uint32_t version = 0;
  // A version of 0 is treated as unreadable data rather than as an old format.
  if (!readU32(file, version) || version == 0) return err::readData;
  if (version > formatVersion) return err::newerVersion;

  if (!readU32(file, layout.stored.field2)) return err::readData;
  layout.reserved2 = 0;
  if (!readText8(file, layout.headerText, room::headerText) || !readU32(file, layout.stored.field4) ||
      !readScrambledText8(file, layout.password, room::password)) {
    return err::readData;
  }

  // An empty password means the file is unprotected; a set one needs a callback that confirms it,
  // and a refused one is cleared so it does not stay in memory.
  if (layout.password[0] != 0 && (checkPassword == nullptr || !checkPassword(context, layout.password))) {
    layout.password[0] = 0;
    return err::wrongPassword;
  }

  std::uint32_t itemCount = 0;
  if (!readText8(file, layout.mailSubject, room::mailSubject) ||
      !readText8(file, layout.mailRecipient, room::mailRecipient) || !readU8(file, layout.reserved8) ||
      !readU8(file, layout.readOnly) || !readU32(file, layout.backgroundColour) ||
      !readU32(file, layout.stored.field11) || !readU32(file, itemCount) || !readU32(file, layout.stored.field13)) {
    return err::readData;
  }
  layout.reserved11 = 0;

  // The stored count is read as signed: 0xFFFFFFFF becomes -1 and, being below 1, gives 0 items.
  auto signedCount = static_cast<std::int32_t>(itemCount);
  if (signedCount > maxItems) return err::readData;
  layout.itemCount = signedCount < 1 ? 0 : signedCount;

  for (std::int32_t i = 0; i < layout.itemCount; ++i) {
    if (!readItem(file, layout.items[i])) return err::readData;
  }
  // Runs after all items are read, because an index may name a later item.
  if (!indexesSound(layout)) return err::readData;
  return err::ok;
}

}  // namespace

CriterionFault criterionFault(std::uint8_t operation, std::uint32_t item, std::uint32_t itemCount, std::uint8_t itemValueType) {
  // Operators must lie in op::equal..op::contains.
  if (operation < op::equal || operation > op::contains) return CriterionFault::Operator;
  // anyTextItem is tested before the range check, so it is not refused as an Item fault. For
  // example, contains gives None, and equal gives AnyItemNeedsContains.
  if (item == anyTextItem)
    return operation == op::contains ? CriterionFault::None : CriterionFault::AnyItemNeedsContains;
  if (item >= itemCount) return CriterionFault::Item;
  // itemValueType is only consulted once the item is known to be inside the layout.
  if (operation == op::contains && itemValueType != static_cast<std::uint8_t>(ValueType::Text))
    return CriterionFault::ContainsNeedsText;
  return CriterionFault::None;
}

void resetHeaderFields(Layout& layout) {
  layout.headerText[0] = 0;
  layout.mailSubject[0] = 0;
  layout.mailRecipient[0] = 0;
  // A password read before the failure is not kept either.
  layout.password[0] = 0;
  layout.reserved2 = 0;
  layout.reserved8 = 0;
  layout.reserved11 = 0;
  layout.stored = Layout::StoredWords{};
  layout.itemCount = 0;
  // Restores the same default background as a freshly built Layout.
  layout.backgroundColour = 0xFFFFFF;
  layout.readOnly = 0;
}

ErrorCode readLayout(HANDLE file, Layout& layout, PasswordCheck checkPassword, void* context) {
  ErrorCode code = readHeaderAndItems(file, layout, checkPassword, context);
  // newerVersion stops before any field is read, and wrongPassword has already cleared the
  // password, so only readData needs the reset.
  if (code == err::readData) resetHeaderFields(layout);
  return code;
}

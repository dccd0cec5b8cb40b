/*
 * Picks the phone-number field to call in the current record and passes its number to the shell as
 * a TEL: request. A phone-number field is a Text Field typed on the keypad. dialCurrentRecord
 * checks every layout item and takes the focused such field, else the first one holding a number.
 * It formats the value with the same formatter that holdsNumber uses.
 */
#include "commands/dial.h"

#include <algorithm>

#include "storage/checks.h"
#include "views/database.h"
#include "storage/format.h"
#include "views/form.h"
#include "views/values.h"

namespace {

constexpr std::size_t maxDialLength = 80;
constexpr char16_t telPrefix[] = u"TEL:";
constexpr std::size_t telPrefixLength = 4;

bool isFieldType(std::uint8_t type) {
  // Any known value type except YesNo is a valid Field type here.
  return isKnownValueType(type) && static_cast<ValueType>(type) != ValueType::YesNo;
}

bool isPhoneNumberItem(const LayoutItem& item) {
  return static_cast<ItemKind>(item.kind) == ItemKind::Field &&
         static_cast<ValueType>(item.valueType) == ValueType::Text && item.numericInput != 0;
}

bool holdsNumber(const FieldValue& value) {
  char16_t number[formatBufferSize] = {};
  formatValue(number, value);
  for (int i = 0; i < formatBufferSize && number[i] != 0; ++i)
    if (number[i] != u' ') return true;
  return false;
}

}  // namespace

ErrorCode dialCurrentRecord(Database& db) {
  if (db.screen == Screen::Editing || db.screen == Screen::Catalogue) return internalError();
  if (db.store.current.currentEntry == -1) return err::noPhoneNumber;
  if (db.screen == Screen::ListView) {
    ErrorCode code = selectListedRecord(db);
    if (code != err::ok) return code;
  }
  // The focused phone-number field is called, else the first that holds a
  // number; an empty one (or one of spaces only) is no number to call.
  const HWND focus = GetFocus();
  const Layout& layout = db.store.layout;
  std::int32_t chosen = -1;
  bool focused = false;
  for (std::int32_t i = 0; i < layout.itemCount; ++i) {
    const LayoutItem& item = layout.items[i];
    // Every item is checked, even after a field was chosen, so a layout with an item the form
    // cannot show is refused whatever was found.
    if (!isKnownItemKind(item.kind)) return internalError();
    if (static_cast<ItemKind>(item.kind) == ItemKind::Field && !isFieldType(item.valueType)) return internalError();
    // Once the focused field is found, no later field replaces it.
    if (!isPhoneNumberItem(item) || focused) continue;
    if (focus != nullptr && db.ui.items[i].control == focus) {
      chosen = i;
      focused = true;
    } else if (chosen < 0 && holdsNumber(db.store.current.value[i])) {
      chosen = i;
    }
  }
  // A focused field that is empty wins over a filled one and gives err::noPhoneNumber: focus on
  // empty item 4 while item 2 holds a number chooses 4 and places no call.
  if (chosen < 0 || !holdsNumber(db.store.current.value[chosen])) return err::noPhoneNumber;

  char16_t number[formatBufferSize] = {};
  formatValue(number, db.store.current.value[chosen]);
  // Cut to 80 characters, the most dialNumber copies.
  number[maxDialLength] = 0;
  dialNumber(number);
  return err::ok;
}

void dialNumber(const char16_t* number) {
  // 4 + 80 + 1 = 85 zeroed characters, so the request always ends in a terminator after at most 80
  // number characters.
  char16_t request[telPrefixLength + maxDialLength + 1] = {};
  std::copy(telPrefix, telPrefix + telPrefixLength, request);
  std::size_t length = 0;
  while (length < maxDialLength && number[length] != 0) ++length;
  std::copy(number, number + length, request + telPrefixLength);

  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // With SEE_MASK_FLAG_NO_UI the shell shows no error dialog when it cannot open the request.
  execute.fMask = SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = u"open";
  execute.lpFile = request;
  execute.nShow = SW_SHOW;
  // Whether a call was placed is the dialler's business.
  ShellExecuteExW(&execute);
}

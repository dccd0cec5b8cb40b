#include "views/commit.h"

#include <string_view>
#include <vector>

#include "records/current_record.h"
#include "records/encoding.h"
#include "records/record_store.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/values.h"

namespace {

constexpr int controlTextRoom = 1024;

// Reads one item's control into fresh. hasValue is false for items that
// hold no value, for a pick list the user did not touch that has a stored
// text, and for a field whose text is still the stored value's: they keep
// what is stored.
ErrorCode readControl(const LayoutItem& item, const FieldValue& stored, Position storedPosition,
                      const ItemControls& controls, FieldValue& fresh, bool& hasValue) {
  hasValue = true;
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Label:
    case ItemKind::Calculated:
    case ItemKind::GoToButton:
    case ItemKind::SearchButton:
    case ItemKind::SmsButton:
      hasValue = false;
      return err::ok;
    case ItemKind::CheckBox:
      fresh.payload.yesNo = SendMessageW(controls.control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      return err::ok;
    case ItemKind::PickList: {
      // An untouched pick list keeps the text the record stores (which may
      // match no choice); a record that stores none takes the choice shown.
      if (!controls.selectionChanged && storedPosition != noPosition) {
        hasValue = false;
        return err::ok;
      }
      WCHAR text[room::valueText] = {};
      LRESULT row = SendMessageW(controls.control, LB_GETCURSEL, 0, 0);
      if (row != LB_ERR) {
        LRESULT length = SendMessageW(controls.control, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        if (length < 0 || length >= room::valueText) return internalError();
        SendMessageW(controls.control, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
      }
      setText(fresh, text);
      return err::ok;
    }
    case ItemKind::Field: {
      auto type = static_cast<ValueType>(item.valueType);
      if (type == ValueType::Date || type == ValueType::Time) {
        SYSTEMTIME shown{};
        LRESULT answer = SendMessageW(controls.control, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
        if (answer == GDT_ERROR) {
          // A part typed half way (the year 202) is no date: storing what
          // the picker would make of it stores another date than the one shown.
          SetFocus(controls.control);
          return err::conversion;
        }
        fresh.payload.calendar.time = shown;
        fresh.payload.calendar.noValue = answer == GDT_NONE ? 1 : 0;
        return err::ok;
      }
      if (type == ValueType::Integer || type == ValueType::Number || type == ValueType::Currency ||
          type == ValueType::Text) {
        WCHAR text[controlTextRoom] = {};
        GetWindowTextW(controls.control, text, controlTextRoom);
        // A text the user left as it was shown keeps the stored value: its
        // text form (six decimals, two for money) may be less than it holds.
        char16_t shown[formatBufferSize];
        if (formatValue(shown, stored) && std::u16string_view(shown) == std::u16string_view(text)) {
          hasValue = false;
          return err::ok;
        }
        if (!parseValue(fresh, text, item.valueType, item.fieldId, stored.next)) {
          // The user is taken to what must be corrected.
          SetFocus(controls.control);
          return err::conversion;
        }
        return err::ok;
      }
      return internalError();
    }
    default:
      return internalError();
  }
}

}  // namespace

ErrorCode commitRecord(Database& db, int allowReorder) {
  db.ui.conversionItem = -1;
  // The ListView never holds a new record's edits: editing happens on the
  // Editing screen, and leaving it commits. Refused before anything is written.
  if (db.screen == Screen::ListView && db.store.current.currentRecord == noPosition && isModified(db.store) &&
      !db.store.layout.readOnly &&
      db.store.layout.itemCount > 0)
    return internalError();
  Store& store = db.store;
  const Placement placement = allowReorder == 1 ? Placement::MayMove : Placement::StaysInPlace;
  if (!currentRecordPending(store)) return saveCurrentRecord(store, {}, placement);
  // What each control shows, read from the last item to the first: the
  // first that does not convert (the lowest on the form) is the one the
  // user is taken to. A control that still shows the stored value keeps it.
  const CurrentRecord& current = store.current;
  std::vector<FieldValue> values(current.value, current.value + store.layout.itemCount);
  for (std::int32_t i = store.layout.itemCount - 1; i >= 0; --i) {
    FieldValue fresh = current.value[i];
    bool hasValue = false;
    if (ErrorCode code = readControl(store.layout.items[i], current.value[i], current.valuePosition[i], db.ui.items[i],
                                     fresh, hasValue)) {
      if (code == err::conversion) db.ui.conversionItem = i;
      return code;
    }
    if (hasValue) values[static_cast<std::size_t>(i)] = fresh;
  }
  return saveCurrentRecord(store, values, placement);
}

// A Field: a value edited in its type's control (views/values.h), an edit
// box or a date or time picker; a YesNo has no Field.
#include <string_view>

#include "storage/checks.h"
#include "storage/record_bytes.h"
#include "views/control_behaviour.h"
#include "views/database.h"
#include "views/form.h"
#include "views/item_kinds.h"
#include "views/values.h"

namespace {

constexpr int controlTextRoom = 1024;

void setNumericMode(HWND edit) { SendMessageW(edit, EM_SETINPUTMODE, 0, IM_NUMBERS); }

// Puts a date or time picker into its none state, showing `now` when the
// user switches it on.
void setPickerEmpty(HWND picker, bool isTime) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (isTime) {
    setTimeOnlyDate(now);
  } else {
    clearTimePart(now);
  }
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, reinterpret_cast<LPARAM>(&now));
}

void showZero(HWND edit, std::uint8_t valueType) {
  FieldValue zero{};
  zero.valueType = valueType;
  resetValue(zero);
  char16_t text[formatBufferSize];
  formatValue(text, zero);
  SetWindowTextW(edit, text);
}

}  // namespace

ErrorCode createField(Database& db, HWND owner, const LayoutItem& item, ItemControls& controls,
                      const ControlPlace& place) {
  const ValueTypeControl* row = valueTypeControl(item.valueType);
  if (row == nullptr || row->input == ValueInput::CheckBox) return internalError();
  auto type = static_cast<ValueType>(item.valueType);
  controls.control = createItemWindow(db, owner, row->className, u"", row->style, place);
  if (controls.control == nullptr) return err::ok;
  if (row->input == ValueInput::Picker) {
    subclassControl(controls.control, datePickerProc, db.ui.savedProcs.datePicker);
    setPickerEmpty(controls.control, traitsOf(type).timeOfDay);
    return err::ok;
  }
  if (type != ValueType::Text) showZero(controls.control, item.valueType);
  SendMessageW(controls.control, EM_LIMITTEXT, 255, 0);
  if (type != ValueType::Text || item.numericInput != 0) setNumericMode(controls.control);
  subclassControl(controls.control, editProc, db.ui.savedProcs.edit);
  return err::ok;
}

ErrorCode showField(const LayoutItem& item, const FieldValue& value, Position, ItemControls& controls) {
  const ValueTypeControl* row = valueTypeControl(item.valueType);
  if (row != nullptr && row->input == ValueInput::Picker) {
    showCalendarValue(value, controls.control);
  } else if (row != nullptr && row->input == ValueInput::Edit) {
    char16_t text[formatBufferSize];
    if (!formatValue(text, value)) return err::conversion;
    SetWindowTextW(controls.control, text);
  } else {
    return internalError();
  }
  return err::ok;
}

ErrorCode readField(const LayoutItem& item, const FieldValue& stored, Position, const ItemControls& controls,
                    FieldValue& fresh, bool& hasValue) {
  hasValue = true;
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

void clearField(const LayoutItem& item, ItemControls& controls) {
  const ValueTypeControl* row = valueTypeControl(item.valueType);
  if (row != nullptr && row->input == ValueInput::Picker) {
    setPickerEmpty(controls.control, traitsOf(static_cast<ValueType>(item.valueType)).timeOfDay);
  } else if (isNumericType(item.valueType)) {
    showZero(controls.control, item.valueType);
  } else {
    SetWindowTextW(controls.control, u"");
  }
}

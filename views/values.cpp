#include "views/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "records/money_text.h"
#include "storage/checks.h"
#include "views/window_styles.h"

namespace {

// Copies a printed ASCII number into the UTF-16 buffer.
void widen(char16_t* buffer, const char* text) {
  int i = 0;
  for (; text[i] != 0 && i < formatBufferSize - 1; ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[i] = 0;
}

// "%lf" of value; 1024 bytes hold the longest fixed form of a double.
void printFixed(char16_t* buffer, double value) {
  char printed[formatBufferSize];
  std::snprintf(printed, sizeof printed, "%lf", value);
  widen(buffer, printed);
}

void formatCurrency(char16_t* buffer, double value) {
  // The one text of an amount, shared with tsq's dump and export.
  widen(buffer, currencyText(value).c_str());
  localizeDecimalPoint(buffer);
}

void formatCalendar(char16_t* buffer, const CalendarValue& calendar, bool date) {
  buffer[0] = 0;
  if (calendar.noValue == 1) return;
  int written = date ? GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &calendar.time, nullptr, buffer,
                                      formatBufferSize)
                     : GetTimeFormatW(0, 0, &calendar.time, nullptr, buffer, formatBufferSize);
  // A date the platform cannot render (month 13) shows as nothing.
  if (written <= 0) buffer[0] = 0;
  buffer[formatBufferSize - 1] = 0;
}

// The shared scanner of Integer, Number and Currency texts: leading spaces,
// an optional "-", digits with at most one decimal separator (none for an
// Integer, at most two decimals for a Currency), nothing else. The value is
// the double nearest to the decimal text, so that "56.16" is stored as the
// same 56.16 that a definition or an import stores.
bool scanNumber(const char16_t* text, ValueType type, double& result) {
  char16_t separator = decimalSeparator();
  if (separator == 0) separator = u'.';
  const char16_t* p = text;
  while (*p == u' ') ++p;
  double sign = 1.0;
  if (*p == u'-') {
    sign = -1.0;
    ++p;
  }
  // The digits in the form from_chars reads: the separator becomes ".".
  std::string digits;
  int fraction = -1;  // -1: no separator seen; else digits after it
  for (; *p != 0; ++p) {
    if (*p == separator) {
      if (fraction >= 0 || type == ValueType::Integer) return false;
      fraction = 0;
      digits.push_back('.');
    } else if (*p >= u'0' && *p <= u'9') {
      if (fraction >= 0) {
        if (type == ValueType::Currency && fraction == 2) return false;
        ++fraction;
      }
      digits.push_back(static_cast<char>(*p));
    } else {
      return false;
    }
  }
  // An empty text, spaces or a lone "-" are zero; so are "." and "-.".
  if (digits.find_first_of("0123456789") == std::string::npos) {
    result = sign * 0.0;
    return true;
  }
  if (digits.front() == '.') digits.insert(digits.begin(), '0');
  if (digits.back() == '.') digits.pop_back();
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::fixed);
  // A text of hundreds of digits is out of the range of a double: not a value.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  result = sign * value;
  return std::isfinite(result);
}

}  // namespace

char16_t decimalSeparator() {
  char16_t separator[2] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 2) == 0) return 0;
  return separator[0];
}

void localizeDecimalPoint(char16_t* text) {
  char16_t separator = decimalSeparator();
  if (separator == 0 || separator == u'.') return;
  for (; *text != 0; ++text) {
    if (*text == u'.') *text = separator;
  }
}

namespace {

// ---- Each type's text forms --------------------------------------------------
// format writes the text the form shows; parse reads a typed text into the
// payload (false, the payload then holding the type's zero where it has
// one, when the text is no value of the type).

bool formatInteger(char16_t* buffer, const FieldValue::Payload& payload) {
  char printed[16];
  std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(payload.integer));
  widen(buffer, printed);
  return true;
}

bool parseInteger(FieldValue::Payload& payload, const char16_t* text) {
  double result = 0.0;
  // Outside the 32-bit range there is no value to truncate to: fail.
  if (!scanNumber(text, ValueType::Integer, result) || result < -2147483648.0 || result > 2147483647.0) {
    payload.integer = 0;
    return false;
  }
  payload.integer = static_cast<std::int32_t>(result);
  return true;
}

bool formatNumber(char16_t* buffer, const FieldValue::Payload& payload) {
  printFixed(buffer, payload.number);
  localizeDecimalPoint(buffer);
  return true;
}

template <ValueType type>
bool parseReal(FieldValue::Payload& payload, const char16_t* text) {
  double result = 0.0;
  if (!scanNumber(text, type, result)) {
    payload.number = 0.0;
    return false;
  }
  payload.number = result;
  return true;
}

bool formatMoney(char16_t* buffer, const FieldValue::Payload& payload) {
  formatCurrency(buffer, payload.number);
  return true;
}

template <bool date>
bool formatDay(char16_t* buffer, const FieldValue::Payload& payload) {
  formatCalendar(buffer, payload.calendar, date);
  return true;
}

// A date or a time is picked, never typed.
bool parseNothing(FieldValue::Payload&, const char16_t*) { return false; }

bool formatText(char16_t* buffer, const FieldValue::Payload& payload) {
  int limit = payload.text.count < room::valueText ? payload.text.count : room::valueText;
  int i = 0;
  for (; i < limit && payload.text.chars[i] != 0; ++i) buffer[i] = payload.text.chars[i];
  buffer[i] = 0;
  return true;
}

bool parseText(FieldValue::Payload& payload, const char16_t* text) {
  // The form's edit boxes hold at most 255 characters; a longer text is
  // cut to what a FieldValue can hold.
  std::uint16_t length = 0;
  while (length < room::valueText - 1 && text[length] != 0) {
    payload.text.chars[length] = text[length];
    ++length;
  }
  payload.text.chars[length] = 0;
  payload.text.count = static_cast<std::uint16_t>(length + 1);
  return true;
}

bool formatYesNo(char16_t* buffer, const FieldValue::Payload& payload) {
  buffer[0] = payload.yesNo != 0 ? u'1' : u'0';
  buffer[1] = 0;
  return true;
}

bool parseYesNo(FieldValue::Payload& payload, const char16_t* text) {
  char16_t first = text[0];
  payload.yesNo = (first == u'1' || first == u'T' || first == u'Y' || first == u't' || first == u'y') ? 1 : 0;
  return true;
}

constexpr ValueTypeControl valueTypeControls[] = {
    // type              input                 control class        style              format            parse
    {ValueType::Integer,  ValueInput::Edit,     u"EDIT",             style::edit,       formatInteger,    parseInteger},
    {ValueType::Number,   ValueInput::Edit,     u"EDIT",             style::edit,       formatNumber,     parseReal<ValueType::Number>},
    {ValueType::Currency, ValueInput::Edit,     u"EDIT",             style::edit,       formatMoney,      parseReal<ValueType::Currency>},
    {ValueType::Date,     ValueInput::Picker,   DATETIMEPICK_CLASSW, style::datePicker, formatDay<true>,  parseNothing},
    {ValueType::Time,     ValueInput::Picker,   DATETIMEPICK_CLASSW, style::timePicker, formatDay<false>, parseNothing},
    {ValueType::Text,     ValueInput::Edit,     u"EDIT",             style::edit,       formatText,       parseText},
    {ValueType::YesNo,    ValueInput::CheckBox, u"BUTTON",           style::checkBox,   formatYesNo,      parseYesNo},
};
static_assert(std::size(valueTypeControls) == std::size(valueTypeTable), "a row here for each ValueType");

}  // namespace

const ValueTypeControl* valueTypeControl(std::uint8_t valueType) {
  const ValueTypeTraits* traits = valueTypeTraits(valueType);
  if (traits == nullptr) return nullptr;
  const ValueTypeControl& row = valueTypeControls[traits - valueTypeTable];
  TESSRA_ASSERT(row.type == traits->type);
  return &row;
}

bool formatValue(char16_t* buffer, const FieldValue& value) {
  buffer[0] = 0;
  const ValueTypeControl* row = valueTypeControl(value.valueType);
  return row != nullptr && row->format(buffer, value.payload);
}

bool parseValue(FieldValue& value, const char16_t* text, std::uint8_t valueType, std::uint16_t fieldId,
                Position next) {
  value.next = next;
  value.fieldId = fieldId;
  value.valueType = valueType;
  value.reserved = 0;
  if (const ValueTypeControl* row = valueTypeControl(valueType)) return row->parse(value.payload, text);
  value.valueType = static_cast<std::uint8_t>(ValueType::Text);
  value.payload.text.count = 1;
  value.payload.text.chars[0] = 0;
  return false;
}


// Values and their text forms, by the phone's locale.
#pragma once

#include <cstdint>

#include "platform/windows.h"
#include "storage/format.h"

constexpr int formatBufferSize = 1024;

// How the program shows and takes a value of each ValueType, beside the
// format's row of it (storage/format.h): the control a Field of the type
// is edited in, and its text forms. A new type is a row in both tables
// and the code of its row.
enum class ValueInput : std::uint8_t { Edit, Picker, CheckBox };
struct ValueTypeControl {
  ValueType type;
  ValueInput input;
  const char16_t* className;
  DWORD style;
  // The display text into a buffer of formatBufferSize units.
  bool (*format)(char16_t* buffer, const FieldValue::Payload& payload);
  // A typed text into the payload; false when it is no value of the type.
  bool (*parse)(FieldValue::Payload& payload, const char16_t* text);
};
// The row of a type; nullptr for a code that is no ValueType.
const ValueTypeControl* valueTypeControl(std::uint8_t valueType);

// The user's decimal separator, or 0 when it is unavailable.
char16_t decimalSeparator();

// Writes the display text of value into buffer (formatBufferSize units).
// False, with the empty text, for an unknown ValueType. A Date or Time that
// the platform cannot render shows the empty text.
bool formatValue(char16_t* buffer, const FieldValue& value);

// Fills value from text. False when the text is not a valid value of the type.
bool parseValue(FieldValue& value, const char16_t* text, std::uint8_t valueType, std::uint16_t fieldId,
                Position next);

void localizeDecimalPoint(char16_t* text);

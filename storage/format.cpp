/*
 * Answers two questions about a stored value-type byte: whether it names a listed ValueType, and
 * whether it is Integer, Number or Currency.
 */
#include "storage/format.h"

bool isKnownValueType(std::uint8_t code) {
  switch (static_cast<ValueType>(code)) {
    case ValueType::Integer:
    case ValueType::Number:
    case ValueType::Currency:
    case ValueType::Date:
    case ValueType::Time:
    case ValueType::Text:
    case ValueType::YesNo:
      return true;
  }
  // A byte matching no case, such as 0 or 3, falls out of the switch here and is refused.
  return false;
}

bool isNumericType(std::uint8_t code) {
  auto type = static_cast<ValueType>(code);
  return type == ValueType::Integer || type == ValueType::Number || type == ValueType::Currency;
}

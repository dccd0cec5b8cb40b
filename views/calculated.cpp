/*
 * Evaluates a calculated item's prefix-coded expression bytes recursively, taking operand values
 * from a caller-supplied OperandSource, and turns the result into display text by cutting rather
 * than rounding its decimals.
 */
#include "views/calculated.h"

#include <cmath>
#include <cstring>

#include "storage/bytes.h"
#include "storage/checks.h"
#include "views/database.h"
#include "views/values.h"

namespace {

// Bytes left behind the cursor.
std::ptrdiff_t remaining(const ExprCursor& cursor) { return cursor.end - cursor.at; }

}  // namespace

// Each call consumes one node: an operator byte followed by its operand nodes (left, then right;
// negate has one), a 4-byte item index, or an 8-byte double. Work happens on the copy at, and
// cursor moves only on success. For example, [multiply][constant 2.0][column 3] gives 2 times item
// 3 and moves the cursor 1 + 9 + 5 = 15 bytes.
ErrorCode evaluateExpression(Database& db, ExprCursor& cursor, double& result, OperandSource operands,
                             void* context) {
  result = 0.0;
  if (remaining(cursor) < 1) return err::badExpression;
  ExprCursor at{cursor.at + 1, cursor.end};
  const std::uint8_t code = cursor.at[0];
  switch (code) {
    case expr::add:
    case expr::subtract:
    case expr::multiply:
    case expr::divide:
    case expr::negate: {
      double left = 0.0;
      if (ErrorCode failed = evaluateExpression(db, at, left, operands, context)) return failed;
      if (code == expr::negate) {
        result = -left;
        break;
      }
      double right = 0.0;
      if (ErrorCode failed = evaluateExpression(db, at, right, operands, context)) return failed;
      if (code == expr::add) result = left + right;
      if (code == expr::subtract) result = left - right;
      if (code == expr::multiply) result = left * right;
      if (code == expr::divide) {
        // Only an exact zero is refused; a tiny divisor can still give an infinite result, which
        // formatCalculated shows as "*****".
        if (right == 0.0) return err::divisionByZero;
        result = left / right;
      }
      break;
    }
    case expr::column: {
      if (remaining(at) < std::ptrdiff_t{encoded::u32}) return err::badExpression;
      std::uint32_t index = loadU32(at.at);
      // The index comes from the file: it must name an item of this layout.
      if (index >= static_cast<std::uint32_t>(db.store.layout.itemCount) || operands == nullptr) return internalError();
      double value = 0.0;
      if (ErrorCode failed = operands(db, static_cast<std::int32_t>(index), value, context)) return failed;
      result = value;
      at.at += encoded::u32;
      break;
    }
    case expr::constant:
      if (remaining(at) < std::ptrdiff_t{encoded::bytes8}) return err::badExpression;
      result = loadDouble(at.at);
      at.at += encoded::bytes8;
      break;
    // A stored invalid node is a bad expression, while an unknown code is an internal error.
    case expr::invalid:
      return err::badExpression;
    default:
      return internalError();
  }
  cursor = at;
  return err::ok;
}

void formatCalculated(char16_t* buffer, ErrorCode evaluation, double result, std::uint8_t decimalPlaces) {
  static constexpr char16_t failed[] = u"*****";
  if (evaluation != err::ok || !std::isfinite(result)) {
    // The copy includes the terminator.
    std::memcpy(buffer, failed, sizeof failed);
    return;
  }
  FieldValue number;
  number.next = noPosition;
  number.fieldId = 0;
  number.valueType = static_cast<std::uint8_t>(ValueType::Number);
  number.payload.number = result;
  formatValue(buffer, number);

  // Cut, never round: the sign and integer digits stay, then the separator
  // and up to decimalPlaces of the six printed decimals.
  int i = 0;
  if (buffer[i] == u'-') ++i;
  while (buffer[i] >= u'0' && buffer[i] <= u'9') ++i;
  // When no separator follows the digits, the text is left whole.
  if (buffer[i] == 0) return;
  if (decimalPlaces == 0) {
    buffer[i] = 0;
    return;
  }
  ++i;  // the separator
  // For example, "-12.345678" with decimalPlaces 2 becomes "-12.34", and with 0 it becomes "-12".
  // The separator is taken to be a single unit.
  for (int kept = 0; kept < decimalPlaces && buffer[i] != 0; ++kept) ++i;
  buffer[i] = 0;
}

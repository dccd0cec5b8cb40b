// Calculated columns over the form's controls: operands are read from the
// controls as they stand, so a calculated field follows the user's typing.
#include "views/database.h"
#include "storage/checks.h"
#include "views/calculated.h"
#include "views/values.h"

namespace {

// Fits fetchOperand to the OperandSource signature; the context pointer is ignored.
ErrorCode operandFromForm(Database& db, std::int32_t itemIndex, double& out, void*) {
  return fetchOperand(db, itemIndex, out);
}

}  // namespace

ErrorCode fetchOperand(Database& db, std::int32_t itemIndex, double& out) {
  out = 0.0;
  if (itemIndex < 0 || itemIndex >= db.store.layout.itemCount) return internalError();
  const LayoutItem& item = db.store.layout.items[itemIndex];
  const ItemControls& controls = db.ui.items[itemIndex];
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field: {
      auto type = static_cast<ValueType>(item.valueType);
      // Only numeric fields can be operands, so any other field type is an internal error and not
      // a conversion failure.
      if (type != ValueType::Integer && type != ValueType::Number && type != ValueType::Currency)
        return internalError();
      WCHAR text[formatBufferSize] = {};
      GetWindowTextW(controls.control, text, formatBufferSize);
      FieldValue value{};
      // Text that does not parse as the field's type gives err::conversion, so the dependent
      // calculated item shows "*****" while the user is still typing.
      if (!parseValue(value, text, item.valueType, item.fieldId, db.store.current.value[itemIndex].next)) return err::conversion;
      out = type == ValueType::Integer ? static_cast<double>(value.payload.integer) : value.payload.number;
      return err::ok;
    }
    case ItemKind::CheckBox:
      // Only a checked box counts as 1; unchecked and indeterminate both give 0.
      out = SendMessageW(controls.control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1.0 : 0.0;
      return err::ok;
    default:
      return internalError();
  }
}

// With -1 every Calculated item is recomputed; any other index limits the pass to that item, and
// it is skipped when that item is not Calculated.
void recalculate(Database& db, std::int32_t itemIndex) {
  for (std::int32_t i = 0; i < db.store.layout.itemCount; ++i) {
    if (itemIndex != -1 && i != itemIndex) continue;
    LayoutItem& item = db.store.layout.items[i];
    ItemControls& controls = db.ui.items[i];
    if (static_cast<ItemKind>(item.kind) != ItemKind::Calculated) continue;
    const CalculatedData& calc = item.calculated;
    ExprCursor cursor{calc.expression, calc.expression + calc.expressionLength};
    double result = 0.0;
    ErrorCode code = evaluateExpression(db, cursor, result, operandFromForm, nullptr);
    char16_t text[formatBufferSize];
    formatCalculated(text, code, result, calc.decimalPlaces);
    // The evaluation runs even without a control, but text is set only where a control exists.
    if (controls.control != nullptr) SetWindowTextW(controls.control, text);
  }
}

/*
 * Builds tables that pair byte codes with the names of item kinds, value types and query
 * operators, and translates between the two as plain text and as JSON. The kind and value-type
 * tables are built once, on first use, by asking nameOf about each of the 256 byte values and
 * keeping those that have a name. The operator table is fixed. Every lookup scans its table in
 * order. A code with no name falls back to its number, while a name that matches nothing reads as
 * no code.
 */
#include "tools/tsq/codes.h"

#include <vector>

#include "storage/format.h"

namespace tsq {
namespace {

// The switch names every kind, so the compiler reports a kind added to the
// format without a name here; a type's name is its row's.
const char* nameOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::Label: return "Label";
    case ItemKind::Field: return "Field";
    case ItemKind::CheckBox: return "CheckBox";
    case ItemKind::PickList: return "PickList";
    case ItemKind::Calculated: return "Calculated";
    case ItemKind::GoToButton: return "GoToButton";
    case ItemKind::SearchButton: return "SearchButton";
    case ItemKind::SmsButton: return "SmsButton";
  }
  // Reached for a byte cast to ItemKind that matches no case; the null keeps that byte out of the
  // table.
  return nullptr;
}

const char* nameOf(ValueType type) {
  // Where valueTypeTraits gives no row, the byte has no name and tableOf skips it.
  const ValueTypeTraits* row = valueTypeTraits(static_cast<std::uint8_t>(type));
  return row != nullptr ? row->name : nullptr;
}

// Every byte code that has a name, in ascending order.
template <typename Enum>
std::vector<CodeName> tableOf() {
  std::vector<CodeName> table;
  for (unsigned code = 0; code <= 255; ++code)
    if (const char* name = nameOf(static_cast<Enum>(code))) table.push_back({static_cast<std::uint8_t>(code), name});
  return table;
}

}  // namespace

std::span<const CodeName> kindNames() {
  // A function-local static, so it is built once, on the first call, and the span stays valid for
  // the rest of the program.
  static const std::vector<CodeName> table = tableOf<ItemKind>();
  return table;
}

std::span<const CodeName> valueTypeNames() {
  static const std::vector<CodeName> table = tableOf<ValueType>();
  return table;
}

std::span<const CodeName> operatorNames() {
  static constexpr CodeName table[] = {
      {op::equal, "="},       {op::notEqual, "<>"},          {op::less, "<"},           {op::greater, ">"},
      {op::lessOrEqual, "<="}, {op::greaterOrEqual, ">="}, {op::contains, "contains"},
  };
  return table;
}

// A code missing from the table comes back as its decimal number, for example "7".
std::string nameOf(std::span<const CodeName> names, std::uint8_t code) {
  for (const CodeName& entry : names)
    if (entry.code == code) return entry.name;
  return std::to_string(code);
}

std::string kindName(std::uint8_t kind) { return nameOf(kindNames(), kind); }
std::string valueTypeName(std::uint8_t valueType) { return nameOf(valueTypeNames(), valueType); }
std::string operatorName(std::uint8_t op) { return nameOf(operatorNames(), op); }

Json codeJson(std::span<const CodeName> names, std::uint8_t code) {
  for (const CodeName& entry : names)
    if (entry.code == code) return entry.name;
  // An unnamed code is written as a JSON number, and codeOf accepts that form when reading it
  // back.
  return code;
}

std::optional<std::uint8_t> codeOf(std::span<const CodeName> names, const Json& json) {
  if (json.is_string()) {
    for (const CodeName& entry : names)
      if (json.get_ref<const std::string&>() == entry.name) return entry.code;
    return std::nullopt;
  }
  // Only unsigned integers up to 255 are accepted; 300, -1 and 3.5 all give no code.
  if (json.is_number_unsigned() && json.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(json.get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace tsq

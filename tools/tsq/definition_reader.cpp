// Reading a definition into an image: the header keys, the items (their
// basics first, so that kind data can refer to any item), the sort item and
// the records, each mistake reported with its place.
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/text.h"
#include "records/encoding.h"
#include "storage/layout.h"
#include "tools/tsq/codes.h"
#include "tools/tsq/definition.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/expression.h"
#include "tools/tsq/record_order.h"
#include "tools/tsq/references.h"
#include "tools/tsq/values.h"

namespace tsq {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

constexpr auto textType = static_cast<std::uint8_t>(ValueType::Text);

// Collects the first error with the place it was found.
struct Reader {
  // This refers to the caller's string, so every helper writes straight into the message that
  // layoutFromDefinition or recordFromDefinition hands back.
  std::string& error;

  // It always returns false, so a caller can write return reader.fail(...). fail("items", "a list
  // is expected") gives "items: a list is expected", and an empty where gives the bare message. A
  // later call never replaces the first message.
  bool fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = where.empty() ? what : where + ": " + what;
    return false;
  }

  // Every key of the object is checked against the list by a linear scan. The first unknown key
  // fails, so a misspelt key is reported rather than ignored.
  bool onlyKeys(const Json& object, std::initializer_list<const char*> keys, const std::string& where) {
    for (const auto& [key, unused] : object.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) return fail(where, "unknown key \"" + key + "\"");
    }
    return true;
  }

  template <typename T>
  bool integer(const Json& object, const char* key, T& out, const std::string& where) {
    // A missing key leaves out unchanged, so a default set before the call survives. An example is
    // the row that follows the previous item, or two decimal places.
    if (!object.contains(key)) return true;
    auto v = integerOf<T>(object[key]);
    if (!v) return fail(where, std::string(key) + ": a whole number in range is expected");
    out = *v;
    return true;
  }

  bool flag(const Json& object, const char* key, std::uint8_t& out, const std::string& where) {
    if (!object.contains(key)) return true;
    auto v = flagOf(object[key]);
    if (!v) return fail(where, std::string(key) + ": true or false is expected");
    out = *v;
    return true;
  }

  bool text(const Json& object, const char* key, std::size_t maxLength, std::u16string& out,
            const std::string& where) {
    if (!object.contains(key)) return true;
    std::string why;
    auto v = textOf(object[key], maxLength, why);
    if (!v) return fail(where, std::string(key) + ": " + why);
    out = *v;
    return true;
  }

  bool colour(const Json& object, const char* key, COLORREF& out, const std::string& where) {
    if (!object.contains(key)) return true;
    auto v = colourOf(object[key]);
    if (!v) return fail(where, std::string(key) + ": \"#RRGGBB\" or null is expected");
    out = *v;
    return true;
  }
};

std::string itemPlace(std::size_t index, const Json& item) {
  // The caption is added only when it is a string, so a malformed item is still named by its
  // index, as in item 3 ("Name").
  std::string place = "item " + std::to_string(index);
  if (item.is_object() && item.contains("caption") && item["caption"].is_string())
    place += " (\"" + item["caption"].get<std::string>() + "\")";
  return place;
}

// This is used when valueType is absent: a check box holds YesNo, a calculated item holds a
// Number, and every other kind holds Text.
std::uint8_t defaultValueType(std::uint8_t kind) {
  switch (static_cast<ItemKind>(kind)) {
    case ItemKind::CheckBox: return static_cast<std::uint8_t>(ValueType::YesNo);
    case ItemKind::Calculated: return static_cast<std::uint8_t>(ValueType::Number);
    default: return textType;
  }
}

// Kind, caption, type, identifier and place of every item: what references
// need before the kind data can be read.
bool readItemBasics(Reader& reader, const Json& list, std::vector<ItemImage>& items) {
  if (!list.is_array()) return reader.fail("items", "a list is expected");
  // The count is checked before any item is read, so a list that is too long fails at once with no
  // item looked at.
  if (list.size() > static_cast<std::size_t>(maxItems)) return reader.fail("items", "more than 100 items");
  // It starts at -1 so that the first item without a row gets row 0. A later one defaults to the
  // row after the previous item's, given or not: rows given as 4, absent, absent become 4, 5, 6.
  std::int32_t previousRow = -1;
  // Given fieldIds are gathered during the loop so that the automatic ones, assigned after it,
  // never take one of them.
  std::set<std::uint16_t> explicitIds;
  std::vector<bool> autoId;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& json = list[i];
    std::string place = itemPlace(i, json);
    if (!json.is_object()) return reader.fail(place, "an object is expected");
    if (!reader.onlyKeys(json, {"kind", "caption", "valueType", "fieldId", "colour", "row", "left", "width",
                                "numericInput", "choices", "expression", "expressionCode", "decimalPlaces", "target",
                                "criteria", "matchAll", "phoneItem", "messageItem"},
                         place))
      return false;
    ItemImage item;
    if (!json.contains("kind")) return reader.fail(place, "kind is missing");
    auto kind = codeOf(kindNames(), json["kind"]);
    if (!kind) return reader.fail(place, "kind: unknown kind " + json["kind"].dump());
    item.kind = *kind;
    if (!reader.text(json, "caption", 254, item.caption, place)) return false;
    // The default is set first, so a valueType in the item always replaces it.
    item.valueType = defaultValueType(item.kind);
    if (json.contains("valueType")) {
      auto type = codeOf(valueTypeNames(), json["valueType"]);
      if (!type) return reader.fail(place, "valueType: unknown type " + json["valueType"].dump());
      item.valueType = *type;
    }
    // This stays 0xFFFF for an item that gives no fieldId and is not a value kind.
    item.fieldId = 0xFFFF;
    if (!reader.integer(json, "fieldId", item.fieldId, place)) return false;
    if (json.contains("fieldId")) explicitIds.insert(item.fieldId);
    // Only value kinds without a fieldId of their own are numbered automatically below.
    autoId.push_back(!json.contains("fieldId") && isValueKind(item.kind));
    if (!reader.colour(json, "colour", item.colour, place)) return false;
    item.row = previousRow + 1;
    if (!reader.integer(json, "row", item.row, place) || !reader.integer(json, "left", item.left, place) ||
        !reader.integer(json, "width", item.width, place))
      return false;
    previousRow = item.row;
    items.push_back(std::move(item));
  }
  // Automatic ids count up from 1 and pass over the given ones. With given ids {1, 3} and three
  // value items without one, those items get 2, 4 and 5.
  std::uint16_t next = 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!autoId[i]) continue;
    while (explicitIds.count(next) != 0) ++next;
    items[i].fieldId = next++;
  }
  return true;
}

bool readCriterion(Reader& reader, const Json& json, const std::vector<ItemImage>& items, SearchCriterion& criterion,
                   const std::string& place) {
  if (!json.is_object()) return reader.fail(place, "an object is expected");
  if (!reader.onlyKeys(json, {"item", "operator", "valueType", "value", "payload"}, place)) return false;
  if (!json.contains("item") || !json.contains("operator")) return reader.fail(place, "item and operator are needed");
  std::uint8_t itemType = textType;
  // "*" selects anyTextItem, and the item type stays Text for criterionFault and for the constant
  // below.
  if (json["item"] == "*") {
    criterion.item = anyTextItem;
  } else {
    std::string why;
    auto index = resolveItem(items, json["item"], false, why);
    if (!index) return reader.fail(place, "item: " + why);
    criterion.item = *index;
    itemType = items[*index].valueType;
  }
  auto operation = codeOf(operatorNames(), json["operator"]);
  // The rules the program's reader holds a stored criterion to.
  switch (operation ? criterionFault(*operation, criterion.item, static_cast<std::uint32_t>(items.size()), itemType)
                    : CriterionFault::Operator) {
    case CriterionFault::None:
      break;
    case CriterionFault::Operator:
      return reader.fail(place, "operator: one of = <> < > <= >= contains (or 10 to 16) is expected");
    case CriterionFault::Item:
      return reader.fail(place, "item: no item has index " + std::to_string(criterion.item));
    case CriterionFault::AnyItemNeedsContains:
      return reader.fail(place, "\"*\" (any Text item) goes only with contains");
    case CriterionFault::ContainsNeedsText:
      return reader.fail(place, "contains needs a Text item");
  }
  criterion.op = *operation;
  criterion.value = FieldValue{};
  // The constant takes the item's type unless the criterion's own valueType replaces it.
  criterion.value.valueType = itemType;
  if (json.contains("valueType")) {
    auto type = codeOf(valueTypeNames(), json["valueType"]);
    if (!type) return reader.fail(place, "valueType: unknown type " + json["valueType"].dump());
    criterion.value.valueType = *type;
  }
  // A type outside the known ones carries no value, so such a criterion is accepted only without
  // value and payload.
  if (!isKnownValueType(criterion.value.valueType)) {
    if (json.contains("value") || json.contains("payload"))
      return reader.fail(place, "a constant of this type holds no value");
    return true;
  }
  std::string why;
  // A missing value is read as JSON null, and a payload, when present, supplies the exact bytes.
  if (!valueFromJsonAndExact(json.contains("value") ? json["value"] : Json(nullptr),
                             json.contains("payload") ? &json["payload"] : nullptr, criterion.value, why))
    return reader.fail(place, "value: " + why);
  return true;
}

bool readKindData(Reader& reader, const Json& json, std::vector<ItemImage>& items, std::size_t index) {
  ItemImage& item = items[index];
  std::string place = itemPlace(index, json);
  // An absent or null reference becomes noItem when it is optional. A required one, such as a
  // GoToButton's target, fails instead.
  auto ref = [&](const char* key, std::uint32_t& out, bool required) {
    if (!json.contains(key) || json[key].is_null()) {
      if (required) return reader.fail(place, std::string(key) + " is missing");
      out = noItem;
      return true;
    }
    std::string why;
    auto found = resolveItem(items, json[key], false, why);
    if (!found) return reader.fail(place, std::string(key) + ": " + why);
    out = *found;
    return true;
  };
  // Keys that onlyKeys allowed but that belong to another kind, such as choices on a Field, are
  // ignored here.
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      return reader.flag(json, "numericInput", item.numericInput, place);
    case ItemKind::PickList: {
      if (!json.contains("choices")) return true;
      const Json& choices = json["choices"];
      if (!choices.is_array() || choices.size() > static_cast<std::size_t>(maxChoices))
        return reader.fail(place, "choices: a list of at most 255 texts is expected");
      for (const Json& choice : choices) {
        std::string why;
        // Each choice is limited to one character less than room::choice.
        auto text = textOf(choice, room::choice - 1, why);
        if (!text) return reader.fail(place, "choices: " + why);
        item.choices.push_back(*text);
      }
      return true;
    }
    case ItemKind::Calculated: {
      // Two decimal places apply unless decimalPlaces says otherwise.
      item.decimalPlaces = 2;
      if (!reader.integer(json, "decimalPlaces", item.decimalPlaces, place)) return false;
      // A valid expressionCode is used as it stands, and when one is given the expression text is
      // never compiled.
      if (json.contains("expressionCode")) {
        auto bytes = json["expressionCode"].is_string() ? bytesOfHex(json["expressionCode"].get<std::string>())
                                                        : std::nullopt;
        if (!bytes || bytes->size() > static_cast<std::size_t>(maxExpressionBytes))
          return reader.fail(place, "expressionCode: at most 256 hex bytes are expected");
        item.expression = *bytes;
        return true;
      }
      if (!json.contains("expression") || !json["expression"].is_string())
        return reader.fail(place, "expression is missing");
      // Operand captions in the expression are resolved among all items, the calculated item
      // itself included.
      OperandLookup lookup = [&](std::string_view caption, std::string& reason) -> std::optional<std::uint32_t> {
        return resolveItem(items, Json(std::string(caption)), false, reason);
      };
      ExpressionError error;
      auto code = compileExpression(json["expression"].get<std::string>(), lookup, error);
      if (!code)
        return reader.fail(place, "expression: at character " + std::to_string(error.position) + ": " + error.message);
      item.expression = *code;
      return true;
    }
    case ItemKind::GoToButton:
      return ref("target", item.target, true);
    case ItemKind::SearchButton: {
      // matchAll is on unless the item turns it off.
      item.matchAll = 1;
      if (!reader.flag(json, "matchAll", item.matchAll, place)) return false;
      if (!json.contains("criteria")) return true;
      const Json& criteria = json["criteria"];
      if (!criteria.is_array() || criteria.size() > static_cast<std::size_t>(maxCriteria))
        return reader.fail(place, "criteria: a list of at most 3 criteria is expected");
      for (std::size_t c = 0; c < criteria.size(); ++c) {
        SearchCriterion criterion;
        if (!readCriterion(reader, criteria[c], items, criterion, place + ", criterion " + std::to_string(c)))
          return false;
        item.criteria.push_back(criterion);
      }
      return true;
    }
    case ItemKind::SmsButton:
      return ref("phoneItem", item.sms.phoneItem, false) && ref("messageItem", item.sms.messageItem, false);
    default:
      return true;
  }
}

bool readExtra(Reader& reader, const Json& list, RecordImage& record, const std::string& place) {
  // Each entry needs a known valueType, and its fieldId is taken as given, without being checked
  // against any item.
  if (!list.is_array()) return reader.fail(place, "_extra: a list is expected");
  for (const Json& json : list) {
    // When onlyKeys fails first, its "unknown key" message is the one kept, because fail keeps
    // only the first message.
    if (!json.is_object() || !reader.onlyKeys(json, {"fieldId", "valueType", "value", "payload"}, place + ", _extra"))
      return reader.fail(place, "_extra: objects with fieldId, valueType and value are expected");
    FieldValue value;
    auto type = json.contains("valueType") ? codeOf(valueTypeNames(), json["valueType"]) : std::nullopt;
    if (!type || !isKnownValueType(*type)) return reader.fail(place, "_extra: a known valueType is needed");
    value.valueType = *type;
    if (!reader.integer(json, "fieldId", value.fieldId, place + ", _extra")) return false;
    std::string why;
    if (!valueFromJsonAndExact(json.contains("value") ? json["value"] : Json(nullptr),
                               json.contains("payload") ? &json["payload"] : nullptr, value, why))
      return reader.fail(place, "_extra: " + why);
    record.values.push_back(value);
  }
  return true;
}

// identified: the record gives its id ("_id") or its whole flags word ("_flags", which wins).
bool readRecord(Reader& reader, const Json& json, const std::vector<ItemImage>& items, RecordImage& record,
                bool& identified, const std::string& place, RecordKeys* keys) {
  if (!json.is_object()) return reader.fail(place, "an object is expected");
  // "_payloads" keeps, by record key, the exact bytes of values whose plain
  // form would be stored otherwise.
  const Json* payloads = json.contains("_payloads") ? &json["_payloads"] : nullptr;
  if (payloads != nullptr && !payloads->is_object())
    return reader.fail(place, "_payloads: an object of record keys and hex bytes is expected");
  // This records which payload keys were matched by a value key, so that unused ones can be
  // reported after the loop.
  std::set<std::string> payloadsUsed;
  // This holds item indices rather than keys, so two different keys that resolve to one item are
  // caught.
  std::set<std::uint32_t> given;
  for (const auto& [key, valueJson] : json.items()) {
    // _flags sets the whole word. Because the _id branch writes only when _flags is absent, _flags
    // wins whichever key comes first.
    if (key == "_flags") {
      if (!reader.integer(json, "_flags", record.flags, place)) return false;
      identified = true;
      continue;
    }
    if (key == "_id") {
      std::uint32_t id = 0;
      if (!reader.integer(json, "_id", id, place)) return false;
      // An id above idMask is refused, so a given id never reaches into the other bits of the
      // flags word.
      if (id > idMask) return reader.fail(place, "_id: a whole number from 0 to 2147483647 is expected");
      if (!json.contains("_flags")) record.flags = id;
      identified = true;
      continue;
    }
    if (key == "_extra") {
      if (!readExtra(reader, valueJson, record, place)) return false;
      continue;
    }
    if (key == "_payloads") continue;
    std::string why;
    std::optional<std::uint32_t> index;
    // The cache is looked at first. A miss is resolved by caption and stored while the cache holds
    // fewer than maxRecordKeys entries; after that, new keys are resolved every time.
    if (keys != nullptr)
      if (auto known = keys->find(key); known != keys->end()) index = known->second;
    if (!index) {
      index = resolveItem(items, Json(key), true, why);
      if (!index) return reader.fail(place, "\"" + key + "\": " + why);
      if (keys != nullptr && keys->size() < maxRecordKeys) keys->emplace(key, *index);
    }
    // Two keys that name the same item are refused rather than letting the second one overwrite
    // the first.
    if (!given.insert(*index).second) return reader.fail(place, "\"" + key + "\": the item is given twice");
    const ItemImage& item = items[*index];
    FieldValue value;
    // The value takes the item's fieldId and type, and valueFromJsonAndExact fills it from the
    // JSON and from any exact payload.
    value.fieldId = item.fieldId;
    value.valueType = item.valueType;
    const Json* exact = payloads != nullptr && payloads->contains(key) ? &(*payloads)[key] : nullptr;
    if (exact != nullptr) payloadsUsed.insert(key);
    if (!valueFromJsonAndExact(valueJson, exact, value, why)) return reader.fail(place, "\"" + key + "\": " + why);
    // An empty value is the absence of an entry; a payload is stored as given.
    if (!valueJson.is_object() && exact == nullptr && isEmptyValue(value)) continue;
    record.values.push_back(value);
  }
  // Every payload must belong to a value key of the record, so a payload under a misspelt key is
  // reported instead of being dropped without notice.
  if (payloads != nullptr) {
    for (const auto& [key, unused] : payloads->items())
      if (payloadsUsed.count(key) == 0)
        return reader.fail(place, "_payloads: \"" + key + "\" names no value of the record");
  }
  return true;
}

std::string placeOf(std::string_view text, std::size_t offset) {
  TextPlace place;
  // An offset past the end is clamped, so a report at the end of input names the place after the
  // last character.
  place.advance(text.substr(0, std::min(offset, text.size())));
  return place.said();
}

// A token as the JSON library names it, in words a reader of the file uses.
std::string tokenWords(std::string_view token) {
  static constexpr std::pair<std::string_view, std::string_view> words[] = {
      {"end of input", "the end of the text"},
      {"string literal", "a text in quotes"},
      {"number literal", "a number"},
      {"true literal", "true"},
      {"false literal", "false"},
      {"null literal", "null"},
      {"'[', '{', or a literal", "a value"},
      {"<parse error>", "something that is no JSON"},
  };
  // Token names not in the table pass through unchanged, so "']'" stays "']'".
  for (auto [name, said] : words)
    if (token == name) return std::string(said);
  return std::string(token);
}

// The JSON library's report of a syntax error ("syntax error while parsing
// value - unexpected ']'; expected '[', '{', or a literal") as what was
// found and what was expected, without the library's own terms.
std::string syntaxWords(std::string_view report) {
  // For "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal",
  // detail becomes "unexpected ']'" and the result is "expected a value, found ']'".
  std::size_t dash = report.find(" - ");
  std::string_view detail = dash == std::string_view::npos ? report : report.substr(dash + 3);
  std::string_view expected;
  if (std::size_t at = detail.find("; expected "); at != std::string_view::npos) {
    expected = detail.substr(at + 11);
    detail = detail.substr(0, at);
  }
  // Everything from "; last read" on is dropped from what was found.
  if (std::size_t at = detail.find("; last read"); at != std::string_view::npos) detail = detail.substr(0, at);
  std::string found;
  if (detail.starts_with("unexpected ")) {
    found = "found " + tokenWords(detail.substr(11));
  } else if (detail.starts_with("invalid literal")) {
    found = "found a word that is no value (values are true, false, null, numbers, texts in quotes, [...] and {...})";
  } else if (detail.find("ill-formed UTF-8") != std::string_view::npos) {
    found = "found a byte that is not UTF-8";
  } else if (detail.find("control character") != std::string_view::npos) {
    found = "found a line break or control character inside a text in quotes (write it as \\n or \\u00XX)";
  } else if (detail.find("missing closing quote") != std::string_view::npos) {
    found = "found a text without its closing quote";
  } else if (detail.starts_with("invalid number")) {
    found = "found a number that is not well formed";
  } else if (detail.starts_with("invalid string: ")) {
    found = "found a text in quotes that is not well formed: " + std::string(detail.substr(16));
  } else {
    found = std::string(detail);
  }
  return expected.empty() ? found : "expected " + tokenWords(expected) + ", " + found;
}

bool readReserved(Reader& reader, const Json& json, DatabaseImage& image) {
  if (!json.is_object()) return reader.fail("reserved", "an object is expected");
  HeaderImage& h = image.header;
  // Every key is optional. The && chain stops at the first value that is not a whole number in
  // range, and that failure's message is the one kept.
  return reader.onlyKeys(json, {"header2", "header4", "header8", "header11", "header13", "dataHeader"}, "reserved") &&
         reader.integer(json, "header2", h.reserved2, "reserved") &&
         reader.integer(json, "header4", h.reserved4, "reserved") &&
         reader.integer(json, "header8", h.reserved8, "reserved") &&
         reader.integer(json, "header11", h.reserved11, "reserved") &&
         reader.integer(json, "header13", h.reserved13, "reserved") &&
         reader.integer(json, "dataHeader", image.dataReserved, "reserved");
}

}  // namespace

std::string jsonFailureMessage(const Json::exception& failure, const std::function<std::string(std::size_t)>& placeAt,
                               const std::function<std::string(std::string_view)>& placeOfFirst) {
  std::string_view report = failure.what();
  // Exception ids 100 to 199 are parse errors. One is taken off their byte so that the character
  // at fault is named (byte 5 names offset 4), and 0 stays 0.
  if (failure.id >= 100 && failure.id < 200) {
    // A parse error's byte counts the characters read, the one at fault included.
    const auto& syntax = static_cast<const Json::parse_error&>(failure);
    return placeAt(syntax.byte > 0 ? syntax.byte - 1 : 0) + ": " + syntaxWords(report);
  }
  if (failure.id >= 400 && failure.id < 500) {
    // The one range error of parsing: a number no double holds.
    std::size_t quote = report.find('\'');
    std::string_view number = quote == std::string_view::npos ? std::string_view() : report.substr(quote + 1);
    if (!number.empty() && number.back() == '\'') number.remove_suffix(1);
    std::string place = number.empty() ? std::string() : placeOfFirst(number);
    return (place.empty() ? std::string() : place + ": ") + "the number " + std::string(number) +
           " is beyond the range of a number";
  }
  // Other failures lose the bracketed tag at the start of the library's message before being
  // reported.
  if (report.starts_with('[')) report.remove_prefix(std::min(report.size(), report.find("] ") + 2));
  return "not JSON that tsq can read: " + std::string(report);
}

bool definitionFromText(std::string_view text, Json& definition, std::string& error) {
  // The JSON library reports by exceptions; none leaves this function. Its
  // messages are turned into the place and what was expected there.
  try {
    definition = Json::parse(text);
    return true;
  } catch (const Json::exception& failure) {
    error = jsonFailureMessage(
        failure, [&](std::size_t offset) { return placeOf(text, offset); },
        [&](std::string_view needle) {
          std::size_t at = text.find(needle);
          return at == std::string_view::npos ? std::string() : placeOf(text, at);
        });
    return false;
  }
}

bool layoutFromDefinition(const Json& definition, DatabaseImage& image, std::string& error) {
  // The error is cleared and the image reset, so a string or image used before carries nothing
  // over.
  error.clear();
  Reader reader{error};
  image = DatabaseImage{};
  if (!definition.is_object()) return reader.fail("", "the definition must be a JSON object");
  // The empty place gives top-level messages with no prefix, as in "unknown key "x"".
  if (!reader.onlyKeys(definition, {"headerText", "password", "mailSubject", "mailRecipient", "readOnly",
                                    "backgroundColour", "reserved", "items", "sortItem", "records", "smsNumber",
                                    "smsMessage"},
                       ""))
    return false;
  HeaderImage& header = image.header;
  if (!reader.text(definition, "headerText", 254, header.headerText, "") ||
      !reader.text(definition, "password", room::password - 1, header.password, "") ||
      !reader.text(definition, "mailSubject", room::mailSubject - 1, header.mailSubject, "") ||
      !reader.text(definition, "mailRecipient", room::mailRecipient - 1, header.mailRecipient, "") ||
      !reader.flag(definition, "readOnly", header.readOnly, "") ||
      !reader.colour(definition, "backgroundColour", header.backgroundColour, "") ||
      !reader.text(definition, "smsNumber", maxValueText, image.smsNumber, "") ||
      !reader.text(definition, "smsMessage", maxValueText, image.smsMessage, ""))
    return false;
  if (definition.contains("reserved") && !readReserved(reader, definition["reserved"], image)) return false;

  // When items is missing it reads as an empty list, so such a definition gives a layout with no
  // items.
  const Json& items = definition.contains("items") ? definition["items"] : Json::array();
  if (!readItemBasics(reader, items, image.items)) return false;
  // The first item whose kind data fails stops the loop, and later items are not read.
  for (std::size_t i = 0; i < image.items.size(); ++i)
    if (!readKindData(reader, items[i], image.items, i)) return false;

  if (definition.contains("sortItem") && !definition["sortItem"].is_null()) {
    const Json& sort = definition["sortItem"];
    std::string why;
    // A stored index outside the layout means no order; a number is kept as given.
    auto index = sort.is_number_integer() ? integerOf<std::uint32_t>(sort) : resolveItem(image.items, sort, false, why);
    // why stays empty only when integerOf refused the number, and that case gets the general
    // message.
    if (!index) return reader.fail("sortItem", why.empty() ? "an item caption or index is expected" : why);
    image.sortItem = *index;
  }
  // Here records is only checked to be a list; its elements are read one at a time by
  // recordFromDefinition.
  if (definition.contains("records") && !definition["records"].is_array())
    return reader.fail("records", "a list is expected");
  return true;
}

bool recordFromDefinition(const Json& element, std::size_t index, const std::vector<ItemImage>& items,
                          RecordImage& record, bool& identified, std::string& error, RecordKeys* keys) {
  error.clear();
  Reader reader{error};
  // record and identified are reset, so a caller can reuse them from one element to the next.
  record = RecordImage{};
  identified = false;
  // Places are named "record N" by the element's index, counted from 0.
  return readRecord(reader, element, items, record, identified, "record " + std::to_string(index), keys);
}

bool imageFromDefinition(const Json& definition, DatabaseImage& image, std::string& error) {
  if (!layoutFromDefinition(definition, image, error)) return false;
  if (definition.contains("records")) {
    const Json& records = definition["records"];
    // Records the definition gives no id are numbered in its order, 1, 2,
    // 3..., passing over the ids the definition gives others.
    std::vector<bool> numbered(records.size(), false);
    IdCensus census;
    // One cache serves every record, since all of them are read against the same items.
    RecordKeys keys;
    for (std::size_t r = 0; r < records.size(); ++r) {
      RecordImage record;
      bool identified = false;
      if (!recordFromDefinition(records[r], r, image.items, record, identified, error, &keys)) return false;
      numbered[r] = !identified;
      // recordId takes the id from the flags word, which can hold more than the id when it came
      // from _flags.
      if (identified) census.add(recordId(record.flags));
      image.records.push_back(std::move(record));
    }
    // close comes only after every given id has been added, so the numbering also passes over an
    // id that a later record gives.
    census.close();
    for (std::size_t r = 0; r < records.size(); ++r)
      if (numbered[r]) image.records[r].flags = census.lowestFree();
  }
  // The file holds the records as the program keeps them, so that it opens
  // sound whatever order the definition lists them in.
  sortRecords(image);
  return true;
}

}  // namespace tsq

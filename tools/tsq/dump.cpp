/*
 * Prints a database as aligned text for a person or as its JSON definition, either from a whole
 * DatabaseImage or by walking a file's record chain one record at a time. Both routes share
 * printHead and printRecord for text, and definitionHead, printDefinitionRecord and
 * printDefinitionTail for JSON, so streamed output matches output from an image. The streamed
 * definition dumps the record-less definition, cuts off its empty "records" array and close,
 * writes each record's dumped object re-indented, and then closes the array and object by hand.
 * printWalked runs head once, at the first record or after a walk that met none.
 */
#include "tools/tsq/dump.h"

#include <cassert>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "records/encoding.h"
#include "tools/tsq/codes.h"
#include "tools/tsq/definition.h"
#include "tools/tsq/record_ids.h"
#include "tools/tsq/references.h"
#include "tools/tsq/values.h"

namespace tsq {
namespace {

using platform::toUtf8;

// Json's dump gives a double-quoted string with JSON escapes, so control characters in captions
// stay on one line.
std::string quoted(const std::u16string& text) { return Json(toUtf8(text)).dump(); }

// The two special indices are named before the range check. For example, index 2 captioned Name
// gives #2 "Name", and index 40 in a five-item layout gives #40 (outside the layout).
std::string itemName(const DatabaseImage& image, std::uint32_t index) {
  if (index == noItem) return "none";
  if (index == anyTextItem) return "any Text item";
  if (index >= image.items.size()) return "#" + std::to_string(index) + " (outside the layout)";
  return "#" + std::to_string(index) + " " + quoted(image.items[index].caption);
}

// What an item carries beyond the common fields.
std::string kindData(const DatabaseImage& image, const ItemImage& item) {
  switch (static_cast<ItemKind>(item.kind)) {
    case ItemKind::Field:
      // An empty result means that nothing extra is printed after the caption.
      return item.numericInput != 0 ? "numeric input" : "";
    case ItemKind::PickList: {
      std::string text = "choices:";
      for (const auto& choice : item.choices) text += " " + quoted(choice);
      return text;
    }
    case ItemKind::Calculated: {
      auto text = expressionText(item, image.items);
      // For example, two decimal places end the text with ", 2 decimals".
      return (text ? *text : "code " + hexText(item.expression)) + ", " + std::to_string(item.decimalPlaces) +
             " decimals";
    }
    case ItemKind::GoToButton:
      return "goes to " + itemName(image, item.target);
    case ItemKind::SearchButton: {
      // A search button with no criteria shows all records. Otherwise matchAll picks the lead
      // word, and each criterion follows in brackets.
      std::string text = item.criteria.empty() ? "shows all records" : (item.matchAll ? "all of:" : "any of:");
      for (const auto& criterion : item.criteria) {
        text += " [" + itemName(image, criterion.item) + " " + operatorName(criterion.op);
        if (isKnownValueType(criterion.value.valueType)) text += " " + valueText(criterion.value);
        text += "]";
      }
      return text;
    }
    case ItemKind::SmsButton:
      return "phone " + itemName(image, item.sms.phoneItem) + ", message " + itemName(image, item.sms.messageItem);
    default:
      return "";
  }
}

// What comes before the records: the header, the layout and the count.
void printHead(const DatabaseImage& image, std::size_t recordCount, std::ostream& out) {
  const HeaderImage& header = image.header;
  out << "Header text:     " << quoted(header.headerText) << "\n"
      << "Password:        " << (header.password.empty() ? "none" : "set") << "\n"
      << "Mail subject:    " << quoted(header.mailSubject) << "\n"
      << "Mail recipient:  " << quoted(header.mailRecipient) << "\n"
      << "Read-only:       " << (header.readOnly ? "yes" : "no") << "\n"
      << "Background:      " << colourText(header.backgroundColour) << "\n"
      << "Sort item:       " << itemName(image, image.sortItem) << "\n";
  if (!image.smsNumber.empty()) out << "Last SMS number: " << quoted(image.smsNumber) << "\n";
  if (!image.smsMessage.empty()) out << "Last SMS text:   " << quoted(image.smsMessage) << "\n";

  out << "\nLayout: " << image.items.size() << " items\n";
  // snprintf cuts any row past 160 bytes, so the caption and kind data are streamed separately at
  // whatever length they have.
  char line[160];
  std::snprintf(line, sizeof line, "  %3s %-12s %-8s %5s %4s %4s %5s %-7s  %s\n", "#", "kind", "type", "id", "row", "left",
                "width", "colour", "caption");
  out << line;
  for (std::size_t i = 0; i < image.items.size(); ++i) {
    const ItemImage& item = image.items[i];
    // The field widths match the heading above, so the columns line up for kind and type names up
    // to 12 and 8 characters.
    std::snprintf(line, sizeof line, "  %3zu %-12s %-8s %5u %4d %4d %5d %-7s  ", i, kindName(item.kind).c_str(),
                  valueTypeName(item.valueType).c_str(), item.fieldId, item.row, item.left, item.width,
                  colourText(item.colour).c_str());
    out << line << quoted(item.caption);
    std::string data = kindData(image, item);
    if (!data.empty()) out << "  " << data;
    out << "\n";
  }

  out << "\nRecords: " << recordCount << "\n";
}

// Record number (from 1) of the image's layout.
void printRecord(const DatabaseImage& image, std::size_t number, const RecordImage& record, std::ostream& out) {
  out << "  " << number << ":";
  // The id is said at the end; the whole flags word only where it says more.
  if (record.flags != recordId(record.flags)) out << " [flags " << record.flags << "]";
  for (const FieldValue& value : record.values) {
    std::string name;
    // The first item with the same fieldId and value type, of a value kind, names the value. For
    // example, fieldId 7 with no such item prints "column 7".
    for (const ItemImage& item : image.items)
      if (item.fieldId == value.fieldId && item.valueType == value.valueType && isValueKind(item.kind)) {
        name = toUtf8(item.caption);
        break;
      }
    if (name.empty()) name = "column " + std::to_string(value.fieldId);
    out << " " << name << "=" << valueText(value);
  }
  // An id of 0 is not printed.
  if (recordId(record.flags) != 0) out << "  [id " << recordId(record.flags) << "]";
  out << "\n";
}

// The definition is one JSON object whose last key is "records": its text
// up to there, each record's object indented as an element of that array,
// and the close, give what dumping the whole object gives.
constexpr std::string_view recordIndent = "    ";

// Callers pass an image with no records. With records, the dump would not end in the tail, and the
// assert would fail.
std::string definitionHead(const DatabaseImage& image) {
  std::string text = definitionFromImage(image).dump(2);
  // What dumping ends with: "records": [] and the object's close.
  const std::string_view tail = ",\n  \"records\": []\n}";
  // Without asserts, resize would cut the last bytes unchecked.
  assert(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
  text.resize(text.size() - tail.size());
  return text + ",\n  \"records\": [";
}

void printDefinitionRecord(const DatabaseImage& image, std::size_t number, const RecordImage& record,
                           std::ostream& out) {
  // The first element starts on a new line after "[". Each later element is set off by a comma.
  out << (number == 1 ? "\n" : ",\n") << recordIndent;
  const std::string text = recordDefinition(record, image.items).dump(2);
  // JSON text holds no line break of its own: each one is the layout's.
  std::size_t start = 0;
  // After each line break, recordIndent shifts the next line by four spaces, to the depth of an
  // array element. For example, "{\n  \"_id\": 3\n}" becomes "{\n      \"_id\": 3\n    }".
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.write(text.data() + start, static_cast<std::streamsize>(end + 1 - start));
    out << recordIndent;
    start = end + 1;
  }
  out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

void printDefinitionTail(std::size_t recordCount, std::ostream& out) {
  // With no records, "[" closes at once as "[]". Otherwise "]" stands on its own line, indented
  // two spaces.
  out << (recordCount == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

void printDatabase(const DatabaseImage& image, std::ostream& out) {
  printHead(image, image.records.size(), out);
  for (std::size_t r = 0; r < image.records.size(); ++r) printRecord(image, r + 1, image.records[r], out);
}

void printDefinition(const DatabaseImage& image, std::ostream& out) {
  // The head is dumped from a copy without records, as definitionHead needs. The records are then
  // printed from the original.
  DatabaseImage head = image;
  head.records.clear();
  out << definitionHead(head);
  for (std::size_t r = 0; r < image.records.size(); ++r) printDefinitionRecord(image, r + 1, image.records[r], out);
  printDefinitionTail(image.records.size(), out);
}

namespace {

// Prints the file's records one at a time as the chain is walked, after
// what head prints once the chain is known to walk (given the number of
// records), and then what tail prints.
template <class Head, class Record, class Tail>
ErrorCode printWalked(const TsqFile& file, const Head& head, const Record& record, const Tail& tail) {
  // walkRecords fills count through the pointer, while number counts the records actually handed
  // over.
  std::uint32_t count = 0;
  std::size_t number = 0;
  ErrorCode code = walkRecords(
      file,
      [&](const WalkedRecord& walked) {
        if (number == 0) head(count);
        record(++number, walked.record);
      },
      &count);
  if (code != err::ok) return code;
  // A walk that ends without records still prints the head, with a count of 0.
  if (number == 0) head(0);
  tail(number);
  return err::ok;
}

}  // namespace

ErrorCode printDatabase(const TsqFile& file, std::ostream& out) {
  DatabaseImage image = layoutImageOf(file);
  // When the remembered SMS texts cannot be read, the function returns before the walk, so nothing
  // is printed.
  if (ErrorCode code = readSmsTexts(file, image)) return code;
  return printWalked(
      file, [&](std::size_t count) { printHead(image, count, out); },
      [&](std::size_t number, const RecordImage& record) { printRecord(image, number, record, out); },
      [](std::size_t) {});
}

ErrorCode printDefinition(const TsqFile& file, std::ostream& out) {
  DatabaseImage image = layoutImageOf(file);
  if (ErrorCode code = readSmsTexts(file, image)) return code;
  return printWalked(
      file, [&](std::size_t) { out << definitionHead(image); },
      [&](std::size_t number, const RecordImage& record) { printDefinitionRecord(image, number, record, out); },
      [&](std::size_t count) { printDefinitionTail(count, out); });
}

int dumpCommand(const std::string& path, bool json, Console& console) {
  TsqFile file;
  OpenFailure failure;
  // A failure either to open or to print is reported through openFailure, with whatever details
  // the open recorded.
  ErrorCode code = openTsqFile(path, file, &failure, Reading::Streamed);
  if (code == err::ok) code = json ? printDefinition(file, console.out) : printDatabase(file, console.out);
  if (code != err::ok) return fail(console, path, openFailure(code, failure));
  return exitDone;
}

}  // namespace tsq

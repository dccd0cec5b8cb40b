/*
 * Turns a CSV file's raw bytes into UTF-8 text and a chosen delimiter, ready for the CSV reader.
 * prepareCsv decides the encoding by the byte-order mark: FF FE or FE FF sends the rest through
 * fromUtf16, and anything else is kept as UTF-8 with its mark removed. When no delimiter is given,
 * the first line decides it. A line without a comma is tried with ';' and then with a tab through
 * namesItems, which accepts a split only if every cell resolves to a value item. readAs and
 * delimiterFromOption put the delimiter into words for messages and read it from an option.
 */
#include "tools/tsq/csv_input.h"

#include "platform/text.h"
#include "tools/tsq/references.h"

namespace tsq {
namespace {

// UTF-16 units of the given byte order into UTF-8; false for a lone surrogate.
bool fromUtf16(std::string_view bytes, bool bigEndian, std::string& text) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Each pair of bytes makes one unit, so an odd trailing byte is left out here and only reported
  // by the return value below.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate must be followed by a low one, which is then passed over: D83D DE00 passes,
    // while D83D 0041 or a lone DE00 fails.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  text = platform::toUtf8(units);
  // The text is converted even when a byte was left over, but an odd length still makes the result
  // false.
  return bytes.size() % 2 == 0;
}

// Whether every cell of the line split at delimiter names a value item (or
// is "_id" where ids are read).
bool namesItems(std::string_view line, char delimiter, const std::vector<ItemImage>& items, bool ids) {
  // A line holding no delimiter is a single cell and is never taken as a split on that delimiter.
  if (line.find(delimiter) == std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(delimiter, start);
    std::string cell(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Only one pair of surrounding quotes is stripped; doubled quotes inside the caption are left
    // as they stand.
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    std::string reason;
    if (!(ids && cell == "_id") && !resolveItem(items, Json(cell), true, reason)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::string CsvInput::readAs() const {
  std::string name = delimiter == '\t' ? "a tab" : "\"" + std::string(1, delimiter) + "\"";
  return "read as " + encoding + " with " + name + " between the columns";
}

bool delimiterFromOption(std::string_view option, char& delimiter) {
  if (option == "tab" || option == "\\t") {
    delimiter = '\t';
    return true;
  }
  if (option.size() != 1 || option[0] == '"' || option[0] == '\r' || option[0] == '\n') return false;
  delimiter = option[0];
  return true;
}

bool prepareCsv(std::string raw, char delimiter, const std::vector<ItemImage>& items, bool ids, CsvInput& input,
                std::string& why) {
  const std::string_view bytes = raw;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool bigEndian = bytes[0] == '\xFE';
    input.encoding = bigEndian ? "UTF-16BE" : "UTF-16LE";
    if (!fromUtf16(bytes.substr(2), bigEndian, input.text)) {
      why = "is not well-formed " + input.encoding;
      return false;
    }
  } else {
    input.encoding = "UTF-8";
    input.text = std::move(raw);
    if (std::string_view(input.text).starts_with("\xEF\xBB\xBF")) input.text.erase(0, 3);
  }
  input.delimiter = delimiter == 0 ? ',' : delimiter;
  if (delimiter == 0) {
    std::string_view first = input.text;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    // A comma anywhere in the first line keeps ','. Only a comma-free line tries ';' first and
    // then a tab, and the first one that names items wins.
    if (first.find(',') == std::string_view::npos) {
      for (char candidate : {';', '\t'})
        if (namesItems(first, candidate, items, ids)) {
          input.delimiter = candidate;
          break;
        }
    }
  }
  return true;
}

}  // namespace tsq

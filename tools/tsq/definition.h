// The JSON definition of a database and its conversion to and from the
// image the writer turns into a file.
//
// A definition names things as the program does: header keys (headerText,
// password, mailSubject, mailRecipient, readOnly, backgroundColour), items
// with their kind, caption, valueType, fieldId, colour, row, left, width and
// kind data, a sortItem, and records keyed by the captions of value items.
// Items are referred to by caption or by index; the keys "_flags",
// "_extra" and "_payloads" of a record, and "#n" for item n, keep what a
// caption cannot say, so that a dumped file makes the same file again.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/writer.h"
#include "tools/tsq/json.h"

namespace tsq {

// Reads the text of a definition as JSON. False with the reader's message
// for anything that is not JSON it can hold, a number past a double's
// range included.
bool definitionFromText(std::string_view text, Json& definition, std::string& error);

// Builds image from a definition, its records in the order the program
// keeps them. False with a message naming the item, record or key at fault.
bool imageFromDefinition(const Json& definition, DatabaseImage& image, std::string& error);

// The parts of imageFromDefinition, for a reader that takes the records one
// at a time. layoutFromDefinition reads all but the elements of "records"
// (which must be a list when given) into an image without records;
// recordFromDefinition reads the element at index of the list. identified:
// it gives its own id ("_id" or "_flags"); the others are numbered 1, 2, 3...
// in the list's order, passing over the ids given.
//
// keys, when given, keeps the item each record key names: the same key names
// the same item in every record of one layout, and finding it by caption
// is the costliest part of reading a record. It keeps at most maxRecordKeys.
using RecordKeys = std::unordered_map<std::string, std::uint32_t>;
inline constexpr std::size_t maxRecordKeys = 1024;
bool layoutFromDefinition(const Json& definition, DatabaseImage& image, std::string& error);
bool recordFromDefinition(const Json& element, std::size_t index, const std::vector<ItemImage>& items,
                          RecordImage& record, bool& identified, std::string& error, RecordKeys* keys = nullptr);

// "line L, column C" of a place in a text read a piece at a time: columns
// count characters, not bytes, from 1.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
  void advance(std::string_view piece) {
    for (char c : piece) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
  }
  std::string said() const { return "line " + std::to_string(line) + ", column " + std::to_string(column); }
};

// The message for the JSON library's failure to read a definition, in a
// reader's words: placeAt tells the place of a character by its offset,
// placeOfFirst the place where a text first occurs (empty: nowhere).
std::string jsonFailureMessage(const Json::exception& failure, const std::function<std::string(std::size_t)>& placeAt,
                               const std::function<std::string(std::string_view)>& placeOfFirst);

// The definition that gives image back, everything explicit.
Json definitionFromImage(const DatabaseImage& image);

// One record of it: an element of the definition's "records".
Json recordDefinition(const RecordImage& record, const std::vector<ItemImage>& items);

}  // namespace tsq

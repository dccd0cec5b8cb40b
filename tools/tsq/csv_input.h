// A CSV file as spreadsheets write it, made ready for reading: UTF-8 with
// or without a byte-order mark, or UTF-16 with one; fields separated by
// commas, or by semicolons or tabs (what a spreadsheet writes where the
// comma is the decimal separator).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/writer.h"

namespace tsq {

struct CsvInput {
  std::string text;          // UTF-8, without a byte-order mark
  std::string encoding;      // "UTF-8", "UTF-16LE" or "UTF-16BE"
  char delimiter = ',';
  // How it was read, for a header that names no item: encoding and delimiter.
  std::string readAs() const;
};

// The delimiter an option names: one character, or "tab" / "\t" for a tab.
// False for anything else (a quote, a line break, more than one character).
bool delimiterFromOption(std::string_view option, char& delimiter);

// Decodes raw (the file's bytes) into input. delimiter 0: a first row that
// holds no comma but splits on ';' or a tab into the captions of value
// items (or "_id" where ids are read) is read with that delimiter, any
// other with ','. False with why for UTF-16 that does not decode.
bool prepareCsv(std::string raw, char delimiter, const std::vector<ItemImage>& items, bool ids, CsvInput& input,
                std::string& why);

}  // namespace tsq

// Reading a definition file without holding its records, a piece of text
// at a time. The first reading checks all of the text and keeps the rest
// of the definition (the layout) and the ids that records give
// themselves. The records are read against the layout read before them
// as they come; only when the rest of the definition changes what they are
// (items or sort item given again after them, another list given as
// "records", or records numbered around ids given later) is the text read
// a second time for them. Either way they come numbered and checked as
// imageFromDefinition numbers and checks them, and the messages are those
// definitionFromText and imageFromDefinition give for the same text.
//
// Memory: the layout, four bytes for each id a record gives, one record and
// a buffer. The layout and each record may take at most maxPartSize as
// values (more is refused). The JSON library keeps the text it read since
// its last key or plain value (a text, a number or a word) until the next:
// that stretch may be at most maxStretch, far more than any value or white
// space a definition needs.
//
// A file that cannot be read twice (a pipe) is kept in a temporary file
// while it is read first; a file that changes between the readings is
// refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/tsq/definition.h"
#include "tools/tsq/record_ids.h"

namespace tsq {

inline constexpr std::size_t maxPartSize = std::size_t{8} << 20;
inline constexpr std::size_t maxStretch = std::size_t{1} << 20;

class DefinitionFile {
 public:
  enum class Outcome { ok, bad, unreadable, stopped };

  DefinitionFile() = default;
  ~DefinitionFile();
  DefinitionFile(const DefinitionFile&) = delete;
  DefinitionFile& operator=(const DefinitionFile&) = delete;

  // False when the file cannot be opened for reading.
  bool open(const std::string& path);

  // Reads the definition: the layout into image (without records) and each
  // record, in the definition's order, to each, once begin has been given
  // the layout they are read against (the items and the sort item). begin
  // may be called again, with the definition's layout: the records given
  // since the last call are then to be forgotten. bad with the message of
  // the first fault, unreadable when a read fails, stopped when begin or
  // each returned false.
  using Begin = std::function<bool(const DatabaseImage& layout)>;
  using Each = std::function<bool(RecordImage& record)>;
  Outcome read(DatabaseImage& image, const Begin& begin, const Each& each, std::string& error);

  // Where the text is read from and what has been read of it, for the readings.
  struct Source;

 private:
  int file_ = -1;
  int spool_ = -1;  // the text of a file that cannot be read again, as read
  IdCensus census_;
  DatabaseImage guess_;  // the layout the records were first read against
};

}  // namespace tsq

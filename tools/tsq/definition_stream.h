// Reading a definition file without holding its records: the text is read
// twice, a piece at a time. The first reading checks all of it and keeps
// the rest of the definition (the layout) and the ids that records give
// themselves; the second hands over one record at a time, read and numbered
// as imageFromDefinition reads and numbers them. The messages are those
// definitionFromText and imageFromDefinition give for the same text.
//
// Memory: the layout, four bytes for each id a record gives, one record and
// a buffer. The layout and each record may take at most maxPartSize as
// values (more is refused), and the JSON library's own reading of one value
// is held to the same bound by refusing a longer stretch of text without a
// value.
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

class DefinitionFile {
 public:
  enum class Outcome { ok, bad, unreadable, stopped };

  DefinitionFile() = default;
  ~DefinitionFile();
  DefinitionFile(const DefinitionFile&) = delete;
  DefinitionFile& operator=(const DefinitionFile&) = delete;

  // False when the file cannot be opened for reading.
  bool open(const std::string& path);

  // The first reading: the whole text checked, the layout read into image
  // (without records). bad with the message of the first fault;
  // unreadable when a read fails.
  Outcome readLayout(DatabaseImage& image, std::string& error);

  // The second reading, once readLayout gave ok: each record of the
  // definition's list, in its order, to each (stopped when it returns false).
  // bad with the message of the first record at fault, or when the text is
  // not what the first reading saw.
  using Each = std::function<bool(RecordImage& record)>;
  Outcome readRecords(const std::vector<ItemImage>& items, const Each& each, std::string& error);

  // Where the text is read from and what has been read of it, for the readings.
  struct Source;

 private:
  int file_ = -1;
  int spool_ = -1;  // the text of a file that cannot be read again, as read
  std::uint64_t length_ = 0;
  std::uint64_t hash_ = 0;
  std::size_t list_ = 0;  // which list given as "records" is the definition's
  IdCensus census_;
};

}  // namespace tsq

#include "tools/tsq/create.h"

#include <algorithm>
#include <optional>

#include "records/compare.h"
#include "tools/tsq/definition_stream.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/packed_output.h"

namespace tsq {

int createCommand(const std::string& out, const std::string& definitionPath, bool force, Console& console,
                  std::size_t sortMemory) {
  // Refused before anything is read: the definition's own errors would
  // hide why.
  if (sameFile(out, definitionPath)) return fail(console, out, "is the definition itself; it is never written");
  DefinitionFile definition;
  if (!definition.open(definitionPath)) return fail(console, definitionPath, "cannot be read");
  DatabaseImage layout;
  std::string error;

  // The records are put in the order the program keeps them while they are
  // read: by the sort item, those whose key no order places (a Number that
  // is not a number) after all the others in the order they came.
  ItemImage unordered;
  unordered.valueType = 0;  // no entry has it: every record's key is alike
  const ItemImage* sortItem = nullptr;
  std::optional<RecordSorter> ordered;
  std::optional<RecordSorter> unplaced;
  std::uint64_t count = 0;
  std::uint64_t recordBytes = 0;
  auto begin = [&](const DatabaseImage& readAgainst) {
    sortItem = sortItemOf(readAgainst);
    ordered.reset();
    unplaced.reset();
    ordered.emplace(sortItem != nullptr ? *sortItem : unordered, sortMemory);
    unplaced.emplace(unordered, std::max<std::size_t>(sortMemory / 8, 1));
    count = recordBytes = 0;
    return true;
  };
  auto each = [&](RecordImage& record) {
    ++count;
    recordBytes += packedSize(record);
    if (sortItem != nullptr && equalsEverything(sortKey(record, *sortItem))) return unplaced->add(record);
    return ordered->add(record);
  };
  auto outcome = definition.read(layout, begin, each, error);
  if (outcome == DefinitionFile::Outcome::stopped) return fail(console, out, openFailure(err::writeData, false));
  if (outcome == DefinitionFile::Outcome::unreadable) return fail(console, definitionPath, "cannot be read");
  if (outcome != DefinitionFile::Outcome::ok) return fail(console, definitionPath, error);

  // The header and the layout: the bytes before an empty data area.
  std::vector<std::uint8_t> head = encodeDatabase(layout);
  const std::vector<std::uint8_t> emptyData = encodeDataArea(layout);
  head.resize(head.size() - emptyData.size());
  if (head.size() + emptyData.size() + recordBytes > maxFileSize)
    return fail(console, out, "would grow past the largest database (256 MB)");

  // Written beside and renamed into place: a failure never leaves half a
  // file, and never loses the one --force would have replaced.
  bool exists = false;
  bool inUse = false;
  ErrorCode code = writeNewFile(
      out,
      [&](const PutBytes& put) {
        if (!put(head)) return err::writeData;
        PackedWriter writer(put, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(recordBytes));
        if (!writer.start(layout.sortItem, layout.dataReserved, layout.smsNumber, layout.smsMessage))
          return err::writeData;
        bool written = true;
        auto emit = [&](const RecordImage& record) { return written = writer.record(record); };
        if (!ordered->finish(emit) || !unplaced->finish(emit)) return err::writeData;
        return written && writer.finish() ? err::ok : err::writeData;
      },
      force, exists, inUse);
  if (exists && !force) return fail(console, out, "exists already (--force replaces it)");
  if (code != err::ok) return fail(console, out, openFailure(code, inUse));
  return exitDone;
}

}  // namespace tsq

/*
 * Rewrites the successor link in record headers, visiting them in file order one run of up to
 * runBytes at a time. Each run is read whole, links that differ are patched in the buffer, and
 * only the bytes from the first to the last changed header are written back. The positions must
 * ascend without overlap, which is checked before any write.
 */
#include "records/relink.h"

#include <algorithm>

#include "records/store.h"
#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/primitives.h"

ErrorCode writeLinks(DataFile& file, const std::vector<Position>& positions, const std::vector<Position>& next) {
  const std::size_t n = positions.size();
  TESSRA_ASSERT(next.size() == n);
  // The first test also keeps the unsigned subtraction from wrapping.
  for (std::size_t f = 1; f < n; ++f)
    if (positions[f] < positions[f - 1] || positions[f] - positions[f - 1] < recordHeaderSize) return err::readData;
  std::vector<std::uint8_t> bytes;
  for (std::size_t first = 0; first < n;) {
    const Position start = positions[first];
    // A run always takes at least one header, and grows while each header still ends within
    // runBytes of start.
    std::size_t end = first + 1;
    while (end < n && positions[end] + recordHeaderSize - start <= runBytes) ++end;
    const std::uint32_t length = positions[end - 1] + recordHeaderSize - start;
    bytes.resize(length);
    if (ErrorCode code = readAt(file, start, length, bytes.data())) return code;
    // The changed stretch of the run: from its first changed header to the
    // end of its last.
    std::uint32_t from = length;
    std::uint32_t to = 0;
    for (std::size_t f = first; f < end; ++f) {
      std::uint8_t* link = bytes.data() + (positions[f] - start) + recordHeaderOffset::nextRecord;
      if (loadU32(link) == next[f]) continue;
      storeU32(link, next[f]);
      from = std::min(from, positions[f] - start);
      // Positions ascend, so the last changed header sets the end.
      to = positions[f] - start + recordHeaderSize;
    }
    // A run with no changed link writes nothing.
    if (from < to) {
      if (ErrorCode code = writeAt(file, start + from, to - from, bytes.data() + from)) return code;
    }
    first = end;
  }
  return err::ok;
}

bool currentHeaderFollowsIndex(const Store& store) {
  if (store.layout.readOnly) return true;
  const RecordSet& records = store.records;
  const CurrentRecord& record = store.current;
  const std::uint32_t count = store.file.header.recordCount;
  const std::int32_t current = record.currentEntry;
  if (!record.loaded || record.currentRecord == noPosition || current < 0 || records.index.empty())
    return true;
  const auto k = static_cast<std::uint32_t>(current);
  // With no successor to compare, or an index that does not match the current record, there is
  // nothing to check.
  if (k + 1 >= count || k + 1 >= records.index.size() || records.index[k].position != record.currentRecord) return true;
  return record.header.nextRecord == records.index[k + 1].position;
}

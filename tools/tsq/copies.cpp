/*
 * Gathers what comparing two copies of a database needs: each copy opened streamed, a check that
 * their layouts agree item by item, and a survey of each copy's records. surveyCopy must run
 * before findId and hasId, which binary-search the vectors it sorts. Records whose id the census
 * counts as valid are kept by id; the rest are kept by a hash of their CSV cells and their place
 * in the chain. readRecordAt reads one record back from a position the survey kept.
 */
#include "tools/tsq/copies.h"

#include <algorithm>

#include "platform/text.h"
#include "storage/format.h"

namespace tsq {

int openCopy(const std::string& path, Copy& copy, Console& console) {
  copy.path = path;
  OpenFailure failure;
  ErrorCode code = openTsqFile(path, copy.file, &failure, Reading::Streamed);
  if (code != err::ok) return fail(console, path, openFailure(code, failure));
  return exitDone;
}

std::optional<std::string> layoutDifference(const Copy& a, const Copy& b) {
  const Layout& x = *a.file.layout;
  const Layout& y = *b.file.layout;
  auto said = [&](const std::string& what) { return "the layouts differ: " + what; };
  // The item counts are compared first, so the loop below can index both layouts by the same i.
  if (x.itemCount != y.itemCount)
    return said(a.path + " has " + std::to_string(x.itemCount) + " items, " + b.path + " " +
                std::to_string(y.itemCount));
  for (int i = 0; i < x.itemCount; ++i) {
    const LayoutItem& p = x.items[i];
    const LayoutItem& q = y.items[i];
    const std::string item = "item " + std::to_string(i);
    if (p.kind != q.kind)
      return said(item + " is of kind " + std::to_string(p.kind) + " in " + a.path + ", " + std::to_string(q.kind) +
                  " in " + b.path);
    // Items that hold no value are compared by kind only.
    if (!isValueKind(p.kind)) continue;
    if (std::u16string_view(p.caption) != std::u16string_view(q.caption))
      return said(item + " is \"" + platform::toUtf8(p.caption) + "\" in " + a.path + ", \"" +
                  platform::toUtf8(q.caption) + "\" in " + b.path);
    if (p.valueType != q.valueType || p.fieldId != q.fieldId)
      return said(item + " (\"" + platform::toUtf8(p.caption) + "\") holds another column or type in " + b.path +
                  " than in " + a.path);
  }
  return std::nullopt;
}

void cellsOf(const CsvColumns& columns, const RecordImage& record, std::vector<std::string>& cells) {
  std::size_t unplaced = 0;
  // The count of unplaced values is discarded; only the cells are used here.
  recordCells(columns, record, cells, unplaced, nullptr);
}

std::uint64_t cellSum(const std::vector<std::string>& cells) {
  // FNV-1a over the cells, each ended by a byte no cell holds.
  std::uint64_t sum = 0xCBF29CE484222325u;
  for (const std::string& cell : cells) {
    for (unsigned char c : cell) sum = (sum ^ c) * 0x100000001B3u;
    // The end byte keeps cell boundaries in the hash, so ["ab","c"] and ["a","bc"] give different
    // sums.
    sum = (sum ^ 0xFFu) * 0x100000001B3u;
  }
  return sum;
}

ErrorCode surveyCopy(Copy& copy, const CsvColumns& columns, Survey keep) {
  // No area holds more records than its size allows, whatever its DataHeader says.
  const std::uint32_t records = std::min(dataHeaderOf(copy.file).recordCount, copy.file.dataSize() / recordHeaderSize);
  std::uint32_t distinct = 0;
  {
    // The census lives for the survey alone: each distinct id is valid
    // once, so it tells how many records of each kind there are, and the
    // vectors are made exactly that large rather than doubled as they grow.
    IdCensus ids;
    ids.reserve(records);
    if (ErrorCode code = censusOf(copy.file, ids)) return code;
    copy.highestId = ids.highest();
    distinct = static_cast<std::uint32_t>(ids.distinct());
    if (keep == Survey::Everything) copy.identified.reserve(distinct);
    if (keep == Survey::IdsOnly) copy.idsOnly.reserve(distinct);
    // Records minus distinct ids, floored at zero, is the room reserved for records without a
    // valid id.
    if (keep != Survey::ValidOnly) copy.anonymous.reserve(records - std::min(records, distinct));
    copy.valid.reserve(records);
    std::vector<std::string> cells;
    std::uint32_t number = 0;
    ErrorCode code = walkRecords(copy.file, [&](const WalkedRecord& walked) {
      const std::uint32_t id = recordId(walked.header.flags);
      const bool valid = ids.valid(id);
      copy.valid.push_back(valid);
      // IdsOnly keeps just the id of a valid record. ValidOnly keeps only the valid flags. Every
      // other case hashes the record's cells.
      if (valid && keep == Survey::IdsOnly) {
        copy.idsOnly.push_back(id);
      } else if (keep != Survey::ValidOnly) {
        cellsOf(columns, walked.record, cells);
        if (valid) copy.identified.push_back({cellSum(cells), id, walked.position});
        else copy.anonymous.push_back({cellSum(cells), walked.position, number});
      }
      ++number;
    });
    // Set before the error check, so the count tells how many records were walked even when the
    // walk fails.
    copy.count = number;
    if (code != err::ok) return code;
  }
  std::sort(copy.identified.begin(), copy.identified.end(),
            [](const Copy::Identified& p, const Copy::Identified& q) { return p.id < q.id; });
  std::sort(copy.idsOnly.begin(), copy.idsOnly.end());
  // Sorted by sum and then by walk number, so records with equal sums keep their chain order.
  std::sort(copy.anonymous.begin(), copy.anonymous.end(), [](const Copy::Anonymous& p, const Copy::Anonymous& q) {
    return p.sum < q.sum || (p.sum == q.sum && p.number < q.number);
  });
  return err::ok;
}

ErrorCode readRecordAt(const TsqFile& file, Position position, RecordImage& record) {
  RecordHeader header;
  if (!readRecordHeader(file, position, header)) return err::readData;
  record.flags = header.flags;
  record.values.clear();
  // Every entry takes at least a FreeBlock's bytes: a longer walk goes round.
  std::uint32_t budget = file.dataSize() / freeBlockSize;
  for (Position at = header.firstField; at != noPosition;) {
    FieldValue value;
    std::uint32_t size = 0;
    if (budget-- == 0 || !readEntry(file, at, value, size)) return err::readData;
    record.values.push_back(value);
    at = value.next;
  }
  // A read failure recorded on the file still turns the result into readData, even when every
  // entry parsed.
  return readFailed(file) ? err::readData : err::ok;
}

const Copy::Identified* findId(const Copy& copy, std::uint32_t id) {
  // lower_bound requires identified to be sorted by id, which is how surveyCopy leaves it.
  auto at = std::lower_bound(copy.identified.begin(), copy.identified.end(), id,
                             [](const Copy::Identified& p, std::uint32_t wanted) { return p.id < wanted; });
  return at != copy.identified.end() && at->id == id ? &*at : nullptr;
}

bool hasId(const Copy& copy, std::uint32_t id) {
  // Depending on the survey, a valid id sits either in identified or in idsOnly, so both are
  // searched.
  return findId(copy, id) != nullptr || std::binary_search(copy.idsOnly.begin(), copy.idsOnly.end(), id);
}

std::string recordText(const CsvColumns& columns, const std::vector<std::string>& cells) {
  std::string text;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // A cell equal to its column's empty cell is left out, giving text such as "Name=A; Age=3".
    if (cells[c] == columns.emptyCells[c]) continue;
    if (!text.empty()) text += "; ";
    text += columns.captions[c] + "=" + cells[c];
  }
  return text;
}

}  // namespace tsq

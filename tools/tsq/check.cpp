#include "tools/tsq/check.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/win_base.h"
#include "records/compare.h"
#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/data_file.h"
#include "storage/soundness.h"
#include "tools/tsq/codes.h"
#include "tools/tsq/small_set.h"

namespace tsq {
namespace {

using Kind = StructureFinding::Kind;

std::string at(Position position) { return "position " + std::to_string(position); }

std::string recordName(std::uint32_t index, Position position) {
  return "record " + std::to_string(index) + " at " + at(position);
}

std::string ownerOf(const StructureBlock& block) {
  switch (block.kind) {
    case StructureBlock::Kind::DataHeader: return "the DataHeader";
    case StructureBlock::Kind::Record: return recordName(block.index, block.position);
    case StructureBlock::Kind::Entry: return recordName(block.index, block.record) + ", field entry at " + at(block.position);
    case StructureBlock::Kind::Free: return "free block " + std::to_string(block.index) + " at " + at(block.position);
    case StructureBlock::Kind::SmsNumber: return "the remembered SMS number at " + at(block.position);
    case StructureBlock::Kind::SmsMessage: return "the remembered SMS message at " + at(block.position);
    case StructureBlock::Kind::Stretch: return "the blocks at " + at(block.position);
  }
  return {};
}

std::string smsName(const StructureBlock& block) {
  return (block.kind == StructureBlock::Kind::SmsNumber ? "the remembered SMS number at "
                                                        : "the remembered SMS message at ") +
         at(block.position);
}

// The report's line for a fault of the structure.
std::string lineOf(const StructureFinding& f) {
  const StructureBlock& b = f.block;
  switch (f.kind) {
    case Kind::NoDataHeader: return "the data area is shorter than its DataHeader";
    case Kind::RecordChainLong:
      return "the record chain goes on after recordCount (" + std::to_string(f.count) + ") records, at " +
             at(b.position);
    case Kind::RecordCycle: return "the record chain has a cycle: " + ownerOf(b) + " was already visited";
    case Kind::RecordOutside: return ownerOf(b) + " lies outside the data area";
    case Kind::RecordChainShort:
      return "the record chain holds " + std::to_string(f.count) + " records, recordCount says " +
             std::to_string(f.value);
    case Kind::FieldCycle: return recordName(b.index, b.record) + ": the field chain returns to " + at(b.position);
    case Kind::EntryOutside: return ownerOf(b) + " lies outside the data area";
    case Kind::EntryUnknownType: return ownerOf(b) + ": unknown ValueType " + std::to_string(f.value);
    case Kind::EntryBadText: return ownerOf(b) + ": its text is not well formed";
    case Kind::FreeCycle: return "the free list has a cycle: " + ownerOf(b) + " was already visited";
    case Kind::FreeOutside: return ownerOf(b) + " lies outside the data area";
    case Kind::FreeTooSmall: return ownerOf(b) + " is " + std::to_string(f.value) + " bytes, less than 8";
    case Kind::FreePastEnd: return ownerOf(b) + " of " + std::to_string(f.value) + " bytes runs past the data area";
    case Kind::SmsUnreadable: return smsName(b) + " is not a readable text entry";
    case Kind::SmsNotText: return smsName(b) + " is not a Text entry";
    case Kind::TooManyBlocks: return "the records and free blocks claim more blocks than the data area can hold";
    case Kind::Overlap: return ownerOf(b) + " overlaps " + ownerOf(f.other);
  }
  return {};
}

// A damaged file could otherwise fill the screen with one fault repeated.
constexpr std::size_t maxProblems = 200;

// Walks the file's data area as the store checks one, reading a streamed
// file through its cache.
ErrorCode walkStructure(const TsqFile& file, StructureObserver& observer) {
  if (DataFile* streamed = streamedFile(file)) return checkStructure(*streamed, observer);
  checkStructure(file.data(), observer);
  return err::ok;
}

// A stretch of the area where blocks overlap: [start, end).
struct Region {
  Position start;
  std::uint64_t end;
};

// Naming every block that overlaps another would mean keeping every
// block's owner: a walk that keeps only where blocks stand finds the
// stretches that overlap, and a second walk keeps and names only the blocks
// that touch them. Past these bounds (a block claiming most of the area)
// the overlapping stretches are said as they are.
constexpr std::size_t maxOverlapRegions = 4096;
constexpr std::uint32_t maxNamedBlocks = 1u << 16;

// The second walk: the blocks that touch the regions, and the overlaps
// among them named.
class OverlapNamer : public StructureObserver {
 public:
  explicit OverlapNamer(std::vector<Region> regions) {
    namesOverlaps = true;
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
    for (const Region& region : regions) {
      if (!regions_.empty() && region.start <= regions_.back().end) regions_.back().end = std::max(regions_.back().end, region.end);
      else regions_.push_back(region);
    }
  }

  bool keeps(const StructureBlock& block) override {
    if (!touches(block)) return false;
    if (++kept_ > maxNamedBlocks) overflow_ = true;
    return !overflow_;
  }

  bool finding(const StructureFinding& finding) override {
    if (finding.kind == Kind::Overlap && !overflow_) lines.push_back(lineOf(finding));
    return true;
  }

  bool overflowed() const { return overflow_; }
  std::vector<std::string> lines;

 private:
  bool touches(const StructureBlock& block) const {
    const std::uint64_t end = std::uint64_t{block.position} + std::max<std::uint32_t>(block.size, 1);
    // The last region that starts before the block ends; those before it end sooner.
    auto after = std::upper_bound(regions_.begin(), regions_.end(), end,
                                  [](std::uint64_t value, const Region& region) { return value <= region.start; });
    return after != regions_.begin() && std::prev(after)->end > block.position;
  }

  std::vector<Region> regions_;  // ascending, apart
  std::uint32_t kept_ = 0;
  bool overflow_ = false;
};

// The structure as the store checks it, and what only the tool looks at:
// the sort item, a column stored twice in a record, a stored empty value,
// and the order of the records.
class Checker : public StructureObserver {
 public:
  explicit Checker(const TsqFile& file, PackedRecords* packed = nullptr) : file_(file), packed_(packed) {
    readsEntries = true;
  }

  ErrorCode run(std::vector<std::string>& problems) {
    const DataHeader header = dataHeaderOf(file_);
    if (header.sortItem != noItem && header.sortItem < static_cast<std::uint32_t>(file_.layout->itemCount))
      sortItem_ = header.sortItem;
    if (header.sortItem != noItem && !sortItem_)
      report("sortItem " + std::to_string(header.sortItem) + " names no item of the layout");
    ErrorCode code = readFailed(file_) ? err::readData : walkStructure(file_, *this);
    if (code == err::ok && !regions_.empty() && regions_.size() <= maxOverlapRegions) {
      OverlapNamer namer(regions_);
      code = walkStructure(file_, namer);
      if (!namer.overflowed()) overlaps_ = std::move(namer.lines);
    }
    for (std::string& line : overlaps_) report(std::move(line));
    if (problems_.size() > maxProblems) {
      std::size_t more = problems_.size() - maxProblems;
      problems_.resize(maxProblems);
      problems_.push_back("... and " + std::to_string(more) + " more problems");
    }
    problems = std::move(problems_);
    return code;
  }

  bool finding(const StructureFinding& finding) override {
    if (finding.kind != Kind::Overlap) {
      report(lineOf(finding));
      return true;
    }
    // Said once the second walk has named the blocks, or as stretches.
    overlaps_.push_back(lineOf(finding));
    if (regions_.size() <= maxOverlapRegions)
      regions_.push_back({finding.block.position,
                          std::min(std::uint64_t{finding.block.position} + finding.block.size,
                                   std::uint64_t{finding.other.position} + finding.other.size)});
    return true;
  }

  void record(const StructureBlock&) override {
    if (packed_ != nullptr) {
      ++packed_->count;
      packed_->bytes += recordHeaderSize;
    }
    columns_.clear();
    key_.reset();
  }

  void entry(const StructureBlock& block, const FieldValue& value) override {
    if (packed_ != nullptr) packed_->bytes += fieldEntrySize(value);
    auto column = [&] { return "column " + std::to_string(value.fieldId) + " (" + valueTypeName(value.valueType) + ")"; };
    if (!columns_.insert({value.fieldId, value.valueType}))
      report(recordName(block.index, block.record) + ": two entries for " + column());
    if (isEmptyValue(value)) report(ownerOf(block) + ": " + column() + " holds a stored empty value");
    if (sortItem_ && !key_) {
      const LayoutItem& item = file_.layout->items[*sortItem_];
      if (item.fieldId == value.fieldId && item.valueType == value.valueType) key_ = value;
    }
  }

  // Neighbours are compared: the previous record's key is all it takes.
  void recordDone(const StructureBlock& block) override {
    if (block.index > 1 && sortItem_ && compareKeys(previousKey_ ? &*previousKey_ : nullptr, key_ ? &*key_ : nullptr) > 0)
      unsorted_.push_back("records " + std::to_string(block.index - 1) + " and " + std::to_string(block.index) +
                          " are out of sort order");
    previousKey_ = std::move(key_);
    key_.reset();
  }

  void recordsDone() override {
    for (std::string& line : unsorted_) report(std::move(line));
    unsorted_.clear();
  }

 private:
  using Column = std::pair<std::uint16_t, std::uint8_t>;

  void report(std::string line) { problems_.push_back(std::move(line)); }

  const TsqFile& file_;
  PackedRecords* packed_;  // null, or what the records take packed
  std::optional<std::uint32_t> sortItem_;  // the layout item the records are ordered by
  std::vector<std::string> problems_;
  SmallSet<Column> columns_;
  std::optional<FieldValue> key_;
  std::optional<FieldValue> previousKey_;
  std::vector<std::string> unsorted_;
  // The overlaps the walk found, said as stretches, and where they lie.
  std::vector<std::string> overlaps_;
  std::vector<Region> regions_;
};

}  // namespace

int compareKeys(const FieldValue* a, const FieldValue* b) {
  const FieldValue* typed = a != nullptr ? a : b;
  if (typed == nullptr) return 0;
  // A record without an entry orders by its column's empty value, exactly
  // as the program places records.
  FieldValue empty = *typed;
  resetValue(empty);
  int result = 0;
  ignoreError(compareValues(a != nullptr ? *a : empty, b != nullptr ? *b : empty, result),
              "both are decoded entries of one known type");
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

ErrorCode checkFile(const TsqFile& file, std::vector<std::string>& problems) { return Checker(file).run(problems); }

ErrorCode checkFile(const TsqFile& file, std::vector<std::string>& problems, PackedRecords& packed) {
  packed = PackedRecords{};
  return Checker(file, &packed).run(problems);
}

std::vector<std::string> checkFile(const TsqFile& file) {
  std::vector<std::string> problems;
  if (ErrorCode code = checkFile(file, problems)) problems.push_back(messageOf(code));
  return problems;
}

int checkCommand(const std::string& path, Console& console) {
  TsqFile file;
  OpenFailure failure;
  ErrorCode code = openTsqFile(path, file, &failure, Reading::Streamed);
  std::vector<std::string> problems;
  if (code == err::ok) code = checkFile(file, problems);
  if (code != err::ok) return fail(console, path, openFailure(code, failure));
  for (const std::string& problem : problems) console.out << path << ": " << problem << "\n";
  if (problems.empty()) console.out << path << ": sound\n";
  return problems.empty() ? exitDone : exitProblems;
}

}  // namespace tsq

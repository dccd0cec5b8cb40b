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
#include "storage/soundness.h"
#include "tools/tsq/codes.h"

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

// The structure as the store checks it, and what only the tool looks at:
// the sort item, a column stored twice in a record, a stored empty value,
// and the order of the records.
class Checker : public StructureObserver {
 public:
  explicit Checker(const TsqFile& file) : file_(file) {
    namesOverlaps = true;
    readsEntries = true;
  }

  std::vector<std::string> run() {
    const DataHeader header = dataHeaderIn(file_.data());
    if (header.sortItem != noItem && header.sortItem < static_cast<std::uint32_t>(file_.layout->itemCount))
      sortItem_ = header.sortItem;
    if (header.sortItem != noItem && !sortItem_)
      report("sortItem " + std::to_string(header.sortItem) + " names no item of the layout");
    checkStructure(file_.data(), *this);
    if (problems_.size() > maxProblems) {
      std::size_t more = problems_.size() - maxProblems;
      problems_.resize(maxProblems);
      problems_.push_back("... and " + std::to_string(more) + " more problems");
    }
    return problems_;
  }

  bool finding(const StructureFinding& finding) override {
    report(lineOf(finding));
    return true;
  }

  void record(const StructureBlock&) override {
    columns_.clear();
    key_.reset();
  }

  void entry(const StructureBlock& block, const FieldValue& value) override {
    const std::string record = recordName(block.index, block.record);
    std::string column = "column " + std::to_string(value.fieldId) + " (" + valueTypeName(value.valueType) + ")";
    if (!columns_.insert({value.fieldId, value.valueType}).second) report(record + ": two entries for " + column);
    if (isEmptyValue(value)) report(ownerOf(block) + ": " + column + " holds a stored empty value");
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
  void report(std::string line) { problems_.push_back(std::move(line)); }

  const TsqFile& file_;
  std::optional<std::uint32_t> sortItem_;  // the layout item the records are ordered by
  std::vector<std::string> problems_;
  std::set<std::pair<std::uint16_t, std::uint8_t>> columns_;
  std::optional<FieldValue> key_;
  std::optional<FieldValue> previousKey_;
  std::vector<std::string> unsorted_;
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

std::vector<std::string> checkFile(const TsqFile& file) { return Checker(file).run(); }

}  // namespace tsq

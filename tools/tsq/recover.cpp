#include "tools/tsq/recover.h"

#include <filesystem>
#include <set>
#include <utility>

#include "records/encoding.h"
#include "storage/writer.h"
#include "tools/tsq/codes.h"
#include "tools/tsq/file_update.h"
#include "tools/tsq/record_order.h"

namespace tsq {
namespace {

std::string at(Position position) { return "position " + std::to_string(position); }

bool inside(std::span<const std::uint8_t> data, Position position, std::uint32_t length) {
  return position <= data.size() && data.size() - position >= length;
}

// Why the entry at position cannot be decoded.
std::string entryFault(std::span<const std::uint8_t> data, Position position) {
  FieldValue value;
  std::uint32_t size = 0;
  decodeEntry(data, position, value, size);
  if (!inside(data, position, fieldHeaderSize) || (isKnownValueType(value.valueType) && !inside(data, position, size)))
    return "its field entry at " + at(position) + " lies outside the data area";
  if (!isKnownValueType(value.valueType))
    return "its field entry at " + at(position) + " has the unknown ValueType " + std::to_string(value.valueType);
  return "its field entry at " + at(position) + " holds a text that is not well formed";
}

class Recoverer {
 public:
  explicit Recoverer(const TsqFile& file)
      : file_(file), data_(file.data()), header_(dataHeaderIn(data_)), budget_(file.dataSize() / freeBlockSize) {}

  Recovery run() {
    DatabaseImage image = layoutImageOf(file_);
    result_.claimed = header_.recordCount;
    if (image.sortItem != noItem && image.sortItem >= image.items.size()) {
      lose("sortItem " + std::to_string(image.sortItem) + " names no item of the layout; the new file has no sort order");
      image.sortItem = noItem;
    }
    walkRecords(image);
    if (const ItemImage* item = sortItemOf(image)) {
      bool ordered = true;
      for (std::size_t i = 1; i < image.records.size() && ordered; ++i)
        ordered = orderKeys(sortKey(image.records[i - 1], *item), sortKey(image.records[i], *item)) <= 0;
      if (!ordered) lose("the records were out of the order of the sort item; the new file keeps them in order");
      sortRecords(image);
    }
    smsText(header_.smsNumberValue, "the remembered SMS number", image.smsNumber);
    smsText(header_.smsMessageValue, "the remembered SMS message", image.smsMessage);

    PackedData data;
    startDataArea(data, image.sortItem, image.dataReserved);
    for (const RecordImage& record : image.records) appendPackedRecord(data, record);
    finishDataArea(data, image.smsNumber, image.smsMessage);
    result_.bytes.assign(file_.bytes.begin(), file_.bytes.begin() + file_.dataBase);
    result_.bytes.insert(result_.bytes.end(), data.bytes.begin(), data.bytes.end());
    result_.recovered = static_cast<std::uint32_t>(image.records.size());
    return std::move(result_);
  }

 private:
  void lose(std::string line) { result_.lost.push_back(std::move(line)); }

  // Every block is at least 8 bytes: a walk that takes more steps than that
  // goes over blocks more than once, so it ends there on any file.
  bool step() {
    if (budget_ > 0) {
      --budget_;
      return true;
    }
    if (!exhausted_)
      lose("the records claim more blocks than the data area can hold; the walk stops there");
    exhausted_ = true;
    return false;
  }

  // The record's entries, or nullopt with why when one cannot be read. A
  // second entry for a column and a stored empty value are left out, as the
  // program reads neither.
  std::optional<RecordImage> readRecord(const RecordHeader& header, const std::string& name, std::string& why) {
    RecordImage record;
    record.flags = header.flags;
    std::set<Position> seen;
    std::set<std::pair<std::uint16_t, std::uint8_t>> columns;
    std::vector<std::string> dropped;
    for (Position position = header.firstField; position != noPosition;) {
      if (!step()) {
        why = "its field entries could not all be walked";
        return std::nullopt;
      }
      if (!seen.insert(position).second) {
        why = "its field chain returns to " + at(position);
        return std::nullopt;
      }
      FieldValue value;
      std::uint32_t size = 0;
      if (!decodeEntry(data_, position, value, size)) {
        why = entryFault(data_, position);
        return std::nullopt;
      }
      const std::string column = "column " + std::to_string(value.fieldId) + " (" + valueTypeName(value.valueType) + ")";
      if (!columns.insert({value.fieldId, value.valueType}).second)
        dropped.push_back(name + ": a second entry for " + column + " at " + at(position) + " is left out");
      else if (!isEmptyValue(value))
        record.values.push_back(value);
      position = value.next;
    }
    for (std::string& line : dropped) lose(std::move(line));
    return record;
  }

  void walkRecords(DatabaseImage& image) {
    std::set<Position> seen;
    std::uint32_t count = 0;
    Position position = header_.firstRecord;
    for (; position != noPosition && count < header_.recordCount && step(); ++count) {
      const std::string name = "record " + std::to_string(count + 1) + " at " + at(position);
      if (!seen.insert(position).second) {
        lose("the record chain returns to " + name.substr(name.find(" at ") + 4) + " after " + std::to_string(count) +
             " records; it ends there");
        break;
      }
      if (!inside(data_, position, recordHeaderSize)) {
        lose(name + " lies outside the data area; the record chain ends there");
        break;
      }
      const RecordHeader header = recordHeaderIn(data_, position);
      std::string why;
      if (std::optional<RecordImage> record = readRecord(header, name, why)) image.records.push_back(std::move(*record));
      else lose(name + " is left out: " + why);
      if (exhausted_) break;
      position = header.nextRecord;
    }
    if (count == header_.recordCount && position != noPosition && !exhausted_)
      lose("the record chain goes on after recordCount (" + std::to_string(header_.recordCount) + ") records, at " +
           at(position) + "; what follows is left out");
    else if (position == noPosition && count < header_.recordCount)
      lose("the record chain ends after " + std::to_string(count) + " records; recordCount says " +
           std::to_string(header_.recordCount));
  }

  void smsText(Position position, const std::string& name, std::u16string& text) {
    text.clear();
    if (position == noPosition) return;
    FieldValue value;
    std::uint32_t size = 0;
    if (!decodeEntry(data_, position, value, size) || value.valueType != static_cast<std::uint8_t>(ValueType::Text)) {
      lose(name + " at " + at(position) + " cannot be read and is left out");
      return;
    }
    text = value.payload.text.chars;
  }

  const TsqFile& file_;
  std::span<const std::uint8_t> data_;
  DataHeader header_;
  std::uint32_t budget_;
  bool exhausted_ = false;
  Recovery result_;
};

}  // namespace

Recovery recoverFile(const TsqFile& file) { return Recoverer(file).run(); }

int recoverCommand(const std::string& damagedPath, const std::string& outPath, bool replace, Console& console) {
  TsqFile file;
  OpenFailure failure;
  ErrorCode code = openTsqFile(damagedPath, file, &failure);
  if (code != err::ok) return fail(console, damagedPath, openFailure(code, failure) + "; nothing recovered");
  if (sameFile(damagedPath, outPath)) return fail(console, outPath, "is the damaged file itself; it is never written");
  const Recovery recovery = recoverFile(file);
  bool exists = false;
  bool inUse = false;
  code = writeNewFile(outPath, recovery.bytes, replace, exists, inUse);
  if (exists && !replace) return fail(console, outPath, "exists already (--force replaces it)");
  if (code != err::ok) return fail(console, outPath, openFailure(code, inUse));
  for (const std::string& line : recovery.lost) console.out << damagedPath << ": " << line << "\n";
  console.out << damagedPath << ": " << recovery.recovered << " of " << recovery.claimed << " records recovered into "
              << outPath << "\n";
  return recovery.lost.empty() ? exitDone : exitProblems;
}

}  // namespace tsq

#include "tools/tsq/recover.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "records/encoding.h"
#include "storage/bytes.h"
#include "storage/codec.h"
#include "storage/writer.h"
#include "tools/tsq/codes.h"
#include "tools/tsq/packed_output.h"
#include "tools/tsq/record_order.h"
#include "tools/tsq/small_set.h"

namespace tsq {
namespace {

std::string at(Position position) { return "position " + std::to_string(position); }

std::string recordName(std::uint32_t number, Position position) {
  return "record " + std::to_string(number) + " at " + at(position);
}

// A block a record claims of the data area.
struct Block {
  Position position;
  std::uint32_t size;
};

// One bit for each byte of the data area that a block claims.
class Claims {
 public:
  explicit Claims(std::uint32_t areaSize) : bits_(areaSize / 64 + 1, 0) {}

  void claim(Position position, std::uint32_t size) {
    eachWord(position, size, [](std::uint64_t& word, std::uint64_t mask) {
      word |= mask;
      return true;
    });
  }
  // position lies inside the area.
  bool claimed(Position position) const {
    assert(position / 64 < bits_.size());
    return (bits_[position / 64] >> (position % 64)) & 1;
  }
  bool anyClaimed(Position position, std::uint32_t size) {
    bool any = false;
    eachWord(position, size, [&](std::uint64_t& word, std::uint64_t mask) {
      any = (word & mask) != 0;
      return !any;
    });
    return any;
  }
  // The first position from `from` on that no block claims; limit when none is before it.
  Position nextFree(Position from, Position limit) const {
    for (std::uint64_t p = from; p < limit; p = (p / 64 + 1) * 64) {
      const std::uint64_t word = ~bits_[p / 64] >> (p % 64);
      if (word != 0) return static_cast<Position>(std::min<std::uint64_t>(limit, p + __builtin_ctzll(word)));
    }
    return limit;
  }
  void release() { std::vector<std::uint64_t>().swap(bits_); }

 private:
  // Calls visit(word, mask) for each word the bytes touch, mask their bits
  // in it, while it returns true.
  template <class Visit>
  void eachWord(Position position, std::uint32_t size, const Visit& visit) {
    for (std::uint64_t p = position, end = std::uint64_t{position} + size; p < end;) {
      const std::uint64_t bit = p % 64;
      const std::uint64_t count = std::min<std::uint64_t>(64 - bit, end - p);
      const std::uint64_t mask = (count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1)) << bit;
      if (!visit(bits_[p / 64], mask)) return;
      p += count;
    }
  }

  std::vector<std::uint64_t> bits_;
};

// A damaged file could otherwise give a line for each of a million records.
constexpr std::size_t maxLostLines = 1000;

class Recoverer {
 public:
  Recoverer(const TsqFile& file, Recovery& result)
      : file_(file),
        size_(file.dataSize()),
        header_(dataHeaderOf(file)),
        image_(layoutImageOf(file)),
        budget_(file.dataSize() / freeBlockSize),
        result_(result),
        claims_(file.dataSize()) {}

  ErrorCode run(const PutBytes& put, std::size_t sortMemory) {
    result_ = Recovery{};
    result_.claimed = header_.recordCount;
    if (image_.sortItem != noItem && image_.sortItem >= image_.items.size()) {
      say("sortItem " + std::to_string(image_.sortItem) + " names no item of the layout; the new file has no sort order");
      image_.sortItem = noItem;
    }
    sortItem_ = sortItemOf(image_);
    claims_.claim(0, std::min(dataHeaderSize, size_));
    walkChain();
    if (sortItem_ != nullptr && !ordered_)
      say("the records were out of the order of the sort item; the new file keeps them in order");
    smsText(header_.smsNumberValue, "the remembered SMS number", image_.smsNumber);
    smsText(header_.smsMessageValue, "the remembered SMS message", image_.smsMessage);
    if (chain_.size() < header_.recordCount) scan();
    claims_.release();
    if (lostCount_ > maxLostLines)
      say("... and " + std::to_string(lostCount_ - maxLostLines) + " more records or entries left out");
    result_.fromChain = static_cast<std::uint32_t>(chain_.size());
    result_.fromScan = static_cast<std::uint32_t>(found_.size());
    if (failed_ || readFailed(file_)) return err::readData;
    const ErrorCode code = write(put, sortMemory);
    return code == err::ok && readFailed(file_) ? err::readData : code;
  }

 private:
  // A line about one record or entry; past maxLostLines of them only
  // counted. Lines about the whole (where the chain ends, the texts) are
  // always said.
  void lose(std::string line) {
    if (++lostCount_ <= maxLostLines) result_.lost.push_back(std::move(line));
  }
  void say(std::string line) { result_.lost.push_back(std::move(line)); }

  bool inside(Position position, std::uint32_t length) const {
    return position <= size_ && size_ - position >= length;
  }

  // Every block is at least 8 bytes: a walk that takes more steps than that
  // goes over blocks more than once, so it ends there on any file.
  bool step() {
    if (budget_ > 0) {
      --budget_;
      return true;
    }
    if (!exhausted_) say("the records claim more blocks than the data area can hold; the walk stops there");
    exhausted_ = true;
    return false;
  }

  // Why the entry at position cannot be decoded.
  std::string entryFault(Position position) {
    FieldValue value;
    std::uint32_t size = 0;
    readEntry(file_, position, value, size);
    if (!inside(position, fieldHeaderSize) || (isKnownValueType(value.valueType) && !inside(position, size)))
      return "its field entry at " + at(position) + " lies outside the data area";
    if (!isKnownValueType(value.valueType))
      return "its field entry at " + at(position) + " has the unknown ValueType " + std::to_string(value.valueType);
    return "its field entry at " + at(position) + " holds a text that is not well formed";
  }

  // The record's entries, or nullopt with why when one cannot be read; the
  // blocks it takes (its header and every entry) into blocks. A second
  // entry for a column and a stored empty value are left out, as the
  // program reads neither; dropped gets a line for each second entry.
  std::optional<RecordImage> readRecord(Position position, const RecordHeader& header, const std::string& name,
                                        std::string& why, std::vector<Block>& blocks,
                                        std::vector<std::string>* dropped) {
    RecordImage record;
    record.flags = header.flags;
    blocks.assign(1, {position, recordHeaderSize});
    seen_.clear();
    columns_.clear();
    for (Position entry = header.firstField; entry != noPosition;) {
      if (!step()) {
        why = "its field entries could not all be walked";
        return std::nullopt;
      }
      if (!seen_.insert(entry)) {
        why = "its field chain returns to " + at(entry);
        return std::nullopt;
      }
      std::uint32_t size = 0;
      if (!readEntry(file_, entry, value_, size)) {
        why = entryFault(entry);
        return std::nullopt;
      }
      blocks.push_back({entry, size});
      if (!columns_.insert({value_.fieldId, value_.valueType})) {
        if (dropped != nullptr)
          dropped->push_back(name + ": a second entry for column " + std::to_string(value_.fieldId) + " (" +
                             valueTypeName(value_.valueType) + ") at " + at(entry) + " is left out");
      } else if (!isEmptyValue(value_)) {
        record.values.push_back(value_);
      }
      entry = value_.next;
    }
    return record;
  }

  void keep(std::vector<Position>& into, Position position, const RecordImage& record) {
    into.push_back(position);
    recordBytes_ += packedSize(record);
    for (const Block& block : blocks_) claims_.claim(block.position, block.size);
  }

  void walkChain() {
    Revisits revisits(size_);
    std::optional<FieldValue> previousKey;
    std::uint32_t count = 0;
    Position position = header_.firstRecord;
    std::vector<std::string> dropped;
    for (; position != noPosition && count < header_.recordCount && step(); ++count) {
      if (!inside(position, recordHeaderSize)) {
        say(recordName(count + 1, position) + " lies outside the data area; the record chain ends there");
        break;
      }
      if (revisits.again(position)) {
        say("the record chain returns to " + at(position) + " after " + std::to_string(count) +
             " records; it ends there");
        break;
      }
      RecordHeader header;
      if (!readRecordHeader(file_, position, header)) {
        failed_ = true;
        return;
      }
      const std::string name = recordName(count + 1, position);
      std::string why;
      dropped.clear();
      if (std::optional<RecordImage> record = readRecord(position, header, name, why, blocks_, &dropped)) {
        for (std::string& line : dropped) lose(std::move(line));
        keep(chain_, position, *record);
        if (sortItem_ != nullptr) {
          FieldValue key = sortKey(*record, *sortItem_);
          if (previousKey && orderKeys(*previousKey, key) > 0) ordered_ = false;
          previousKey = key;
        }
      } else {
        lose(name + " is left out: " + why);
      }
      if (exhausted_) break;
      position = header.nextRecord;
    }
    if (count == header_.recordCount && position != noPosition && !exhausted_)
      say("the record chain goes on after recordCount (" + std::to_string(header_.recordCount) + ") records, at " +
           at(position) + "; what follows is left out");
    else if (position == noPosition && count < header_.recordCount)
      say("the record chain ends after " + std::to_string(count) + " records; recordCount says " +
           std::to_string(header_.recordCount));
  }

  void smsText(Position position, const std::string& name, std::u16string& text) {
    text.clear();
    if (position == noPosition) return;
    FieldValue value;
    std::uint32_t size = 0;
    if (!readEntry(file_, position, value, size) || value.valueType != static_cast<std::uint8_t>(ValueType::Text)) {
      say(name + " at " + at(position) + " cannot be read and is left out");
      return;
    }
    text = value.payload.text.chars;
    claims_.claim(position, size);
  }

  // ---- The scan, for the records the chain does not reach ----

  // The free list's blocks hold no record, though a deleted record's bytes
  // may still stand in them. A free list that runs into a record already
  // found, leaves the area or comes back on itself is not trusted at all.
  void claimFreeList() {
    for (bool mark : {false, true}) {
      Revisits revisits(size_);
      for (Position position = header_.freeList; position != noPosition;) {
        if (!inside(position, freeBlockSize) || revisits.again(position)) return;
        std::uint8_t scratch[freeBlockSize];
        const std::span<const std::uint8_t> raw = bytesAt(file_, position, freeBlockSize, scratch);
        if (raw.size() < freeBlockSize) return;
        const FreeBlock free = decodeFreeBlock(raw.data());
        if (free.size < freeBlockSize || !inside(position, free.size)) return;
        if (mark) claims_.claim(position, free.size);
        else if (claims_.anyClaimed(position, free.size)) return;
        position = free.next;
      }
    }
  }

  // The blocks lie in the area apart from each other and from every block claimed.
  bool unclaimed(std::vector<Block>& blocks) {
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.position < b.position; });
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b > 0 && std::uint64_t{blocks[b - 1].position} + blocks[b - 1].size > blocks[b].position) return false;
      if (claims_.anyClaimed(blocks[b].position, blocks[b].size)) return false;
    }
    return true;
  }

  bool namesValueItem(const FieldValue& value) const {
    for (const ItemImage& item : image_.items)
      if (isValueKind(item.kind) && item.fieldId == value.fieldId && item.valueType == value.valueType) return true;
    return false;
  }

  // Whether the 12 bytes at position read as well as an entry of a value
  // item chained to the bytes after it (an Integer, or a Text of no
  // characters): the remaining entries of a record whose first entry an
  // edit moved away look like a record laid out as written. Such a place
  // is left to the second pass, after the record whose entries they are.
  bool entryOfTwelve(Position position) {
    std::uint32_t size = 0;
    return readEntry(file_, position, value_, size) && size == recordHeaderSize &&
           value_.next == position + recordHeaderSize && namesValueItem(value_);
  }

  // The record at position when it is whole: every entry reads, each
  // column once; laidOut: its entries follow its header one after another,
  // the last ending the chain; otherwise each must name a value item.
  std::optional<RecordImage> wholeRecord(Position position, const RecordHeader& header, bool laidOut) {
    RecordImage record;
    record.flags = header.flags;
    blocks_.assign(1, {position, recordHeaderSize});
    columns_.clear();
    Position expected = position + recordHeaderSize;
    for (Position entry = header.firstField; entry != noPosition;) {
      if (laidOut ? entry != expected : !inside(entry, fieldHeaderSize) || claims_.claimed(entry)) return std::nullopt;
      if (scanBudget_ == 0) return std::nullopt;
      --scanBudget_;
      std::uint32_t size = 0;
      if (!readEntry(file_, entry, value_, size) || !columns_.insert({value_.fieldId, value_.valueType})) return std::nullopt;
      if (!laidOut && !namesValueItem(value_)) return std::nullopt;
      blocks_.push_back({entry, size});
      if (!isEmptyValue(value_)) record.values.push_back(value_);
      expected = entry + size;
      entry = value_.next;
    }
    if (!unclaimed(blocks_)) return std::nullopt;
    return record;
  }

  // Two passes over what nothing claims: first the records laid out as
  // written (the stretch they take is passed over at once), then those
  // whose entries lie elsewhere.
  void scan() {
    result_.scanned = true;
    claimFreeList();
    scanBudget_ = size_ / freeBlockSize;
    for (bool laidOut : {true, false}) {
      Position position = claims_.nextFree(dataHeaderSize, size_);
      while (inside(position, recordHeaderSize) && scanBudget_ > 0) {
        RecordHeader header;
        if (!readRecordHeader(file_, position, header)) {
          failed_ = true;
          return;
        }
        const bool plausible = header.firstField != noPosition &&
                               (header.nextRecord == noPosition || inside(header.nextRecord, recordHeaderSize)) &&
                               (laidOut ? header.firstField == position + recordHeaderSize && !entryOfTwelve(position)
                                        : inside(header.firstField, fieldHeaderSize));
        std::optional<RecordImage> record;
        if (plausible) record = wholeRecord(position, header, laidOut);
        if (record) {
          keep(found_, position, *record);
          position = laidOut ? position + packedSizeOfBlocks() : position + recordHeaderSize;
        } else {
          ++position;
        }
        position = claims_.nextFree(position, size_);
      }
    }
    if (scanBudget_ == 0) say("the scan of the data area took all the steps it may and stopped before its end");
    std::sort(found_.begin(), found_.end());
  }

  std::uint32_t packedSizeOfBlocks() const {
    std::uint32_t size = 0;
    for (const Block& block : blocks_) size += block.size;
    return size;
  }

  // ---- Writing ----

  // Each record found, in the order found: the chain's, then the scan's.
  template <class Visit>
  bool eachRecord(const Visit& visit) {
    for (const std::vector<Position>* list : {&chain_, &found_})
      for (Position position : *list) {
        RecordHeader header;
        std::string why;
        if (!readRecordHeader(file_, position, header)) return false;
        std::optional<RecordImage> record = readRecord(position, header, std::string(), why, blocks_, nullptr);
        if (!record || !visit(*record)) return false;
      }
    return true;
  }

  ErrorCode write(const PutBytes& put, std::size_t sortMemory) {
    const auto count = static_cast<std::uint32_t>(chain_.size() + found_.size());
    PackedWriter out(put, count, recordBytes_);
    bool written = true;
    auto emit = [&](const RecordImage& record) { return written = out.record(record); };
    // What is read again was read whole before.
    budget_ = UINT32_MAX;
    if (!out.start(image_.sortItem, header_.reserved, image_.smsNumber, image_.smsMessage)) return err::writeData;
    bool read = true;
    if (sortItem_ == nullptr || (ordered_ && found_.empty())) {
      read = eachRecord(emit) || !written;
    } else {
      RecordSorter sorter(*sortItem_, sortMemory);
      bool sorted = true;
      read = eachRecord([&](const RecordImage& record) { return sorted = sorter.add(record); }) || !sorted;
      if (read && sorted) sorted = sorter.finish(emit);
      if (!sorted && written) return err::writeData;
    }
    if (!written) return err::writeData;
    if (!read) return err::readData;
    return out.finish() ? err::ok : err::writeData;
  }

  const TsqFile& file_;
  const std::uint32_t size_;
  const DataHeader header_;
  DatabaseImage image_;
  const ItemImage* sortItem_ = nullptr;
  std::uint32_t budget_;
  bool exhausted_ = false;
  bool failed_ = false;  // a read of the file failed
  bool ordered_ = true;  // the chain's records are in the order of the sort item
  Recovery& result_;
  std::size_t lostCount_ = 0;
  Claims claims_;
  std::vector<Position> chain_;  // the records the chain gave, in its order
  std::vector<Position> found_;  // the records the scan found, in the order they lie in
  std::uint32_t recordBytes_ = 0;
  std::uint32_t scanBudget_ = 0;
  // Scratch of the walks.
  FieldValue value_;
  std::vector<Block> blocks_;
  SmallSet<Position> seen_;
  SmallSet<std::pair<std::uint16_t, std::uint8_t>> columns_;
};

}  // namespace

ErrorCode recoverDataArea(const TsqFile& file, const PutBytes& put, Recovery& recovery, std::size_t sortMemory) {
  return Recoverer(file, recovery).run(put, sortMemory);
}

int recoverCommand(const std::string& damagedPath, const std::string& outPath, bool replace, Console& console,
                   std::size_t sortMemory) {
  // Refused before the file is opened: opening may play a journal back
  // into it, and the lock it takes would hide why.
  if (sameFile(damagedPath, outPath)) return fail(console, outPath, "is the damaged file itself; it is never written");
  TsqFile file;
  OpenFailure failure;
  ErrorCode code = openTsqFile(damagedPath, file, &failure, Reading::Streamed);
  if (code != err::ok) return fail(console, damagedPath, openFailure(code, failure) + "; nothing recovered");
  Recovery recovery;
  bool exists = false;
  bool inUse = false;
  bool readFailed = false;
  code = writeNewFile(
      outPath,
      [&](const PutBytes& put) {
        std::vector<std::uint8_t> head;
        ErrorCode read = headerAndLayoutBytes(file, head);
        if (read == err::ok) {
          if (!put(head)) return err::writeData;
          read = recoverDataArea(file, put, recovery, sortMemory);
        }
        readFailed = read == err::readData;
        return read;
      },
      replace, exists, inUse);
  if (exists && !replace) return fail(console, outPath, "exists already (--force replaces it)");
  if (readFailed) return fail(console, damagedPath, messageOf(code) + "; nothing recovered");
  if (code != err::ok) return fail(console, outPath, openFailure(code, inUse));
  for (const std::string& line : recovery.lost) console.out << damagedPath << ": " << line << "\n";
  console.out << damagedPath << ": " << recovery.recovered() << " of " << recovery.claimed << " records recovered into "
              << outPath;
  if (recovery.scanned)
    console.out << " (" << recovery.fromChain << " from the record chain, " << recovery.fromScan
                << " found by scanning the data area)";
  console.out << "\n";
  return recovery.lost.empty() ? exitDone : exitProblems;
}

}  // namespace tsq

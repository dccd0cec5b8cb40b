#include "storage/soundness.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/primitives.h"

namespace {

// The data area held in memory.
struct MemorySource {
  std::span<const std::uint8_t> data;
  bool failed = false;

  std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
  // length bytes at position, which the caller has found inside the area.
  const std::uint8_t* bytes(Position position, std::uint32_t, std::uint8_t*) { return data.data() + position; }
  // The bytes from position on that can be looked at without a copy.
  const std::uint8_t* peek(Position position, std::uint32_t& available) const {
    available = size() - position;
    return data.data() + position;
  }
};

// The open file, read through its cache: most blocks are served where the
// cache holds them, without a copy. What bytes() gives is good until its
// next call.
struct FileSource {
  DataFile& file;
  std::uint32_t areaSize;
  bool failed = false;

  std::uint32_t size() const { return areaSize; }
  const std::uint8_t* bytes(Position position, std::uint32_t length, std::uint8_t* scratch) {
    std::uint32_t available = 0;
    const std::uint8_t* cached = cachedBytesAt(file, position, available);
    if (cached != nullptr && available >= length) return cached;
    if (readAt(file, position, length, scratch) != err::ok) {
      failed = true;
      return nullptr;
    }
    return scratch;
  }
  const std::uint8_t* peek(Position position, std::uint32_t& available) {
    return cachedBytesAt(file, position, available);
  }
};

// Brent's cycle detection: a chain that comes back to a position is caught
// within a few times the length of its loop, and nothing is kept but one
// position. It may notice the return a little after the first one; what it
// names was visited before all the same.
struct CycleGuard {
  Position saved = noPosition;
  std::uint32_t power = 1;
  std::uint32_t length = 0;

  bool revisits(Position position) {
    if (position == saved) return true;
    if (++length == power) {
      saved = position;
      power = power < 0x80000000u ? power * 2 : power;
      length = 0;
    }
    return false;
  }
};

StructureFinding findingOf(StructureFinding::Kind kind, const StructureBlock& block = {}) {
  StructureFinding finding;
  finding.kind = kind;
  finding.block = block;
  return finding;
}

template <class Source>
class Walk {
 public:
  Walk(Source& source, StructureObserver& observer)
      : source_(source),
        observer_(observer),
        names_(observer.namesOverlaps),
        size_(source.size()),
        budget_(source.size() / freeBlockSize) {}

  void run() {
    if (size_ < dataHeaderSize) {
      emit(findingOf(StructureFinding::Kind::NoDataHeader));
      return;
    }
    const std::uint8_t* raw = read(0, dataHeaderSize);
    if (raw == nullptr) return;
    header_ = decodeDataHeader(raw);
    claim({StructureBlock::Kind::DataHeader, 0, dataHeaderSize});
    walkRecords();
    if (stopped()) return;
    walkFreeList();
    if (stopped()) return;
    checkSmsText(header_.smsNumberValue, StructureBlock::Kind::SmsNumber);
    if (stopped()) return;
    checkSmsText(header_.smsMessageValue, StructureBlock::Kind::SmsMessage);
    if (stopped()) return;
    checkOverlaps();
  }

 private:
  // Where a block stands; with named overlaps, owner indexes its block.
  struct Stretch {
    Position position;
    std::uint32_t size;
    std::uint32_t owner;
    std::uint64_t end() const { return std::uint64_t{position} + size; }
  };

  bool stopped() const { return stopped_ || source_.failed; }

  void emit(StructureFinding finding) {
    if (!observer_.finding(finding)) stopped_ = true;
  }
  void emit(StructureFinding::Kind kind, const StructureBlock& block, std::uint32_t value = 0) {
    StructureFinding finding = findingOf(kind, block);
    finding.value = value;
    emit(finding);
  }

  bool inside(std::uint64_t position, std::uint64_t length) const {
    return position <= size_ && size_ - position >= length;
  }
  const std::uint8_t* read(Position position, std::uint32_t length) {
    return source_.bytes(position, length, scratch_);
  }

  // Every block is at least 8 bytes, so walks that take more steps than
  // that in all revisit blocks; they stop there, so that no file makes the
  // walk long.
  bool step() {
    if (budget_ > 0) {
      --budget_;
      return true;
    }
    if (!exhausted_) emit(findingOf(StructureFinding::Kind::TooManyBlocks));
    exhausted_ = true;
    return false;
  }

  void claim(const StructureBlock& block) {
    if (names_) {
      stretches_.push_back({block.position, block.size, static_cast<std::uint32_t>(owners_.size())});
      owners_.push_back(block);
      return;
    }
    // A block that starts where the last one ended joins it: a file written
    // front to back keeps a handful of stretches, not one per block.
    if (!stretches_.empty() && stretches_.back().end() == block.position) {
      stretches_.back().size += block.size;
      return;
    }
    stretches_.push_back({block.position, block.size, 0});
  }

  // Decodes the FieldEntry at block.position, setting block.size; false
  // (with the finding made) when it is not a whole, readable entry.
  bool decodeEntry(StructureBlock& block, StructureFinding::Kind unreadable, std::uint8_t& valueType) {
    const Position position = block.position;
    if (decodeInPlace(block, valueType)) return true;
    auto fail = [&](StructureFinding::Kind kind, std::uint32_t value = 0) {
      emit(unreadable == StructureFinding::Kind::SmsUnreadable ? unreadable : kind, block, value);
      return false;
    };
    if (!inside(position, fieldHeaderSize)) return fail(StructureFinding::Kind::EntryOutside);
    const std::uint8_t* raw = read(position, fieldHeaderSize);
    if (raw == nullptr) return false;
    valueType = decodeEntryValueType(raw);
    entryNext_ = decodeEntryNext(raw);
    const std::uint32_t fixed = fixedPayloadSize(valueType);
    if (fixed == 0) return fail(StructureFinding::Kind::EntryUnknownType, valueType);
    std::uint32_t size = fieldHeaderSize + fixed;
    std::uint16_t count = 0;
    const bool text = valueType == static_cast<std::uint8_t>(ValueType::Text);
    if (text) {
      if (!inside(position, size)) return fail(StructureFinding::Kind::EntryOutside);
      raw = read(position, size);
      if (raw == nullptr) return false;
      count = decodeTextCount(raw + fieldHeaderSize);
      size = fieldHeaderSize + payloadSize::text(count);
    }
    if (!inside(position, size)) return fail(StructureFinding::Kind::EntryOutside);
    if (text && (count == 0 || count > room::valueText)) return fail(StructureFinding::Kind::EntryBadText);
    raw = read(position, size);
    if (raw == nullptr) return false;
    if (text && !textTerminated(raw + fieldHeaderSize, count)) return fail(StructureFinding::Kind::EntryBadText);
    accept(block, raw, size);
    return true;
  }

  // Most entries lie whole where the source holds them without a copy
  // (inside one page of the cache): decoded there with one look-up. False,
  // with nothing found, for anything else, which decodeEntry reads part by
  // part.
  bool decodeInPlace(StructureBlock& block, std::uint8_t& valueType) {
    std::uint32_t available = 0;
    if (!inside(block.position, fieldHeaderSize)) return false;
    const std::uint8_t* raw = source_.peek(block.position, available);
    if (raw == nullptr || available < fieldHeaderSize + payloadSize::textCount) return false;
    const std::uint8_t type = decodeEntryValueType(raw);
    const std::uint32_t fixed = fixedPayloadSize(type);
    if (fixed == 0) return false;
    std::uint32_t size = fieldHeaderSize + fixed;
    const bool text = type == static_cast<std::uint8_t>(ValueType::Text);
    std::uint16_t count = 0;
    if (text) {
      count = decodeTextCount(raw + fieldHeaderSize);
      if (count == 0 || count > room::valueText) return false;
      size = fieldHeaderSize + payloadSize::text(count);
    }
    if (available < size) return false;
    if (text && !textTerminated(raw + fieldHeaderSize, count)) return false;
    valueType = type;
    entryNext_ = decodeEntryNext(raw);
    accept(block, raw, size);
    return true;
  }

  void accept(StructureBlock& block, const std::uint8_t* raw, std::uint32_t size) {
    block.size = size;
    if (!observer_.readsEntries) return;
    value_ = FieldValue{};
    decodeFieldHeader(raw, value_);
    const std::uint8_t* payload = raw + fieldHeaderSize;
    if (value_.valueType == static_cast<std::uint8_t>(ValueType::Text))
      decodeTextUnits(payload, decodeTextCount(payload), value_.payload.text);
    else
      decodeFixedPayload(payload, value_.valueType, value_.payload);
  }

  void walkFields(Position first, const StructureBlock& record) {
    CycleGuard guard;
    for (Position position = first; position != noPosition && !stopped() && step();) {
      StructureBlock entry{StructureBlock::Kind::Entry, position, 0, record.index, record.position};
      if (guard.revisits(position)) {
        emit(StructureFinding::Kind::FieldCycle, entry);
        return;
      }
      std::uint8_t valueType = 0;
      if (!decodeEntry(entry, StructureFinding::Kind::EntryOutside, valueType)) return;
      position = entryNext_;
      claim(entry);
      if (observer_.readsEntries) observer_.entry(entry, value_);
    }
  }

  void walkRecords() {
    CycleGuard guard;
    std::uint32_t count = 0;
    bool broken = false;
    for (Position position = header_.firstRecord; position != noPosition && !stopped() && step();) {
      StructureBlock record{StructureBlock::Kind::Record, position, recordHeaderSize, count + 1};
      StructureFinding::Kind fault = StructureFinding::Kind::NoDataHeader;
      if (count == header_.recordCount)
        fault = StructureFinding::Kind::RecordChainLong;
      else if (guard.revisits(position))
        fault = StructureFinding::Kind::RecordCycle;
      else if (!inside(position, recordHeaderSize))
        fault = StructureFinding::Kind::RecordOutside;
      if (fault != StructureFinding::Kind::NoDataHeader) {
        StructureFinding finding = findingOf(fault, record);
        finding.count = count;
        emit(finding);
        broken = true;
        break;
      }
      const std::uint8_t* raw = read(position, recordHeaderSize);
      if (raw == nullptr) return;
      const RecordHeader header = decodeRecordHeader(raw);
      const Position firstField = header.firstField;
      const Position next = header.nextRecord;
      claim(record);
      observer_.record(record);
      walkFields(firstField, record);
      if (stopped()) return;
      observer_.recordDone(record);
      ++count;
      position = next;
    }
    if (stopped()) return;
    if (!broken && !exhausted_ && count < header_.recordCount) {
      StructureFinding finding = findingOf(StructureFinding::Kind::RecordChainShort);
      finding.count = count;
      finding.value = header_.recordCount;
      emit(finding);
      if (stopped()) return;
    }
    observer_.recordsDone();
  }

  void walkFreeList() {
    CycleGuard guard;
    std::uint32_t index = 0;
    for (Position position = header_.freeList; position != noPosition && !stopped() && step(); ++index) {
      StructureBlock block{StructureBlock::Kind::Free, position, freeBlockSize, index + 1};
      if (guard.revisits(position)) {
        emit(StructureFinding::Kind::FreeCycle, block);
        return;
      }
      if (!inside(position, freeBlockSize)) {
        emit(StructureFinding::Kind::FreeOutside, block);
        return;
      }
      const std::uint8_t* raw = read(position, freeBlockSize);
      if (raw == nullptr) return;
      const FreeBlock free = decodeFreeBlock(raw);
      const Position next = free.next;
      const std::uint32_t size = free.size;
      if (size < freeBlockSize) emit(StructureFinding::Kind::FreeTooSmall, block, size);
      if (!stopped() && !inside(position, size)) emit(StructureFinding::Kind::FreePastEnd, block, size);
      if (stopped()) return;
      // What it claims of the area, at least its own 8 bytes.
      block.size = std::max(freeBlockSize, std::min(size, size_ - position));
      claim(block);
      position = next;
    }
  }

  void checkSmsText(Position position, StructureBlock::Kind kind) {
    if (position == noPosition) return;
    StructureBlock block{kind, position, 0};
    std::uint8_t valueType = 0;
    if (!decodeEntry(block, StructureFinding::Kind::SmsUnreadable, valueType)) return;
    if (valueType != static_cast<std::uint8_t>(ValueType::Text)) emit(StructureFinding::Kind::SmsNotText, block);
    claim(block);
  }

  StructureBlock blockOf(const Stretch& stretch) const {
    if (observer_.namesOverlaps) return owners_[stretch.owner];
    return StructureBlock{StructureBlock::Kind::Stretch, stretch.position, stretch.size};
  }

  // One block reached twice by a walk (a record of a cycle and its entries)
  // is the cycle already reported, not a second claimant.
  bool sameBlock(const Stretch& a, const Stretch& b) const {
    if (!observer_.namesOverlaps) return false;
    const StructureBlock& x = owners_[a.owner];
    const StructureBlock& y = owners_[b.owner];
    return x.kind == y.kind && x.position == y.position && x.size == y.size && x.record == y.record;
  }

  void checkOverlaps() {
    // Of two equal blocks the later claimant comes second, and is named as
    // the one that overlaps.
    auto before = [](const Stretch& a, const Stretch& b) {
      return std::tie(a.position, a.size, a.owner) < std::tie(b.position, b.size, b.owner);
    };
    if (!std::is_sorted(stretches_.begin(), stretches_.end(), before))
      std::sort(stretches_.begin(), stretches_.end(), before);
    // The stretch reaching furthest so far; each later start before its end overlaps it.
    const Stretch* reach = nullptr;
    for (const Stretch& stretch : stretches_) {
      if (reach != nullptr && stretch.position < reach->end() && !sameBlock(stretch, *reach)) {
        StructureFinding finding = findingOf(StructureFinding::Kind::Overlap, blockOf(stretch));
        finding.other = blockOf(*reach);
        emit(finding);
        if (stopped()) return;
      }
      if (reach == nullptr || stretch.end() > reach->end()) reach = &stretch;
    }
  }

  Source& source_;
  StructureObserver& observer_;
  const bool names_;
  const std::uint32_t size_;
  DataHeader header_;
  std::uint32_t budget_;
  bool exhausted_ = false;
  bool stopped_ = false;
  std::vector<Stretch> stretches_;
  std::vector<StructureBlock> owners_;
  FieldValue value_;
  Position entryNext_ = noPosition;  // the link of the entry decoded last
  std::uint8_t scratch_[maxFieldValueSize] = {};
};

struct Verdict : StructureObserver {
  bool sound = true;
  bool finding(const StructureFinding& finding) override {
    if (!harmsChanges(finding)) return true;
    sound = false;
    return false;
  }
};

}  // namespace

void checkStructure(std::span<const std::uint8_t> data, StructureObserver& observer) {
  MemorySource source{data};
  Walk<MemorySource>(source, observer).run();
}

ErrorCode checkStructure(DataFile& file, StructureObserver& observer) {
  FileSource source{file, dataAreaSize(file)};
  Walk<FileSource>(source, observer).run();
  return source.failed ? err::readData : err::ok;
}

bool harmsChanges(const StructureFinding& finding) {
  return finding.kind != StructureFinding::Kind::RecordChainShort;
}

ErrorCode checkSoundness(DataFile& file, bool& sound) {
  Verdict verdict;
  ErrorCode code = checkStructure(file, verdict);
  sound = verdict.sound;
  // A read that failed after something harmful was found changes nothing.
  return sound ? code : err::ok;
}

bool isSound(std::span<const std::uint8_t> data) {
  Verdict verdict;
  checkStructure(data, verdict);
  return verdict.sound;
}

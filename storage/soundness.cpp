#include "storage/soundness.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "storage/bytes.h"
#include "storage/chain_walk.h"
#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/primitives.h"
#include "storage/record_scan.h"

// A check made a slice at a time (below): its walk asks at each record
// whether it goes on, and false ends it as a failed read would.
bool walkGoesOn(SoundnessRun& run);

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
  void atRecord(Position) {}
  ChainPass passMode() const { return ChainPass::Never; }
  void buildPass(std::uint32_t) {}
  RecordScan* builtPass() { return nullptr; }
  // The bytes held without a look-up: bytes[0] is position start.
  void held(const std::uint8_t*& bytes, Position& start, std::uint32_t& length) const {
    bytes = data.data();
    start = 0;
    length = size();
  }
};

// The open file. A walk that goes forward through the file (the record
// chain of a file written front to back) reads it a long run at a time and
// decodes the blocks where the run holds them; anything else is read
// through the cache, most blocks served where a page holds them without a
// copy. What bytes() gives is good until its next call.
struct FileSource {
  DataFile& file;
  std::uint32_t areaSize;
  bool failed = false;
  // Whether runs may be read: not when every read must reach the file.
  bool runs = false;
  ReadWindow window;
  // The window's bytes that stand for the area: span[0] is position
  // spanStart, and spanLength of them hold what the file holds (nothing a
  // change has pending).
  const std::uint8_t* span = nullptr;
  Position spanStart = 0;
  std::uint32_t spanLength = 0;
  Position lastRecord = noPosition;
  // Set when the walk is made in slices: asked at each record.
  SoundnessRun* sliced = nullptr;

  // The pass over the whole area, for a chain that jumps about it.
  StructurePass pass;
  RecordScan claims;
  bool passBuilt = false;

  FileSource(DataFile& f, std::uint32_t size, StructurePass p) : file(f), areaSize(size), pass(p) {
    runs = !file.cache.bypass && file.handle != INVALID_HANDLE_VALUE && file.dataBase != noPosition;
  }

  // When the chain walk makes the pass: once it pays (always, never, when forced).
  ChainPass passMode() const {
    return pass == StructurePass::Always ? ChainPass::Always
                                         : (pass == StructurePass::Never ? ChainPass::Never : ChainPass::Auto);
  }

  // The pass, once made; null while records are to be read.
  RecordScan* builtPass() { return passBuilt ? &claims : nullptr; }

  void buildPass(std::uint32_t total) {
    // Room for every record and a few places more, never more than the area holds.
    const std::uint64_t room = std::min<std::uint64_t>(std::uint64_t{total} + total / 16 + 64,
                                                       areaSize / recordHeaderSize + 1);
    passBuilt = claims.buildClaims(file, static_cast<std::uint32_t>(room));
  }


  std::uint32_t size() const { return areaSize; }

  const std::uint8_t* bytes(Position position, std::uint32_t length, std::uint8_t* scratch) {
    std::uint32_t available = 0;
    const std::uint8_t* held = peek(position, available);
    if (held != nullptr && available >= length) return held;
    if (readAt(file, position, length, scratch) != err::ok) {
      failed = true;
      return nullptr;
    }
    return scratch;
  }

  const std::uint8_t* peek(Position position, std::uint32_t& available) {
    // Before spanStart the difference wraps past spanLength.
    const std::uint32_t within = position - spanStart;
    if (within < spanLength) {
      available = spanLength - within;
      return span + within;
    }
    return cachedBytesAt(file, position, available);
  }

  void held(const std::uint8_t*& bytes, Position& start, std::uint32_t& length) const {
    bytes = span;
    start = spanStart;
    length = spanLength;
  }

  // The walk comes to a record at position: a record a short step after
  // the one before continues a walk through the file, and a run is read
  // from it on when the window does not hold the record and a margin after
  // it. Records far apart (a chain relinked by a sort) go through the cache.
  void atRecord(Position position) {
    // Between records the walk holds no bytes of the cache, which the
    // program may use while a sliced walk waits.
    if (sliced != nullptr && !walkGoesOn(*sliced)) {
      failed = true;
      return;
    }
    const Position before = lastRecord;
    lastRecord = position;
    const std::uint32_t within = position - spanStart;
    if (within < spanLength && spanLength - within >= windowMargin) return;
    // With the pass made, a record it did not know is read alone.
    if (runs && !passBuilt) readRun(position, before);
  }

  // Reads the run from the record at position on, unless the window already
  // holds the rest of the file from there or the walk has jumped.
  void readRun(Position position, Position before) {
    const std::uint32_t within = position - spanStart;
    const bool toTheEnd = window.valid < ReadWindow::runSize;
    if (within < spanLength && toTheEnd) return;
    const bool following = before == noPosition || (position > before && position - before < windowMargin);
    if (!following) return;
    const std::uint64_t offset = std::uint64_t{file.dataBase} + position;
    if (offset >= 0x80000000u) return;
    if (!reserveWindow(window)) {
      runs = false;
      return;
    }
    span = nullptr;
    spanLength = 0;
    if (!fillWindow(window, file.handle, static_cast<std::uint32_t>(offset))) {
      failed = true;
      return;
    }
    // No more than readAt would read, and nothing a change has pending.
    auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.valid, 0x80000000u - offset));
    if (changing(file.change)) length = std::min(length, unpendingRun(file, static_cast<std::uint32_t>(offset)));
    span = window.bytes.get();
    spanStart = position;
    spanLength = length;
  }
};

// fixedPayloadSize for every code a byte can hold, looked up without a
// branch per type: a walk meets the types in no order a predictor learns.
constexpr std::array<std::uint8_t, 256> fixedPayloadSizes = [] {
  std::array<std::uint8_t, 256> sizes{};
  for (std::uint32_t code = 0; code < sizes.size(); ++code)
    sizes[code] = static_cast<std::uint8_t>(fixedPayloadSize(static_cast<std::uint8_t>(code)));
  return sizes;
}();
static_assert(payloadSize::calendar < 256);

// Whether the available bytes at raw (at least a FieldEntry's header and a
// text's count) hold a whole entry of a known type, a text of 1 to
// room::valueText units ending in its terminator; size is then the
// entry's. Both kinds of entry are worked out and one chosen at the end:
// a walk meets the types in no order a branch predictor learns.
inline bool wholeEntry(const std::uint8_t* raw, std::uint32_t available, std::uint32_t& size) {
  const std::uint8_t type = decodeEntryValueType(raw);
  const std::uint32_t fixed = fixedPayloadSizes[type];
  const bool text = type == static_cast<std::uint8_t>(ValueType::Text);
  const std::uint16_t count = decodeTextCount(raw + fieldHeaderSize);
  const std::uint32_t textMask = 0u - static_cast<std::uint32_t>(text);
  size = fieldHeaderSize + ((payloadSize::text(count) & textMask) | (fixed & ~textMask));
  const bool whole = available >= size;
  // A text's last unit, its terminator; for the other types a unit looked at for nothing.
  const std::uint16_t last = loadU16(raw + (whole ? size - encoded::unit : 0));
  const bool goodText = (count != 0) & (count <= room::valueText) & (last == 0);
  return (fixed != 0) & whole & (!text | goodText);
}

StructureFinding findingOf(StructureFinding::Kind kind, const StructureBlock& block = {}) {
  StructureFinding finding;
  finding.kind = kind;
  finding.block = block;
  return finding;
}

// The program's own question, whether a change is safe: told nothing but
// the findings, and the first that harms changes settles it.
struct Verdict final : StructureObserver {
  bool sound = true;
  bool finding(const StructureFinding& finding) override {
    if (!harmsChanges(finding)) return true;
    sound = false;
    return false;
  }
};

// Observer is StructureObserver, or Verdict when only the verdict is asked:
// then nothing is told of records or entries, and no owner is kept.
template <class Source, class Observer>
class Walk {
 public:
  static constexpr bool verdictOnly = std::is_same_v<Observer, Verdict>;

  Walk(Source& source, Observer& observer)
      : source_(source),
        observer_(observer),
        names_(!verdictOnly && observer.namesOverlaps),
        size_(source.size()),
        budget_{source.size() / freeBlockSize} {}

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
    closeRun();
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

  bool readsEntries() const {
    if constexpr (verdictOnly) return false;
    return observer_.readsEntries;
  }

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
    if (budget_.left > 0) {
      --budget_.left;
      return true;
    }
    if (!exhausted_) emit(findingOf(StructureFinding::Kind::TooManyBlocks));
    exhausted_ = true;
    return false;
  }

  void claim(const StructureBlock& block) {
    // A block that starts where the last one ended joins it: a file written
    // front to back is a handful of runs, not one per block.
    if (runOpen_ && runEnd_ == block.position) {
      runEnd_ += block.size;
      return;
    }
    claimApart(block);
  }

  void claimApart(const StructureBlock& block) {
    if (names_) {
      if (!observer_.keeps(block)) return;
      stretches_.push_back({block.position, block.size, static_cast<std::uint32_t>(owners_.size())});
      owners_.push_back(block);
      return;
    }
    closeRun();
    runOpen_ = true;
    runStart_ = block.position;
    runEnd_ = std::uint64_t{block.position} + block.size;
  }

  // The run of adjacent blocks ends: kept as one stretch.
  void closeRun() {
    if (!runOpen_) return;
    runOpen_ = false;
    stretches_.push_back({runStart_, static_cast<std::uint32_t>(runEnd_ - runStart_), 0});
  }

  // Decodes the FieldEntry at block.position, setting block.size; false
  // (with the finding made) when it is not a whole, readable entry.
  bool readEntry(StructureBlock& block, StructureFinding::Kind unreadable, std::uint8_t& valueType) {
    return decodeInPlace(block, valueType) || decodeEntry(block, unreadable, valueType);
  }

  // Read part by part, for what decodeInPlace leaves.
  bool decodeEntry(StructureBlock& block, StructureFinding::Kind unreadable, std::uint8_t& valueType) {
    const Position position = block.position;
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
  // (inside the run read, or one page of the cache): decoded there. False,
  // with nothing found, for anything else, which decodeEntry reads part by
  // part.
  bool decodeInPlace(StructureBlock& block, std::uint8_t& valueType) {
    const std::uint8_t* raw = nullptr;
    std::uint32_t size = 0;
    if (!wholeEntryAt(block.position, raw, size)) return false;
    valueType = decodeEntryValueType(raw);
    entryNext_ = decodeEntryNext(raw);
    accept(block, raw, size);
    return true;
  }

  // The entry at position, when it is whole and sound where the source
  // holds it without a copy: its bytes and size. Nothing is found or kept.
  bool wholeEntryAt(Position position, const std::uint8_t*& raw, std::uint32_t& size) {
    std::uint32_t available = 0;
    if (!inside(position, fieldHeaderSize)) return false;
    raw = source_.peek(position, available);
    return raw != nullptr && available >= fieldHeaderSize + payloadSize::textCount && wholeEntry(raw, available, size);
  }

  void accept(StructureBlock& block, const std::uint8_t* raw, std::uint32_t size) {
    block.size = size;
    if (!readsEntries()) return;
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
    Position position = first;
    while (position != noPosition && !stopped()) {
      if (!readsEntries()) {
        position = entriesInPlace(position, guard, record);
        if (position == noPosition || stopped()) return;
      }
      if (!step()) return;
      StructureBlock entry{StructureBlock::Kind::Entry, position, 0, record.index, record.position};
      if (guard.revisits(position)) {
        emit(StructureFinding::Kind::FieldCycle, entry);
        return;
      }
      std::uint8_t valueType = 0;
      if (!readEntry(entry, StructureFinding::Kind::EntryOutside, valueType)) return;
      position = entryNext_;
      claim(entry);
      if (readsEntries()) observer_.entry(entry, value_);
    }
  }

  // The steps of walkFields for entries that lie whole and sound where the
  // source holds them without a look-up, and whose values nobody asks for:
  // nothing to decode or keep, so they run with what they need in
  // registers. Gives where the chain goes on: the entry the full steps take
  // from there, or noPosition at its end or when a finding stopped it.
  Position entriesInPlace(Position position, CycleGuard& guard, const StructureBlock& record) {
    const std::uint8_t* bytes = nullptr;
    Position start = 0;
    std::uint32_t length = 0;
    source_.held(bytes, start, length);
    const std::uint32_t area = size_;
    std::uint32_t budget = budget_.left;
    while (position != noPosition) {
      // Before start the difference wraps past length.
      const std::uint32_t within = position - start;
      if (within >= length || length - within < fieldHeaderSize + payloadSize::textCount) break;
      if (position > area || area - position < fieldHeaderSize) break;
      const std::uint8_t* raw = bytes + within;
      std::uint32_t size = 0;
      if (!wholeEntry(raw, length - within, size) || budget == 0) break;
      --budget;
      if (guard.revisits(position)) {
        budget_.left = budget;
        emit(StructureFinding::Kind::FieldCycle, {StructureBlock::Kind::Entry, position, 0, record.index, record.position});
        return noPosition;
      }
      const Position next = decodeEntryNext(raw);
      if (runOpen_ && runEnd_ == position) {
        runEnd_ += size;
      } else {
        budget_.left = budget;
        claimApart({StructureBlock::Kind::Entry, position, size, record.index, record.position});
        if (stopped()) return noPosition;
      }
      position = next;
    }
    budget_.left = budget;
    return position;
  }

  // The record chain, through the one chain walk (storage/chain_walk.h)
  // with this walk as its visitor; its faults are findings.
  void walkRecords() {
    ChainRules rules;
    rules.first = header_.firstRecord;
    rules.count = header_.recordCount;
    rules.areaSize = size_;
    rules.guardsCycles = true;
    // Records are taken from the pass only where nothing but where they
    // stand is kept.
    rules.pass = names_ || readsEntries() ? ChainPass::Never : source_.passMode();
    const ChainEnd end = walkChain(rules, budget_, *this);
    const std::uint32_t count = end.records;
    if (stopped() || end.stopped) return;
    if constexpr (verdictOnly) {
      claimVisited();
      if (stopped()) return;
    }
    if (!end.faulted && !exhausted_ && count < header_.recordCount) {
      StructureFinding finding = findingOf(StructureFinding::Kind::RecordChainShort);
      finding.count = count;
      finding.value = header_.recordCount;
      emit(finding);
      if (stopped()) return;
    }
    if constexpr (!verdictOnly) observer_.recordsDone();
  }

 public:
  // The chain walk's visitor.
  void fault(ChainFault fault, Position position, std::uint32_t count) {
    if (fault == ChainFault::Budget) {
      if (!exhausted_) emit(findingOf(StructureFinding::Kind::TooManyBlocks));
      exhausted_ = true;
      return;
    }
    const StructureFinding::Kind kind = fault == ChainFault::Long    ? StructureFinding::Kind::RecordChainLong
                                        : fault == ChainFault::Cycle ? StructureFinding::Kind::RecordCycle
                                                                     : StructureFinding::Kind::RecordOutside;
    StructureFinding finding = findingOf(kind, {StructureBlock::Kind::Record, position, recordHeaderSize, count + 1});
    finding.count = count;
    emit(finding);
  }

  void buildPass(std::uint32_t total) { source_.buildPass(total); }

  std::uint32_t record(Position position, std::uint32_t count, Position& next) {
    if (stopped()) return 0;
    StructureBlock record{StructureBlock::Kind::Record, position, recordHeaderSize, count + 1};
    if constexpr (verdictOnly) {
      if (RecordScan* scan = source_.builtPass(); scan != nullptr) {
        if (const std::uint32_t index = scan->indexOf(position); index != RecordScan::noPlace) {
          bool ended = false;
          std::uint32_t followed = count;
          next = followPlaces(*scan, index, followed, ended);
          return ended ? 0 : followed - count;
        }
      }
    }
    if (takeClaimed(record)) {
      next = claimed_.nextRecord;
      return 1;
    }
    source_.atRecord(position);
    if (source_.failed) return 0;
    const std::uint8_t* raw = read(position, recordHeaderSize);
    if (raw == nullptr) return 0;
    const RecordHeader header = decodeRecordHeader(raw);
    next = header.nextRecord;
    claim(record);
    if constexpr (!verdictOnly) observer_.record(record);
    walkFields(header.firstField, record);
    if (stopped()) return 0;
    if constexpr (!verdictOnly) observer_.recordDone(record);
    return 1;
  }

 private:
  // The record as the pass found it, when the walk would find nothing
  // wrong in it and keeps nothing but where it stands: its header and
  // entries claimed as one stretch, each entry a step. Neither an entry's
  // value nor its owner comes from the pass, and a record whose entries
  // would use up the steps is walked entry by entry.
  bool takeClaimed(const StructureBlock& record) {
    if (names_ || readsEntries()) return false;
    RecordScan* scan = source_.builtPass();
    if (scan == nullptr || !scan->findClaim(record.position, claimed_)) return false;
    if (budget_.left < claimed_.entries) return false;
    claim(record);
    if constexpr (!verdictOnly) observer_.record(record);
    budget_.left -= claimed_.entries;
    runEnd_ = std::uint64_t{record.position} + claimed_.length;
    if constexpr (!verdictOnly) observer_.recordDone(record);
    return true;
  }

  // For the verdict alone: the chain followed from the pass's place index
  // (whose step the walk has taken and whose position it has checked) by
  // the places' indexes, each record counted and marked. What a finding
  // would name does not matter here, only whether there is one: a place
  // reached again is a cycle, caught when it happens. Where and what each
  // record claims is left to claimVisited. Gives the position the walk
  // goes on from, a record the pass does not know or the chain's end;
  // ended when a finding or the steps ended the walk.
  Position followPlaces(RecordScan& scan, std::uint32_t index, std::uint32_t& count, bool& ended) {
    std::uint32_t last = index;
    for (bool first = true; index != RecordScan::noPlace; first = false) {
      if (!first) {
        if (!step()) {
          ended = true;
          return noPosition;
        }
        StructureFinding::Kind fault = StructureFinding::Kind::NoDataHeader;
        if (count == header_.recordCount) fault = StructureFinding::Kind::RecordChainLong;
        if (fault == StructureFinding::Kind::NoDataHeader && scan.visit(index)) fault = StructureFinding::Kind::RecordCycle;
        if (fault != StructureFinding::Kind::NoDataHeader) {
          StructureFinding finding =
              findingOf(fault, {StructureBlock::Kind::Record, scan.positionOf(index), recordHeaderSize, count + 1});
          finding.count = count;
          emit(finding);
          ended = true;
          return noPosition;
        }
      } else if (scan.visit(index)) {
        emit(StructureFinding::Kind::RecordCycle,
             {StructureBlock::Kind::Record, scan.positionOf(index), recordHeaderSize, count + 1});
        ended = true;
        return noPosition;
      }
      ++count;
      last = index;
      index = scan.successorOf(index);
    }
    return scan.claimOf(last).nextRecord;
  }

  // The records followPlaces counted claim their stretches, in the order
  // they lie in: those of a file written front to back join into a few.
  // Their entries take their steps now, as many as the walk would have.
  void claimVisited() {
    RecordScan* scan = source_.builtPass();
    if (scan == nullptr) return;
    std::uint64_t entries = 0;
    for (std::uint32_t index = scan->nextVisited(0); index != RecordScan::noPlace; index = scan->nextVisited(index + 1)) {
      const Position position = scan->positionOf(index);
      const ClaimedRecord claimed = scan->claimOf(index);
      claim({StructureBlock::Kind::Record, position, recordHeaderSize});
      runEnd_ = std::uint64_t{position} + claimed.length;
      entries += claimed.entries;
    }
    if (entries > budget_.left) {
      budget_.left = 0;
      step();
      return;
    }
    budget_.left -= static_cast<std::uint32_t>(entries);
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
    if (!readEntry(block, StructureFinding::Kind::SmsUnreadable, valueType)) return;
    if (valueType != static_cast<std::uint8_t>(ValueType::Text)) emit(StructureFinding::Kind::SmsNotText, block);
    claim(block);
  }

  StructureBlock blockOf(const Stretch& stretch) const {
    if (names_) return owners_[stretch.owner];
    return StructureBlock{StructureBlock::Kind::Stretch, stretch.position, stretch.size};
  }

  // One block reached twice by a walk (a record of a cycle and its entries)
  // is the cycle already reported, not a second claimant.
  bool sameBlock(const Stretch& a, const Stretch& b) const {
    if (!names_) return false;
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
  Observer& observer_;
  const bool names_;
  const std::uint32_t size_;
  DataHeader header_;
  StepBudget budget_;
  bool exhausted_ = false;
  bool stopped_ = false;
  std::vector<Stretch> stretches_;
  std::vector<StructureBlock> owners_;
  // Without named overlaps: the run of adjacent blocks being claimed.
  bool runOpen_ = false;
  Position runStart_ = 0;
  std::uint64_t runEnd_ = 0;
  FieldValue value_;
  Position entryNext_ = noPosition;  // the link of the entry decoded last
  ClaimedRecord claimed_;
  std::uint8_t scratch_[maxFieldValueSize] = {};
};


}  // namespace

void checkStructure(std::span<const std::uint8_t> data, StructureObserver& observer) {
  MemorySource source{data};
  Walk<MemorySource, StructureObserver>(source, observer).run();
}

ErrorCode checkStructure(DataFile& file, StructureObserver& observer, StructurePass pass) {
  FileSource source(file, dataAreaSize(file), pass);
  Walk<FileSource, StructureObserver>(source, observer).run();
  return source.failed ? err::readData : err::ok;
}

bool harmsChanges(const StructureFinding& finding) {
  return finding.kind != StructureFinding::Kind::RecordChainShort;
}

ErrorCode checkSoundness(DataFile& file, bool& sound, StructurePass pass) {
  Verdict verdict;
  FileSource source(file, dataAreaSize(file), pass);
  Walk<FileSource, Verdict>(source, verdict).run();
  const ErrorCode code = source.failed ? err::readData : err::ok;
  sound = verdict.sound;
  // A read that failed after something harmful was found changes nothing.
  return sound ? code : err::ok;
}

bool isSound(std::span<const std::uint8_t> data) {
  Verdict verdict;
  MemorySource source{data};
  Walk<MemorySource, Verdict>(source, verdict).run();
  return verdict.sound;
}

// The check made in the program's idle time. Its walk keeps its place on a
// thread of its own that runs only while the program's thread waits for
// it: one of the two runs at any moment, so the file, its cache and the
// file layer are never used by both at once, and the hand-over under the
// mutex orders all that one did before the other goes on. A slice ends
// only between records, where the walk holds nothing of the cache, and the
// file cannot change while the walk waits: its first write finishes the
// walk before anything is written.
struct SoundnessRun {
  enum class Turn : std::uint8_t { Program, Walk, Done };
  std::mutex mutex;
  std::condition_variable turned;
  Turn turn = Turn::Program;
  // Set by the program's thread before it hands over the turn, read by the
  // walk while it holds it.
  bool toTheEnd = false;
  bool abandoned = false;
  std::chrono::steady_clock::time_point sliceEnd;
  std::uint32_t sinceClock = 0;
  bool sound = false;
  ErrorCode code = err::ok;
  std::thread thread;
};

namespace {

// Records walked between two looks at the clock.
constexpr std::uint32_t recordsPerClockLook = 16;

// Hands the turn to the walk and waits until it gives it back.
bool runSlice(SoundnessRun& run, bool toTheEnd, std::chrono::microseconds slice) {
  std::unique_lock lock(run.mutex);
  if (run.turn == SoundnessRun::Turn::Done) return true;
  run.toTheEnd = toTheEnd;
  run.sliceEnd = std::chrono::steady_clock::now() + slice;
  run.turn = SoundnessRun::Turn::Walk;
  run.turned.notify_all();
  run.turned.wait(lock, [&] { return run.turn != SoundnessRun::Turn::Walk; });
  return run.turn == SoundnessRun::Turn::Done;
}

void walkInSlices(SoundnessRun& run, DataFile& file) {
  {
    std::unique_lock lock(run.mutex);
    run.turned.wait(lock, [&] { return run.turn == SoundnessRun::Turn::Walk; });
  }
  bool sound = false;
  ErrorCode code = err::readData;
  if (!run.abandoned) {
    Verdict verdict;
    FileSource source(file, dataAreaSize(file), StructurePass::Auto);
    source.sliced = &run;
    Walk<FileSource, Verdict>(source, verdict).run();
    sound = verdict.sound;
    code = sound && source.failed ? err::readData : err::ok;
  }
  std::lock_guard lock(run.mutex);
  run.sound = sound;
  run.code = code;
  run.turn = SoundnessRun::Turn::Done;
  run.turned.notify_all();
}

// Takes the verdict of a walk that is done and forgets the walk.
ErrorCode takeVerdict(DataFile& file) {
  SoundnessRun& run = *file.soundnessRun;
  assert(run.turn == SoundnessRun::Turn::Done);
  const ErrorCode code = run.abandoned ? err::readData : run.code;
  if (code == err::ok) file.soundness = run.sound ? DataFile::Soundness::Sound : DataFile::Soundness::Unsound;
  else file.soundnessRunFailed = true;
  file.soundnessRun.reset();
  return code;
}

}  // namespace

bool walkGoesOn(SoundnessRun& run) {
  if (run.toTheEnd || ++run.sinceClock < recordsPerClockLook) return true;
  run.sinceClock = 0;
  if (std::chrono::steady_clock::now() < run.sliceEnd) return true;
  std::unique_lock lock(run.mutex);
  run.turn = SoundnessRun::Turn::Program;
  run.turned.notify_all();
  run.turned.wait(lock, [&] { return run.turn == SoundnessRun::Turn::Walk; });
  return !run.abandoned;
}

void SoundnessRunEnd::operator()(SoundnessRun* run) const {
  {
    std::unique_lock lock(run->mutex);
    if (run->turn != SoundnessRun::Turn::Done) {
      run->abandoned = true;
      run->turn = SoundnessRun::Turn::Walk;
      run->turned.notify_all();
      run->turned.wait(lock, [&] { return run->turn == SoundnessRun::Turn::Done; });
    }
  }
  if (run->thread.joinable()) run->thread.join();
  delete run;
}

bool checkSoundnessInSlices(DataFile& file, std::chrono::microseconds slice) {
  if (file.soundness != DataFile::Soundness::Unknown || file.soundnessRunFailed) return true;
  if (file.handle == INVALID_HANDLE_VALUE || file.dataBase == noPosition || changing(file.change)) return true;
  if (!file.soundnessRun) {
    std::unique_ptr<SoundnessRun, SoundnessRunEnd> run(new SoundnessRun);
    SoundnessRun& made = *run;
    made.thread = std::thread([&made, &file] { walkInSlices(made, file); });
    file.soundnessRun = std::move(run);
  }
  if (!runSlice(*file.soundnessRun, false, slice)) return false;
  // A walk a read failed is left to the first change, which walks again.
  [[maybe_unused]] const ErrorCode taken = takeVerdict(file);
  return true;
}

ErrorCode settleSoundness(DataFile& file) {
  if (file.soundness != DataFile::Soundness::Unknown) return err::ok;
  if (file.soundnessRun) {
    runSlice(*file.soundnessRun, true, {});
    // A walk a read failed is made again whole: the failure may have passed.
    if (takeVerdict(file) == err::ok) return err::ok;
  }
  bool sound = false;
  if (checkSoundness(file, sound) != err::ok) return err::readData;
  file.soundness = sound ? DataFile::Soundness::Sound : DataFile::Soundness::Unsound;
  return err::ok;
}

void abandonSoundness(DataFile& file) { file.soundnessRun.reset(); }

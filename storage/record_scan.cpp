#include "storage/record_scan.h"

#include <algorithm>
#include <new>

#include "storage/record_bytes.h"
#include "storage/codec.h"
#include "storage/data_cache.h"
#include "storage/data_file.h"
#include "storage/primitives.h"

namespace {

// The packed key of a Place.
constexpr std::uint32_t keyOffsetBits = 20;
constexpr std::uint32_t keyOffsetMask = (1u << keyOffsetBits) - 1;
constexpr std::uint32_t stepsBits = 10;
constexpr std::uint32_t maxSteps = (1u << stepsBits) - 1;
constexpr std::uint32_t readableBit = 1u << 30;
constexpr std::uint32_t hasKeyBit = 1u << 31;
static_assert(ReadWindow::runSize <= keyOffsetMask, "a key offset within one run must fit");

// The packed claim of a Place: the length below, the entries above.
constexpr std::uint32_t claimLengthBits = 20;
constexpr std::uint32_t claimLengthMask = (1u << claimLengthBits) - 1;
constexpr std::uint32_t maxClaimEntries = (1u << (32 - claimLengthBits)) - 1;
static_assert(ReadWindow::runSize <= claimLengthMask, "a claim within one run must fit");

// What the pass decodes at one place of the window.
struct Guess {
  bool exact = true;  // the key walk stayed within the window's bytes, as findKeyField would walk
  Position keyPosition = noPosition;
  std::uint32_t steps = 0;
  bool keyReadable = false;
};

// bytes holds the window's bytes from position `at` on, `available` of
// them. findKeyField's walk from firstField, on those bytes alone: every
// entry header it visits must lie after the RecordHeader and after the
// entry before it (so that no walk loops and none outgrows findKeyField's
// bounds), and within the bytes at hand; otherwise the guess is not exact.
Guess walkKey(const std::uint8_t* bytes, Position at, std::uint32_t available, Position firstField,
              const ScanKey& key) {
  Guess guess;
  if (key.none) return guess;
  const std::uint64_t windowEnd = static_cast<std::uint64_t>(at) + available;
  std::uint64_t floor = static_cast<std::uint64_t>(at) + recordHeaderSize;
  for (Position entry = firstField; entry != noPosition;) {
    if (entry < floor || entry + std::uint64_t{fieldHeaderSize} > windowEnd || guess.steps == maxSteps) {
      guess.exact = false;
      return guess;
    }
    ++guess.steps;
    const std::uint8_t* header = bytes + (entry - at);
    if (decodeEntryValueType(header) == key.valueType && decodeEntryFieldId(header) == key.fieldId) {
      guess.keyPosition = entry;
      guess.keyReadable = wholeEntrySize(header, static_cast<std::uint32_t>(windowEnd - entry)) != 0;
      return guess;
    }
    floor = std::uint64_t{entry} + fieldHeaderSize;
    entry = decodeEntryNext(header);
  }
  return guess;
}

// Where the record at `at` ends when its entries follow its header one
// after another, each whole within the bytes at hand: the end of the last
// such entry. 0 when the first entry does not follow the header so.
Position contiguousEnd(const std::uint8_t* bytes, Position at, std::uint32_t available, Position firstField) {
  if (firstField != at + recordHeaderSize) return 0;
  Position end = 0;
  for (Position entry = firstField; entry - at < available;) {
    const std::uint32_t size = wholeEntrySize(bytes + (entry - at), available - (entry - at));
    if (size == 0) break;
    end = entry + size;
    if (decodeEntryNext(bytes + (entry - at)) != end) break;
    entry = end;
  }
  return end;
}

// The claim of the record at `at` when its header is followed by its
// entries one after another, each whole, the last ending the chain; packed
// as a Place keeps it. 0 when the record is laid out otherwise (or its
// entries are too many to pack), or runs past the bytes at hand.
std::uint32_t contiguousClaim(const std::uint8_t* bytes, Position at, std::uint32_t available, Position firstField) {
  if (firstField == noPosition) return recordHeaderSize;
  if (firstField != at + recordHeaderSize) return 0;
  std::uint32_t entries = 0;
  for (std::uint32_t offset = recordHeaderSize; offset < available && entries < maxClaimEntries;) {
    const std::uint32_t size = wholeEntrySize(bytes + offset, available - offset);
    if (size == 0) return 0;
    ++entries;
    const Position next = decodeEntryNext(bytes + offset);
    offset += size;
    if (next == noPosition) return offset | (entries << claimLengthBits);
    if (next != at + offset) return 0;
  }
  return 0;
}

// True when a record as the program writes one starts at `at` (offset
// `from` into the bytes at hand): its first entry right behind its header,
// whole.
bool startsRecord(const std::uint8_t* bytes, std::uint32_t available, Position at, std::uint32_t from) {
  if (from > available || available - from < recordHeaderSize) return false;
  const std::uint8_t* header = bytes + from;
  if (decodeRecordHeader(header).firstField != at + recordHeaderSize) return false;
  return wholeEntrySize(header + recordHeaderSize, available - from - recordHeaderSize) != 0;
}

// The length of the free stretches from `at` on, when their FreeBlocks'
// sizes lead from one to the next (a record deleted leaves one for its
// header and one for each entry) and then to a record; 0 otherwise.
std::uint32_t freeStretch(const std::uint8_t* bytes, std::uint32_t available, Position at) {
  constexpr int mostBlocks = 64;
  std::uint32_t from = 0;
  for (int block = 0; block < mostBlocks && available - from >= freeBlockSize; ++block) {
    const std::uint32_t size = loadU32(bytes + from + 4);
    if (size < freeBlockSize || size > available - from) return 0;
    from += size;
    if (startsRecord(bytes, available, at + from, from)) return from;
  }
  return 0;
}

}  // namespace

bool ChainJumps::passPays(Position position, std::uint32_t walked, std::uint32_t total, std::uint32_t areaSize) {
  // Further ahead than the cache reads at once is a jump too.
  constexpr Position farAhead = DataCache::runPages * DataCache::pageSize;
  if (last_ != noPosition && (position < last_ || position - last_ > farAhead)) ++jumps_;
  last_ = position;
  const std::uint64_t left = total > walked ? total - walked : 0;
  return jumps_ >= jumpsBeforePass && left >= minimumRecordsLeft && left * DataCache::pageSize >= areaSize;
}

bool RecordScan::build(DataFile& file, const ScanKey& key, std::uint32_t maxRecords) {
  return build(file, key, maxRecords, false);
}

bool RecordScan::buildClaims(DataFile& file, std::uint32_t maxRecords) {
  return build(file, ScanKey{}, maxRecords, true);
}

bool RecordScan::build(DataFile& file, const ScanKey& key, std::uint32_t maxRecords, bool claims) {
  clear();
  if (!windowWalkUsable(file) || file.dataBase >= 0x80000000u) return false;
  // No further than readAt reads.
  const std::uint32_t end = std::min<std::uint32_t>(dataAreaSize(file), 0x80000000u - file.dataBase);
  ReadWindow window;
  if (!reserveWindow(window)) return false;
  try {
    places_.reserve(maxRecords);
    successors_.reserve(maxRecords);
    // In step: the last place read as a record, so the next one is taken to
    // start where it ends. Out of step (after bytes that are no record, such
    // as a free stretch), only a header whose first entry follows it whole
    // puts the pass back in step; the bytes before it are passed over.
    bool inStep = true;
    Position at = dataHeaderSize;
    while (at < end && end - at >= recordHeaderSize && places_.size() < maxRecords) {
      const std::uint8_t* bytes = nullptr;
      std::uint32_t available = 0;
      if (windowAtRecord(file, window, at, bytes, available) != err::ok) {
        clear();
        return false;
      }
      if (bytes == nullptr || available < recordHeaderSize) break;
      const RecordHeader header = decodeRecordHeader(bytes);
      const Position firstField = header.firstField;
      const Position nextRecord = header.nextRecord;
      Guess guess;
      Position next = 0;  // where the pass goes on when the place is taken as a record
      if (Position recordEnd = contiguousEnd(bytes, at, available, firstField); recordEnd != 0) {
        next = recordEnd;
      } else if (const std::uint32_t stretch = freeStretch(bytes, available, at); stretch != 0) {
        at += stretch;
        inStep = true;
        continue;
      } else if (!inStep) {
        // Only a record whose first entry follows it whole puts the pass
        // back in step.
      } else if (firstField == noPosition) {
        // A record with every column empty: a header alone.
        next = at + recordHeaderSize;
      } else if (firstField >= at + recordHeaderSize && firstField - at < available &&
                 available - (firstField - at) >= fieldHeaderSize &&
                 isKnownValueType(decodeEntryValueType(bytes + (firstField - at)))) {
        // Entries written elsewhere later, or one that does not read: the
        // header alone here.
        next = at + recordHeaderSize;
      }
      if (next == 0) {
        inStep = false;
        ++at;
        continue;
      }
      inStep = true;
      if (claims) {
        if (const std::uint32_t claim = contiguousClaim(bytes, at, available, firstField); claim != 0) {
          places_.push_back(Place{at, claim});
          successors_.push_back(nextRecord);
        }
        at = next;
        continue;
      }
      guess = walkKey(bytes, at, available, firstField, key);
      if (guess.exact) {
        std::uint32_t packed = guess.steps << keyOffsetBits;
        if (guess.keyPosition != noPosition) packed |= hasKeyBit | (guess.keyPosition - at);
        if (guess.keyReadable) packed |= readableBit;
        places_.push_back(Place{at, packed});
        successors_.push_back(nextRecord);
      }
      at = next;
    }
    buckets_.assign(static_cast<std::size_t>(end >> bucketShift) + 2, 0);
    found_.assign((places_.size() + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    clear();
    return false;
  }
  // buckets_[b] is the first place at or after bucket b's start.
  std::size_t place = 0;
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    while (place < places_.size() && (places_[place].position >> bucketShift) < b) ++place;
    buckets_[b] = static_cast<std::uint32_t>(place);
  }
  // Look-ups independent of one another, which the processor overlaps;
  // a walk along the chain then has none to make in turn. Each successor's
  // position takes the place of its nextRecord.
  try {
    for (std::size_t k = 0; k < places_.size(); ++k) {
      const Position next = successors_[k];
      successors_[k] = indexOf(next);
      if (successors_[k] == noPlace) unknown_.push_back(Unknown{static_cast<std::uint32_t>(k), next});
    }
  } catch (const std::bad_alloc&) {
    clear();
    return false;
  }
  return true;
}

std::uint32_t RecordScan::indexOf(Position position) const {
  const Place* it = place(position);
  return it == nullptr ? noPlace : static_cast<std::uint32_t>(it - places_.data());
}

Position RecordScan::nextRecordOf(std::uint32_t index) const {
  if (const std::uint32_t next = successors_[index]; next != noPlace) return places_[next].position;
  const auto it = std::lower_bound(unknown_.begin(), unknown_.end(), index,
                                   [](const Unknown& u, std::uint32_t at) { return u.index < at; });
  return it != unknown_.end() && it->index == index ? it->nextRecord : noPosition;
}

ClaimedRecord RecordScan::claimOf(std::uint32_t index) const {
  const Place& it = places_[index];
  return ClaimedRecord{nextRecordOf(index), it.key & claimLengthMask, it.key >> claimLengthBits};
}

bool RecordScan::visit(std::uint32_t index) {
  std::uint64_t& word = found_[index / 64];
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  const bool again = (word & bit) != 0;
  word |= bit;
  return again;
}

std::uint32_t RecordScan::nextVisited(std::uint32_t index) const {
  for (std::size_t w = index / 64; w < found_.size(); ++w) {
    std::uint64_t word = found_[w];
    if (w == index / 64) word &= ~std::uint64_t{0} << (index % 64);
    if (word != 0) return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
  }
  return noPlace;
}

const RecordScan::Place* RecordScan::place(Position position) const {
  const std::size_t bucket = position >> bucketShift;
  if (bucket + 1 >= buckets_.size()) return nullptr;
  const auto first = places_.begin() + buckets_[bucket];
  const auto last = places_.begin() + buckets_[bucket + 1];
  const auto it = std::lower_bound(first, last, position, [](const Place& p, Position at) { return p.position < at; });
  if (it == last || it->position != position) return nullptr;
  return &*it;
}

bool RecordScan::findClaim(Position position, ClaimedRecord& record) const {
  const Place* it = place(position);
  if (it == nullptr) return false;
  record = claimOf(static_cast<std::uint32_t>(it - places_.data()));
  // The walk asks for the successor next: its bucket is fetched meanwhile.
  if (const std::size_t next = record.nextRecord >> bucketShift; next < buckets_.size())
    __builtin_prefetch(&buckets_[next]);
  return true;
}

bool RecordScan::find(Position position, ScannedRecord& record, bool& again) {
  again = false;
  // The walk mostly asks for the successor of the place it was given last.
  const Place* it = nullptr;
  const bool onChain = hint_ != noPlace && places_[hint_].position == position;
  if (onChain)
    it = &places_[hint_];
  else
    it = place(position);
  hint_ = noPlace;
  if (it == nullptr) {
    lead_ = 0;
    return false;
  }
  const auto place = static_cast<std::uint32_t>(it - places_.data());
  record.nextRecord = nextRecordOf(place);
  record.steps = (it->key >> keyOffsetBits) & maxSteps;
  record.keyPosition = (it->key & hasKeyBit) != 0 ? position + (it->key & keyOffsetMask) : noPosition;
  record.keyReadable = (it->key & readableBit) != 0;
  // The walk asks for the successor next, found without a search.
  hint_ = successors_[place];
  // The places a few records further along the chain are fetched now, so
  // that their misses overlap: only the small successors array is chased
  // one record after another.
  if (!onChain || lead_ == 0) {
    ahead_ = static_cast<std::uint32_t>(place);
    lead_ = 0;
  } else {
    --lead_;
  }
  while (lead_ < lookAhead && ahead_ != noPlace) {
    ahead_ = successors_[ahead_];
    if (ahead_ == noPlace) break;
    __builtin_prefetch(&places_[ahead_]);
    ++lead_;
  }
  std::uint64_t& word = found_[place / 64];
  const std::uint64_t bit = std::uint64_t{1} << (place % 64);
  again = (word & bit) != 0;
  word |= bit;
  return true;
}

void RecordScan::clear() {
  std::vector<Place>().swap(places_);
  std::vector<std::uint32_t>().swap(buckets_);
  std::vector<std::uint64_t>().swap(found_);
  std::vector<std::uint32_t>().swap(successors_);
  std::vector<Unknown>().swap(unknown_);
  hint_ = noPlace;
  ahead_ = noPlace;
  lead_ = 0;
}

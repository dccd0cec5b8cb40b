// A pass over the data area from front to back that learns, for each place
// where a record seems to start, what opening's walk of the record chain
// would read there: the next record, and the key entry findKeyField would
// find. The file keeps no index and its blocks carry no tags, so the pass
// guesses where records start (a RecordHeader followed by its FieldEntries,
// as records are written); everything it keeps about a place was decoded
// from the file's own bytes at that place and at the entries its chain
// names, so a wrong guess only leaves a place unknown, never a wrong answer.
//
// It pays when the chain jumps about the file (after a sort by another
// column): one long read per 512 KB instead of one page read per record.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/format.h"

struct DataFile;

// What the chain walk needs of one record. keyPosition is none when the
// record has no entry of the key; steps is the number of entries
// findKeyField visits (the key's included); keyReadable tells that the key
// entry lies whole in the file and holds a value of a known type.
struct ScannedRecord {
  Position nextRecord = noPosition;
  Position keyPosition = noPosition;
  std::uint32_t steps = 0;
  bool keyReadable = false;
};

// The key item as findKeyField matches its entries; none: there is no key
// item, and no entry is walked.
struct ScanKey {
  bool none = true;
  std::uint8_t valueType = 0;
  std::uint16_t fieldId = 0;
};

// What the structure check needs of one record whose entries follow its
// header one after another, each whole and of a known type, the last
// ending the chain: the stretch they take from the record's position on
// (its header included) and how many entries it holds. A record with no
// entries is its header alone.
struct ClaimedRecord {
  Position nextRecord = noPosition;
  std::uint32_t length = 0;
  std::uint32_t entries = 0;
};

// When a walk of the record chain is better served by the pass: a chain
// that goes forward reads the file a run of pages at a time through the
// cache; one that keeps jumping back, or far ahead, reads a page per
// record. Once it has jumped often enough, and the records left to walk
// would cost as many pages as the pass reads, the pass pays.
class ChainJumps {
 public:
  // The walk is about to visit position, having walked `walked` of `total`
  // records of an area of areaSize bytes; true when the pass is worth making.
  bool passPays(Position position, std::uint32_t walked, std::uint32_t total, std::uint32_t areaSize);

 private:
  static constexpr std::uint32_t jumpsBeforePass = 64;
  static constexpr std::uint64_t minimumRecordsLeft = 1024;
  std::uint32_t jumps_ = 0;
  Position last_ = noPosition;
};

class RecordScan {
 public:
  // Reads the whole data area in long runs and keeps what it learns of at
  // most maxRecords places. False, keeping nothing, when the file cannot be
  // read that way (a change pending, the cache bypassed, a failed read),
  // when memory runs out, or when the guesses outnumber maxRecords.
  bool build(DataFile& file, const ScanKey& key, std::uint32_t maxRecords);
  // The same pass for the structure check: it keeps, for each place, the
  // stretch its record claims, and only places whose entries are laid out
  // as ClaimedRecord tells.
  bool buildClaims(DataFile& file, std::uint32_t maxRecords);

  // The record at position as the pass found it; false when the pass knows
  // nothing of that place. again tells that an earlier find was given the
  // same position (a chain that visits a record twice).
  bool find(Position position, ScannedRecord& record, bool& again);
  // The record at position as buildClaims found it; false when the pass
  // knows nothing of that place.
  bool findClaim(Position position, ClaimedRecord& record) const;

  // The places of buildClaims by their index, in ascending position; a
  // walk that follows the chain from place to place by index touches one
  // small array per record instead of looking each position up.
  static constexpr std::uint32_t noPlace = 0xffffffffu;
  std::uint32_t indexOf(Position position) const;
  // The place of the record that follows place index in the chain; noPlace
  // when the chain ends there or goes on to a place the pass does not know.
  std::uint32_t successorOf(std::uint32_t index) const { return successors_[index]; }
  Position positionOf(std::uint32_t index) const { return places_[index].position; }
  ClaimedRecord claimOf(std::uint32_t index) const;
  // Marks place index as visited; true when it was already.
  bool visit(std::uint32_t index);
  // The first visited place from index on, or noPlace.
  std::uint32_t nextVisited(std::uint32_t index) const;

  std::size_t size() const { return places_.size(); }
  // Drops everything, memory included.
  void clear();

 private:
  // 8 bytes a place: its position and the key packed as an offset from the
  // place (0: no key entry), the steps and readability; or, for the
  // structure check, the claimed stretch's length and entries. Its
  // successor is kept apart, 4 bytes more.
  struct Place {
    Position position;
    std::uint32_t key;
  };
  // A successor the pass does not know: the record's nextRecord.
  struct Unknown {
    std::uint32_t index;
    Position nextRecord;
  };
  Position nextRecordOf(std::uint32_t index) const;
  bool build(DataFile& file, const ScanKey& key, std::uint32_t maxRecords, bool claims);
  const Place* place(Position position) const;
  // 1 KB of the data area a bucket: a few places, in one or two cache
  // lines, for each look-up, which follow the chain about the whole area.
  static constexpr std::uint32_t bucketShift = 10;

  std::vector<Place> places_;           // ascending position
  std::vector<std::uint32_t> buckets_;  // first place of each bucket, and one past the last
  std::vector<std::uint64_t> found_;    // a bit for each place that find gave, or visited
  // Each place's successor, as successorOf gives it (while the pass reads:
  // its nextRecord).
  std::vector<std::uint32_t> successors_;
  std::vector<Unknown> unknown_;  // ascending index: the places whose successor is noPlace
  std::uint32_t hint_ = noPlace;           // the successor of the place find gave last
  // How far find fetches ahead along the chain, and where it has got to:
  // ahead_ is lead_ places after the one find gave last.
  static constexpr std::uint32_t lookAhead = 8;
  std::uint32_t ahead_ = noPlace;
  std::uint32_t lead_ = 0;
};

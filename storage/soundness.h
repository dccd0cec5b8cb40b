// The structure of a data area: the DataHeader, the record chain against
// recordCount, every record's FieldEntry chain, the free list and the two
// remembered SMS texts. Sound when every block lies inside the area, is
// reached once, and no two blocks share a byte: a file that breaks this
// opens and shows its records, but its first change (a free block handed
// out over a record, a remembered text rewritten inside an entry) would
// destroy records.
//
// One walk over the blocks, each read once; what is kept is where each
// block stands (runs of adjacent blocks as one), and every walk is bounded
// by what the area can hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "storage/format.h"

struct DataFile;

// A stretch of the data area that something claims.
struct StructureBlock {
  // Stretch: adjacent blocks taken together, when their owners are not kept.
  enum class Kind : std::uint8_t { DataHeader, Record, Entry, Free, SmsNumber, SmsMessage, Stretch };
  Kind kind = Kind::DataHeader;
  Position position = noPosition;
  std::uint32_t size = 0;
  std::uint32_t index = 0;       // the record's or free block's number in its chain, from 1
  Position record = noPosition;  // the record an entry belongs to
};

struct StructureFinding {
  enum class Kind : std::uint8_t {
    NoDataHeader,      // the area is shorter than the DataHeader
    RecordCycle,       // block: the record reached again
    RecordChainLong,   // block: the record after recordCount (count) records
    RecordChainShort,  // the chain ends after count records; value: recordCount
    RecordOutside,     // block: the record
    FieldCycle,        // block: the entry reached again
    EntryOutside,      // block: the entry
    EntryUnknownType,  // block: the entry; value: its ValueType
    EntryBadText,      // block: the entry
    FreeCycle,         // block: the free block reached again
    FreeOutside,       // block: the free block
    FreeTooSmall,      // block: the free block; value: its stored size
    FreePastEnd,       // block: the free block; value: its stored size
    SmsUnreadable,     // block: the remembered text
    SmsNotText,        // block: the remembered text
    TooManyBlocks,     // the walks took more steps than the area has blocks
    Overlap,           // block overlaps other
  };
  Kind kind = Kind::NoDataHeader;
  StructureBlock block;
  StructureBlock other;
  std::uint32_t value = 0;
  std::uint32_t count = 0;
};

// Told what the walk finds, in the order it finds it.
class StructureObserver {
 public:
  virtual ~StructureObserver() = default;
  // False ends the walk there.
  virtual bool finding(const StructureFinding& finding) = 0;
  // A record of the chain, before and after its entries; each entry that decodes.
  virtual void record(const StructureBlock&) {}
  virtual void entry(const StructureBlock&, const FieldValue&) {}
  virtual void recordDone(const StructureBlock&) {}
  // The record chain has been walked (before the free list).
  virtual void recordsDone() {}

  // With namesOverlaps: whether the walk keeps block to name it in an
  // Overlap. A block not kept is in no Overlap: a walk that names only the
  // blocks about the stretches an earlier walk found overlapping keeps only
  // those, and finds the same Overlaps among them.
  virtual bool keeps(const StructureBlock&) { return true; }

  // True: an Overlap names both blocks as the walk found them, which keeps
  // every block's owner; false keeps only where blocks stand, and an Overlap
  // then gives the stretches that overlap.
  bool namesOverlaps = false;
  // True: entry() is called with each entry's value.
  bool readsEntries = false;
};

// How the walk over an open file reads a record chain that jumps about the
// data area (relinked by a sort): Auto reads it through the cache until it
// has jumped often enough, then makes one pass over the whole area and
// takes from it every record laid out as written; Always makes that pass
// before the first record, Never not at all. The findings are the same
// whichever way is taken.
enum class StructurePass : std::uint8_t { Auto, Always, Never };

// Walks a data area held in memory.
void checkStructure(std::span<const std::uint8_t> data, StructureObserver& observer);

// Walks the open file's data area through its read cache. err::readData when a read
// fails: the walk then ended early and its findings are incomplete.
ErrorCode checkStructure(DataFile& file, StructureObserver& observer, StructurePass pass = StructurePass::Auto);

// A chain that ends before recordCount is what an interrupted delete
// leaves; the program counts the records it finds and writes that count
// with its next change. Every other finding makes a change unsafe.
bool harmsChanges(const StructureFinding& finding);

// The program's verdict on its open file: sound is false when a finding
// harms changes. err::readData when a read failed and nothing could be decided.
ErrorCode checkSoundness(DataFile& file, bool& sound, StructurePass pass = StructurePass::Auto);
bool isSound(std::span<const std::uint8_t> data);

// The program's verdict made in slices, in its idle time, so that the first
// change after opening does not wait for the whole walk. Each call walks on
// for about slice (at least a few records, or the pass over the area a
// jumping chain needs at once) and says whether the verdict is in: then
// file.soundness is set, or a read failed and the first change walks again
// whole. True at once when nothing is left to walk.
bool checkSoundnessInSlices(DataFile& file, std::chrono::microseconds slice);

// Before the first write: the walk under way finished, or the whole walk
// made. err::readData when a read failed and nothing could be decided.
ErrorCode settleSoundness(DataFile& file);

// Forgets a walk under way (the file is closing); its thread has ended on return.
void abandonSoundness(DataFile& file);

// The record store: the one path by which record values reach the file.
// The form's commit, tsq's import and whatever else writes records all
// hand it plain values, one per layout item in layout order, and a flags
// word; it stores what differs from what the record holds, keeps the
// record chain and the RecordIndex in the order of the sort item, and
// makes each call one change (records/change.h), nested in the caller's
// when the caller has begun one.
//
// The read-only mark of a database is the phone's: the form's commit
// never writes one, and the phone's commands refuse to change one; the
// operations below write what they are given.
//
// A value names its column by the item it stands at: its fieldId and
// valueType must be the item's. A value that is its type's empty value
// means the record holds nothing for that column; a value whose bytes are
// the ones the record stores is left alone (so is every item that holds
// no value: a Label, a Calculated, a button). Columns that no item of the
// layout shows keep their entries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/format.h"

struct RecordSet;
struct Store;

// Whether a stored record whose sort value changes moves to its place in
// the order (a commit), or stays where it stands (Delete empties a record
// before it unlinks it).
enum class Placement : std::uint8_t { MayMove, StaysInPlace };

// Where a new record takes its room. FreeSpace: each entry, then the
// RecordHeader, where space management finds room (as a record made on the
// phone). AtTheEnd: the header followed by its entries in layout order, in
// one stretch behind the data area, as whole-file writers lay records out.
enum class NewRoom : std::uint8_t { FreeSpace, AtTheEnd };

// Stores values into the record at rank of the RecordIndex, with flags as
// the flags word of every header of it that is written (bit 31 included:
// the program sets it in what it writes, tsq does not). The header is
// written when a value changed, or when flags differ from the stored ones
// in bits 0 to 30. A record whose sort value changed moves to its place
// (after every record with an equal value) when placement allows.
ErrorCode storeRecordValues(Store& store, std::uint32_t rank, std::span<const FieldValue> values,
                            std::uint32_t flags, Placement placement);

// Whether storing fresh over stored (what a record holds for the same item,
// its empty value when nothing) would leave the record as it is: the same
// comparison the writes above make (a date by its day, a time by its second).
bool storesAlike(const FieldValue& fresh, const FieldValue& stored);

// Adds a record holding values at its place in the order: after every
// record whose sort value is not greater, or at the end without a sort
// order. rank is where its entry stands. The current record stays current.
ErrorCode addRecord(Store& store, std::span<const FieldValue> values, std::uint32_t flags, NewRoom room,
                    std::uint32_t& rank);

// Records added one after another behind the data area and placed in the
// order together once all are in: what adding each with addRecord
// (NewRoom::AtTheEnd) in turn gives, byte for byte, with one ranking of the
// sort values of the records in place of a search of the index for each
// (tsq import adds a hundred thousand records at a time). The batch is one
// change: finish() ends it, and a batch destroyed unfinished is dropped.
// Nothing else may use the store between its add()s and finish().
class RecordBatch {
 public:
  explicit RecordBatch(Store& store);
  ~RecordBatch();
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  // Lays out a record holding values behind the ones added before.
  ErrorCode add(std::span<const FieldValue> values, std::uint32_t flags);
  // Links every record added in at its place and ends the change (the
  // first failure of an add, or of the placing, undoes all of it).
  ErrorCode finish();
  std::size_t size() const { return positions_.size(); }

 private:
  Store& store_;
  bool open_ = true;
  ErrorCode failure_ = err::ok;
  std::vector<Position> positions_;     // each record's header
  std::vector<Position> keyPositions_;  // its entry of the key item, or none
};

// The form's commit: stores values (what the form shows, one per item)
// into the current record when it is marked modified, as storeRecordValues
// does, or adds it as a new record when it has no place yet (FreeSpace),
// and marks it clean. Nothing happens to a read-only database, to an
// unmodified record, or to one whose loading failed half-way (its values
// are not what the form shows: the mark is dropped). A failed commit
// leaves the record marked modified.
ErrorCode saveCurrentRecord(Store& store, std::span<const FieldValue> values, Placement placement);

// Whether the current record holds values the form may have changed:
// saveCurrentRecord would write something.
bool currentRecordPending(const Store& store);

// Checks the store's invariants that memory alone can show, once an
// operation on it has ended well: the RecordIndex against the DataHeader,
// the included count, and the current record against its index entry (its
// key's position only while the items hold its stored values). Only the
// checked build (TESSRA_CHECKS) checks; it stops at the first that fails.
void checkStoreInvariants(const Store& store);

// Takes the current record's entry out of the RecordIndex; the caller has
// already lowered recordCount to remaining. Frees the index when none remains.
void removeIndexEntry(RecordSet& records, std::int32_t entry, std::uint32_t remaining);

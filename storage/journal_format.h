// The rollback journal: the file `<database file name>-journal` beside the
// database (beside the file itself: symbolic links are resolved first),
// holding the old bytes of every sector a change is about to overwrite, so
// that a change cut short by a crash or a power cut can be undone by
// whoever opens the database next. docs/format.md draws the same layout as
// tables.
//
// All numbers are little-endian.
//
//   header (48 bytes)
//     magic          u32 "TsqJ" (0x4A717354)
//     version        u32 2
//     nonce          u32 a random number drawn for this one change
//     oldLength      u32 the database's length in bytes before the change
//     newLength      u32 its length once the change is done
//     sectorCount    u32 how many sector records follow
//     prefixLength   u32 bytes at the start of the database that no change
//                    writes: its header and layout, exactly
//     prefixSum      u64 strong sum of those bytes of the database
//     witnessSum     u64 strong sum of the witnesses' strong sums (below)
//     headerSum      u32 check sum of the 44 bytes above
//   sectorCount sector records (560 bytes each), offsets strictly rising
//     offset         u32 file offset of the sector: a multiple of 512,
//                    below oldLength
//     bytes[512]     what the database held there (zeros past oldLength)
//     newSum         u64 strong sum of what the change leaves there: the
//                    bytes from offset to offset + 512 or to newLength,
//                    whichever comes first (none past newLength)
//     pieceSums[8]   u32 each: the low half of the strong sum of each
//                    64-byte piece of what the change leaves there (as
//                    newSum, each piece cut at newLength)
//     sectorSum      u32 check sum of the 556 bytes before it
//
// Check sums are CRC-32 (the polynomial of zlib) started from the nonce,
// so that a sector record left from an earlier change never passes for one
// of this change. Strong sums are SipHash-2-4 keyed by the nonce and the
// magic: what ties the journal to the one file it was written for.
//
// The witnesses are the sectors next to the journaled ones that the change
// does not write: for each run of consecutive journaled sectors, the
// sector before it and the one after it, when they lie below oldLength
// (each once per run, in the order of the runs); a witness's bytes run to
// its end or to oldLength. They hold the same bytes before and after the
// change, and no crash touches them.
//
// A journal belongs to a file when the file is still the one the change
// was made on (a copy put in its place, an older or newer version, another
// database of the same design, a backup under another hard link are not):
//   - the file's length is oldLength, newLength or between them (a change
//     that grows the file does so in several writes);
//   - the file's first prefixLength bytes have the strong sum prefixSum,
//     and its witnesses the sum witnessSum;
//   - every journaled sector holds its old bytes or (by newSum) its new
//     ones, except at most one sector: the one a crash cut in the middle of
//     a write (its pieces new up to one, old after it) or filled with
//     anything (no piece old or new); a sector that differs from both in
//     some pieces only is another file's. A sector past newLength holds its
//     new bytes when the file ends before it; a sector that reaches past
//     the old or the new end, or the file's, is not looked at in pieces.
// A journal that does not belong is set aside (renamed, never played back
// or deleted) and the file is read as it stands.
//
// The protocol (the journal is flushed before the database is touched):
//   1. the header and every record in one write (a journal of more than
//      2,048 records in writes of 2,048); flush the journal;
//   2. the change's sectors written into the database; flush it;
//   3. the journal's header zeroed, or the journal cut to length 0 when it
//      is longer than keptLength; flush it. The change is now done. A
//      journal written in several runs has its header zeroed and flushed,
//      then is cut.
// A journal whose header is zeros (retired) or whose records do not all
// check out (step 1 was cut short) describes no change that touched the
// database: it is deleted. Whoever opens the database first plays back a
// hot journal that belongs to it: the one sector that holds neither its old
// nor its new bytes (if any) written back and flushed first, then every
// other sector that does not hold its old bytes, the database cut to
// oldLength and flushed; then the journal is emptied, flushed and deleted.
// Before that first sector is written back a playback note is put in the
// journal and flushed, in the sector after the last record's (so that
// nothing of the records shares its sector):
//   playback note (16 bytes, at the first multiple of 512 at or after the
//   records' end)
//     magic          u32 "TsqP" (0x50717354)
//     nonce          u32 the journal's
//     offset         u32 the sector being written back first
//     noteSum        u32 check sum of the 12 bytes above
// A playback cut short in that sector leaves it part old, part anything:
// the next opening takes the noted sector for the one that is neither.
// Any cut of the rest leaves at most one other sector neither, cut in a
// write as above.
//
// Earlier versions named the journal `<name>.tsj` (the database's
// extension replaced) and wrote version 1: a 32-byte header (magic, 1,
// nonce, oldLength, sectorCount, prefixLength of whole sectors, a CRC-32
// prefixSum, headerSum) and 520-byte records (offset, bytes, sectorSum),
// with no new sums. Such a journal is still read beside a database named
// `.tsq`, and played back only when the file's header and layout, to the
// last byte, are what it saved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace journal {
constexpr std::uint32_t magic = 0x4A717354;  // "TsqJ"
constexpr std::uint32_t version = 2;
constexpr std::uint32_t sectorSize = 512;

constexpr std::uint32_t headerSize = 48;
constexpr std::uint32_t headerSummed = headerSize - 4;  // the header's sum covers the fields before it
constexpr std::uint32_t pieceSize = 64;
constexpr std::uint32_t pieces = sectorSize / pieceSize;
constexpr std::uint32_t recordSize = 4 + sectorSize + 8 + 4 * pieces + 4;
constexpr std::uint32_t recordSummed = recordSize - 4;
// Field offsets in a sector record: the sector's offset, its bytes, the
// strong sum of its new bytes and of their pieces, the check sum.
namespace recordAt {
constexpr std::uint32_t offset = 0;
constexpr std::uint32_t bytes = offset + 4;
constexpr std::uint32_t newSum = bytes + sectorSize;
constexpr std::uint32_t pieceSums = newSum + 8;
constexpr std::uint32_t sum = pieceSums + 4 * pieces;
}  // namespace recordAt
static_assert(recordAt::sum == recordSummed);

// The longest journal that step 3 retires by zeroing its header; a longer
// one is cut to length 0.
constexpr std::uint32_t keptLength = 1024 * 1024;

// Field offsets in the header.
namespace at {
constexpr std::uint32_t magic = 0;
constexpr std::uint32_t version = 4;
constexpr std::uint32_t nonce = 8;
constexpr std::uint32_t oldLength = 12;
constexpr std::uint32_t newLength = 16;
constexpr std::uint32_t sectorCount = 20;
constexpr std::uint32_t prefixLength = 24;
constexpr std::uint32_t prefixSum = 28;
constexpr std::uint32_t witnessSum = 36;
constexpr std::uint32_t headerSum = 44;
}  // namespace at
static_assert(at::headerSum == headerSummed);

// Calls witness(offset) for each witness of the journaled sectors at
// offsets (rising), in the order the witness sum takes them.
template <class Offsets, class Witness>
void forEachWitness(const Offsets& offsets, std::uint32_t oldLength, Witness&& witness) {
  for (std::size_t first = 0; first < offsets.size();) {
    std::size_t end = first + 1;
    while (end < offsets.size() && offsets[end] == offsets[end - 1] + sectorSize) ++end;
    if (offsets[first] >= sectorSize) witness(offsets[first] - sectorSize);
    const std::uint64_t after = static_cast<std::uint64_t>(offsets[end - 1]) + sectorSize;
    if (after < oldLength) witness(static_cast<std::uint32_t>(after));
    first = end;
  }
}

// The playback note.
namespace note {
constexpr std::uint32_t magic = 0x50717354;  // "TsqP"
constexpr std::uint32_t size = 16;
constexpr std::uint32_t summed = size - 4;
namespace at {
constexpr std::uint32_t magic = 0;
constexpr std::uint32_t nonce = 4;
constexpr std::uint32_t offset = 8;
constexpr std::uint32_t sum = 12;
}  // namespace at
// Where the note of a journal of count records lies.
constexpr std::uint64_t place(std::uint32_t count) {
  const std::uint64_t end = headerSize + static_cast<std::uint64_t>(count) * recordSize;
  return (end + sectorSize - 1) / sectorSize * sectorSize;
}
}  // namespace note

// The journal's name: the database file's whole name followed by this.
inline constexpr char16_t suffix[] = u"-journal";
// A journal that belongs to another file is renamed to the journal's name
// followed by this (and a number from 2 on when that name is taken).
inline constexpr char16_t asideSuffix[] = u".aside";

// The journal of earlier versions: `<name>.tsj`, version 1.
namespace v1 {
constexpr std::uint32_t version = 1;
constexpr std::uint32_t headerSize = 32;
constexpr std::uint32_t headerSummed = headerSize - 4;
constexpr std::uint32_t recordSize = 4 + sectorSize + 4;
constexpr std::uint32_t recordSummed = recordSize - 4;
namespace at {
constexpr std::uint32_t nonce = 8;
constexpr std::uint32_t oldLength = 12;
constexpr std::uint32_t sectorCount = 16;
constexpr std::uint32_t prefixLength = 20;
constexpr std::uint32_t prefixSum = 24;
constexpr std::uint32_t headerSum = 28;
}  // namespace at
inline constexpr char16_t extension[] = u".tsj";
}  // namespace v1
}  // namespace journal

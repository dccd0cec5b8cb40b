// The rollback journal: the file `<name>.tsj` beside the database
// `<name>.tsq`, holding the old bytes of every sector a change is about to
// overwrite, so that a change cut short by a crash or a power cut can be
// undone by whoever opens the database next. docs/format.md draws the same
// layout as tables.
//
// All numbers are little-endian u32.
//
//   header (32 bytes)
//     magic          "TsqJ" (0x4A717354)
//     version        1
//     nonce          a random number drawn for this one change
//     oldLength      the database's length in bytes before the change
//     sectorCount    how many sector records follow
//     prefixLength   bytes at the start of the database that the change
//                    never writes (the header and layout, whole sectors)
//     prefixSum      check sum of those bytes of the database
//     headerSum      check sum of the 28 bytes above
//   sectorCount sector records (520 bytes each), offsets strictly rising
//     offset         file offset of the sector: a multiple of 512, below
//                    oldLength
//     bytes[512]     what the database held there (zeros past oldLength)
//     sectorSum      check sum of offset and bytes
//
// Every check sum is a CRC-32 (the polynomial of zlib) started from the
// nonce, so that a sector record left from an earlier change can never pass
// for one of this change, and prefixSum ties the journal to the database it
// was written for: a journal left beside another file of the same name is
// never played onto it.
//
// The protocol (the journal is flushed before the database is touched):
//   1. the header and every record in one write (a journal of more than
//      2,048 records in writes of 2,048); flush the journal;
//   2. the change's sectors written into the database; flush it;
//   3. the journal's header zeroed, or the journal cut to length 0 when it
//      is longer than keptLength; flush it. The change is now done. A
//      journal written in several runs has its header zeroed and flushed,
//      then is cut.
// A journal whose header does not check out is no journal: a retired one
// still holds the records of the change before, which the next change
// writes over (their sums, started from another nonce, never pass for
// its own).
// Whoever opens the database first plays back a hot journal: one whose
// header, every record and the prefix check out. Each sector is written
// back, the database is cut to oldLength and flushed, then the journal is
// cut and deleted. A journal that does not check out was never complete,
// or was retired, so step 2 never began or is done: it is discarded.
#pragma once

#include <cstdint>

namespace journal {
constexpr std::uint32_t magic = 0x4A717354;  // "TsqJ"
constexpr std::uint32_t version = 1;
constexpr std::uint32_t sectorSize = 512;

constexpr std::uint32_t headerSize = 8 * 4;
constexpr std::uint32_t headerSummed = headerSize - 4;  // the header's sum covers the fields before it
constexpr std::uint32_t recordSize = 4 + sectorSize + 4;
constexpr std::uint32_t recordSummed = recordSize - 4;
// Field offsets in a sector record: the sector's offset, its bytes, the sum.
namespace recordAt {
constexpr std::uint32_t offset = 0;
constexpr std::uint32_t bytes = offset + 4;
constexpr std::uint32_t sum = bytes + sectorSize;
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
constexpr std::uint32_t sectorCount = 16;
constexpr std::uint32_t prefixLength = 20;
constexpr std::uint32_t prefixSum = 24;
constexpr std::uint32_t headerSum = 28;
}  // namespace at

// The journal's name: the database's with its extension replaced.
inline constexpr char16_t extension[] = u".tsj";
}  // namespace journal

#include "storage/space.h"

#include "storage/checks.h"
#include "storage/codec.h"
#include "storage/data_file.h"
#include "storage/primitives.h"

namespace {

// A block larger than a request by at most this much is not split (the
// policy storage/space.h states); the rest would be too small to be worth
// keeping on the list.
constexpr std::uint32_t largestUnsplitRest = 12;

ErrorCode readFreeBlock(DataFile& file, Position position, FreeBlock& block) {
  std::uint8_t raw[freeBlockSize];
  if (ErrorCode code = readAt(file, position, freeBlockSize, raw)) return code;
  block = decodeFreeBlock(raw);
  return err::ok;
}

ErrorCode writeFreeBlock(DataFile& file, Position position, const FreeBlock& block) {
  std::uint8_t raw[freeBlockSize];
  encodeFreeBlock(block, raw);
  return writeAt(file, position, freeBlockSize, raw);
}

// Takes size bytes at the end of the file and writes zeros there at once, so
// that the room exists even if the caller never writes it.
ErrorCode appendSpace(DataFile& file, std::uint32_t size, Position& position) {
  // The end as the change under way leaves it; an area of no bytes is a
  // file whose size cannot be had.
  const std::uint32_t area = dataAreaSize(file);
  if (file.dataBase == noPosition || area == 0) return err::writeData;
  const std::uint32_t end = file.dataBase + area;
  std::uint64_t newEnd = static_cast<std::uint64_t>(end) + size;
  if (newEnd > 0x7FFFFFFFu) return err::writeData;
  Position at = end - file.dataBase;
  static const std::uint8_t zeros[512] = {};
  for (std::uint32_t done = 0; done < size;) {
    std::uint32_t chunk = size - done < sizeof zeros ? size - done : sizeof zeros;
    if (ErrorCode code = writeAt(file, at + done, chunk, zeros)) return code;
    done += chunk;
  }
  position = at;
  return err::ok;
}

}  // namespace

ErrorCode allocateSpace(DataFile& file, std::uint32_t size, bool& headerChanged, Position& position) {
  position = noPosition;
  if (size < freeBlockSize) return internalError();

  // The area's size bounds the walk of the free list; with no free list
  // (records only ever added) it is not needed, nor asked of the file.
  const std::uint32_t areaSize = file.header.freeList != noPosition ? dataAreaSize(file) : 0;
  ChainWalk walk(areaSize / freeBlockSize);
  Position previous = noPosition;
  FreeBlock previousBlock;
  for (Position at = file.header.freeList; at != noPosition;) {
    if (!walk.step(at)) return err::readData;
    FreeBlock block;
    if (ErrorCode code = readFreeBlock(file, at, block)) return code;
    // A block must lie inside the data area, behind the DataHeader; taking
    // or splitting one that does not would overwrite live data.
    if (at < dataHeaderSize || block.size > areaSize || at > areaSize - block.size) return err::readData;

    if (block.size > static_cast<std::uint64_t>(size) + largestUnsplitRest) {
      FreeBlock rest{block.next, block.size - size};
      if (ErrorCode code = writeFreeBlock(file, at + size, rest)) return code;
      block = FreeBlock{at + size, size};
    }
    if (block.size == size) {
      if (previous == noPosition) {
        file.header.freeList = block.next;
        headerChanged = true;
      } else {
        previousBlock.next = block.next;
        if (ErrorCode code = writeFreeBlock(file, previous, previousBlock)) return code;
      }
      position = at;
      return err::ok;
    }
    previous = at;
    previousBlock = block;
    at = block.next;
  }
  return appendSpace(file, size, position);
}

ErrorCode releaseSpace(DataFile& file, Position position, std::uint32_t size, bool& headerChanged) {
  if (ErrorCode code = writeFreeBlock(file, position, FreeBlock{file.header.freeList, size})) return code;
  file.header.freeList = position;
  headerChanged = true;
  return err::ok;
}

ErrorCode readDataHeader(DataFile& file) {
  std::uint8_t raw[dataHeaderSize];
  if (ErrorCode code = readAt(file, 0, dataHeaderSize, raw)) return code;
  file.header = decodeDataHeader(raw);
  return err::ok;
}

ErrorCode writeDataHeader(DataFile& file) {
  std::uint8_t raw[dataHeaderSize];
  encodeDataHeader(file.header, raw);
  return writeAt(file, 0, dataHeaderSize, raw);
}

/*
 * Provides the file primitives that the storage code builds on. One part is exact-length reads and
 * writes of bytes, little-endian integers, UTF-16 texts with an 8- or 16-bit count that includes
 * the terminator, scrambled texts and length-prefixed blobs. Another part is access to the data
 * area at positions relative to file.dataBase, kept below the 0x80000000 offset limit. Reads go
 * through the pending change when one is under way and through the page cache otherwise. Writes
 * are refused on an unsound or damaged file, and a write outside a change is wrapped in a change
 * of its own. Read windows serve sequential walks, and scramble/unscramble chain each unit with
 * the previous one by XOR.
 */
#include "storage/primitives.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/bytes.h"
#include "storage/checks.h"
#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/soundness.h"

// readUnits copies file bytes straight into char16_t arrays, which gives the stored units only on
// a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "texts are read straight into char16_t buffers");

namespace {

bool readExactly(HANDLE file, void* destination, DWORD length) {
  if (length == 0) return true;
  DWORD got = 0;
  // A short read, such as one at the end of the file, is a failure, never a partial result.
  if (!ReadFile(file, destination, length, &got, nullptr)) return false;
  return got == length;
}

bool writeExactly(HANDLE file, const void* source, DWORD length) {
  if (length == 0) return true;
  DWORD put = 0;
  if (!WriteFile(file, source, length, &put, nullptr)) return false;
  return put == length;
}

// Reads count units into out (room units), refusing what cannot be held: a
// count of 0, one above the room, or a text that does not end in a zero unit.
bool readUnits(HANDLE file, unsigned count, char16_t* out, int room) {
  // count includes the terminating zero unit: "ab" has count 3 and needs a room of at least 3.
  if (count == 0 || count > static_cast<unsigned>(room)) return false;
  if (!readExactly(file, out, static_cast<DWORD>(count * encoded::unit))) return false;
  // Only the last unit has to be zero; an earlier zero just ends the text sooner.
  return out[count - 1] == 0;
}

}  // namespace

bool readBytes(HANDLE file, void* out, std::uint32_t length) { return readExactly(file, out, length); }

bool readU8(HANDLE file, std::uint8_t& out) { return readExactly(file, &out, encoded::u8); }

bool readU16(HANDLE file, std::uint16_t& out) {
  std::uint8_t bytes[encoded::u16];
  if (!readExactly(file, bytes, sizeof bytes)) return false;
  out = loadU16(bytes);
  return true;
}

bool readU32(HANDLE file, std::uint32_t& out) {
  std::uint8_t bytes[encoded::u32];
  if (!readExactly(file, bytes, sizeof bytes)) return false;
  out = loadU32(bytes);
  return true;
}

bool readBytes8(HANDLE file, void* out) { return readExactly(file, out, encoded::bytes8); }

bool readBytes16(HANDLE file, void* out) { return readExactly(file, out, encoded::calendarTime); }

bool readText8(HANDLE file, char16_t* out, int room) {
  std::uint8_t count = 0;
  return readU8(file, count) && readUnits(file, count, out, room);
}

bool readText16(HANDLE file, char16_t* out, int room) {
  std::uint16_t count = 0;
  return readU16(file, count) && readUnits(file, count, out, room);
}

bool readScrambledText8(HANDLE file, char16_t* out, int room) {
  std::uint8_t count = 0;
  // A count fits in 8 bits, so units holds any count as long as maxText8Characters is at least
  // 254.
  if (!readU8(file, count) || count == 0) return false;
  std::uint16_t units[encoded::maxText8Characters + 1];
  if (!readExactly(file, units, static_cast<DWORD>(count) * encoded::unit)) return false;
  // The whole stored text is unscrambled, because each unit depends on the stored unit before it.
  unscramble(units, count);
  // The text must end inside the destination's room.
  int limit = count < room ? count : room;
  for (int i = 0; i < limit; ++i) {
    out[i] = static_cast<char16_t>(units[i]);
    if (units[i] == 0) return true;
  }
  return false;
}

bool readBlob16(HANDLE file, std::uint16_t& length, void* out, std::uint16_t maxLength) {
  std::uint16_t stored = 0;
  // length is set before the bytes are read, so it already holds the stored length when that read
  // fails; a stored length of 0 reads nothing and succeeds.
  if (!readU16(file, stored) || stored > maxLength) return false;
  length = stored;
  return readExactly(file, out, stored);
}

bool writeU32(HANDLE file, std::uint32_t value) {
  std::uint8_t bytes[encoded::u32];
  storeU32(bytes, value);
  return writeExactly(file, bytes, sizeof bytes);
}

bool writeText8(HANDLE file, const char16_t* text) {
  // A text8 holds at most 254 characters; a longer text is cut there so
  // that what is written is always a terminated text of its count.
  std::size_t length = 0;
  while (text[length] != 0 && length < encoded::maxText8Characters) ++length;
  char16_t units[encoded::maxText8Characters + 1];
  std::memcpy(units, text, length * encoded::unit);
  units[length] = 0;
  // length is at most maxText8Characters, so adding the terminator still fits the 8-bit count.
  auto count = static_cast<std::uint8_t>(length + 1);
  return writeExactly(file, &count, encoded::u8) && writeExactly(file, units, count * encoded::unit);
}

ErrorCode readAt(DataFile& file, Position position, std::uint32_t length, void* destination) {
  // noPosition here is the caller's mistake, reported as internalError rather than as bad data.
  if (position == noPosition) return internalError();
  // The sum is taken in 64 bits so a large position cannot wrap past the limit check.
  std::uint64_t offset = static_cast<std::uint64_t>(file.dataBase) + position;
  if (file.dataBase == noPosition || offset + length > 0x80000000u) return err::readData;
  // During a change the pending writes must be seen, so the read goes through readPending and not
  // the cache.
  const bool read = changing(file.change)
                        ? readPending(file, static_cast<std::uint32_t>(offset), length, destination)
                        : cachedRead(file.cache, file.handle, static_cast<std::uint32_t>(offset), length, destination);
  return read ? err::ok : err::readData;
}

ErrorCode writeAt(DataFile& file, Position position, std::uint32_t length, const void* source) {
  // Blocks that overlap turn the first change into lost records: the
  // structure is checked once, before the file is first changed.
  // The program's idle time has usually made it; what is left is made now.
  if (settleSoundness(file) != err::ok) return err::readData;
  if (file.soundness == DataFile::Soundness::Unsound) return err::readData;
  if (position == noPosition) return internalError();
  std::uint64_t offset = static_cast<std::uint64_t>(file.dataBase) + position;
  if (file.dataBase == noPosition || offset + length > 0x80000000u) return err::writeData;
  if (damaged(file)) return err::writeData;
  // A write outside any change is a change of its own.
  if (!changing(file.change)) {
    beginFileChange(file);
    // A nonzero code is a failure; the one-off change is dropped so nothing of it reaches the
    // file.
    if (ErrorCode code = writePending(file, static_cast<std::uint32_t>(offset), length, source)) {
      dropFileChange(file);
      return code;
    }
    return commitFileChange(file);
  }
  return writePending(file, static_cast<std::uint32_t>(offset), length, source);
}

const std::uint8_t* cachedBytesAt(DataFile& file, Position position, std::uint32_t& available) {
  available = 0;
  if (position == noPosition || file.dataBase == noPosition) return nullptr;
  const std::uint64_t offset = static_cast<std::uint64_t>(file.dataBase) + position;
  if (offset >= 0x80000000u) return nullptr;
  // What the change under way wrote there, where it stands.
  if (changing(file.change)) {
    // Bytes the change has pending take precedence over the cached file bytes.
    if (const std::uint8_t* pending = pendingSpan(file, static_cast<std::uint32_t>(offset), available)) return pending;
  }
  const std::uint8_t* bytes = cachedSpan(file.cache, file.handle, static_cast<std::uint32_t>(offset), available);
  // No more than readAt would read, and nothing a change has pending.
  if (bytes != nullptr && offset + available > 0x80000000u) available = static_cast<std::uint32_t>(0x80000000u - offset);
  if (bytes != nullptr && changing(file.change))
    available = std::min(available, unpendingRun(file, static_cast<std::uint32_t>(offset)));
  // Zero bytes available are returned as nullptr, so callers test just the pointer.
  if (available == 0) bytes = nullptr;
  return bytes;
}

bool windowWalkUsable(const DataFile& file) {
  // Windows read the file directly, so they are only usable while the file itself holds all there
  // is and the cache is not bypassed.
  return fileHoldsAll(file.change) && !file.cache.bypass && file.dataBase != noPosition &&
         file.handle != INVALID_HANDLE_VALUE;
}

const std::uint8_t* windowBytesAt(const DataFile& file, const ReadWindow& window, Position position,
                                  std::uint32_t& available) {
  available = 0;
  if (position == noPosition || file.dataBase == noPosition) return nullptr;
  const std::uint64_t offset = static_cast<std::uint64_t>(file.dataBase) + position;
  if (offset >= 0x80000000u) return nullptr;
  // Unlike cachedBytesAt, this looks at no pending change; only the window and the file are
  // consulted.
  const std::uint8_t* bytes = windowSpan(window, file.handle, static_cast<std::uint32_t>(offset), available);
  // No more than readAt would read.
  if (bytes != nullptr && offset + available > 0x80000000u) available = static_cast<std::uint32_t>(0x80000000u - offset);
  if (available == 0) bytes = nullptr;
  return bytes;
}

ErrorCode windowAtRecord(DataFile& file, ReadWindow& window, Position position, const std::uint8_t*& bytes,
                         std::uint32_t& available) {
  bytes = windowBytesAt(file, window, position, available);
  // A run cut short by the end of the file holds all there is after it.
  const bool toTheEnd = window.valid < ReadWindow::runSize;
  if (bytes != nullptr && (available >= windowMargin || toTheEnd)) return err::ok;
  bytes = nullptr;
  available = 0;
  // A position outside the data area gives err::ok with no bytes; only a failed fill is a read
  // error.
  if (position == noPosition || file.dataBase == noPosition) return err::ok;
  const std::uint64_t offset = static_cast<std::uint64_t>(file.dataBase) + position;
  if (offset >= 0x80000000u) return err::ok;
  // The window is refilled starting at the record's own offset.
  if (!fillWindow(window, file.handle, static_cast<std::uint32_t>(offset))) return err::readData;
  bytes = windowBytesAt(file, window, position, available);
  return err::ok;
}

std::uint32_t dataAreaSize(DataFile& file) {
  if (file.dataBase == noPosition) return 0;
  // During a change its length stands in for the file size. GetFileSize with no high word gives
  // only the low 32 bits.
  DWORD size = changing(file.change) ? file.change.length : GetFileSize(file.handle, nullptr);
  // A missing size, or a file shorter than its layout, counts as an empty data area.
  if (size == INVALID_FILE_SIZE || size < file.dataBase) return 0;
  return size - file.dataBase;
}

const char16_t* fileNameOf(const char16_t* path) {
  const char16_t* name = path;
  for (const char16_t* p = path; *p != 0; ++p) {
    // u"C:\\data\\a.tsq" and u"C:a.tsq" both give "a.tsq"; a path that ends in a separator gives
    // an empty name.
    if (*p == u':' || *p == u'\\' || *p == u'/') name = p + 1;
  }
  return name;
}

void scramble(const char16_t* text, std::uint16_t* out, int count) {
  std::uint16_t previous = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    // Each output unit is the text unit XOR the previous output, starting from 0xFFFF. For
    // example, {0x41, 0} gives {0xFFBE, 0xFFBE}.
    previous = static_cast<std::uint16_t>(text[i] ^ previous);
    out[i] = previous;
  }
}

void unscramble(std::uint16_t* units, int count) {
  std::uint16_t previous = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    std::uint16_t stored = units[i];
    // This inverts scramble by using the previous stored unit. For example, {0xFFBE, 0xFFBE} gives
    // back {0x41, 0}.
    units[i] = static_cast<std::uint16_t>(stored ^ previous);
    previous = stored;
  }
}

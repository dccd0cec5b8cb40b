// Positioned reads and writes of whole runs, for the journal and for
// playing it back: each is true only when every byte went through.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace journal {

// The highest offset the platform's 32-bit seek reaches.
constexpr std::uint32_t maxFileOffset = 0x7FFFFFFFu;

bool seekTo(HANDLE file, std::uint32_t offset);
bool writeAll(HANDLE file, std::uint32_t offset, const void* bytes, std::uint32_t length);
bool readAll(HANDLE file, std::uint32_t offset, void* bytes, std::uint32_t length);
// Cuts (or extends with zeros) the file to length.
bool cutTo(HANDLE file, std::uint32_t length);
// The file's length; 0 when it cannot be had.
std::uint32_t fileLengthOf(HANDLE file);
// Empties the journal and makes that durable.
bool invalidate(HANDLE journalFile);

// The sum the journal keeps of a 64-byte piece of a sector's new bytes
// (length of them in all, from sector): the low half of its strong sum.
std::uint32_t pieceSum(std::uint32_t nonce, const std::uint8_t* sector, std::uint32_t length, std::uint32_t piece);

// The strong sum of the witnesses (journal_format.h) of the journaled
// sectors at offsets, read through read(offset, length, out). False when
// one cannot be read.
using ReadBytes = std::function<bool(std::uint32_t offset, std::uint32_t length, std::uint8_t* out)>;
bool witnessSumOf(const std::vector<std::uint32_t>& offsets, std::uint32_t oldLength, std::uint32_t nonce,
                  const ReadBytes& read, std::uint64_t& sum);

}  // namespace journal
